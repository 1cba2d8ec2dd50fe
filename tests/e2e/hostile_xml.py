#!/usr/bin/env python3
"""Writes the XML documents that hang or crash JUCE's reader when it is handed
them unchecked (found by fuzzing every loader), around a given root tag.

Usage: hostile_xml.py <number 1..4> <root tag> <file>
  1  a processing instruction inside an element (the reader loops for ever)
  2  an entity that refers to itself (the reader overflows its stack)
  3  200,000 elements nested inside an entity whose declaration sits in a
     quoted value (the reader recurses once per element)
  4  a 64 KiB entity used 21,845 times (the reader expands every use)
"""
import sys


def document(number, root):
    start, end = "<%s>" % root, "</%s>" % root
    if number == 1:
        return start + "<??>t" + end
    if number == 2:
        return '<!DOCTYPE %s [p q <!ENTITY x "aaa&x;">]>' % root + start + "&x;" + end
    if number == 3:
        return ("<!DOCTYPE %s [<!ELEMENT %s> <b q=' <!ENTITY x \"" % (root, root) + "<a>" * 200000
                + "\"> '>]>" + start + "&x;" + end)
    if number == 4:
        return '<!DOCTYPE %s [<!ENTITY x "' % root + "a" * 65536 + '">]>' + start + "&x;" * 21845 + end
    sys.exit("no document " + str(number))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with open(sys.argv[3], "w", encoding="utf-8") as out:
        out.write(document(int(sys.argv[1]), sys.argv[2]))


if __name__ == "__main__":
    main()
