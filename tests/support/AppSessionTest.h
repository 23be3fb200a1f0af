#pragma once

// A test fixture for the real program: one private sound stack and one
// virtual display for the whole suite, a fresh program per test.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/AppUnderTest.h"
#include "support/PulseServer.h"
#include "support/SoundStack.h"
#include "support/Wait.h"
#include "support/X11Session.h"

namespace testsupport {

class AppSessionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    stack_ = MakeSoundStack();
    x11_ = std::make_unique<X11Session>();
  }
  static void TearDownTestSuite() {
    x11_.reset();
    stack_.reset();
  }
  void SetUp() override {
    if (!stack_->Running()) stack_->Start();
    SettleSink(*stack_);
  }

  // Starts the program and waits for its window; notes its idle threads.
  void StartApp() {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    app_ = std::make_unique<AppUnderTest>(*x11_, "app-" + name + ".log");
    ASSERT_TRUE(app_->HasWindow()) << "the window did not appear";
    idleThreads_ = app_->Threads();
  }

  // Closes the window as a user would and expects the program to end
  // cleanly within the given time.
  void CloseAndExpectExit(double withinSeconds) {
    const auto closing = std::chrono::steady_clock::now();
    app_->Close();
    const std::optional<int> status = app_->Proc().Wait(std::chrono::seconds(5));
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
    EXPECT_EQ(*status, 0);
    EXPECT_LT(seconds, TimeBound(withinSeconds));
    RecordProperty("close_to_exit_seconds", std::to_string(seconds));
  }

  static inline std::unique_ptr<SoundStack> stack_;
  static inline std::unique_ptr<X11Session> x11_;
  std::unique_ptr<AppUnderTest> app_;
  int idleThreads_ = 0;
};

}  // namespace testsupport
