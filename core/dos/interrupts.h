#pragma once
// Interrupts held off across a sequence of UART register accesses that must
// not be split.
#include "core/dos/hardware.h"

namespace dos {

// Disables interrupts for the life of the scope and then enables them again
// only when they were enabled before.
class InterruptsDisabled {
 public:
  InterruptsDisabled() : wereEnabled_(disableInterrupts()) {}
  ~InterruptsDisabled() {
    if (wereEnabled_) enableInterrupts();
  }
  InterruptsDisabled(const InterruptsDisabled &) = delete;
  InterruptsDisabled &operator=(const InterruptsDisabled &) = delete;

 private:
  bool wereEnabled_;
};

}  // namespace dos
