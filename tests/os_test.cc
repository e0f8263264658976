#include "common/os.h"

#include "common/file_ops.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <string>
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

// Writes half of what it is given; the first time a termination signal
// comes with it, as one that cuts a write to a full pipe short.
class HalfWrites : public OsWrapper {
 public:
  HalfWrites() : OsWrapper(&PosixOs()) {}
  ssize_t Write(int fd, const void* buf, size_t len) override {
    if (!signalled_) {
      signalled_ = true;
      std::raise(SIGTERM);
    }
    return OsWrapper::Write(fd, buf, len > 1 ? len / 2 : len);
  }

 private:
  bool signalled_ = false;
};

// The rest of a write that a signal cut short is not written: on a pipe
// that nobody reads it would wait for ever. A run that finishes writes
// all of it.
TEST_F(OsSignalTest, AWriteThatASignalCutsShortEndsThere) {
  HalfWrites half;
  size_t done = 0;
  EXPECT_EQ(WriteAll(half, fds_[1], "12345678", 8, kAtPosition, &done), EINTR);
  EXPECT_EQ(done, 4u);
  FinishAfterSignals();
  EXPECT_EQ(WriteAll(half, fds_[1], "abcdefgh", 8, kAtPosition, &done), 0);
  EXPECT_EQ(done, 8u);
  char got[12];
  ASSERT_EQ(read(fds_[0], got, sizeof got), 12);
  EXPECT_EQ(std::string(got, 12), "1234abcdefgh");
}

}  // namespace
