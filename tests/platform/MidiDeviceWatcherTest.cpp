/*
 * Drives the watcher by hand with poll(), reading a device list that the test edits between calls,
 * and counts one callback for each poll that finds a difference.
 */
#include "platform/MidiDeviceWatcher.h"

#include <gtest/gtest.h>

TEST(MidiDeviceWatcher, CallsBackOnlyWhenTheDeviceListChanges)
{
    juce::StringArray devices { "in:a", "out:b" };
    int changes = 0;
    granular::platform::MidiDeviceWatcher watcher([&] { ++changes; }, [&] { return devices; }, 0);

    watcher.poll();
    EXPECT_EQ(changes, 0) << "the list seen at construction is the starting point";

    devices.add("in:c");
    watcher.poll();
    watcher.poll();
    EXPECT_EQ(changes, 1);

    devices.remove(0);
    watcher.poll();
    EXPECT_EQ(changes, 2);
}
