#include <JuceHeader.h>
#include <gtest/gtest.h>

// Every test binary runs inside a JUCE GUI initialiser so the message manager,
// timers and fonts exist; no display is needed for that.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
