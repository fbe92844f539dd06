// vornix-tune: sets the tune device and volume, then parses note sequences
// from the operands or from files and plays each source's tune.
#include "tune/tune_tool.h"

#include "core/log.h"
#include "core/options/options.h"
#include "core/parse.h"
#include "core/program.h"
#include "core/stream.h"
#include "tables/preferences/preferences.h"
#include "tune/note_sequence.h"
#include "tune/tune.h"

namespace {

// Runs the tool from options to exit status. Options are stored in these variables, then turned
// into preferences, and the device is selected before any notes are parsed. Operands together form
// one tune, while with the files option each source is parsed line by line and played when it
// ends. Both paths share one ToolState and meet in playTune; the exit status is then worked out
// from the input result, the parser's status and the playback flag.
int readFiles;
char *volumeText;
char *deviceText;

// A name's position is its device number in prefs.tuneDevice, so the order matters: "midi" is 2.
// The null ends the list.
const char *const tuneDeviceNames[] = {"beeper", "pcm", "midi", "fm", nullptr};

const OptionRow optionTable[] = {
    {.word = "files",
     .description = "Use files rather than command line arguments.",
     .letter = 'f',
     .setting = &readFiles},
    {.word = "volume",
     .argumentName = "loudness",
     .description = "Output volume (percentage).",
     .letter = 'v',
     .setting = &volumeText},
    {.word = "device",
     .argumentName = "device",
     .description = "Name of tune device.",
     .letter = 'd',
     .setting = &deviceText},
    helpOptionRow,
    fullHelpOptionRow,
};

const ProgramDescriptor programDescriptor = {
    .optionTable = optionTable,
    .optionCount = sizeof(optionTable) / sizeof(optionTable[0]),
    .applicationName = "vornix-tune",
    .operandsSummary = "note... | -f [{file | -}...]",
};

// Handed to the file callbacks as their untyped data pointer. playFailed sits outside the parser,
// so resetting the parser between files leaves an earlier playback failure on record.
struct ToolState {
  TuneParser parser;
  // A tune that could not be played (no device, a failed tone).
  bool playFailed;
};

// Plays only if parsing went well and finishTune succeeds. Playback failure is taken from
// tuneSynchronize's result, and the flag is only ever set here, so a later success doesn't hide
// it.
void playTune(ToolState *state) {
  TuneParser *parser = &state->parser;
  if (parser->status != TUNE_STATUS_OK) return;
  if (!finishTune(parser)) return;
  tunePlayFrequencies(parser->elements);
  if (!tuneSynchronize()) state->playFailed = true;
}

void beginTuneFile(const char *name, void *data) {
  TuneParser *parser = &static_cast<ToolState *>(data)->parser;
  resetTuneParser(parser);
  parser->source = name;
}

// The line is counted before it is parsed, so the parser's number already includes the current
// line.
int handleTuneLine(char *line, void *data) {
  TuneParser *parser = &static_cast<ToolState *>(data)->parser;
  parser->line += 1;
  return parseTuneLine(parser, line);
}

void endTuneFile(int incomplete, void *data) {
  if (!incomplete) playTune(static_cast<ToolState *>(data));
}

bool setVolume(int device, int volume) {
  switch (device) {
    case TUNE_DEVICE_PCM:
      prefs.pcmVolume = static_cast<unsigned char>(volume);
      break;
    case TUNE_DEVICE_MIDI:
      prefs.midiVolume = static_cast<unsigned char>(volume);
      break;
    case TUNE_DEVICE_FM:
      prefs.fmVolume = static_cast<unsigned char>(volume);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

int runTuneTool(int argc, char **argv) {
  const ProgramStatus options = handleProgramOptions(&programDescriptor, &argc, &argv);
  if (options == PROGRAM_STATUS_HELP_SHOWN) return PROGRAM_STATUS_SUCCESS;
  if (options != PROGRAM_STATUS_SUCCESS) return options;

  // Must come before the options are applied, so that they override the defaults.
  loadDefaultPreferences();

  if (deviceText && *deviceText) {
    unsigned device;
    if (!pickChoice(&device, deviceText, tuneDeviceNames)) {
      logPrintf(LOG_ERR, "%s: %s", "invalid tune device", deviceText);
      return PROGRAM_STATUS_USAGE_ERROR;
    }
    prefs.tuneDevice = static_cast<unsigned char>(device);
  }

  if (volumeText && *volumeText) {
    static const int minimum = 0;
    static const int maximum = 100;
    int volume;
    if (!parseBoundedInteger(&volume, volumeText, &minimum, &maximum)) {
      logPrintf(LOG_ERR, "%s: %s", "invalid volume percentage", volumeText);
      return PROGRAM_STATUS_USAGE_ERROR;
    }
    // The device is settled by now, so the volume goes to the right preference: device "midi" with
    // volume 40 sets midiVolume to 40.
    setVolume(prefs.tuneDevice, volume);
  }

  if (!selectTuneDevice(prefs.tuneDevice)) {
    // The bound keeps the index within the four names; 4 would pick the closing null.
    const char *name = prefs.tuneDevice < 4 ? tuneDeviceNames[prefs.tuneDevice] : "?";
    logPrintf(LOG_ERR, "unsupported tune device: %s", name);
    return PROGRAM_STATUS_SETUP_ERROR;
  }

  ToolState state = {};
  initializeTuneParser(&state.parser);
  ProgramStatus status = PROGRAM_STATUS_SUCCESS;

  if (readFiles) {
    const InputFileHandlers handlers = {
        .beginStream = beginTuneFile,
        .endStream = endTuneFile,
        .handleLine = handleTuneLine,
        .data = &state,
    };
    status = forEachInputFile(argv, argc, &handlers);
  } else if (argc > 0) {
    state.parser.source = "<command-line>";
    for (int index = 0; index < argc; index += 1) {
      state.parser.line = static_cast<unsigned>(index + 1);
      if (!parseTuneLine(&state.parser, argv[index])) break;
    }
    playTune(&state);
  } else {
    logPrintf(LOG_ERR, "missing tune");
    status = PROGRAM_STATUS_USAGE_ERROR;
  }

  // Parser errors count only when nothing failed earlier, so an input failure keeps its own
  // status.
  if (status == PROGRAM_STATUS_SUCCESS) {
    switch (state.parser.status) {
      case TUNE_STATUS_OK:
        break;
      case TUNE_STATUS_SYNTAX:
        status = PROGRAM_STATUS_USAGE_ERROR;
        break;
      default:
        status = PROGRAM_STATUS_FAILURE;
        break;
    }
  }
  // A tune that was parsed but could not be heard is a failure of the work.
  if (state.playFailed) status = PROGRAM_STATUS_FAILURE;

  // Stays after the last read of the parser's status.
  resetTuneParser(&state.parser);
  return status;
}
