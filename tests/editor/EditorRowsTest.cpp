/*
 * Checks how row selectors and stepped displays turn a parameter value into a position and a short
 * text, how an envelope's defaults change with its source, and how the cards are painted. A single
 * parameter can be spread over several rows; the row holding the value reports its own index and
 * the others report -1. The painting test works on a rendered image of the card content and
 * compares pixels with the colour of the blocks.
 */
#include "EditorTestSupport.h"

#include "lookandfeel/Dim.h"

using namespace vesmar::test;

TEST_F (EditorTest, SplitDivisionRowsShareOneSelection)
{
    // Value 14 falls in rows[1] at index 3. The neighbours must show no selection, or the one
    // parameter would appear to have two values.
    setPlain ("lfoSyncDivision", 14.0f);
    auto& rows = editor->lfoCards[0].syncDivisionRows;
    EXPECT_EQ (rows[0]->indexFromParameter(), -1);
    EXPECT_EQ (rows[1]->indexFromParameter(), 3);
    EXPECT_EQ (rows[1]->getItemText (3), "1/4.");
    EXPECT_EQ (rows[2]->indexFromParameter(), -1);
}

TEST_F (EditorTest, RandomRateRowsMapTrackHitsToTheFirstRow)
{
    // Value 10 lands at index 2 of the first row, so an item's place in a row is not simply its
    // parameter value.
    setPlain ("randomRate", 10.0f);
    EXPECT_EQ (editor->randomCard.rateRows[0]->indexFromParameter(), 2);
    EXPECT_EQ (editor->randomCard.rateRows[0]->getItemText (2), "Track 2");
    for (int r = 1; r < 4; ++r)
        EXPECT_EQ (editor->randomCard.rateRows[(size_t) r]->indexFromParameter(), -1) << r;
}

TEST_F (EditorTest, SelectorsShowTheirShortTexts)
{
    EXPECT_EQ (editor->filterCard.slopeRow->getColumns(), 1);
    EXPECT_EQ (editor->filterCard.slopeRow->getItemText (0), "12");
    EXPECT_EQ (editor->reverbCard.typeRow->getItemText (1), "Spring");
    EXPECT_EQ (editor->bodyCard.modelRow->getItemText (2), "Symp");
    EXPECT_EQ (editor->lfoCards[1].modeSelector->getItemText (2), "Hold");
    EXPECT_EQ (editor->cloudEnvCards[0].followRow->getItemText (2), "Bright");
    EXPECT_EQ (editor->cloudEnvCards[1].follow2Row->getItemText (0), "Off");
}

TEST_F (EditorTest, SteppedDisplaysCarryTheirNamesAndOrders)
{
    ASSERT_NE (editor->densitySyncDivisionDisplay, nullptr);
    EXPECT_EQ (editor->densitySyncDivisionDisplay->getItemNames()[20], "Note");
    // Names are looked up by parameter value and include index 20, yet only 17 items can be
    // chosen. A position in the selectable list must therefore not be used as an index into the
    // names.
    EXPECT_EQ (editor->densitySyncDivisionDisplay->getSelectableItems().size(), 17u);
    EXPECT_EQ (editor->freezeCard.sourceDisplay->getItemNames()[1], "T1");
    EXPECT_EQ (editor->pitchScaleTypeDisplay->getItemNames()[15], "Yo");
    EXPECT_EQ (editor->bodyCard.strumDisplay->getItemNames()[0], "Hits");
    // Toolbar displays are direct children of the editor; the body ones scroll.
    EXPECT_EQ (editor->densitySyncDivisionDisplay->getParentComponent(), editor.get());
    EXPECT_TRUE (editor->getCardContent().isParentOf (editor->bodyCard.followDisplay.get()));
}

