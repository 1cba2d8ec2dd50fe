/*
 * Checks how stored state from older versions is brought up to the current form. Each test builds
 * a small parameter tree by hand, and most send it through upgrade(), which first detects what the
 * tree already has and then applies the rest. Results are read back by parameter id, where a void
 * value means that no such parameter exists. The window shape conversion is also called directly
 * on a shape and parameter pair, and once on scene properties held at the root.
 */
#include "state/StateMigration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace st = granular::state;

namespace
{
// A document as an old version wrote it, by hand.
juce::ValueTree document (std::initializer_list<std::pair<const char*, double>> params,
                          std::initializer_list<std::pair<const char*, juce::var>> root = {})
{
    // Version markers and other root values become properties of the root, while each parameter
    // becomes a PARAM child with an id and a value. The two lists mirror that split, so a test can
    // set a marker without adding a parameter.
    juce::ValueTree tree ("PARAMETERS");
    for (const auto& [key, value] : root)
        tree.setProperty (key, value, nullptr);
    for (const auto& [id, value] : params)
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);
        param.setProperty ("value", value, nullptr);
        tree.appendChild (param, nullptr);
    }
    return tree;
}

// Searches from the last child to the first, so of two children with the same id the later one is
// found. An id that is absent gives a void var; converted to double that reads 0.0, so absence has
// to be tested with isVoid().
juce::var valueOf (const juce::ValueTree& tree, const char* id)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).getProperty ("id").toString() == id)
            return tree.getChild (i).getProperty ("value");
    return {};
}

// The flags are an argument of the upgrade call, so they are worked out before the tree changes.
void upgrade (juce::ValueTree& tree) { st::upgradeStateTree (tree, st::detectStateVersion (tree)); }
} // namespace

TEST (StateMigration, VersionFlagsFromTheVersionOrTheLegacyMarkers)
{
    // Without a stateVersion each marker vouches for one upgrade only: faderPostFx for the
    // volumes, stepsEveryCount for the steps-every change. The other three flags stay false.
    const auto legacy = st::detectStateVersion (document ({}, { { "faderPostFx", 1 }, { "stepsEveryCount", 1 } }));
    EXPECT_TRUE (legacy.volumesUpgraded);
    EXPECT_FALSE (legacy.freezeStepUpgraded);
    EXPECT_TRUE (legacy.stepsEveryUpgraded);
    EXPECT_FALSE (legacy.windowShapesUpgraded);
    EXPECT_FALSE (legacy.chordSetUpgraded);

    const auto three = st::detectStateVersion (document ({}, { { "stateVersion", 3 } }));
    EXPECT_TRUE (three.freezeStepUpgraded);
    EXPECT_FALSE (three.stepsEveryUpgraded);

    const auto current = st::detectStateVersion (document ({}, { { "stateVersion", st::currentStateVersion } }));
    EXPECT_TRUE (current.volumesUpgraded && current.freezeStepUpgraded && current.stepsEveryUpgraded
                 && current.windowShapesUpgraded && current.chordSetUpgraded);

    // A stateVersion that is not a number still takes precedence over the legacy markers:
    // faderPostFx is set here, yet the volumes count as not upgraded.
    const auto junk = st::detectStateVersion (document ({}, { { "stateVersion", "six" }, { "faderPostFx", 1 } }));
    EXPECT_FALSE (junk.volumesUpgraded);
}

TEST (StateMigration, ACurrentDocumentIsLeftAsItIs)
{
    // Several of these values would change in an unversioned tree. For example, filterType 2
    // without filterEnabled becomes 1 in the table further down.
    auto tree = document ({ { "mainCloudVolumeDb", -6 },
                            { "stepsEvery", 3 },
                            { "windowShape", 2 },
                            { "windowShapeParam", 0.3 },
                            { "chordSet", 5 },
                            { "freezeStyle", 1 },
                            { "filterType", 2 },
                            { "filterEnabled", 1 } },
                          { { "stateVersion", 6 } });
    // A ValueTree is a handle to shared data, so a plain assignment would compare the tree with
    // itself. createCopy() makes the independent copy the comparison needs.
    const auto before = tree.createCopy();
    upgrade (tree);
    EXPECT_TRUE (tree.isEquivalentTo (before));
}

