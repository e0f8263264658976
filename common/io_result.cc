/*
 * Turns a negative errno into its positive code: -2 gives 2.
 */
#include "common/io_result.h"

uint16_t IoCodeFromErrno(long neg_errno) { return static_cast<uint16_t>(-neg_errno); }
