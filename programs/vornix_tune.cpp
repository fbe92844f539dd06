// vornix-tune: plays note sequences on a tone device.
#include "tune/tune_tool.h"

int main(int argc, char *argv[]) { return runTuneTool(argc, argv); }
