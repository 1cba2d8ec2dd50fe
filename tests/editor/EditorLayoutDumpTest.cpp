#include "EditorTestSupport.h"

#include <algorithm>
#include <typeinfo>

using namespace vesmar::test;

namespace
{
template<typename... Kinds>
bool isOneOf (juce::Component& c)
{
    return ((dynamic_cast<Kinds*> (&c) != nullptr) || ...);
}

// What a user sees of one component: its kind, its words, where it sits in
// the window, whether it shows and how bright. Plain containers without words
// of their own are left out, so regrouping controls under a new parent leaves
// the dump unchanged when nothing on screen moved.
juce::String describe (juce::Component& editor, juce::Component& c)
{
    juce::String text;
    if (auto* label = dynamic_cast<juce::Label*> (&c))
        text = label->getText();
    else if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        text = slider->getTextFromValue (slider->getValue());
    else if (auto* button = dynamic_cast<juce::Button*> (&c))
        text = button->getButtonText() + (button->getToggleState() ? " [on]" : "");
    const bool container =
        typeid (c) == typeid (juce::Component) || typeid (c) == typeid (granular::cardlayout::CardContent)
        || isOneOf<granular::RandomCard, granular::DelayCard, granular::ChorusCard, granular::FilterCard,
                   granular::BodyCard, granular::VibratoCard, granular::ReverbCard, granular::FlangerCard,
                   granular::GrainCard, granular::FreezeCard, granular::KnobRowCard, granular::LfoCard,
                   granular::CloudEnvCard, granular::WindowCard, granular::MorphCard, granular::MatrixCard,
                   granular::SequenceCard> (c);
    if (container && text.isEmpty())
        return {};
    bool shown = true;
    for (auto* p = &c; p != nullptr && p != &editor; p = p->getParentComponent())
        shown = shown && p->isVisible();
    const auto* parent = c.getParentComponent();
    const auto b = parent == nullptr ? c.getBounds() : editor.getLocalArea (parent, c.getBounds());
    return juce::String (typeid (c).name()) + " '" + c.getComponentID() + "' '" + c.getName() + "' '" + text + "' "
           + b.toString() + " " + (shown ? "shown" : "hidden") + " a=" + juce::String (c.getAlpha(), 2);
}

void collect (juce::Component& editor, juce::Component& c, juce::StringArray& lines)
{
    for (auto* child : c.getChildren())
    {
        const auto line = describe (editor, *child);
        if (line.isNotEmpty())
            lines.add (line);
        collect (editor, *child, lines);
    }
}
} // namespace

// Writes every component's place, visibility and words on every page and tab
// at two window sizes into build/test-output/layout/, one sorted file per view,
// so a change meant to keep the window as it is can be checked with diff.
TEST_F (EditorTest, DumpsEveryViewsComponents)
{
    const auto dir = juce::File (VESMAR_TEST_OUTPUT).getChildFile ("layout");
    ASSERT_TRUE (dir.createDirectory());
    juce::StringArray previous;
    int distinct = 0;
    auto dump = [&] (const juce::String& name)
    {
        editor->timerCallback(); // the live state as the window shows it
        juce::StringArray lines;
        collect (*editor, *editor, lines);
        // The blocks are drawn by the cards themselves, one line for each placed.
        for (auto* card : editor->cards())
            if (const auto frame = card->getFrame(); ! frame.isEmpty())
            {
                bool shown = true;
                for (juce::Component* p = card; p != nullptr && p != editor.get(); p = p->getParentComponent())
                    shown = shown && p->isVisible();
                lines.add (juce::String (typeid (*card).name()) + " block "
                           + editor->getLocalArea (card, frame).toString() + (shown ? " shown" : " hidden"));
            }
        lines.sort (false);
        ASSERT_TRUE (dir.getChildFile (name + ".txt").replaceWithText (lines.joinIntoString ("\n") + "\n"));
        if (lines != previous)
            ++distinct;
        previous = lines;
    };
    const char* tabs[] = {
        "matrix1", "matrix2", "window", "lfo1", "lfo2", "random", "cloudenv1", "cloudenv2", "morph"
    };
    for (const auto size : { juce::Point<int> (1040, 760), juce::Point<int> (1400, 900) })
    {
        editor->setSize (size.x, size.y);
        const auto suffix = "_" + juce::String (size.x) + "x" + juce::String (size.y);
        editor->onFxPageClicked();
        dump ("fx" + suffix);
        editor->onModulationPageClicked();
        for (int i = 0; i < 9; ++i)
        {
            editor->onModulationTabClicked (i);
            dump (juce::String ("modulation_") + tabs[i] + suffix);
        }
        editor->onSequencePageClicked();
        for (int i = 0; i < 2; ++i)
        {
            editor->onSequenceSubTabClicked (i);
            dump ((i == 0 ? "sequence_grid" : "sequence_chords") + suffix);
        }
    }
    // Every view shows something of its own.
    EXPECT_EQ (distinct, 24);
}
