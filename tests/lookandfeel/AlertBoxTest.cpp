// The program's warning box: its icon sits inside the box, clear of the top
// and left edges and of the message text that starts 80 pixels in.
#include "LafTestSupport.h"

using namespace vesmar::test;
using granular::GranularLookAndFeel;

TEST_F (LafTest, AlertBoxIconsStayInsideTheBoxLeftOfTheText)
{
    // Boxes as the one message sink opens them: about 400 wide, one or two
    // lines of message; the smallest box JUCE makes is 140 high.
    for (const auto box : { juce::Rectangle<int> (1, 1, 398, 138), juce::Rectangle<int> (1, 1, 478, 180) })
    {
        SCOPED_TRACE (box.toString());
        const auto area = GranularLookAndFeel::alertIconArea (box);
        ASSERT_FALSE (area.isEmpty());
        EXPECT_GE (area.getX(), (float) box.getX() + 8.0f);
        EXPECT_GE (area.getY(), (float) box.getY() + 8.0f);
        EXPECT_LE (area.getRight(), (float) box.getX() + 80.0f - 8.0f);
        EXPECT_LE (area.getBottom(), (float) box.getBottom() - 8.0f);
    }

    // Each icon is painted within its area only, and paints it.
    for (const auto type : { juce::MessageBoxIconType::WarningIcon, juce::MessageBoxIconType::InfoIcon,
                             juce::MessageBoxIconType::QuestionIcon })
    {
        auto image = blankImage (120, 120);
        const juce::Rectangle<float> area (20.0f, 30.0f, 56.0f, 56.0f);
        {
            juce::Graphics g (image);
            GranularLookAndFeel::drawAlertIcon (g, area, type);
        }
        savePng (image, "lookandfeel_alert_icon_" + juce::String ((int) type) + ".png");
        const auto outside = area.expanded (1.0f).toNearestInt();
        int inside = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const bool painted = image.getPixelAt (x, y).getAlpha() != 0;
                if (! outside.contains (x, y))
                    ASSERT_FALSE (painted) << (int) type << " at " << x << "," << y;
                else if (painted)
                    ++inside;
            }
        EXPECT_GT (inside, 800) << (int) type;
    }
    auto image = blankImage (80, 80);
    {
        juce::Graphics g (image);
        GranularLookAndFeel::drawAlertIcon (g, { 10.0f, 10.0f, 56.0f, 56.0f }, juce::MessageBoxIconType::NoIcon);
    }
    EXPECT_TRUE (imageIsEmpty (image));
}
