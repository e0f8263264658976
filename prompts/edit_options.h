// What prompts edit is told, and its own exit status: read by the command
// and the units it is made of.
#ifndef PROMPTS_EDIT_OPTIONS_H_
#define PROMPTS_EDIT_OPTIONS_H_

#include <cstdint>
#include <string_view>
#include <vector>

/// What edit is told.
struct EditOptions {
  std::string_view file;
  int set = 0;                     ///< --set: 1 or 2, 0 for both
  std::vector<uint32_t> numbers;   ///< N...: the prompts to list (over the whole file), none for all
  std::string_view label = "edit";  ///< --label: the block's label
  std::string_view log_name;       ///< --log: the block's log, "" for the console
  char given_answer = 0;           ///< --answer: 'y' or 'n' for the question to change, 0 to ask
};

/// Exit statuses of edit beside prompts' own: 0 changed or nothing to
/// change, kPromptsRefused left without a change, kPromptsError usage or
/// a file that cannot be read or written, and this.
enum : int {
  kEditRestored = 3,  ///< the apply failed, and FILE holds its old prompts again
};

#endif  // PROMPTS_EDIT_OPTIONS_H_
