#pragma once
// Device names: qualifiers, numbered names, the device directory.

bool stripQualifier(const char **identifier, const char *qualifier);
bool isUnqualified(const char *identifier);
bool isNumberedDeviceName(const char *name, const char *prefix);
const char *getDeviceDirectory();
char *devicePathFor(const char *name);
const char *pickDeviceName(const char *const *names, const char *description);
// Tests compute the device directory anew.
void resetDeviceDirectory();
