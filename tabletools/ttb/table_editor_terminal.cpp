// Raw mode for the editor, restored by the destructor and by the handler
// of the signals that would otherwise end the program with it still set.
#include "tabletools/ttb/table_editor_terminal.h"

#include <unistd.h>

#include <csignal>

namespace {

constexpr int terminalDescriptor = STDIN_FILENO;
constexpr int restoredSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// These are at file scope because the signal handler is given nothing but the signal number. There
// is one copy, so two EditorTerminal objects must not be alive together: the second would save the
// raw settings as the original ones.
struct termios originalSettings;
struct sigaction originalActions[sizeof(restoredSignals) / sizeof(restoredSignals[0])];

extern "C" void restoreTerminalAndDie(int signalNumber) {
  tcsetattr(terminalDescriptor, TCSANOW, &originalSettings);
  // With the default action back, the raised signal ends the program once the handler returns, and
  // the parent process sees which signal it was.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

void makeEditorRawMode(struct termios *settings) {
  settings->c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  settings->c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  settings->c_cflag &= ~(CSIZE | PARENB);
  settings->c_cflag |= CS8;
  // This loop must run before VMIN and VTIME are set, as they are entries of the same array.
  for (cc_t &special : settings->c_cc) special = _POSIX_VDISABLE;
  settings->c_cc[VMIN] = 1;
  settings->c_cc[VTIME] = 0;
}

EditorTerminal::EditorTerminal() {
  if (tcgetattr(terminalDescriptor, &originalSettings) == -1) return;

  // The settings are saved before the handlers go in, and the handlers go in before raw mode, so a
  // caught signal finds settings to restore.
  struct sigaction action = {};
  action.sa_handler = restoreTerminalAndDie;
  sigemptyset(&action.sa_mask);
  for (unsigned index = 0; index < sizeof(restoredSignals) / sizeof(restoredSignals[0]); ++index) {
    sigaction(restoredSignals[index], &action, &originalActions[index]);
  }

  struct termios settings = originalSettings;
  makeEditorRawMode(&settings);
  raw_ = tcsetattr(terminalDescriptor, TCSANOW, &settings) == 0;
  if (!raw_) {
    for (unsigned index = 0; index < sizeof(restoredSignals) / sizeof(restoredSignals[0]); ++index) {
      sigaction(restoredSignals[index], &originalActions[index], nullptr);
    }
  }
}

EditorTerminal::~EditorTerminal() {
  if (!raw_) return;
  // TCSADRAIN lets output already written go out before the settings change.
  tcsetattr(terminalDescriptor, TCSADRAIN, &originalSettings);
  for (unsigned index = 0; index < sizeof(restoredSignals) / sizeof(restoredSignals[0]); ++index) {
    sigaction(restoredSignals[index], &originalActions[index], nullptr);
  }
}
