#pragma once
// The serial layer: opens a port from a device identifier, keeps its setting
// (changes stay pending until the next wait, read or write puts them in
// force), moves bytes with time-outs and drives the modem lines. Every
// hardware step goes through the installed serial platform.
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/serial/serial_parameters.h"
#include "io/serial/serial_platform.h"

bool isSerialDeviceIdentifier(const char **identifier);
SerialDevice *openSerialDevice(const char *identifier);
void closeSerialDevice(SerialDevice *device);
bool restartSerialDevice(SerialDevice *device, unsigned baud);
FILE *getSerialStream(SerialDevice *device);

void initializeSerialAttributes(SerialAttributes *attributes);

bool setSerialBaud(SerialDevice *device, unsigned baud);
bool setSerialDataBits(SerialDevice *device, unsigned bits);
bool setSerialStopBits(SerialDevice *device, unsigned bits);
bool setSerialParity(SerialDevice *device, unsigned parity);
bool setSerialFlowControl(SerialDevice *device, unsigned flow);
bool setSerialParameters(SerialDevice *device, const SerialParameters *parameters);
bool validateSerialBaud(unsigned *baud, const char *description, const char *text, const unsigned *allowed);
unsigned getSerialCharacterBits(SerialDevice *device);

bool awaitSerialInput(SerialDevice *device, int timeout);
ssize_t readSerialData(SerialDevice *device, void *buffer, size_t size, int initialTimeout, int subsequentTimeout);
bool readSerialChunk(SerialDevice *device, void *buffer, size_t *offset, size_t size, int initialTimeout,
                     int subsequentTimeout);
ssize_t writeSerialData(SerialDevice *device, const void *data, size_t size);
bool discardSerialInput(SerialDevice *device);
bool discardSerialOutput(SerialDevice *device);
bool flushSerialOutput(SerialDevice *device);
bool drainSerialOutput(SerialDevice *device);
// Puts the pending attributes in force.
bool flushSerialAttributes(SerialDevice *device);

bool getSerialLines(SerialDevice *device, uint8_t *lines);
bool setSerialLines(SerialDevice *device, uint8_t high, uint8_t low);
bool setSerialLine(SerialDevice *device, uint8_t line, bool up);
bool setSerialRequestToSend(SerialDevice *device, bool up);
bool setSerialDataTerminalReady(SerialDevice *device, bool up);
bool testSerialLines(SerialDevice *device, uint8_t high, uint8_t low);
bool testSerialClearToSend(SerialDevice *device);
bool testSerialDataSetReady(SerialDevice *device);
bool waitForSerialLine(SerialDevice *device, uint8_t line, bool up, bool flank);
bool waitForSerialClearToSend(SerialDevice *device, bool up, bool flank);
bool waitForSerialDataSetReady(SerialDevice *device, bool up, bool flank);

// Whether the platform can call back when input arrives; a null callback stops it.
bool monitorSerialInput(SerialDevice *device, SerialInputCallback callback, void *data);
