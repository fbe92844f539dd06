/*
 * Checks the wrappers around DOS services against a simulated PC. A typical test prepares the
 * simulated DOS state, calls a wrapper, and then reads the interrupt log to see which function
 * number and registers were passed. The process-state test relies on order: save, switch to
 * another context, restore, with the log cleared before each half so that it holds only the calls
 * being checked. The final tests cover path names and the interrupt flag.
 */
#include "core/dos/dos_services.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/dos/hardware.h"
#include "core/dos/ports.h"
#include "core/dos/process_state.h"
#include "core/format.h"
#include "tests/support/dos/simulated_pc_fixture.h"

using dos::FarPointer;

namespace {

// The log must not be empty, since back() would then be undefined. Call this again after each
// service, because the last entry is then a different one.
const dos::InterruptCall &lastCall(dos::SimulatedPc &pc) { return pc.interruptLog().back(); }

struct CodePageCase {
  uint16_t codePage;
  const char *name;
};

class GlobalCodePage : public SimulatedPcParamTest<CodePageCase> {};

TEST_P(GlobalCodePage, ComesFromFunction6601AndNamesItsCharacterSet) {
  const CodePageCase &c = GetParam();
  pc.dosState().activeCodePage = c.codePage;
  // Function 6601h gives both an active and a system code page. The cases 850 and 866 differ from
  // 437 and would expose a wrapper that returned the wrong one.
  pc.dosState().systemCodePage = 437;

  uint16_t codePage = dos::getGlobalCodePage();
  EXPECT_EQ(codePage, c.codePage);
  EXPECT_EQ(lastCall(pc).interrupt, 0x21);
  EXPECT_EQ(dos::lowWord(lastCall(pc).entry.eax), 0x6601);

  char name[8];
  EXPECT_EQ(formatString(name, sizeof(name), "CP%03u", unsigned(codePage)), 5);
  EXPECT_STREQ(name, c.name);
}

INSTANTIATE_TEST_SUITE_P(CodePages, GlobalCodePage,
                         ::testing::Values(CodePageCase{437, "CP437"}, CodePageCase{850, "CP850"},
                                           CodePageCase{866, "CP866"}));

TEST_F(SimulatedPcTest, FailedCodePageQueryIsNotMistakenForACodePage) {
  pc.dosState().codePageQueryFails = true;
  EXPECT_EQ(dos::getGlobalCodePage(), 0);  // the untouched BX of a cleared register record
  // DOS signals the failure through the carry flag, while the caller of the wrapper sees it only
  // as code page 0.
  EXPECT_TRUE(lastCall(pc).exit.flags & dos::carryFlag);
}

TEST_F(SimulatedPcTest, PspIsReadAndSetThroughDos) {
  EXPECT_EQ(dos::getPsp(), dos::simulatedProgramPsp);
  EXPECT_EQ(dos::highByte(lastCall(pc).entry.eax), 0x51);

  dos::setPsp(0x2345);
  // Function 50h takes the new PSP segment in BX. The later getPsp shows that the value reached
  // DOS and not just the registers.
  EXPECT_EQ(dos::highByte(lastCall(pc).entry.eax), 0x50);
  EXPECT_EQ(dos::lowWord(lastCall(pc).entry.ebx), 0x2345);
  EXPECT_EQ(pc.dosState().currentPsp, 0x2345);
  EXPECT_EQ(dos::getPsp(), 0x2345);
}

TEST_F(SimulatedPcTest, DtaIsReadAndSetThroughDos) {
  FarPointer dta{};
  dos::getDta(&dta);
  // Until a program moves it, the DTA lies at offset 80h of its PSP.
  EXPECT_EQ(dta, (FarPointer{dos::simulatedProgramPsp, 0x0080}));
  EXPECT_EQ(dos::highByte(lastCall(pc).entry.eax), 0x2F);

  const FarPointer moved{0x1234, 0x5678};
  dos::setDta(&moved);
  // Function 1Ah takes the address in DS:DX. The entry has to be examined before the next getDta,
  // which adds one of its own.
  const dos::RealModeRegisters &entry = lastCall(pc).entry;
  EXPECT_EQ(dos::highByte(entry.eax), 0x1A);
  EXPECT_EQ(entry.ds, 0x1234);
  EXPECT_EQ(dos::lowWord(entry.edx), 0x5678);
  EXPECT_EQ(pc.dosState().dta, moved);

  dos::getDta(&dta);
  EXPECT_EQ(dta, moved);
}

// The values are chosen to differ from a freshly initialised FPU, so that a restored state can be
// told from a reset one: the status word is 0x3800 here and 0 after a save.
dos::FpuState busyFpu() {
  dos::FpuState fpu{};
  fpu.controlWord = 0x027F;
  fpu.statusWord = 0x3800;
  fpu.tagWord = 0x3FFF;
  fpu.instructionOffset = 0x1234;
  std::memset(fpu.registers[0], 0x42, sizeof(fpu.registers[0]));
  return fpu;
}

TEST_F(SimulatedPcTest, ProcessStateSwapsFpuDtaAndPsp) {
  // The program's own context.
  pc.fpu() = busyFpu();
  const FarPointer ownDta{0x2000, 0x0100};
  dos::setDta(&ownDta);
  dos::setPsp(0x2000);
  // Drops the entries made by the setup, so that indexes 0 and 1 below are the calls made by the
  // save itself.
  pc.clearInterruptLog();

  dos::ProcessState own;
  dos::saveProcessState(&own);
  EXPECT_EQ(own.fpu, busyFpu());
  EXPECT_EQ(own.dta, ownDta);
  EXPECT_EQ(own.psp, 0x2000);
  // Saving reinitialises the FPU, as FNSAVE does.
  EXPECT_EQ(pc.fpu().controlWord, dos::fpuInitialControlWord);
  EXPECT_EQ(pc.fpu().tagWord, dos::fpuInitialTagWord);
  EXPECT_EQ(pc.fpu().statusWord, 0);
  // Saving reads the DTA first and the PSP second. The FPU part adds no interrupt, hence exactly
  // two entries.
  ASSERT_EQ(pc.interruptLog().size(), 2u);
  EXPECT_EQ(dos::highByte(pc.interruptLog()[0].entry.eax), 0x2F);
  EXPECT_EQ(dos::highByte(pc.interruptLog()[1].entry.eax), 0x51);

  // Another context runs, then the program's is put back.
  pc.fpu().controlWord = 0x0C7F;
  const FarPointer otherDta{0x3000, 0x0080};
  dos::setDta(&otherDta);
  dos::setPsp(0x3000);
  pc.clearInterruptLog();

  dos::restoreProcessState(&own);
  EXPECT_EQ(pc.fpu(), busyFpu());
  EXPECT_EQ(pc.dosState().dta, ownDta);
  EXPECT_EQ(pc.dosState().currentPsp, 0x2000);

  // Restoring keeps the same order as saving: first the DTA with 1Ah, then the PSP with 50h.
  ASSERT_EQ(pc.interruptLog().size(), 2u);
  EXPECT_EQ(dos::highByte(pc.interruptLog()[0].entry.eax), 0x1A);
  EXPECT_EQ(dos::highByte(pc.interruptLog()[1].entry.eax), 0x50);
}

}  // namespace

