#pragma once
// The main program of vornix-tune, callable from a test program that runs it
// on another platform.

int runTuneTool(int argc, char **argv);
