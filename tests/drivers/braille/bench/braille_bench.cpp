// braille-bench: runs a braille driver against a scripted display, as the
// program that drives displays would: it opens the driver through the
// loader, loads the key table the driver names, shows cells, polls for
// commands, and checks what the display received and what came back.
//
//   braille-bench [-D drivers] [-T tables] SCRIPT...
//
// Exit status: 0 every step held; 1 at the first failing step; 2 on a bad
// script or usage.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/loop/wait.h"
#include "core/owned.h"
#include "core/program.h"
#include "core/shared_object.h"
#include "core/utf8.h"
#include "drivers/braille/braille_display.h"
#include "drivers/braille/driver_loader.h"
#include "tables/commands/command_codes.h"
#include "tables/commands/command_queue.h"
#include "tables/commands/host_services.h"
#include "tables/key/key_table.h"
#include "tests/drivers/braille/bench/bench_peer.h"
#include "tests/drivers/braille/bench/bench_script.h"

// The bench hosts the command queue and the drivers: no screen, no messages.
int currentScreenContext() { return KEY_CONTEXT_DEFAULT; }
int showMessage(const char *label, const char *text, int options) { return 1; }

namespace {

// Queued behind a script's commands: once it is handled, they all were.
constexpr int drainMarker = 0x7FFF0000;

// Everything the program logs goes to standard error through a file, so
// that "logged" can read it; each step passes the new lines on.
class LogTee {
 public:
  // The file's descriptor is duplicated so that fclose can release the FILE while the temporary
  // file stays open. Standard error is flushed before dup2, so what was buffered earlier still
  // goes to the original.
  LogTee() {
    original_ = ::dup(STDERR_FILENO);
    FILE *file = std::tmpfile();
    if (original_ == -1 || !file) return;
    capture_ = ::dup(fileno(file));
    std::fclose(file);
    std::fflush(stderr);
    ::dup2(capture_, STDERR_FILENO);
  }
  ~LogTee() {
    // The last captured lines go out first, then standard error is pointed back at the original
    // descriptor.
    flush();
    if (original_ != -1) {
      std::fflush(stderr);
      ::dup2(original_, STDERR_FILENO);
      ::close(original_);
    }
    if (capture_ != -1) ::close(capture_);
  }

  bool usable() const { return original_ != -1 && capture_ != -1; }

  void flush() {
    std::fflush(stderr);
    char buffer[4096];
    ssize_t count;
    // pread reads at offset_ and leaves the file position alone. Standard error writes through the
    // same open file, so a plain read would move the place where the next log line lands.
    while ((count = ::pread(capture_, buffer, sizeof(buffer), offset_)) > 0) {
      offset_ += count;
      recent_.append(buffer, count);
      writeOriginal(buffer, count);
    }
  }

  // Whether a line logged since the last line that matched holds the text.
  bool logged(const std::string &text) {
    flush();
    size_t start = 0;
    while (start < recent_.size()) {
      size_t end = recent_.find('\n', start);
      if (end == std::string::npos) end = recent_.size();
      if (recent_.substr(start, end - start).find(text) != std::string::npos) {
        // The matched line and all before it are used up: with lines a, bb and c, a search for b
        // leaves c. A miss erases nothing, so a later step can still match those lines.
        recent_.erase(0, end + 1);
        return true;
      }
      start = end + 1;
    }
    return false;
  }

  void report(const std::string &line) {
    // Flushing first puts the message after the log lines that led to it. It goes straight to the
    // original descriptor and so cannot be matched by logged.
    flush();
    const std::string text = line + "\n";
    writeOriginal(text.data(), text.size());
  }

 private:
  void writeOriginal(const char *bytes, size_t count) {
    while (count) {
      ssize_t written = ::write(original_, bytes, count);
      if (written <= 0) return;
      bytes += written;
      count -= written;
    }
  }

