// Outside text and files: the UTF-8 check, the nesting check that runs
// before every XML parse, and reading only regular files without waiting.
#include "platform/OutsideFiles.h"
#include "platform/OutsideText.h"
#include "support/HostileXml.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace granular::platform;

TEST (OutsideText, Utf8CheckTable)
{
    struct Case
    {
        std::string bytes;
        bool valid;
    };
    // Several rows sit on either side of a limit: F4 8F BF BF is U+10FFFF, the last code point,
    // and passes, while F4 90 80 80 is one past it and fails. The overlong rows spell "/" in two,
    // three and four bytes although it fits in one; letting them pass would give one character
    // several spellings.
    const Case cases[] = {
        { "", true },
        { "plain ASCII", true },
        { "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", true }, // été € 🎵
        { "\xEF\xBF\xBF", true }, // U+FFFF
        { "\xF4\x8F\xBF\xBF", true }, // U+10FFFF
        { "1:\x80", false }, // a stray continuation byte
        { "\xC3", false }, // cut in the middle
        { "\xE2\x82", false },
        { "\xF0\x9F\x8E", false },
        { "\xC0\xAF", false }, // overlong "/"
        { "\xE0\x80\xAF", false },
        { "\xF0\x80\x80\xAF", false },
        { "\xED\xA0\x80", false }, // a UTF-16 surrogate
        { "\xF4\x90\x80\x80", false }, // above U+10FFFF
        { "\xF8\x88\x80\x80\x80", false }, // five-byte forms do not exist
        { "\xFF", false },
        { "ok\xC3(", false }, // a lead followed by ASCII
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid)
            << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());

    // A juce::String holding malformed bytes is seen as such.
    const std::string bad = "1:\x80" + std::string (200000, '3');
    // The stray byte and the digits are joined from two strings because a hex escape takes in
    // every hex digit after it, so "\x803" would be a single escape. The check has to find byte 3
    // among 200,003.
    EXPECT_FALSE (isValidUtf8 (juce::String::fromUTF8 (bad.data(), (int) bad.size())));
    EXPECT_TRUE (isValidUtf8 (juce::String::fromUTF8 ("\xC3\xA9")));
}

