// Runs vornix-tune's main program on the simulated PC, on a manual clock so
// that tones take no real time, then prints the program's port accesses and
// when the speaker started and stopped.
#include <cstdio>

#include "core/platform.h"
#include "core/program.h"
#include "tests/support/dos/simulated_pc.h"
#include "tests/support/manual_clock.h"
#include "tune/tune_platform.h"
#include "tune/tune_tool.h"

int main(int argc, char *argv[]) {
  dos::SimulatedPc pc;
  dos::CurrentPcScope current(pc);
  PlatformOperationsScope platform(dosPlatformOperations);
  TunePlatformScope tunePlatform(dosTunePlatform);
  ManualClock clock;
  const TimeStamp start = clock.now();

  const int status = runTuneTool(argc, argv);
  // The exit actions close the device, so its last accesses are seen too.
  runExitActions();

  for (const dos::PortAccess &access : pc.bus().programTrace()) {
    std::printf("%s\n", dos::describePortAccess(access).c_str());
  }
  for (const dos::SpeakerChange &change : pc.speakerGate().speakerLog()) {
    const int at = millisecondsFromTo(&start, &change.time);
    if (change.sounding) {
      std::printf("speaker on: count %u at %d ms\n", change.count, at);
    } else {
      std::printf("speaker off: at %d ms\n", at);
    }
  }
  return status;
}
