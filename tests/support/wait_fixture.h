#pragma once
// One fixture for every test that waits. By default the loop runs on a manual
// clock, so ordering and time-out cases are exact and take no real time.
// Each case ends by running the exit actions, which destroy the loop's
// per-thread data, so the next case starts from nothing.
#include <gtest/gtest.h>

#include <memory>

#include "core/program.h"
#include "tests/support/manual_clock.h"

class WaitFixture : public testing::Test {
 protected:
  void SetUp() override { clock_ = std::make_unique<ManualClock>(); }

  void TearDown() override {
    runExitActions();
    clock_.reset();
  }

  ManualClock &clock() { return *clock_; }
  int64_t elapsedMilliseconds() const { return clock_->elapsedMilliseconds(); }

 private:
  std::unique_ptr<ManualClock> clock_;
};
