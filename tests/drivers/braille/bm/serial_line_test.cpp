// The line each serial protocol of the Baum driver asks for, as the serial
// layer's attributes show it (a pty would keep the speed but drop the
// parity): the line opens at 9600 and the probe switches it to the
// protocol's own setting. The fake line stays silent, so the open fails
// after the probes; the setting is what counts here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drivers/braille/braille_display.h"
#include "drivers/braille/driver_record.h"
#include "tables/key/key_table.h"
#include "tests/io/io_support.h"
#include "tests/support/wait_fixture.h"

// The program hosts the key contexts and messages.
int currentScreenContext() { return KEY_CONTEXT_DEFAULT; }
int showMessage(const char *, const char *, int) { return 1; }

extern "C" const BrailleDriverRecord brl_driver_bm;

namespace {

using fake_serial::state;

class BaumSerialLine : public WaitFixture {
 protected:
  fake_serial::Scope fake;
  ScratchDeviceRoot root;
};

struct LineCase {
  const char *protocol;
  uint32_t speed;
  uint32_t parity;
};

TEST_F(BaumSerialLine, EachProtocolSetsItsLine) {
  const LineCase cases[] = {
      {"ht", 19200, SERIAL_PARITY_ODD},
      {"escape", 19200, SERIAL_PARITY_NONE},
      {"", 19200, SERIAL_PARITY_NONE},
  };
  for (const LineCase &c : cases) {
    state() = fake_serial::State();

    std::string protocol = c.protocol;
    std::string varioKeys;
    char *parameters[] = {protocol.data(), varioKeys.data(), nullptr};
    BrailleDisplay display;
    initializeBrailleDisplay(&display, 500, 3);
    EXPECT_FALSE(brl_driver_bm.openDisplay(&display, parameters, "serial:ttyS0")) << c.protocol;

    // Put in force while probing; the close puts the original back.
    bool probedOnIt = false;
    for (const fake_serial::Setting &line : state().puts) {
      probedOnIt |= line.speed == c.speed && line.parity == c.parity && line.dataBits == 8 && line.stopBits == 1 &&
                    line.flow == 0;
    }
    EXPECT_TRUE(probedOnIt) << c.protocol;
    ASSERT_FALSE(state().puts.empty()) << c.protocol;
    EXPECT_EQ(state().puts.back().speed, 9600u) << c.protocol;
    EXPECT_EQ(state().opens, state().closes) << c.protocol;
  }
}

}  // namespace
