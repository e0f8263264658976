// The folders that prompts undo meets, for its tests: a prompt file that
// talmere upgraded, and the folder that a killed talmere left.
#ifndef TESTS_UNDO_FIXTURE_H_
#define TESTS_UNDO_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "tests/program_fixture.h"

class UndoFixture : public ProgramTest {
 protected:
  // P.DAT upgraded by talmere with the answer Y: P.OLD holds kOld.
  void Upgraded() {
    Put("P.DAT", kOld);
    Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   new a1", "0003   new", "EOP"}));
    RunResult r = Talmere({"--answer", "y", "UPG"});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(Get("P.OLD"), kOld);
    ASSERT_EQ(Get("P.DAT"), kNew);
  }
  // The folder as a killed talmere leaves it: its lock names the backup
  // and the log; under the prompt file's name, what it had built (or,
  // unless half_built, none).
  void Killed(bool half_built = true) {
    Put("P.OLD", kOld);
    if (half_built) Put("P.DAT", kHalf);
    Put("U.LOG", Lines({"A backup was created with the name of P.OLD"}));
    Put("P.DAT.lock", Lines({"talmere 99999", "P.OLD", dir_ / "U.LOG"}));
  }
  const std::string kOld = Records({"a1", "", "b1", ""});
  const std::string kNew = Records({"new a1", "", "new", "b1", "", ""});
  const std::string kHalf = Records({"a1", ""});
};

#endif  // TESTS_UNDO_FIXTURE_H_
