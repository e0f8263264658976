// The fixture of the backup tests: a one-block script and the prompt file
// it upgrades.
#ifndef TESTS_BACKUP_FIXTURE_H_
#define TESTS_BACKUP_FIXTURE_H_

#include <string>
#include <vector>

#include "tests/program_fixture.h"

class BackupTest : public ProgramTest {
 protected:
  // A one-block script for P.DAT with the given count and prompt lines.
  void Script(const std::string& count, std::vector<std::string> prompt_lines = {},
              const std::string& prompt_name = "P.DAT") {
    Put("UPG.DAT", Lines({prompt_name, "v2", count, "U.LOG", "SOP"}) + Lines(prompt_lines) + "EOP\r\n");
  }
  const std::string kOld = Records({"a1", "a2", "b1", "b2"});
};

#endif  // TESTS_BACKUP_FIXTURE_H_
