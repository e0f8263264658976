#include "common/io_result.h"

namespace {
uint16_t g_held = 0;
}  // namespace

uint16_t IoResult() {
  uint16_t code = g_held;
  g_held = 0;
  return code;
}

bool IoCodeHeld() { return g_held != 0; }

void SetIoResult(uint16_t code) {
  if (code != 0) g_held = code;
}

uint16_t IoCodeFromErrno(long neg_errno) { return static_cast<uint16_t>(-neg_errno); }
