// The Baum driver: parameters, transports, the probe loop over the chosen
// protocol, the cells as given and the record's slots.
#include <cerrno>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/parse.h"
#include "core/timing.h"
#include "drivers/braille/bm/baum_driver.h"
#include "drivers/braille/braille_display.h"
#include "drivers/braille/cell_translation.h"
#include "drivers/braille/display_connection.h"
#include "drivers/braille/driver_base.h"
#include "drivers/braille/driver_module.h"
#include "io/generic/resource.h"
#include "tables/commands/command_codes.h"

namespace baum {
namespace {

// Opens a Baum display, keeps it running and closes it again. Opening chooses one Protocol record,
// probes the display with it and saves the pointer in the private data, which the later calls for
// input, cells and raw packets go through. Cells are kept twice in the global device state:
// externalCells as given and internalCells after dot translation. Opening resets that shared state
// and then fills it in a fixed order: probe, geometry, translation table, blank cells, key table.
// Input produces key events while packets are processed, not commands.
enum Parameter { PARM_PROTOCOL, PARM_VARIO_KEYS };
const char *const parameterNames[] = {"protocol", "variokeys", nullptr};

// The position of a word here is the index into protocolsByChoice, so both lists must keep the
// same order: "hid2" is choice 3 and selects hid2Protocol.
const char *const protocolChoices[] = {"default", "escape", "hid1", "hid2", "ht", "pb", nullptr};
// The null at index 0 stands for no request, which lets openDisplay take the protocol tied to the
// transport.
const Protocol *const protocolsByChoice[] = {nullptr,       &escapeProtocol,    &hid1Protocol,
                                             &hid2Protocol, &handyTechProtocol, &powerBrailleProtocol};

// Counts all probes, not just the repeats: one at once and a second after the delay.
constexpr unsigned OPEN_ATTEMPTS = 2;
constexpr int OPEN_RETRY_DELAY = 700;

// Settings the line is opened with, before a protocol is known; probeWith changes them for a
// protocol that names its own speed.
const SerialParameters serialParameters = {
    .baud = 9600, .dataBits = 8, .stopBits = 1, .parity = SERIAL_PARITY_NONE, .flowControl = SERIAL_FLOW_NONE};

// Fills in what the channels share, so that a table row shows only its differences. The protocol
// goes into .data because openDisplay casts the endpoint's application data to a Protocol.
constexpr UsbChannelSpec usbChannel(uint16_t vendor, uint16_t product, uint8_t flags, const Protocol *protocol) {
  return {.vendor = vendor,
          .product = product,
          .version = 0,
          .configuration = 1,
          .interface = 0,
          .alternative = 0,
          .inputEndpoint = 1,
          .outputEndpoint = 2,
          .flags = flags,
          .serial = nullptr,
          .data = protocol};
}

// Passed for the escape protocol channels; the two HID groups pass 0.
constexpr uint8_t SUSPEND = USB_CHANNEL_DISABLE_AUTOSUSPEND;

// The product number decides the protocol even within one vendor: 0x0904:0x3000 speaks escape,
// 0x0904:0x3001 speaks hid1. The empty entry ends the list and has to stay last.
const UsbChannelSpec usbChannels[] = {
    usbChannel(0x0403, 0xFE70, SUSPEND, &escapeProtocol), usbChannel(0x0403, 0xFE71, SUSPEND, &escapeProtocol),
    usbChannel(0x0403, 0xFE72, SUSPEND, &escapeProtocol), usbChannel(0x0403, 0xFE73, SUSPEND, &escapeProtocol),
    usbChannel(0x0403, 0xFE74, SUSPEND, &escapeProtocol), usbChannel(0x0403, 0xFE75, SUSPEND, &escapeProtocol),
    usbChannel(0x0403, 0xFE76, SUSPEND, &escapeProtocol), usbChannel(0x0403, 0xFE77, SUSPEND, &escapeProtocol),

    usbChannel(0x0904, 0x2000, SUSPEND, &escapeProtocol), usbChannel(0x0904, 0x2001, SUSPEND, &escapeProtocol),
    usbChannel(0x0904, 0x2002, SUSPEND, &escapeProtocol), usbChannel(0x0904, 0x2007, SUSPEND, &escapeProtocol),
    usbChannel(0x0904, 0x2008, SUSPEND, &escapeProtocol), usbChannel(0x0904, 0x2009, SUSPEND, &escapeProtocol),
    usbChannel(0x0904, 0x2010, SUSPEND, &escapeProtocol), usbChannel(0x0904, 0x2011, SUSPEND, &escapeProtocol),
    usbChannel(0x0904, 0x2014, SUSPEND, &escapeProtocol), usbChannel(0x0904, 0x2015, SUSPEND, &escapeProtocol),
    usbChannel(0x0904, 0x2016, SUSPEND, &escapeProtocol), usbChannel(0x0904, 0x3000, SUSPEND, &escapeProtocol),

    usbChannel(0x0904, 0x3001, 0, &hid1Protocol),         usbChannel(0x0904, 0x6001, 0, &hid1Protocol),
    usbChannel(0x0904, 0x6002, 0, &hid1Protocol),         usbChannel(0x0904, 0x6003, 0, &hid1Protocol),
    usbChannel(0x0904, 0x6004, 0, &hid1Protocol),         usbChannel(0x0904, 0x6005, 0, &hid1Protocol),
    usbChannel(0x0904, 0x6006, 0, &hid1Protocol),         usbChannel(0x0904, 0x6007, 0, &hid1Protocol),
    usbChannel(0x0904, 0x6008, 0, &hid1Protocol),         usbChannel(0x0904, 0x6009, 0, &hid1Protocol),
    usbChannel(0x0904, 0x600A, 0, &hid1Protocol),         usbChannel(0x0904, 0x6011, 0, &hid1Protocol),
    usbChannel(0x0904, 0x6012, 0, &hid1Protocol),         usbChannel(0x0904, 0x6013, 0, &hid1Protocol),

    usbChannel(0x0904, 0x4004, 0, &hid2Protocol),         usbChannel(0x0904, 0x4005, 0, &hid2Protocol),
    usbChannel(0x0904, 0x4007, 0, &hid2Protocol),         usbChannel(0x0904, 0x4008, 0, &hid2Protocol),
    usbChannel(0x0904, 0x6101, 0, &hid2Protocol),         usbChannel(0x0904, 0x6102, 0, &hid2Protocol),
    usbChannel(0x0904, 0x6103, 0, &hid2Protocol),         {},
};

// Returns null when the parameter array or the setting is missing, empty or "default". A word that
// isn't in the list is logged and treated the same way, so a bad setting doesn't stop the display
// from opening.
const Protocol *chosenProtocol(char **parameters) {
  const char *setting = parameters ? parameters[PARM_PROTOCOL] : nullptr;
  unsigned choice = 0;
  if (setting && *setting && !pickChoice(&choice, setting, protocolChoices)) {
    logPrintf(LOG_WARNING, "%s: %s", "invalid protocol setting", setting);
    choice = 0;
  }
  return protocolsByChoice[choice];
}

// A missing or empty setting means no; an unreadable one is logged and also means no.
bool varioKeysWanted(char **parameters) {
  const char *setting = parameters ? parameters[PARM_VARIO_KEYS] : nullptr;
  unsigned on = 0;
  if (setting && *setting && !parseYesNo(&on, setting)) {
    logPrintf(LOG_WARNING, "%s: %s", "invalid vario keys setting", setting);
    on = 0;
  }
  return on != 0;
}

// The same offset is used in both arrays, so start plus count must stay within them. The
// translation table must have been prepared first, as openDisplay does.
void translateCells(unsigned start, unsigned count) {
  mapOutputCells(device.internalCells + start, device.externalCells + start, count);
}

// Makes one attempt from a fresh start: pending input is thrown away so that an old packet isn't
// taken for the answer, and the identity and switch settings of an earlier attempt are cleared.
bool probeWith(BrailleDisplay *display, const Protocol *protocol) {
  logPrintf(LOG_DEBUG, "probing with %s protocol", protocol->name);
  // A speed of 0 leaves the line as it is. HandyTech, for instance, moves it from 9600 without
  // parity to 19200 with odd parity.
  if (protocol->baud) {
    const SerialParameters line = {.baud = protocol->baud,
                                   .dataBits = 8,
                                   .stopBits = 1,
                                   .parity = protocol->parity,
                                   .flowControl = SERIAL_FLOW_NONE};
    if (!reconfigureEndpoint(display->endpoint, &line)) return false;
  }
  discardEndpointInput(display->endpoint);
  std::memset(device.identity, 0, sizeof(device.identity));
  device.switchSettings = 0;
  return protocol->probeDevice(display);
}

// Clears the pointer as well, so that a later look at privateData finds null and not freed memory.
void freeData(BrailleDisplay *display) {
  delete driverData(display);
  display->privateData = nullptr;
}

// Returns 1 on success and 0 on failure. Each failure after the allocation frees the data, and a
// failed probe also closes the connection, which is open by then.
int openDisplay(BrailleDisplay *display, char **parameters, const char *identifier) {
  const Protocol *requested = chosenProtocol(parameters);
  const bool varioKeys = varioKeysWanted(parameters);

  auto *data = new (std::nothrow) DriverData{};
  if (!data) {
    logOutOfMemory();
    return 0;
  }
  display->privateData = data;
  // The state is global and outlives a closed display, so cells, held keys and counts of the
  // previous session are wiped here.
  device = DeviceState{};

  ResourceDescriptor descriptor;
  initializeResourceDescriptor(&descriptor);
  descriptor.serial.parameters = &serialParameters;
  // Serial and Bluetooth have no channel table to name a protocol, so both carry the escape
  // protocol as their default.
  descriptor.serial.options.driverData = const_cast<Protocol *>(&escapeProtocol);
  descriptor.usb.channelDefinitions = usbChannels;
  descriptor.bluetooth.channelNumber = 1;
  descriptor.bluetooth.discoverChannel = 1;
  descriptor.bluetooth.options.driverData = const_cast<Protocol *>(&escapeProtocol);

  if (!openDisplayConnection(display, identifier, &descriptor, nullptr)) {
    freeData(display);
    return 0;
  }

  const Protocol *transportProtocol = static_cast<const Protocol *>(getEndpointApplicationData(display->endpoint));
  // The setting wins over the transport. On USB 0x0904:0x3001, "ht" gives HandyTech, while
  // "default" gives hid1.
  const Protocol *protocol = requested ? requested : transportProtocol ? transportProtocol : &escapeProtocol;
  data->protocol = protocol;

  bool probed = false;
  for (unsigned attempt = 0; attempt < OPEN_ATTEMPTS && !probed; attempt += 1) {
    if (attempt) approximateDelay(OPEN_RETRY_DELAY);
    probed = probeWith(display, protocol);
  }
  if (!probed) {
    closeDisplayConnection(display, nullptr);
    freeData(display);
    return 0;
  }

  // Needs device.cellCount, which the probe has just set.
  setGeometry(display);
  // A 12-cell display that identified itself as VarioConnect is handled as a Conny. This must come
  // before the first cell write and the key table lookup, since both can depend on the type.
  if (device.deviceType == DEVICE_VARIO_CONNECT && device.cellCount == 12) device.deviceType = DEVICE_CONNY;

  // Has to precede translateCells, which relies on the table built here for this protocol's dot
  // order.
  prepareOutputTranslation(protocol->dotMapping);
  std::memset(device.externalCells, 0, sizeof(device.externalCells));
  translateCells(0, device.cellCount);
  // A protocol may supply either writer or both; the two emulations have only writeAllCells. The
  // blank cells are sent here so that the display agrees with the stored ones.
  if (protocol->writeCellRange) protocol->writeCellRange(display, 0, device.cellCount);
  if (protocol->writeAllCells) protocol->writeAllCells(display);
  device.cellsUpdated = false;

  // The vario keys setting replaces the table of the detected type altogether.
  const ModelKeyTable *model = varioKeys ? varioKeysModel() : modelKeyTableFor(device.deviceType);
  display->bindingsName = model->bindingsName;
  display->keyNameTables = model->keyNames;
  return 1;
}

void closeDisplay(BrailleDisplay *display) {
  closeDisplayConnection(display, nullptr);
  freeData(display);
}

// The protocol reads until its reader returns 0, and errno then tells why. EAGAIN means that no
// input is left; anything else asks for a driver restart. Nothing may disturb errno between the
// last read and this test.
int nextCommand(BrailleDisplay *display, int context) {
  driverData(display)->protocol->processPackets(display);
  return errno == EAGAIN ? NO_COMMAND : CMD_RESTARTBRL;
}

// Compares, stores and translates one stretch of the cells; the range
// writer gets what changed.
bool updateCells(BrailleDisplay *display, unsigned start, const unsigned char *cells, unsigned count) {
  unsigned from = 0;
  unsigned to = 0;
  if (!count) return true;
  if (!storeCellsIfChanged(device.externalCells + start, cells, count, &from, &to, nullptr)) return true;
  // from and to are relative to start, and to is exclusive. With start 40 and a change from 2 to
  // 5, cells 42, 43 and 44 are translated and written.
  translateCells(start + from, to - from);
  const Protocol *protocol = driverData(display)->protocol;
  if (protocol->writeCellRange && !protocol->writeCellRange(display, start + from, to - from)) return false;
  // Leaves the whole-display write to showCells, so a status change waits for the next call of it.
  device.cellsUpdated = true;
  return true;
}

// The flag may also have been set by showStatusCells or changeCellCount, so a full write can
// happen although the text is unchanged. It is cleared only after the write succeeds.
int showCells(BrailleDisplay *display, const Character *text) {
  if (!updateCells(display, 0, display->cellBuffer, display->textWidth)) return 0;
  if (device.cellsUpdated) {
    const Protocol *protocol = driverData(display)->protocol;
    if (protocol->writeAllCells && !protocol->writeAllCells(display)) return 0;
    device.cellsUpdated = false;
  }
  return 1;
}

// Status cells follow the text cells in the arrays: with 80 text and 4 status cells they are 80 to
// 83. A display without them passes a count of 0, which succeeds at once.
int showStatusCells(BrailleDisplay *display, const unsigned char *cells) {
  return updateCells(display, display->textWidth, cells, display->statusWidth) ? 1 : 0;
}

// The protocol's reader returns 0 both for no input and for an error; the caller sees -1 for
// either.
int receivePacket(BrailleDisplay *display, void *buffer, size_t size) {
  const size_t length = driverData(display)->protocol->readPacket(display, static_cast<unsigned char *>(buffer), size);
  return length ? static_cast<int>(length) : -1;
}

int sendPacket(BrailleDisplay *display, const void *packet, size_t length) {
  return driverData(display)->protocol->writePacket(display, static_cast<const unsigned char *>(packet), length)
             ? static_cast<int>(length)
             : -1;
}

int resetDisplay(BrailleDisplay *display) { return 0; }

}  // namespace
}  // namespace baum

