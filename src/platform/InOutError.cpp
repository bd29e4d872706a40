/*
 * Builds the I/O exceptions and the text of a failed write: each constructor gives a message to
 * std::runtime_error and keeps the I/O code beside it, and the refusal classes fix the wording
 * "Cannot write "<path>": <reason>" so that every refusal reads alike.
 */
#include "InOutError.h"

#include <cerrno>
#include <cstring>

#include "PlatformFile.h"

EInOutError::EInOutError(int code) : EInOutError(code, "I/O error " + std::to_string(code)) {}

EInOutError::EInOutError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

EInOutError::EInOutError(int code, const std::string& message, int systemError)
    : std::runtime_error(message), code_(code), systemError_(systemError) {}

std::string WriteFailureText(const std::string& path, int systemError, int code) {
  // A system error number wins over the code: it gives the system's own reason, while 0 leaves the
  // code to stand alone, as in "I/O error 5".
  const std::string why = systemError != 0 ? std::string(std::strerror(systemError)) : "I/O error " + std::to_string(code);
  return "Cannot write \"" + path + "\": " + why;
}

EWriteRefused::EWriteRefused(const std::string& path, const std::string& reason, int systemError)
    : EWriteRefused(path, reason, std::string(), systemError) {}

EWriteRefused::EWriteRefused(const std::string& path, const std::string& reason, const std::string& more,
                             int systemError)
    : EInOutError(IoCodeFromErrno(systemError), "Cannot write \"" + path + "\": " + reason + more, systemError),
      path_(path) {}

EFolderAtFileName::EFolderAtFileName(const std::string& path)
    : EWriteRefused(path, "a folder stands at its name, which no file can take the place of; nothing was written",
                    EISDIR) {}

EReadOnlyFile::EReadOnlyFile(const std::string& path, int systemError, const std::string& more)
    : EWriteRefused(path, "the file is read-only", more, systemError) {}
