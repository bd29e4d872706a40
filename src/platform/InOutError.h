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
  // With the system's error number (errno) behind the code, which tells
  // apart what the code does not (EACCES and EROFS are both access denied).
  EInOutError(int code, const std::string& message, int systemError);

  int ErrorCode() const noexcept { return code_; }
  // The system's error number behind the code; 0 when not known.
  int SystemError() const noexcept { return systemError_; }

 private:
  int code_;
  int systemError_ = 0;
};

// What a user reads when writing the file at path failed, whatever file the
// write went to on its way (a temporary one beside it): the path and why,
// "Cannot write "/maps/roads.shp": Read-only file system". Without a system
// error number the I/O code stands for the reason.
std::string WriteFailureText(const std::string& path, int systemError, int code);