TEST (OutsideText, NestingCheckTable)
{
    // Puts all the opening pieces first and then all the closing ones: nested (2, "<a>", "</a>")
    // is "<a><a></a></a>". With an empty close the pieces stand in a row, so nested (1000, "<b/>",
    // "") is 1000 siblings, not 1000 levels.
    auto nested = [] (int depth, const std::string& open, const std::string& close)
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    struct Case
    {
        const char* what;
        std::string text;
        bool within;
    };
    // The rows for 64 and 65 levels pin the limit as inclusive. The 200-level rows carry bait that
    // a simple scan would take for an end: if "/>" inside a value closed its element, the count
    // would drop back after each tag and 200 real levels would pass. The last row is the reverse,
    // 100 opening tags in a comment that must not add to the one level of <r>.
    const Case cases[] = {
        { "a flat document", "<?xml version=\"1.0\"?><A><B/><B x=\"1\"/></A>", true },
        { "64 levels", nested (64, "<a>", "</a>"), true },
        { "65 levels", nested (65, "<a>", "</a>"), false },
        { "200,000 levels", nested (200000, "<a>", "</a>"), false },
        { "empty elements do not nest",
          nested (1, "<a>", "</a>") + std::string (100000, ' ') + nested (1000, "<b/>", ""), true },
        { "\"/>\" inside a value is not an end", nested (200, "<a v=\"/>\">", "</a>"), false },
        { "'>' inside a value", nested (200, "<a v='>'>", "</a>"), false },
        { "\"/>\" in text is not an end", nested (200, "<a>/>", "</a>"), false },
        { "comments and CDATA hide nothing", nested (200, "<a><!-- </a> --><![CDATA[</a>]]>", "</a>"), false },
        { "elements inside a comment do not count", "<r><!--" + nested (100, "<a>", "") + "--></r>", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (xmlNestingWithin (c.text.data(), c.text.size(), maxXmlDepth), c.within) << c.what;
}

// The forms that files written by JUCE, by hand or by older versions hold are
// whole and plain; every way of stopping short is not, nor is any construct
// the program never writes that JUCE's reader mishandles.
TEST (OutsideText, OnlyAWholePlainDocumentPasses)
{
    const struct
    {
        const char* what;
        std::string text;
        bool whole;
    } cases[] {
        { "declaration, children, line end",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A b=\"1\">\n  <B c='2'/>\n</A>\n", true },
        { "space before the declaration", "\n <?xml version=\"1.0\"?><A/>", true },
        { "a single empty element", "<A b=\"1\" c=\"x &amp; y\"/>", true },
        { "comments, CDATA, text", "<!-- c --><A>t<![CDATA[<x>]]><!-- </A> --></A><!-- end -->", true },
        { "\"<?\" and \"<!\" inside values, comments and CDATA",
          "<A b=\"<?x?>\" c='<!DOCTYPE A>'><!-- <?x?> <!ENTITY e \"v\"> --><![CDATA[<?x?><!DOCTYPE A>]]></A>", true },
        { "a document type", "<!DOCTYPE A><A/>", false },
        { "a document type with an entity", "<!DOCTYPE A [ <!ENTITY e \"v\"> ]><A>&e;</A>", false },
        { "an entity declaration alone", "<!ENTITY e \"v\"><A>&e;</A>", false },
        { "a declaration inside the root", "<A><!ELEMENT A ANY></A>", false },
        { "a processing instruction inside an element", "<A><B><?x y?></B></A>", false },
        { "an empty one", "<A><?\?>t</A>", false },
        { "one between the declaration and the root", "<?xml version=\"1.0\"?><?xml-stylesheet href=\"s\"?><A/>",
          false },
        { "one after the root", "<A/><?x?>", false },
        { "one that only looks like the declaration", "<?xml-stylesheet href=\"s\"?><A/>", false },
        { "a second declaration", "<?xml version=\"1.0\"?><A><?xml version=\"1.0\"?></A>", false },
        { "a declaration after a comment", "<!-- c --><?xml version=\"1.0\"?><A/>", false },
        { "an end tag with no start tag", "<A  b = \"1\" >\t<B/></B ></A >", false },
        { "space before an end tag's '>'", "<A b = \"1\" ><B></B ></A >", true },
        { "a '/' apart from its '>'", "<A><B/ ></A>", false },
        { "cut in the start tag after a value", "<A b=\"1\" c=\"2\"", false },
        { "cut in a value", "<A b=\"1", false },
        { "cut in the end tag", "<A><B/></A", false },
        { "cut before the end tag", "<A><B/>", false },
        { "cut in a comment", "<A><!-- x", false },
        { "cut in a CDATA section", "<A><![CDATA[x", false },
        { "cut in the declaration", "<?xml vers", false },
        { "an end tag of another name", "<A><B></C></A>", false },
        { "a value without quotes", "<A b=1/>", false },
        { "two roots", "<A/><B/>", false },
        { "text after the root", "<A/>x", false },
        { "nothing", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (xmlDocumentWholeAndPlain (c.text.data(), c.text.size()), c.whole) << c.what;
}

TEST (OutsideText, OutsideXmlIsParsedOnlyWhenValid)
{
    auto parse = [] (const std::string& text) { return parseOutsideXml (text.data(), text.size()); };
    EXPECT_NE (parse ("<A b=\"\xC3\xA9\"/>"), nullptr);
    EXPECT_NE (parse ("\xEF\xBB\xBF<A/>"), nullptr); // a byte-order mark
    EXPECT_EQ (parse ("<A b=\"\x80\"/>"), nullptr);
    EXPECT_EQ (parse ("<A b=\"1:\x80" + std::string (200000, '3') + "\"/>"), nullptr);
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    EXPECT_EQ (parse (deep), nullptr); // refused before the recursive reader sees it
    EXPECT_EQ (parse ("not xml"), nullptr);
    EXPECT_EQ (parse (""), nullptr);
    EXPECT_EQ (parseOutsideXml (nullptr, 10), nullptr);

    // Each of these hangs or crashes JUCE's reader; refused, they cost a scan.
    for (const auto& hostile : vesmar::test::hostileXmlDocuments ("A"))
        EXPECT_EQ (parse (hostile.text), nullptr) << hostile.what;
    EXPECT_EQ (parse ("\xEF\xBB\xBF<?xml version=\"1.0\"?><A><?\?>t</A>"), nullptr);
    // To the check, escaped markup is ordinary text: it sees "&lt;?x?&gt;", and only the reader
    // turns that into "<?x?>". In the element's text, "&amp;" gives "&" and "&#65;" gives "A",
    // which is code 65. The pointer is asserted first because the next lines go through it.
    const auto plain = parse ("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<A b=\"&lt;?x?&gt;\">&amp;&#65;</A>");
    ASSERT_NE (plain, nullptr);
    EXPECT_EQ (plain->getStringAttribute ("b"), "<?x?>");
    EXPECT_EQ (plain->getAllSubText(), "&A");
}

namespace
{
// Keeps a regular file, a pipe, a socket and a link together in a fresh folder. Members are
// initialised in the order they are declared, so folder has to stay first: the paths after it are
// built from it.
struct SpecialFiles
{
    juce::File folder = vesmar::test::makeTempFolder ("vesmar-outside-files");
    juce::File regular = folder.getChildFile ("regular.xml");
    juce::File pipe = folder.getChildFile ("pipe.xml");
    juce::File socket = folder.getChildFile ("socket.xml");
    juce::File link = folder.getChildFile ("link.xml");
    int socketFd = -1;

    SpecialFiles()
    {
        regular.replaceWithText ("<A/>");
        ::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644);
        socketFd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = socket.getFullPathName().toStdString();
        // The strict comparison leaves at least one byte of sun_path unused, and the zeroed
        // address makes that byte the terminator. On Linux the array has 108 bytes, so a path of
        // 107 still fits.
        if (path.size() < sizeof (address.sun_path))
        {
            std::copy (path.begin(), path.end(), address.sun_path);
            ::bind (socketFd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        }
        regular.createSymbolicLink (link, true);
    }
    ~SpecialFiles()
    {
        ::close (socketFd);
        folder.deleteRecursively();
    }
};
} // namespace

TEST (OutsideFiles, OnlyRegularFilesAreReadAndNothingWaits)
{
    SpecialFiles files;
    struct Case
    {
        juce::File file;
        FileKind kind;
        ReadResult read;
    };
    // The link row expects its target's kind, so a link to a regular file is followed and read. A
    // missing file gives notRegular just as a pipe does; only getFileKind() tells the two apart.
    const Case cases[] = {
        { files.regular, FileKind::regular, ReadResult::done },
        { files.link, FileKind::regular, ReadResult::done },
        { files.pipe, FileKind::pipe, ReadResult::notRegular }, // opening it to read would wait for a writer
        { files.socket, FileKind::socket, ReadResult::notRegular },
        { juce::File ("/dev/zero"), FileKind::device, ReadResult::notRegular }, // endless
        { files.folder, FileKind::folder, ReadResult::notRegular },
        { files.folder.getChildFile ("missing"), FileKind::missing, ReadResult::notRegular },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (getFileKind (c.file), c.kind) << c.file.getFullPathName();
        EXPECT_EQ (isRegularFile (c.file), c.kind == FileKind::regular);
        juce::MemoryBlock bytes;
        EXPECT_EQ (readRegularFile (c.file, 1024, bytes), c.read) << c.file.getFullPathName();
        OutsideFileInputStream stream (c.file);
        EXPECT_EQ (stream.openedOk(), c.kind == FileKind::regular);
        EXPECT_EQ (describeFileKind (c.kind).isEmpty(), c.kind == FileKind::regular);
    }
    EXPECT_EQ (describeFileKind (FileKind::pipe), "is a named pipe, not a file");

    juce::MemoryBlock bytes;
    // The file holds the four bytes "<A/>", so a limit of 3 refuses it and a limit of 4, exactly
    // its size, lets it through.
    EXPECT_EQ (readRegularFile (files.regular, 3, bytes), ReadResult::tooLarge);
    ASSERT_EQ (readRegularFile (files.regular, 4, bytes), ReadResult::done);
    EXPECT_EQ (bytes.toString(), "<A/>");
}

TEST (OutsideFiles, TheInputStreamStopsAtItsReadLimit)
{
    const auto folder = vesmar::test::makeTempFolder ("vesmar-outside-stream");
    const auto file = folder.getChildFile ("data");
    juce::MemoryBlock data (10000);
    // Each byte is its index modulo 256, so it tells where in the file it came from: buffer[100]
    // must be 100 after a read from the start.
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = (char) i;
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

    OutsideFileInputStream in (file);
    ASSERT_TRUE (in.openedOk());
    EXPECT_EQ (in.getTotalLength(), 10000);
    // The limit counts bytes handed out, not the position. The first read uses 4000 of the 6000;
    // going back to 0 refunds nothing, so the second gets the 2000 left and the third gets none.
    // The stream then reports itself exhausted at position 2000 of a 10,000-byte file, and
    // hitReadLimit() is what tells this from the real end.
    in.setReadLimit (6000);
    char buffer[4000];
    EXPECT_EQ (in.read (buffer, 4000), 4000);
    EXPECT_EQ ((unsigned char) buffer[100], 100u);
    ASSERT_TRUE (in.setPosition (0)); // rereading counts too
    EXPECT_EQ (in.read (buffer, 4000), 2000);
    EXPECT_EQ (in.read (buffer, 4000), 0);
    EXPECT_TRUE (in.hitReadLimit());
    EXPECT_TRUE (in.isExhausted());
    folder.deleteRecursively();
}

TEST (OutsideFiles, ListingSkipsNamesThatAreNotText)
{
    const auto folder = vesmar::test::makeTempFolder ("vesmar-outside-list");
    // b.XML shows that the ending is matched without regard to case, and .hidden.xml that dot
    // files are listed too. The folder and the pipe made below have the right ending but the wrong
    // kind.
    for (const auto* name : { "A.xml", "b.XML", "notes.txt", ".hidden.xml" })
        folder.getChildFile (name).replaceWithText ("x");
    folder.getChildFile ("sub.xml").createDirectory();
    // F0 announces a four-byte sequence and the "." after it is no continuation byte, so this name
    // is not UTF-8. The file is made and removed with POSIX calls on the raw bytes.
    const std::string bad = folder.getFullPathName().toStdString() + "/bad\xF0.xml";
    ::close (::open (bad.c_str(), O_CREAT | O_WRONLY, 0644));
    ::mkfifo ((folder.getFullPathName() + "/pipe.xml").toRawUTF8(), 0644);

    juce::StringArray names;
    for (const auto& f : findRegularFiles (folder, ".xml"))
        names.add (f.getFileName());
    // A directory promises no order, so the names are sorted, ignoring case, before they are
    // compared.
    names.sort (true);
    EXPECT_EQ (names, juce::StringArray (".hidden.xml", "A.xml", "b.XML"));
    ::unlink (bad.c_str());
    folder.deleteRecursively();
}