  int original_ = -1;
  int capture_ = -1;
  off_t offset_ = 0;
  std::string recent_;
};

LogTee *logTee = nullptr;

// main turns a failed step into exit status 1 and a script error into 2.
enum Outcome { STEP_HELD, STEP_FAILED, SCRIPT_ERROR };

// Runs one script: it owns the driver module, the peer, the display object and its buffers, and
// takes the steps in order until one does not hold. Callbacks from the driver and the command
// queue collect keys and commands here, and later steps compare them with the script.
class BenchRun {
 public:
  BenchRun(const BenchScript &script, const char *drivers, const char *tables)
      : script_(script), drivers_(drivers), tables_(tables) {
    // The hook carries this, which is how recordKey finds the run, so the object must stay at its
    // address.
    hook_ = {recordKey, this};
  }
  ~BenchRun() {
    // The order matters: closeDisplay is called while the peer and the driver's code are still
    // there, the module is unloaded after that, and the command environments, whose handler points
    // at this run, go last.
    closeDriver();
    peer_.reset();
    if (module_) closeSharedObject(module_);
    popCommandEnvironments();
  }

  Outcome run() {
    startCommandEnvironments();
    // From here on the commands the queue delivers to this handler land in commands_, until a
    // commands step takes them.
    pushCommandHandler("bench", KEY_CONTEXT_DEFAULT, recordCommand, nullptr, this);
    for (const BenchStep &step : script_.steps) {
      step_ = &step;
      Outcome outcome = perform(step);
      // A driver may ask for a new size during a step; the buffers must fit before the next step
      // writes cells.
      if (opened_ && display_.resizeRequired) resizeBuffers();
      logTee->flush();
      if (outcome != STEP_HELD) return outcome;
    }
    return STEP_HELD;
  }

 private:
  // "script:line: word: problem".
  Outcome fail(const std::string &problem) {
    logTee->report(script_.path + ":" + std::to_string(step_->line) + ": " + step_->word + ": " + problem);
    return STEP_FAILED;
  }
  Outcome scriptError(const std::string &problem) {
    fail(problem);
    return SCRIPT_ERROR;
  }
  Outcome compare(const std::string &wanted, const std::string &got) {
    if (wanted == got) return STEP_HELD;
    return fail("wanted " + wanted + ", got " + got);
  }

  // Keys that arrive before openDriver installs the hook, such as during openDisplay, are not
  // recorded.
  static bool recordKey(BrailleDisplay *display, unsigned char group, unsigned char number, bool press) {
    auto *run = static_cast<BenchRun *>(display->rawKeyHandler->data);
    run->keys_.push_back({group, number, press});
    return false;
  }

  static int recordCommand(int command, void *data) {
    auto *run = static_cast<BenchRun *>(data);
    // The marker only reports that the queue got this far; it must not appear among the script's
    // commands.
    if (command == drainMarker) {
      run->drained_ = true;
    } else {
      run->commands_.push_back(command);
    }
    return 1;
  }

  // Runs the event loop in short slices until the test holds or the time is up.
  static bool waitFor(int milliseconds, const std::function<bool()> &test) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    // The test comes before the clock, so it runs at least once even with 0 ms and once more after
    // the last wait.
    while (!test()) {
      if (Clock::now() >= end) return false;
      waitMilliseconds(2);
    }
    return true;
  }

