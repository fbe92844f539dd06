/*
 * Follows key events from a driver's delivery calls through the raw key hook and on to the key
 * table. The fixture installs a hook that records each event and then, depending on its settings,
 * consumes it, refuses it or lets it pass. Most tests look only at the recorded events, to check
 * the order and numbering that strokes, masks, chords and bit changes produce. The key table test
 * lets events pass the hook and compares the commands that come out of the queue.
 */
#include "drivers/braille/key_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tables/commands/command_codes.h"
#include "tables/commands/host_services.h"
#include "tables/preferences/preferences.h"
#include "tests/support/captured_stream.h"
#include "tests/support/command_recorder.h"
#include "tests/support/scratch.h"

// This test program hosts the command queue and the drivers.
int currentScreenContext() { return KEY_CONTEXT_DEFAULT; }
int showMessage(const char *, const char *, int) { return 1; }

namespace {

using Event = std::tuple<int, int, bool>;
using Events = std::vector<Event>;

class KeyDelivery : public CommandRecorderFixture {
 protected:
  void SetUp() override {
    CommandRecorderFixture::SetUp();
    initializeBrailleDisplay(&display, 1000, 3);
    // The display reaches the fixture through the hook's data pointer, so the hook has to be
    // installed after the display is initialized.
    display.rawKeyHandler = &hook;
  }
  void TearDown() override {
    // The orientation is a global preference, so a test that rotates the display would otherwise
    // affect the ones after it.
    prefs.brailleDisplayOrientation = BRAILLE_DISPLAY_ORIENTATION_NORMAL;
    CommandRecorderFixture::TearDown();
  }

  // The hook is a plain function pointer, hence a static member that finds its test through the
  // data pointer.
  static bool recordEvent(BrailleDisplay *display, unsigned char group, unsigned char number, bool press) {
    auto *test = static_cast<KeyDelivery *>(display->rawKeyHandler->data);
    test->events.emplace_back(group, number, press);
    // The event is recorded before this check, so a refused event still appears in the list. With
    // refuseAt at 2, two events are recorded and the second delivery returns false. Zero refuses
    // nothing.
    if (test->refuseAt && test->events.size() == test->refuseAt) return false;
    return test->consume;
  }

  // The commands the key table queued, without the NOOPs of its releases.
  std::vector<int> boundCommands() {
    // Commands wait in the queue until it is run; only then can the recorder hand them over.
    runQueuedCommands();
    std::vector<int> bound;
    for (int command : takeCommands()) {
      if (command != CMD_NOOP) bound.push_back(command);
    }
    return bound;
  }

