// The plan of a predicted run (`prompts check --plan`), read back, and held
// line by line to the script and to what talmere then leaves in each prompt
// file and backup.
#ifndef TESTS_PREDICTION_PLAN_H_
#define TESTS_PREDICTION_PLAN_H_

#include <gtest/gtest.h>

#include <string>

#include "tests/json.h"
#include "tests/prediction_record.h"

/// The name a prompt file's name resolves to from dir: its folder's real
/// path and its own name; "" where the folder is not there.
std::string ResolvedName(const std::string& dir, const std::string& name);

/// Reads the plan of a run's blocks (the check's JSON) into p, and the
/// bytes of their prompt files as they are before the run.
void ReadPlan(const Json& blocks, const std::string& dir, Prediction* p);

/// Goes through the plan block by block, as talmere goes through the
/// script, after the run: each block's lines are its prompt lines, from
/// the one after SOP on, in script order (all of them up to EOP where the
/// block stands), each with the script line's prompt number and text; each
/// meets the text that the record holds then (the file as the blocks
/// before left it, rebuilt in the block's layout, and the block's earlier
/// lines), with texts that fit what it does; and what the blocks that
/// stand leave in each prompt file and backup is what is there now.
::testing::AssertionResult PlanHolds(const Prediction& p, const std::string& dir);

#endif  // TESTS_PREDICTION_PLAN_H_