  // The branches are ordered by what they need: after the record_ check they may use the driver,
  // and after the opened_ check the open display.
  Outcome perform(const BenchStep &step) {
    const std::string &word = step.word;
    if (word == "driver") return loadDriver(step.text);
    if (word == "device") return chooseDevice(step);
    if (word == "parameter") return setParameter(step.text);
    if (word == "acknowledgement") {
      // Kept for the next open, where initializeBrailleDisplay gets them; an open display is not
      // changed.
      acknowledgementTimeout_ = int(step.numbers[0]);
      acknowledgementLimit_ = int(step.numbers[1]);
      return STEP_HELD;
    }
    if (word == "reply") {
      ReplyRule rule = {step.bytes, step.trigger, unsigned(step.numbers[0]), int(step.numbers[1])};
      // The rule is kept as well as given to the present peer, because a reopen builds a new peer
      // that must answer the same way.
      rules_.push_back(rule);
      if (peer_) peer_->addRule(rule);
      return STEP_HELD;
    }
    if (word == "open") return openDriver(!step.flag);
    if (word == "reopen") {
      // The display is closed while its old peer still exists; then makePeer replaces the line.
      // The null device has no peer to replace.
      closeDriver();
      if (deviceKind_ != "null") {
        if (Outcome outcome = makePeer(); outcome != STEP_HELD) return outcome;
      }
      return openDriver(true);
    }
    if (word == "wait") {
      waitMilliseconds(int(step.numbers[0]));
      return STEP_HELD;
    }
    if (word == "text") {
      text_.clear();
      const char *byte = step.text.c_str();
      int remaining = int(step.text.size());
      while (remaining > 0) {
        // The call moves byte and lowers remaining past one character. text_ then goes with every
        // later cells step until another text step replaces it.
        const int character = decodeUtf8Character(&byte, &remaining);
        if (character < 0) return scriptError("text is not UTF-8");
        text_.push_back(Character(character));
      }
      return STEP_HELD;
    }
    if (word == "logged") {
      if (logTee->logged(step.text)) return STEP_HELD;
      return fail("no line holds \"" + step.text + "\"");
    }

    // The rest need a driver, and most an open display.
    if (!record_) return scriptError("no driver");
    if (word == "hangup") {
      if (!peer_) return scriptError("no peer");
      peer_->hangup();
      return STEP_HELD;
    }
    if (word == "send") {
      if (!peer_) return scriptError("no peer");
      return peer_->send(step.bytes) ? STEP_HELD : fail("cannot send " + formatBytes(step.bytes));
    }
    if (word == "expect") return expect(step.bytes);
    if (word == "quiet") return quiet(int(step.numbers[0]));
    if (word == "baud") {
      if (!peer_) return scriptError("no peer");
      return compare(std::to_string(step.numbers[0]), std::to_string(peer_->baud()));
    }
    if (!opened_) return fail("the display is not open");

    if (word == "geometry") {
      const std::vector<long> got = {long(display_.textWidth), long(display_.textHeight), long(display_.statusWidth),
                                     long(display_.statusHeight)};
      auto show = [](const std::vector<long> &numbers) {
        std::string text;
        for (long number : numbers) text += (text.empty() ? "" : " ") + std::to_string(number);
        return text;
      };
      return compare(show(step.numbers), show(got));
    }
    if (word == "bindings") {
      return compare(step.text, display_.bindingsName ? display_.bindingsName : "none");
    }
    if (word == "cursor") {
      display_.cursor = int(step.numbers[0]);
      return STEP_HELD;
    }
    if (word == "cells") return showCells(step.bytes);
    if (word == "status") return showStatus(step.bytes);
    if (word == "commands") return pollCommands(step.codes);
    if (word == "keys") {
      std::vector<BenchKey> got;
      got.swap(keys_);
      return compare(formatKeys(step.keys), formatKeys(got));
    }
    if (word == "packet") {
      if (!record_->sendPacket) return fail("the driver offers no sendPacket");
      int result = record_->sendPacket(&display_, step.bytes.data(), step.bytes.size());
      return compare(std::to_string(step.bytes.size()), std::to_string(result));
    }
    if (word == "receive") {
      if (!record_->receivePacket) return fail("the driver offers no receivePacket");
      uint8_t buffer[0X200];
      int result = record_->receivePacket(&display_, buffer, sizeof(buffer));
      Bytes got;
      // Zero and negative results leave got empty, which matches a receive step without bytes.
      if (result > 0) got.assign(buffer, buffer + result);
      return compare(formatBytes(step.bytes), formatBytes(got));
    }
    if (word == "reset") {
      if (!record_->resetDisplay) return fail("the driver offers no resetDisplay");
      return compare(std::to_string(step.numbers[0]), std::to_string(record_->resetDisplay(&display_)));
    }
    if (word == "firmness" || word == "sensitivity") {
      auto setting = word == "firmness" ? display_.setFirmness : display_.setSensitivity;
      if (!setting) return fail("the driver installed no function for it");
      return setting(&display_, int(step.numbers[0])) ? STEP_HELD : fail("the setting failed");
    }
    if (word == "autorepeat") {
      if (!display_.setAutorepeat) return fail("the driver installed no function for it");
      return display_.setAutorepeat(&display_, int(step.numbers[0]), int(step.numbers[1]), int(step.numbers[2]))
                 ? STEP_HELD
                 : fail("the setting failed");
    }
    if (word == "failed") return compare(step.flag ? "yes" : "no", display_.failed ? "yes" : "no");
    if (word == "offline") return compare(step.flag ? "yes" : "no", display_.offline ? "yes" : "no");
    if (word == "speed") return measureSpeed(int(step.numbers[0]));
    return scriptError("unknown step");
  }

