#pragma once
// Internal consistency checks: a failed one throws EAssertionFailed with its
// message, source file and line. Never abort().
#include <stdexcept>
#include <string>

class EAssertionFailed : public std::logic_error {
 public:
  EAssertionFailed(const std::string& message, const char* file, int line);
  const std::string& Message() const { return message_; }
  const std::string& File() const { return file_; }
  int Line() const { return line_; }

 private:
  std::string message_;
  std::string file_;
  int line_;
};

[[noreturn]] void RaiseAssertion(const std::string& message, const char* file, int line);

#define ORV_ASSERT(cond, message)                                  \
  do {                                                             \
    if (!(cond)) RaiseAssertion((message), __FILE__, __LINE__);    \
  } while (false)
