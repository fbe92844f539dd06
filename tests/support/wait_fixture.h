#pragma once
// One fixture for every test that waits. By default the loop runs on a manual
// clock with the DOS descriptor poll, whose 1 ms sleeps advance that clock, so
// ordering and time-out cases are exact and take no real time; descriptors
// are real ones all the same. RealTimeWaitFixture runs the Linux back end on
// the system clock. Each case ends by running the exit actions, which destroy
// the loop's per-thread data, so the next case starts from nothing.
#include <gtest/gtest.h>

#include <memory>

#include "core/loop/descriptor_poll.h"
#include "core/program.h"
#include "tests/support/manual_clock.h"

class WaitFixture : public testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_unique<ManualClock>();
    poller_ = std::make_unique<DescriptorPollerScope>(dosDescriptorPoller);
  }

  void TearDown() override {
    runExitActions();
    poller_.reset();
    clock_.reset();
  }

  ManualClock &clock() { return *clock_; }
  int64_t elapsedMilliseconds() const { return clock_->elapsedMilliseconds(); }

 private:
  std::unique_ptr<ManualClock> clock_;
  std::unique_ptr<DescriptorPollerScope> poller_;
};

class RealTimeWaitFixture : public testing::Test {
 protected:
  void TearDown() override { runExitActions(); }
};
