// The Linux PC speaker: finding its event node, and the events written to it.
#include <gtest/gtest.h>

#include <linux/input.h>
#include <unistd.h>

#include "tune/beeper_posix.h"

namespace {

constexpr const char *keyboardDevice =
    "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
    "N: Name=\"AT Translated Set 2 keyboard\"\n"
    "H: Handlers=sysrq kbd event0 leds\n"
    "B: EV=120013\n"
    "B: KEY=402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe\n"
    "B: MSC=10\n"
    "B: LED=7\n";

// Clicks and bells (SND_CLICK, SND_BELL), no tones.
constexpr const char *clickDevice =
    "I: Bus=0010 Vendor=001f Product=0002 Version=0100\n"
    "N: Name=\"Clicker\"\n"
    "H: Handlers=kbd event3\n"
    "B: EV=40001\n"
    "B: SND=3\n";

constexpr const char *speakerDevice =
    "I: Bus=0010 Vendor=001f Product=0001 Version=0100\n"
    "N: Name=\"PC Speaker\"\n"
    "P: Phys=isa0061/input0\n"
    "S: Sysfs=/devices/platform/pcspkr/input/input5\n"
    "U: Uniq=\n"
    "H: Handlers=kbd event12 \n"
    "B: PROP=0\n"
    "B: EV=40001\n"
    "B: SND=6\n";

TEST(TuneLinuxSpeaker, FindsTheToneDevice) {
  const std::string all = std::string(keyboardDevice) + "\n" + clickDevice + "\n" + speakerDevice + "\n";
  EXPECT_EQ(findSpeakerEventNode(all), "/dev/input/event12");
  // The last device needs no blank line after it.
  EXPECT_EQ(findSpeakerEventNode(speakerDevice), "/dev/input/event12");
  EXPECT_EQ(findSpeakerEventNode(std::string(keyboardDevice) + "\n" + clickDevice), "");
  EXPECT_EQ(findSpeakerEventNode(""), "");
  // A tone bit without EV_SND, or without an event handler, is no speaker.
  EXPECT_EQ(findSpeakerEventNode("H: Handlers=event1\nB: EV=1\nB: SND=4\n"), "");
  EXPECT_EQ(findSpeakerEventNode("H: Handlers=kbd\nB: EV=40001\nB: SND=4\n"), "");
  EXPECT_EQ(findSpeakerEventNode("H: Handlers=eventx event7\nB: EV=40001\nB: SND=4\n"), "/dev/input/event7");
}

TEST(TuneLinuxSpeaker, WritesToneEvents) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_TRUE(writeSpeakerToneEvent(ends[1], 440));
  EXPECT_TRUE(writeSpeakerToneEvent(ends[1], 0));
  EXPECT_TRUE(writeSpeakerToneEvent(ends[1], 5000000000UL));
  close(ends[1]);

  struct input_event events[3];
  ASSERT_EQ(read(ends[0], events, sizeof(events)), static_cast<ssize_t>(sizeof(events)));
  const int values[] = {440, 0, 2147483647};
  for (int index = 0; index < 3; index += 1) {
    EXPECT_EQ(events[index].type, EV_SND);
    EXPECT_EQ(events[index].code, SND_TONE);
    EXPECT_EQ(events[index].value, values[index]);
  }
  close(ends[0]);

  // A closed pipe: the write fails.
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(writeSpeakerToneEvent(ends[1], 440));
  close(ends[1]);
}

}  // namespace
