/*
 * Fills in default line settings and counts the bits one character takes, so 7E2 makes 11.
 */
#include "io/serial/serial_parameters.h"

void initializeSerialParameters(SerialParameters *parameters) {
  parameters->baud = 9600;
  parameters->dataBits = 8;
  parameters->stopBits = 1;
  parameters->parity = SERIAL_PARITY_NONE;
  parameters->flowControl = SERIAL_FLOW_NONE;
}

unsigned getSerialParametersCharacterBits(const SerialParameters *parameters) {
  // The stop-bit value 3, one and a half, is counted as 2.
  return 1 + parameters->dataBits + (parameters->stopBits == 1 ? 1 : 2) +
         (parameters->parity == SERIAL_PARITY_NONE ? 0 : 1);
}