namespace {

TEST_F(SimulatedPcTest, TrueNameIsTheAbsoluteNameInUpperCase) {
  pc.dosState().workingDirectory = "/work/dir";
  struct Case {
    const char *path;
    const char *trueName;
  };
  // A relative path is joined to the working directory, while an absolute one is not. Dot parts
  // are resolved: in /tmp/./x/../Com1 the "." vanishes and ".." removes x, which leaves /TMP/COM1.
  const Case cases[] = {
      {"dev/com2", "/WORK/DIR/DEV/COM2"},
      {"/tmp/./x/../Com1", "/TMP/COM1"},
      {"COM3", "/WORK/DIR/COM3"},
  };
  for (const Case &c : cases) {
    std::string name;
    EXPECT_TRUE(dos::getTrueName(c.path, name)) << c.path;
    EXPECT_EQ(name, c.trueName);
    EXPECT_EQ(lastCall(pc).interrupt, 0x21);
    EXPECT_EQ(dos::highByte(lastCall(pc).entry.eax), 0x60);
  }
  // An empty path and one of 200 characters both fail, and a failed call leaves the caller's
  // string as it was.
  std::string name = "kept";
  EXPECT_FALSE(dos::getTrueName("", name));
  EXPECT_FALSE(dos::getTrueName(std::string(200, 'a').c_str(), name));
  EXPECT_EQ(name, "kept");
}

TEST_F(SimulatedPcTest, DisablingInterruptsGivesTheStateBefore) {
  EXPECT_TRUE(pc.interruptsEnabled());
  // The result tells whether interrupts were on before the call: true the first time, false the
  // second. A nested caller can use this to avoid enabling them too early.
  EXPECT_TRUE(dos::disableInterrupts());
  EXPECT_FALSE(dos::disableInterrupts());
  dos::writePortByte(dos::com1Base + 7, 0x55);
  dos::enableInterrupts();
  dos::writePortByte(dos::com1Base + 7, 0x66);
  // The trace records the interrupt state with each port access, so the two writes to the same
  // port differ in more than their value.
  EXPECT_EQ(pc.bus().programTrace(),
            (std::vector<dos::PortAccess>{maskedOut(dos::com1Base + 7, 0x55), tracedOut(dos::com1Base + 7, 0x66)}));
  // Interrupts are turned off once more so that the check after reset proves that the reset itself
  // turns them on.
  dos::disableInterrupts();
  pc.reset();
  EXPECT_TRUE(pc.interruptsEnabled());
}

}  // namespace