  Outcome loadDriver(const std::string &code) {
    if (record_) return scriptError("a driver is loaded already");
    code_ = code;
    record_ = openBrailleDriver(code.c_str(), &module_, drivers_);
    if (!record_) return fail("cannot load driver " + code);
    return STEP_HELD;
  }

  Outcome chooseDevice(const BenchStep &step) {
    // The peer must not be swapped under an open display; reopen closes it first.
    if (opened_) return scriptError("the display is open");
    deviceKind_ = step.text;
    if (deviceKind_ == "null") {
      peer_.reset();
      return STEP_HELD;
    }
    if (deviceKind_ == "usb") {
      usbVendor_ = uint16_t(step.numbers[0]);
      usbProduct_ = uint16_t(step.numbers[1]);
    }
    if (deviceKind_ == "bluetooth") {
      bluetoothChannel_ = uint8_t(step.numbers[0]);
      bluetoothName_.assign(step.bytes.begin(), step.bytes.end());
    }
    return makePeer();
  }

  Outcome makePeer() {
    // The old peer must be gone before the new one is made: a Bluetooth peer's destructor clears
    // the shared active pointer, which would cut off a successor already in place.
    peer_.reset();
    if (deviceKind_ == "usb") {
      peer_ = makeUsbPeer(usbVendor_, usbProduct_);
    } else if (deviceKind_ == "bluetooth") {
      peer_ = makeBluetoothPeer(bluetoothChannel_, bluetoothName_);
    } else {
      peer_ = makePtyPeer();
    }
    if (!peer_) return fail("cannot make the " + deviceKind_ + " peer");
    // A new peer starts its counts at zero, so skip applies afresh after a reopen.
    for (const ReplyRule &rule : rules_) peer_->addRule(rule);
    return STEP_HELD;
  }

  Outcome setParameter(const std::string &assignment) {
    if (!record_) return scriptError("no driver");
    const size_t equals = assignment.find('=');
    const std::string name = assignment.substr(0, equals);
    if (record_->parameters) {
      for (size_t index = 0; record_->parameters[index]; index += 1) {
        if (name == record_->parameters[index]) {
          // The first equals sign divides: a=b=c sets a to b=c.
          parameterValues_[name] = assignment.substr(equals + 1);
          return STEP_HELD;
        }
      }
    }
    return scriptError("the driver has no parameter " + name);
  }

  std::string identifier() const {
    if (deviceKind_ == "null") return "null:";
    return peer_ ? peer_->identifier() : "";
  }

  Outcome openDriver(bool succeeds) {
    if (opened_) return scriptError("the display is open");
    if (deviceKind_.empty()) return scriptError("no device");
    if (!record_->openDisplay) return fail("the driver offers no openDisplay");

    initializeBrailleDisplay(&display_, acknowledgementTimeout_, acknowledgementLimit_);
    std::vector<std::string> values;
    if (record_->parameters) {
      for (size_t index = 0; record_->parameters[index]; index += 1) {
        auto value = parameterValues_.find(record_->parameters[index]);
        // One value per parameter, in the driver's own order, and an empty text for one the script
        // did not set.
        values.push_back(value == parameterValues_.end() ? "" : value->second);
      }
    }
    std::vector<char *> parameters;
    // The pointers are taken once values is complete, because adding to it could move the strings
    // and leave them dangling.
    for (std::string &value : values) parameters.push_back(value.data());
    parameters.push_back(nullptr);

    const std::string device = identifier();
    const int opened = record_->openDisplay(&display_, parameters.data(), device.c_str());
    if (!opened) return succeeds ? fail("cannot open " + device) : STEP_HELD;
    // Set before the next test, so that a display that opened against expectation is still closed
    // by the destructor.
    opened_ = true;
    if (!succeeds) return fail("opened " + device);

    display_.rawKeyHandler = &hook_;
    if (display_.bindingsName) {
      OwnedText path(makeInputKeyTablePath(tables_, code_.c_str(), display_.bindingsName));
      if (!path) return fail("no key table path");
      keyTable_.reset(buildKeyTable(path.get(), display_.keyNameTables));
      if (!keyTable_) return fail(std::string("cannot load key table ") + path.get());
      display_.activeKeyTable = keyTable_.get();
    }
    resizeBuffers();
    return STEP_HELD;
  }