  BrailleDisplay display;
  BrailleRawKeyHandler hook = {recordEvent, this};
  Events events;
  // True ends an event at the hook, false passes it on to the key table if there is one.
  bool consume = true;
  size_t refuseAt = 0;  // the event, counted from 1, that is not taken
};

TEST_F(KeyDelivery, AConsumedEventGoesNoFurther) {
  EXPECT_TRUE(deliverKeyEvent(&display, 1, 2, 1));
  EXPECT_EQ(events, (Events{{1, 2, true}}));
  consume = false;
  EXPECT_FALSE(deliverKeyEvent(&display, 1, 2, 0));  // no key table: dropped
  display.rawKeyHandler = nullptr;
  EXPECT_FALSE(deliverKeyStroke(&display, 0, 0));
}

TEST_F(KeyDelivery, StrokesMasksAndChords) {
  EXPECT_TRUE(deliverKeyStroke(&display, 0, 7));
  EXPECT_EQ(events, (Events{{0, 7, true}, {0, 7, false}}));

  events.clear();
  // Bits 0 and 3 of the mask are added to the base number 10, which gives keys 10 and 13.
  EXPECT_TRUE(deliverKeyMaskEvents(&display, 0b1001, 2, 10, 1));
  EXPECT_EQ(events, (Events{{2, 10, true}, {2, 13, true}}));

  events.clear();
  // Bits 1 and 3 on base 4 are keys 5 and 7. They are pressed in ascending order and released in
  // reverse.
  EXPECT_TRUE(deliverKeyChord(&display, 0b1010, 0, 4));
  EXPECT_EQ(events, (Events{{0, 5, true}, {0, 7, true}, {0, 7, false}, {0, 5, false}}));
}

TEST_F(KeyDelivery, ARefusedEventStopsTheRest) {
  refuseAt = 1;
  EXPECT_FALSE(deliverKeyMaskEvents(&display, 0b11, 0, 0, 1));
  EXPECT_EQ(events.size(), 1u);

  // A refused press releases nothing.
  events.clear();
  refuseAt = 2;
  // The second press is refused, so the third key is never pressed and no release follows.
  EXPECT_FALSE(deliverKeyChord(&display, 0b111, 0, 0));
  EXPECT_EQ(events, (Events{{0, 0, true}, {0, 1, true}}));

  events.clear();
  refuseAt = 3;
  // Both presses succeed and the first release, of key 1, is refused, so key 0 gets no release
  // event.
  EXPECT_FALSE(deliverKeyChord(&display, 0b11, 0, 0));
  EXPECT_EQ(events, (Events{{0, 0, true}, {0, 1, true}, {0, 1, false}}));
}

TEST_F(KeyDelivery, MaskChangesReleaseFirstThenPressHighestFirst) {
  unsigned stored = 0b0110;
  // From 0110 to 0011, bit 2 goes away and bit 0 appears. Bit 1 is set in both and causes no
  // event.
  EXPECT_TRUE(deliverKeyMaskChanges(&display, 0b0011, &stored, 0, 0));
  EXPECT_EQ(events, (Events{{0, 2, false}, {0, 0, true}}));
  EXPECT_EQ(stored, 0b0011u);

  events.clear();
  EXPECT_TRUE(deliverKeyMaskChanges(&display, 0b1111, &stored, 3, 20));
  // Bits 2 and 3 are new; on base 20 the higher one, 23, comes first.
  EXPECT_EQ(events, (Events{{3, 23, true}, {3, 22, true}}));
  events.clear();
  EXPECT_TRUE(deliverKeyMaskChanges(&display, 0b1111, &stored, 3, 20));
  EXPECT_TRUE(events.empty());
}

TEST_F(KeyDelivery, BitChangesOverAnArrayOfBytes) {
  unsigned char stored[2] = {0x01, 0x00};
  const unsigned char bits[2] = {0x02, 0x05};
  // Ten keys: bit 2 of the second byte is key 10, beyond the count.
  EXPECT_TRUE(deliverKeyBitChanges(&display, 10, bits, stored, 1));
  // Unlike the mask changes above, these go in key order, with releases and presses mixed. Key 8
  // is bit 0 of the second byte.
  EXPECT_EQ(events, (Events{{1, 0, false}, {1, 1, true}, {1, 8, true}}));
  EXPECT_EQ(stored[0], 0x02);
  // Bit 2 of the second byte was beyond the count, so it is not stored either.
  EXPECT_EQ(stored[1], 0x01);

  // Results of the single deliveries do not count.
  consume = false;
  EXPECT_TRUE(deliverKeyBitChanges(&display, 10, stored, stored, 1));
}

TEST_F(KeyDelivery, XtScanCodesChooseTheGroupByEscape) {
  // The second byte picks the group: 00 takes the first, E0 the second and E1 the third. The scan
  // code itself becomes the key number, pressed and released at once.
  EXPECT_TRUE(deliverXtScanCode(&display, 0x1E, 0x00, 4, 5, 6));
  EXPECT_TRUE(deliverXtScanCode(&display, 0x48, 0xE0, 4, 5, 6));
  EXPECT_TRUE(deliverXtScanCode(&display, 0x1D, 0xE1, 4, 5, 6));
  EXPECT_EQ(
      events,
      (Events{
          {4, 0x1E, true}, {4, 0x1E, false}, {5, 0x48, true}, {5, 0x48, false}, {6, 0x1D, true}, {6, 0x1D, false}}));

  events.clear();
  CapturedStderr captured;
  EXPECT_FALSE(deliverXtScanCode(&display, 0x1E, 0x80, 4, 5, 6));
  EXPECT_NE(captured.take().find("unsupported XT scan code: 80 1E"), std::string::npos);
  EXPECT_TRUE(events.empty());
}

const KeyNameEntry navigation[] = {
    {"Left", 0, 0}, {"Right", 0, 1}, {"Far", 0, 33}, {"Other", 2, 4}, {nullptr, 0, 0},
};
const KeyNameEntry routing[] = {{"RoutingKey", 1, KEY_NUMBER_ANY}, {nullptr, 0, 0}};
const KeyNameEntry *const keyNames[] = {navigation, routing, nullptr};

TEST_F(KeyDelivery, TheNumberMaskOfAGroup) {
  EXPECT_EQ(keyGroupNumberMask(keyNames, 0), 0b11u);  // 33 is bit 1 again
  EXPECT_EQ(keyGroupNumberMask(keyNames, 2), 0b10000u);
  EXPECT_EQ(keyGroupNumberMask(keyNames, 1), 1u << (KEY_NUMBER_ANY % 32));
  // A group that no table mentions yields an empty mask.
  EXPECT_EQ(keyGroupNumberMask(keyNames, 9), 0u);
}

// Right is bound, Left becomes Right on a rotated display.
void rotate(BrailleDisplay *, unsigned char *group, unsigned char *number) {
  if (*group == 0 && *number == 0) *number = 1;
}

TEST_F(KeyDelivery, KeysGoThroughTheKeyTableAndTheRotation) {
  ScratchDirectory scratch;
  const std::string path = scratch.write("keys.ktb", "bind Right FWINRT\nbind RoutingKey ROUTE\n");
  OwnedKeyTable table(buildKeyTable(path.c_str(), keyNames));
  ASSERT_TRUE(table);
  display.activeKeyTable = table.get();
  // The hook must let events pass, or none would reach the key table.
  consume = false;

  EXPECT_TRUE(deliverKeyStroke(&display, 0, 1));
  EXPECT_TRUE(deliverKeyStroke(&display, 1, 5));
  // Left has no binding yet, so this stroke adds no command to the two above.
  EXPECT_TRUE(deliverKeyStroke(&display, 0, 0));
  EXPECT_EQ(boundCommands(), (std::vector<int>{CMD_FWINRT, CMD_ROUTE + 5}));

  display.rotateKey = rotate;
  // Setting the rotation function alone changes nothing; it is applied only when the preference
  // says the display is rotated.
  EXPECT_TRUE(deliverKeyStroke(&display, 0, 0));
  EXPECT_EQ(boundCommands(), std::vector<int>{});
  prefs.brailleDisplayOrientation = BRAILLE_DISPLAY_ORIENTATION_ROTATED;
  EXPECT_TRUE(deliverKeyStroke(&display, 0, 0));
  EXPECT_EQ(boundCommands(), std::vector<int>{CMD_FWINRT});
  // The hook still saw the key as the display gave it.
  EXPECT_EQ(std::get<1>(events.back()), 0);
  // The table is destroyed when this test body ends, before the display, which would otherwise
  // keep a dangling pointer.
  display.activeKeyTable = nullptr;
}

}  // namespace
