#include "PlayingEditorTest.h"

#include "engine/ParameterMirror.h"
#include "params/SceneRows.h"

using vesmar::test::PlayingEditorTest;

namespace
{
using granular::params::ParameterRow;

class EditorScenesTest : public PlayingEditorTest
{
protected:
    // Sets every scene value to the legal value at `fraction` of its range and
    // returns the values as the parameters hold them.
    std::vector<float> setSceneValuesAt (float fraction)
    {
        std::vector<float> values;
        auto& apvts = processor->getValueTreeState();
        for (const auto* row : granular::params::sceneRows)
        {
            auto* parameter = apvts.getParameter (row->id);
            parameter->setValueNotifyingHost (fraction);
            values.push_back (apvts.getRawParameterValue (row->id)->load());
        }
        return values;
    }

    // The track's mirror slots of the scene values, as the engine reads them.
    std::vector<float> publishedSceneValues (int track = 0)
    {
        const auto& mirror = processor->getEngine().parameterMirror (track);
        std::vector<float> values;
        for (const auto* row : granular::params::sceneRows)
        {
            const int s = granular::slot::find (row->id);
            values.push_back (row->kind == granular::params::Kind::Choice ? (float) mirror.readInt (s)
                                                                          : mirror.readFloat (s));
        }
        return values;
    }
};
} // namespace

// Every value the scenes hold goes the whole way: Store takes it from the
// knobs, the morph publishes the stored scenes' blend into the track's mirror,
// and the editor dims its control while the morph drives it. The list is the
// catalogue's scene rows, so a value joins this test by its row alone.
TEST_F (EditorScenesTest, EveryScenesValueIsStoredMorphedAndDimmed)
{
    const auto a = setSceneValuesAt (0.2f);
    editor->morphCard.storeButtons[0].onClick();
    const auto b = setSceneValuesAt (0.8f);
    editor->morphCard.storeButtons[1].onClick();
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NE (a[i], b[i]) << granular::params::sceneRows[i]->id;

    // The knobs stay at B's values: what the mirror holds comes from the scenes.
    set ("sceneMorphEnabled", 1.0f);
    set ("sceneMorphTime", 0.0f);
    set ("sceneMorphY", 1.0f);
    set ("sceneMorph", 0.0f);
    play (1);
    const auto atA = publishedSceneValues();
    set ("sceneMorph", 1.0f);
    play (1);
    const auto atB = publishedSceneValues();
    for (size_t i = 0; i < a.size(); ++i)
    {
        const char* id = granular::params::sceneRows[i]->id;
        EXPECT_FLOAT_EQ (atA[i], a[i]) << id;
        EXPECT_FLOAT_EQ (atB[i], b[i]) << id; // a + 1 * (b - a)
    }

    editor->timerCallback();
    for (const auto* row : granular::params::sceneRows)
    {
        auto* control = editor->controlFor (row->id);
        ASSERT_NE (control, nullptr) << row->id;
        EXPECT_NEAR (control->getAlpha(), 0.4f, 0.005f) << row->id;
    }
    EXPECT_NEAR (editor->findKnob ("scanSpeed")->getAlpha(), 1.0f, 0.005f); // not in the scenes
    set ("sceneMorphEnabled", 0.0f);
    editor->timerCallback();
    EXPECT_NEAR (editor->controlFor ("position")->getAlpha(), 1.0f, 0.005f);
}