  void closeDriver() {
    if (!opened_) return;
    if (record_->closeDisplay) record_->closeDisplay(&display_);
    opened_ = false;
    // The driver has closed by now; the display lets go of the table before it is freed.
    display_.activeKeyTable = nullptr;
    keyTable_.reset();
  }

  void resizeBuffers() {
    // Both buffers start as zeros at width times height, so 40 by 1 gives 40 cells. The assignment
    // may move the storage, so cellBuffer is set again after it.
    cells_.assign(size_t(display_.textWidth) * display_.textHeight, 0);
    statusCells_.assign(size_t(display_.statusWidth) * display_.statusHeight, 0);
    display_.cellBuffer = cells_.data();
    display_.resizeRequired = 0;
  }

  Outcome showCells(const Bytes &cells) {
    if (cells.size() > cells_.size()) {
      return fail("wanted at most " + std::to_string(cells_.size()) + " cells, got " + std::to_string(cells.size()));
    }
    // Clearing first pads a short step: 3 bytes on 40 cells leave 37 zeros.
    std::fill(cells_.begin(), cells_.end(), 0);
    std::copy(cells.begin(), cells.end(), cells_.begin());
    std::vector<Character> text(cells_.size(), ' ');
    // The text is cut or padded with spaces to the number of cells, so the driver gets one
    // character for each.
    std::copy_n(text_.begin(), std::min(text_.size(), text.size()), text.begin());
    if (!record_->showCells(&display_, text.data())) return fail("showCells failed");
    return STEP_HELD;
  }

  Outcome showStatus(const Bytes &cells) {
    if (!record_->showStatusCells) return fail("the driver offers no showStatusCells");
    if (cells.size() > statusCells_.size()) return fail("more cells than the status cells");
    std::fill(statusCells_.begin(), statusCells_.end(), 0);
    std::copy(cells.begin(), cells.end(), statusCells_.begin());
    if (!record_->showStatusCells(&display_, statusCells_.data())) return fail("showStatusCells failed");
    return STEP_HELD;
  }

  // nextCommand until there is nothing more, then the queued ones.
  std::vector<int> nextCommands() {
    while (true) {
      const int command = record_->nextCommand(&display_, currentKeyContext());
      if (command == NO_COMMAND) break;
      commands_.push_back(command);
      // Polling stops at a restart request, which is still kept as a result.
      if (command == CMD_RESTARTBRL) break;
    }
    // The marker is queued behind the commands already waiting. waitFor runs the loop for up to a
    // second until recordCommand sees it, and by then those before it are in commands_ after the
    // returned ones.
    drained_ = false;
    queueCommand(drainMarker);
    waitFor(1000, [this] { return drained_; });
    std::vector<int> got;
    got.swap(commands_);
    return got;
  }

  Outcome pollCommands(const std::vector<int> &wanted) {
    return compare(formatCodes(wanted), formatCodes(nextCommands()));
  }

  Outcome expect(const Bytes &wanted) {
    if (!peer_) return scriptError("no peer");
    Bytes got;
    // Exactly as many bytes as wanted are taken; extra ones stay for the next expect or quiet.
    if (waitFor(1000, [&] { return peer_->take(wanted.size(), got); }))
      return compare(formatBytes(wanted), formatBytes(got));
    // Too few came in time: what there is goes into the message, so 3 of 5 wanted bytes are shown.
    peer_->take(peer_->pending(), got);
    return compare(formatBytes(wanted), formatBytes(got));
  }

  Outcome quiet(int milliseconds) {
    if (!peer_) return scriptError("no peer");
    // The test is never true, so the event loop runs for the whole time and the driver can act
    // meanwhile. Bytes left over from earlier steps fail the step too.
    waitFor(milliseconds, [] { return false; });
    Bytes got;
    peer_->take(peer_->pending(), got);
    return compare(formatBytes({}), formatBytes(got));
  }

