#include "WriteFailure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "FileSetLock.h"
#include "FolderWalk.h"
#include "HeldFolder.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "SharedState.h"
#include "WhoseFile.h"
#include "WriteEntitlement.h"

namespace {

// The I/O code of an error the write raised: the platform's own, or the
// table engine's "Error # <code> (...)" at the head of its message; 0 when
// it carries none.
int IoCodeOf(const std::exception& error) {
  if (const auto* io = dynamic_cast<const EInOutError*>(&error)) return io->ErrorCode();
  const std::string text = error.what();
  const std::string mark = "Error # ";
  const std::size_t at = text.find(mark);
  if (at == std::string::npos) return 0;
  int code = 0;
  const char* first = text.data() + at + mark.size();
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), code);
  return ec == std::errc() && end != first ? code : 0;
}

// The system error behind an error the write raised: the one it carries,
// else the last failed file call's when that gives the error's code (a
// code alone does not tell a read-only medium from a folder of another
// user's, nor a full disk from another failed write).
int SystemErrorOf(const std::exception& error) {
  if (const auto* io = dynamic_cast<const EInOutError*>(&error); io != nullptr && io->SystemError() != 0)
    return io->SystemError();
  const int code = IoCodeOf(error);
  return code == 0 ? 0 : SystemErrorBehind(code);
}

// A refusal already told in words of the user's own file (EWriteRefused),
// or a wait for another program's write that ended (EFileSetWaitEnded).
bool InWords(const std::exception& error) {
  return dynamic_cast<const EWriteRefused*>(&error) != nullptr ||
         dynamic_cast<const EFileSetWaitEnded*>(&error) != nullptr;
}

// Whether another program holds the plain file judged at name in the
// folder folderFd (st: its look) open for itself (the share mode a table or
// a layer keeps its files with): looked at through the file itself, opened
// from the folder with no link followed, never through what its path
// names. A file that cannot be opened is held by no one.
bool HeldByAnotherProgram(int folderFd, const std::string& name, const std::string& path, const struct stat& st) {
  // Opened for writing where it may be, so that the look sees any hold.
  bool writable = true;
  int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    writable = false;
    fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  }
  if (fd < 0) return false;
  struct stat now {};
  if (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    ::close(fd);
    return false;
  }
  PlatformFile probe;
  return probe.Adopt(TNewFile(path, fd), writable ? fmOpenRead | fmShareExclusive : fmOpenRead | fmShareDenyNone) ==
         ioSharingViolation;
}

}  // namespace

std::string FolderOnTheWayMissing(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::filesystem::path soFar;
  for (const std::filesystem::path& part : folder) {
    soFar /= part;
    struct stat st {};
    if (::stat(soFar.c_str(), &st) != 0) {
      if (errno == ENOENT) return "the folder \"" + soFar.string() + "\" does not exist";
      return "the folder \"" + soFar.string() + "\" cannot be reached: " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return "\"" + soFar.string() + "\" is a file, not a folder";
  }
  return std::string();
}

std::string WriteFailureReason(const std::string& path, const std::exception& error) {
  if (std::string missing = FolderOnTheWayMissing(path); !missing.empty()) return missing;
  // A refusal in words names the user's own file already (the one read-only
  // of a set, say), as does a wait for another program that ended.
  if (InWords(error)) return std::string();
  if (const int err = SystemErrorOf(error); err != 0 && err != ENOENT) return std::strerror(err);
  // The folder the file goes in ("./" for a bare name).
  std::string folder = FolderOf(path);
  if (folder.empty()) folder = "./";
  if (::access(folder.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    return std::strerror(errno);
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0) return std::strerror(ENOSPC);
  return std::string();
}

std::string WriteFailureWords(const std::string& path, const std::exception& error) {
  const std::string reason = WriteFailureReason(path, error);
  if (!reason.empty()) return "Cannot write \"" + path + "\": " + reason;
  // A refusal in words, or a wait that ended, says it of the user's file
  // itself: put after "Cannot write" once more it would read twice.
  if (InWords(error)) return error.what();
  return "Cannot write \"" + path + "\": " + std::string(error.what());
}

void ClearWorkFileName(const std::string& path) {
  // Looked at and acted on from the folder walked as every write walks it:
  // a folder on the way swapped for a link meanwhile is never acted in.
  const THeldFolder folder(FolderOfPath(path));
  if (folder.Fd() < 0) {
    // A link on the way that is not followed is refused in words; a folder
    // that is not there is the make's to tell.
    if (FolderWalkRefused(folder.Error(), folder.Refused())) CheckHeldFolder(path, folder);
    return;
  }
  const std::string name = NameOfPath(path);
  const auto leftAlone = [&path](const std::string& why) {
    throw EWriteRefused(path, "it stands already and " + why + ", so it is left alone", EEXIST);
  };
  // What stands there is judged each time, and removed only while the name
  // leads to the file judged: another file put there since is judged anew.
  for (int attempt = 0; attempt < 10; ++attempt) {
    struct stat st {};
    if (!FileIdentityAt(folder.Fd(), name, &st).exists || S_ISDIR(st.st_mode)) return;
    // Another user's file is that user's, whoever may remove it: only the
    // running user's own, or a link this user may remove, goes.
    if (TWorkNameKept kept; !MayTakeAwayFromWorkName(folder.Fd(), st, {}, &kept)) {
      if (kept == TWorkNameKept::NoFile && st.st_uid == ::geteuid()) leftAlone("is neither a file nor a link");
      leftAlone("belongs to " + UserNameWords(static_cast<unsigned>(st.st_uid)));
    }
    if (S_ISREG(st.st_mode) && HeldByAnotherProgram(folder.Fd(), name, path, st))
      leftAlone("another program holds it open");
    if (RemoveJudgedAtChecked(folder.Fd(), name, path, st) == 0 || errno == ENOENT) return;
    if (errno != EEXIST) leftAlone("cannot be taken away");
  }
  leftAlone("another file is put there each time it is taken away");
}