// The raw key slots stay null because key events are delivered while nextCommand processes
// packets.
BRAILLE_DRIVER_EXPORT const BrailleDriverRecord BRAILLE_DRIVER_SYMBOL(driver) = {
    .definition =
        {
            .name = "Baum",
            .code = BRAILLE_DRIVER_CODE,
            .comment = "BrailleConnect 12/24/32/40/64/80, Brailliant 24/32/40/64/80, Conny 12, DM80 Plus, "
                       "EcoVario 24/32/40/64/80, Inka, PocketVario 24, Pronto! V3 18/40, Pronto! V4 18/40, "
                       "RBT 40/80, Refreshabraille 18, SuperVario 32/40/64/80, Vario 40/80, "
                       "VarioConnect 12/24/32/40/64/80, VarioPro 40/64/80, VarioUltra 20/32/40",
            .version = "",
            .developers = "",
            .date = __DATE__,
            .time = __TIME__,
        },
    .parameters = baum::parameterNames,
    .statusFields = nullptr,
    .openDisplay = baum::openDisplay,
    .closeDisplay = baum::closeDisplay,
    .nextCommand = baum::nextCommand,
    .showCells = baum::showCells,
    .showStatusCells = baum::showStatusCells,
    .receivePacket = baum::receivePacket,
    .sendPacket = baum::sendPacket,
    .resetDisplay = baum::resetDisplay,
    .nextRawKey = nullptr,
    .commandForKey = nullptr,
};

BRAILLE_DRIVER_EXPORT const char BRAILLE_DRIVER_SYMBOL(version)[] = BRAILLE_DRIVER_INTERFACE_VERSION;
