#include "Assert.h"

EAssertionFailed::EAssertionFailed(const std::string& message, const char* file, int line)
    : std::logic_error(message + " (" + file + ", line " + std::to_string(line) + ")"),
      message_(message),
      file_(file),
      line_(line) {}

void RaiseAssertion(const std::string& message, const char* file, int line) {
  throw EAssertionFailed(message, file, line);
}