TEST (StateMigration, LegacyDocumentRunsOnlyTheUpgradesItLacks)
{
    // The two markers cover volumes and steps-every, so those values must stay, while the freeze
    // step, window shape and chord set upgrades still run on the same tree.
    auto tree = document ({ { "mainCloudVolumeDb", -6 },
                            { "stepsEvery", 1 },
                            { "freezeStyle", 3 },
                            { "windowShape", 5 },
                            { "chordSet", 6 } },
                          { { "faderPostFx", 1 }, { "stepsEveryCount", 1 } });
    upgrade (tree);
    EXPECT_TRUE (valueOf (tree, "freezeShuffleGainDb").isVoid()); // volumes already upgraded
    EXPECT_EQ ((double) valueOf (tree, "stepsEvery"), 1.0); // steps-every already upgraded
    EXPECT_EQ ((double) valueOf (tree, "freezeStep"), 0.0);
    EXPECT_EQ ((double) valueOf (tree, "windowShape"), 4.0);
    EXPECT_EQ ((double) valueOf (tree, "chordSet"), 15.0);
}

TEST (StateMigration, EachUpgradeAsWritten)
{
    struct Case
    {
        const char* what;
        // No root properties are given in the table, so no version or marker holds an upgrade
        // back.
        juce::ValueTree tree;
        const char* id;
        // Rows with the same tree and different ids check several effects of one upgrade, such as
        // division 18 becoming 4 with stepsTrack 3.
        double expected; // NaN: the PARAM must not exist
    };
    const double none = std::nan ("");
    // The volume rows show the arithmetic: the main volume is subtracted from the freeze shuffle
    // gain and the result is limited to -60 to 24. So 20 - (-6) = 26 gives 24, a missing gain
    // counts as 0 and gives 0 - 10 = -10, and 0 - 70 gives -60. A main volume of 0 adds no
    // parameter at all.
    const Case cases[] = {
        { "note tracking", document ({ { "ringsNoteTracking", 1 } }), "bodyFollow", 1.0 },
        { "note tracking off", document ({ { "ringsNoteTracking", 1 } }), "ringsNoteTracking", 0.0 },
        { "note tracking kept", document ({ { "ringsNoteTracking", 1 }, { "bodyFollow", 0 } }), "ringsNoteTracking",
          1.0 },
        { "track steps", document ({ { "densitySyncDivision", 18 } }), "densitySyncDivision", 4.0 },
        { "track steps follow", document ({ { "densitySyncDivision", 18 } }), "stepsTrack", 3.0 },
        { "track steps mode", document ({ { "densitySyncDivision", 18 }, { "stepsMode", 0 } }), "stepsMode", 1.0 },
        { "plain division", document ({ { "densitySyncDivision", 12 } }), "stepsTrack", none },
        { "filter off", document ({ { "filterType", 0 } }), "filterEnabled", 0.0 },
        { "filter high-pass", document ({ { "filterType", 2 } }), "filterType", 1.0 },
        { "filter high-pass on", document ({ { "filterType", 2 } }), "filterEnabled", 1.0 },
        { "volumes limited", document ({ { "mainCloudVolumeDb", -6 }, { "freezeShuffleGainDb", 20 } }),
          "freezeShuffleGainDb", 24.0 },
        { "volumes appended", document ({ { "mainCloudVolumeDb", 10 } }), "freezeShuffleGainDb", -10.0 },
        { "volumes at 0", document ({ { "mainCloudVolumeDb", 0 } }), "freezeShuffleGainDb", none },
        { "volumes floor", document ({ { "mainCloudVolumeDb", 70 } }), "freezeShuffleGainDb", -60.0 },
        { "freeze step appended", document ({ { "freezeStyle", 3 } }), "freezeStep", 0.0 },
        { "freeze step other", document ({ { "freezeStyle", 2 } }), "freezeStep", none },
        { "freeze step kept", document ({ { "freezeStyle", 1 }, { "freezeStep", 1 } }), "freezeStep", 1.0 },
        { "steps every 5", document ({ { "stepsEvery", 5 } }), "stepsEvery", 1.0 },
        { "steps every 8", document ({ { "stepsEvery", 8 } }), "stepsEvery", 8.0 },
        { "steps every clamped", document ({ { "stepsEvery", 40 } }), "stepsEvery", 8.0 },
        { "chord set power", document ({ { "chordSet", 3 } }), "chordSet", 7.0 },
        { "chord set minor 7", document ({ { "chordSet", 6 } }), "chordSet", 15.0 },
        { "chord set major 9", document ({ { "chordSet", 12 } }), "chordSet", 22.0 },
        { "window decay", document ({ { "windowShape", 6 } }), "windowShape", 3.0 },
        { "window sinc param", document ({ { "windowShape", 5 } }), "windowShapeParam", none },
    };
    for (const auto& c : cases)
    {
        // Copying the Case alone would share its tree, and the upgrade would then write into the
        // table.
        auto tree = c.tree.createCopy();
        upgrade (tree);
        const auto value = valueOf (tree, c.id);
        // NaN never compares equal, so these rows must be told apart before the numeric
        // comparison.
        if (std::isnan (c.expected))
            EXPECT_TRUE (value.isVoid()) << c.what;
        else
            EXPECT_DOUBLE_EQ ((double) value, c.expected) << c.what;
    }
}

