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

// A write refused before anything was written, for a reason told in words
// (a file this program may not write; links that lead nowhere, round, or
// apart from the other files of a set). Path() is the file the reason
// concerns as the user names it; the message reads "Cannot write "<path>":
// <reason>", never naming a temporary file, so it reaches the user as it is.
class EWriteRefused : public EInOutError {
 public:
  EWriteRefused(const std::string& path, const std::string& reason, int systemError);
  const std::string& Path() const noexcept { return path_; }

 protected:
  // more: words after the reason.
  EWriteRefused(const std::string& path, const std::string& reason, const std::string& more, int systemError);

 private:
  std::string path_;
};

// A folder at the name of a file a write makes or replaces: the write is
// refused before anything is written. The reason reads "a folder stands at
// its name, which no file can take the place of; nothing was written".
class EFolderAtFileName : public EWriteRefused {
 public:
  explicit EFolderAtFileName(const std::string& path);
};

// A file without any write permission: a write that would replace it is
// refused. The reason reads "the file is read-only".
class EReadOnlyFile : public EWriteRefused {
 public:
  // more: words after the reason (". The layer's edits ...").
  EReadOnlyFile(const std::string& path, int systemError, const std::string& more = std::string());
};

// What a user reads when writing the file at path failed, whatever file the
// write went to on its way (a temporary one beside it): the path and why,
// "Cannot write "/maps/roads.shp": Read-only file system". Without a system
// error number the I/O code stands for the reason.
std::string WriteFailureText(const std::string& path, int systemError, int code);