  Outcome measureSpeed(int count) {
    if (!peer_) return scriptError("no peer");
    const size_t cells = cells_.size();
    Bytes last;
    const auto start = Clock::now();
    for (int frame = 0; frame < count; frame += 1) {
      // Successive frames differ in every bit of every cell: 0xAA, 0x55, 0xAA and so on.
      std::fill(cells_.begin(), cells_.end(), frame % 2 ? 0x55 : 0xAA);
      if (!record_->showCells(&display_, nullptr)) return fail("showCells failed");
      // Commands read here are thrown away; polling gives the driver its turn between frames.
      while (record_->nextCommand(&display_, KEY_CONTEXT_DEFAULT) != NO_COMMAND) {
      }
    }
    // What the last showCells wrote or queued: the peer has all once it has that.
    last.assign(cells, (count - 1) % 2 ? 0x55 : 0xAA);
    Clock::time_point when;
    const bool arrived = waitFor(5000, [&] {
      while (record_->nextCommand(&display_, KEY_CONTEXT_DEFAULT) != NO_COMMAND) {
      }
      // when is the moment the peer's thread read the last bytes, so the 2 ms slices of waitFor do
      // not lengthen the result.
      return peer_->receivedEndsWith(last, &when);
    });
    if (!arrived) return fail("the last cells never arrived");
    const double seconds = std::chrono::duration<double>(when - start).count();
    // 100 frames of 40 cells in 2 seconds give 2000.
    std::printf("cells per second: %.0f\n", double(count) * cells / seconds);
    std::fflush(stdout);
    Bytes received;
    // The frames are taken off the stream so that a later expect or quiet does not see them.
    peer_->take(peer_->pending(), received);
    return STEP_HELD;
  }

  const BenchScript &script_;
  const char *drivers_;
  const char *tables_;
  const BenchStep *step_ = nullptr;

  std::string code_;
  const BrailleDriverRecord *record_ = nullptr;
  void *module_ = nullptr;
  std::map<std::string, std::string> parameterValues_;

  std::string deviceKind_;
  uint16_t usbVendor_ = 0;
  uint16_t usbProduct_ = 0;
  uint8_t bluetoothChannel_ = 1;
  std::string bluetoothName_;
  std::unique_ptr<BenchPeer> peer_;
  std::vector<ReplyRule> rules_;
  int acknowledgementTimeout_ = 500;
  int acknowledgementLimit_ = 3;

  BrailleDisplay display_{};
  bool opened_ = false;
  BrailleRawKeyHandler hook_;
  OwnedKeyTable keyTable_;
  std::vector<unsigned char> cells_;
  std::vector<unsigned char> statusCells_;
  std::vector<Character> text_;

  std::vector<int> commands_;
  bool drained_ = false;
  std::vector<BenchKey> keys_;
};

int usage() {
  std::fputs("usage: braille-bench [-D drivers] [-T tables] SCRIPT...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  startProgram(argc, argv);

  const char *drivers = "";
  const char *tables = "";
  int option;
  while ((option = getopt(argc, argv, "D:T:")) != -1) {
    switch (option) {
      case 'D':
        drivers = optarg;
        break;
      case 'T':
        tables = optarg;
        break;
      default:
        return usage();
    }
  }
  if (optind == argc) return usage();

  // All scripts are parsed before the first runs, so an error in the last one shows before any
  // driver is loaded.
  std::vector<BenchScript> scripts;
  for (int index = optind; index < argc; index += 1) {
    BenchScript script;
    std::string error;
    if (!readBenchScript(argv[index], script, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    scripts.push_back(std::move(script));
  }

  for (unsigned category = 0; category < LOG_CATEGORY_COUNT; category += 1) logCategoryFlags[category] = 1;

  LogTee tee;
  if (!tee.usable()) {
    std::fputs("braille-bench: cannot capture the log\n", stderr);
    return 2;
  }
  logTee = &tee;

  int status = 0;
  for (const BenchScript &script : scripts) {
    Outcome outcome;
    {
      // The inner block ends the run before its outcome is used, so closing messages from the
      // driver are captured and the next script starts anew.
      BenchRun run(script, drivers, tables);
      outcome = run.run();
    }
    if (outcome != STEP_HELD) {
      status = outcome == SCRIPT_ERROR ? 2 : 1;
      break;
    }
  }
  // Exit actions run while the log is still captured, so what they log is passed on when tee is
  // destroyed.
  runExitActions();
  logTee = nullptr;
  return status;
}