TEST (StateMigration, WindowShapeRemap)
{
    struct Case
    {
        int shape;
        float p;
        int newShape;
        float newP;
    };
    // About 0.7553. The same formula with 0.144 gives the 0.5791812 in the row for shape 4.
    const float g324 = 1.0f + 0.5f * std::log10 (0.324f);
    // Old shape 3 splits by its parameter: 0.1 goes to shape 1, 0.4 to shape 2 and 0.7 to shape 4.
    // In the shape 1 rows the new parameter is 2.133 times the old one, with 0.0005 first raised
    // to 0.001. Shapes outside the known range, 11 and -4, become 0 and keep their parameter.
    const Case cases[] = {
        { 2, 0.01f, 2, 0.001f }, { 2, 1.0f, 2, 1.0f },  { 3, 0.4f, 2, g324 },       { 3, 0.0005f, 1, 0.002133f },
        { 3, 0.1f, 1, 0.2133f }, { 3, 0.7f, 4, 0.5f },  { 4, 0.2f, 2, 0.5791812f }, { 5, 0.2f, 4, 0.5f },
        { 10, 0.3f, 7, 0.3f },   { 11, 0.3f, 0, 0.3f }, { -4, 0.3f, 0, 0.3f },
    };
    for (const auto& c : cases)
    {
        // The remap changes both values in place, so it gets copies and the failure text can still
        // print the inputs.
        int shape = c.shape;
        float p = c.p;
        st::remapWindowShape (shape, p);
        EXPECT_EQ (shape, c.newShape) << c.shape << " " << c.p;
        EXPECT_FLOAT_EQ (p, c.newP) << c.shape << " " << c.p;
    }
}

TEST (StateMigration, SceneWindowShapesAtTheRootAndMarkerRemoval)
{
    juce::ValueTree tree ("PARAMETERS");
    // No parameter property accompanies this shape, yet one must be written: the expected value
    // equals the remap of shape 4 at 0.2.
    tree.setProperty ("track2SceneCWindowShape", 4, nullptr);
    // A shape stored as text must be read as a number too; with 0.01 beside it, shape 2 gets the
    // parameter 0.001.
    tree.setProperty ("sceneAWindowShape", "2", nullptr);
    tree.setProperty ("sceneAWindowShapeParam", 0.01, nullptr);
    tree.setProperty ("stateVersion", 4, nullptr);
    tree.setProperty ("faderPostFx", 1, nullptr);
    st::upgradeSceneWindowShapes (tree);
    EXPECT_EQ ((int) tree["track2SceneCWindowShape"], 2);
    EXPECT_FLOAT_EQ ((float) (double) tree["track2SceneCWindowShapeParam"], 0.5791812f);
    EXPECT_FLOAT_EQ ((float) (double) tree["sceneAWindowShapeParam"], 0.001f);
    st::removeVersionMarkers (tree);
    EXPECT_FALSE (tree.hasProperty ("stateVersion"));
    EXPECT_FALSE (tree.hasProperty ("faderPostFx"));
}