TEST_F (EditorTest, CloudEnvelopeSourceRetunesOnlyUntouchedDefaults)
{
    const auto ids = granular::EnvelopeDisplay::paramIdsFor (0);
    // These are the playing defaults. Setting them first makes the values count as untouched,
    // which is the condition for retuning them.
    setPlain ("cloudEnvAttackMs", 300.0f);
    setPlain ("cloudEnvReleaseMs", 500.0f);
    setPlain ("cloudEnvSustain", 0.7f);
    // The arguments after the ids are the old source and the new one. Leaving 0 for a follower
    // swaps the defaults: attack 300 to 10, release 500 to 200, sustain 0.7 to 0.3.
    editor->onCloudEnvSourceChosen (ids, 0, 3);
    EXPECT_NEAR (raw ("cloudEnvAttackMs"), 10.0f, 0.5f);
    EXPECT_NEAR (raw ("cloudEnvReleaseMs"), 200.0f, 0.5f);
    EXPECT_NEAR (raw ("cloudEnvSustain"), 0.3f, 0.001f);

    // From one follower to another: nothing changes.
    editor->onCloudEnvSourceChosen (ids, 3, 1);
    EXPECT_NEAR (raw ("cloudEnvAttackMs"), 10.0f, 0.5f);

    // Back to Play restores the playing defaults.
    editor->onCloudEnvSourceChosen (ids, 1, 0);
    EXPECT_NEAR (raw ("cloudEnvAttackMs"), 300.0f, 0.5f);
    EXPECT_NEAR (raw ("cloudEnvReleaseMs"), 500.0f, 0.5f);
    EXPECT_NEAR (raw ("cloudEnvSustain"), 0.7f, 0.001f);

    // A changed attack stays.
    setPlain ("cloudEnvAttackMs", 250.0f);
    // Each value is judged by itself: 250 is not the playing default and stays, while the release,
    // back at 500, still moves to 200.
    editor->onCloudEnvSourceChosen (ids, 0, 2);
    EXPECT_NEAR (raw ("cloudEnvAttackMs"), 250.0f, 0.5f);
    EXPECT_NEAR (raw ("cloudEnvReleaseMs"), 200.0f, 0.5f);
}

// The card content draws every card's block before any of its children, so
// a knob, a caption or a tab button inside a block is never covered by it.
TEST_F (EditorTest, CardBlocksLieBehindEveryOtherCardComponent)
{
    editor->setSize (1040, 760);
    auto& content = editor->getCardContent();
    // The blocks must not be child components at all, since children are painted in their own
    // order and one could end up over a knob.
    for (auto* c : content.getChildren())
        EXPECT_EQ (dynamic_cast<granular::SectionBlock*> (c), nullptr);
    // At scale 1 and from the content's own origin, a pixel of the image has the same coordinates
    // as the bounds of the content's children, so the loops below need no conversion.
    const auto image = content.createComponentSnapshot (content.getLocalBounds(), false, 1.0f);
    const auto frame = editor->grainCard.getFrame();
    ASSERT_FALSE (frame.isEmpty());
    // The frame colour is passed through the card's tone, because a dimmed card would otherwise
    // not match it.
    const auto grey = granular::dim::toneColour (granular::dim::findTone (&editor->grainCard),
                                                 juce::Colour (granular::cardlayout::SpanningCard::frameColour));
    // Every knob inside a block shows over it (many knobs are made before the
    // cards), and the block shows where nothing covers it.
    int knobsInBlocks = 0;
    // Only visible knobs that are direct children of the content and lie wholly inside a card's
    // frame count; for others the bounds could not be read against the image.
    for (auto* card : editor->cards())
        for (const auto& knob : editor->getKnobs())
            if (knob->isVisible() && ! knob->getBounds().isEmpty() && knob->getParentComponent() == &content
                && card->getFrame().contains (knob->getBounds()))
            {
                ++knobsInBlocks;
                bool knobShows = false;
                // One pixel that differs from the block's grey is enough to prove the knob was
                // painted over it.
                for (int y = knob->getY(); y < knob->getBottom(); ++y)
                    for (int x = knob->getX(); x < knob->getRight(); ++x)
                        knobShows = knobShows || image.getPixelAt (x, y) != grey;
                EXPECT_TRUE (knobShows) << knob->getComponentID();
            }
    // Without this, a filter that let no knob through would make the test pass with nothing
    // checked.
    EXPECT_GT (knobsInBlocks, 20);
    int bare = 0;
    // Starts 3 pixels inside the frame to stay off its edge, and samples every fourth pixel to
    // keep the loop short.
    for (int y = frame.getY() + 3; y < frame.getBottom() - 3; y += 4)
        for (int x = frame.getX() + 3; x < frame.getRight() - 3; x += 4)
        {
            bool covered = false;
            // Cards are left out here, since their own bounds take in the block and would make its
            // bare area count as covered.
            for (auto* c : content.getChildren())
                covered = covered
                          || (c->isVisible() && dynamic_cast<granular::cardlayout::SpanningCard*> (c) == nullptr
                              && c->getBounds().contains (x, y));
            for (auto* c : editor->grainCard.getChildren())
                covered = covered || (c->isVisible() && c->getBounds().contains (x, y));
            if (covered)
                continue;
            ++bare;
            EXPECT_EQ (image.getPixelAt (x, y), grey) << x << "," << y;
        }
    // At least one bare point must have been compared, or the colour check above would have proved
    // nothing.
    EXPECT_GT (bare, 0);
    EXPECT_FALSE (editor->sequenceCard.chordsPanel->isVisible());
    EXPECT_FALSE (editor->getSequenceSubTabButton (0).isVisible());
}
