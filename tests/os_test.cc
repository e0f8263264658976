#include "common/os.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// What a termination signal does to the calls, in a process of its own:
// each test of this file runs once CatchTerminationSignals is in force, and
// the signal it sends stays noted for the rest of the process.
class OsSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CatchTerminationSignals();
    ASSERT_EQ(pipe(fds_), 0);
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // Sends this thread SIGTERM after a pause, and writes a byte into the
  // pipe after a longer one, from another thread.
  std::thread SignalThenWrite() {
    pthread_t waiting = pthread_self();
    return std::thread([this, waiting] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pthread_kill(waiting, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ASSERT_EQ(write(fds_[1], "x", 1), 1);
    });
  }
  int fds_[2];
};

TEST_F(OsSignalTest, AWaitForInputEndsAtASignalAlsoOneThatCameBefore) {
  std::thread late = SignalThenWrite();
  EXPECT_EQ(PosixOs().AwaitInput(fds_[0]), -EINTR) << "the signal ends the wait, the byte comes later";
  EXPECT_EQ(TerminationSignal(), SIGTERM);
  late.join();
  // With the signal noted already, the wait ends at once, input or not.
  EXPECT_EQ(PosixOs().AwaitInput(fds_[0]), -EINTR);
}

TEST_F(OsSignalTest, ARunThatFinishesRetriesWhatASignalBreaksOff) {
  char c;
  std::thread first = SignalThenWrite();
  EXPECT_EQ(PosixOs().Read(fds_[0], &c, 1), -EINTR) << "a termination signal breaks a blocking read off";
  first.join();
  ASSERT_EQ(PosixOs().Read(fds_[0], &c, 1), 1);
  FinishAfterSignals();
  std::thread second = SignalThenWrite();
  EXPECT_EQ(PosixOs().Read(fds_[0], &c, 1), 1) << "finishing, the read is made again and gets the byte";
  second.join();
}

}  // namespace
