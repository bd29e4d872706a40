#pragma once
// The platform's input/output exception: raised where a file operation runs
// under automatic input/output checking and the operating system refuses it.
// It carries the classic I/O result code (see PlatformFile.h).
#include <stdexcept>
#include <string>

class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(int code);
  EInOutError(int code, const std::string& message);

  int ErrorCode() const noexcept { return code_; }

 private:
  int code_;
};
