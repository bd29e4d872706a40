// File utilities of the engine: presence and in-use tests, copy, erase by
// mask, unique temporary names, free disk space.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>
#include <vector>

#include "Clock.h"
#include "HeldFolder.h"
#include "PlatformFile.h"
#include "base/EngineState.h"
#include "base/Utilities.h"
#include "base/Dates.h"

namespace {

// Keeps at most MaxPathLength characters. A shorter path comes back whole, and an empty one comes
// back empty.
std::string CutPath(std::string_view path) {
  return std::string(path.substr(0, std::min(path.size(), MaxPathLength)));
}

// A "*" or "?" anywhere in the text makes it a mask, even one in the folder part.
bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// stat follows links, so a link to a regular file counts. A folder, a missing name or a dangling
// link gives false.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder part of a path for opendir: "." when there is none.
std::string FolderForSearch(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

// Regular files of a folder whose names match a pattern. Hidden files (a
// leading ".") are left out, as a directory search for ordinary files does.
std::vector<std::string> MatchingFiles(const std::string& folder, const std::string& pattern,
                                       bool writableOnly) {
  // Each full name is folder + name with no separator added, so folder must be empty or end in
  // one. A folder that cannot be opened gives an empty list.
  std::vector<std::string> names;
  DIR* dir = ::opendir(FolderForSearch(folder).c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (!WildcardMatch(pattern, name)) continue;
    const std::string full = folder + name;
    struct stat st {};
    // stat follows links here too: a link to a regular file is listed, while folders and dangling
    // links are skipped.
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // With writableOnly, files this user may not write are left out rather than tried.
    if (writableOnly && ::access(full.c_str(), W_OK) != 0) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Restores the engine's open mode when a scope ends.
class FileModeGuard {
 public:
  // Saves PlatformFileMode on construction and puts it back on destruction, so a mode set inside
  // the scope does not outlast it. This holds even on an early return.
  FileModeGuard() : saved_(PlatformFileMode) {}
  ~FileModeGuard() { PlatformFileMode = saved_; }

 private:
  std::uint8_t saved_;
};

// Either test is enough to treat the two names as one file and refuse the copy.
bool SameFile(const std::string& a, const std::string& b) {
  return FullPath(a) == FullPath(b) || SameExistingFile(a, b);
}

}  // namespace

// The match is case-sensitive. For example, "*.*" against "README" strips the ".*" because the
// name has no dot, and the remaining "*" matches.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    pattern.remove_suffix(2);
  }
  // Iterative match with one backtrack point for the last "*".
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool FilePresent(std::string_view path) {
  const std::string p = CutPath(path);
  if (p.empty()) return false;
  // A name given exactly may be hidden (leading "."), but a mask never finds hidden files.
  if (!HasWildcards(p)) return IsRegularFile(p);
  const SplitPathResult parts = SplitPath(p);
  return !MatchingFiles(parts.folder, parts.baseName + parts.ext, false).empty();
}

// Only the two refusal codes count. A missing file, or any other open failure, gives false.
bool FileInUse(std::string_view path) {
  FileModeGuard guard;
  PlatformFile f;
  const int rc = OpenEngineFile(f, CutPath(path), fmOpenRead | fmShareExclusive);
  return rc == ioAccessDenied || rc == ioSharingViolation;
}

void CopyFile(std::string_view srcIn, std::string_view dstIn) {
  const std::string src = CutPath(srcIn);
  const std::string dst = CutPath(dstIn);
  const std::string where = " [CopyFile(" + src + "," + dst + ")]";
  // Cleared first so that a successful copy leaves 0.
  ErrorCode = 0;
  // Tested before either open, so creating dst can never truncate src.
  if (SameFile(src, dst)) {
    SetError(220, "File cannot be copied onto itself." + where);
    return;
  }

  int code = ioOk;
  std::string detail;
  struct stat srcStat {};
  {
    FileModeGuard guard;
    PlatformFile in;
    // When an override is set, its low byte replaces the plain read mode.
    const std::uint8_t readMode =
        FileModeOverride != NoFileModeOverride ? static_cast<std::uint8_t>(FileModeOverride & 0xFF) : static_cast<std::uint8_t>(fmOpenRead);
    std::string why;
    code = OpenEngineFile(in, src, readMode, &why);
    if (code != ioOk) {
      SetError(static_cast<std::uint16_t>(code), "Error reading " + src + (why.empty() ? "" : ": " + why) + where);
      return;
    }
    ::fstat(in.Handle(), &srcStat);

    // The guard at the top of this block restores the engine's mode once both files are closed.
    PlatformFileMode = fmOpenReadWrite | fmShareExclusive;
    PlatformFile out;
    why.clear();
    // A new copy is no more open than its source, as cp makes it.
    code = MakeEngineFile(out, dst, PlatformFileMode, why, std::string(), srcStat.st_mode & 0777);
    if (code != ioOk) {
      SetError(static_cast<std::uint16_t>(code), "Error writing " + dst + (why.empty() ? "" : ": " + why) + where);
      return;
    }

    std::vector<char> buffer(65520);
    for (;;) {
      std::size_t got = 0;
      code = in.Read(buffer.data(), buffer.size(), got);
      if (code != ioOk) {
        detail = "Error reading " + src + where;
        break;
      }
      // A read of zero bytes is end of file and ends the copy.
      if (got == 0) break;
      code = out.Write(buffer.data(), got);
      if (code != ioOk) {
        // Every write failure is reported as ioWriteError, whatever code Write gave.
        code = ioWriteError;
        detail = "Error writing " + dst + where;
        break;
      }
    }
    // Time stamps are set only after a complete copy: access and modification times both come from
    // the source.
    if (code == ioOk) {
      const struct timespec times[2] = {srcStat.st_atim, srcStat.st_mtim};
      ::futimens(out.Handle(), times);
    }
  }
  // Read and write failures are reported here, after the block has closed both files.
  if (code != ioOk) SetError(static_cast<std::uint16_t>(code), detail);
}

namespace {

// EraseFile, why getting the words for a folder walk refused on the way
// (another user's link), for a caller that reports the failure.
int EraseFileTelling(const std::string& path, std::string* why) {
  // When the folder cannot be held, EngineFolderRefusal supplies the code and, where asked, the
  // words in why.
  const THeldFolder folder(FolderOfPath(path));
  if (folder.Fd() < 0) return EngineFolderRefusal(folder, why);
  return EraseFileAt(folder, NameOfPath(path));
}

}  // namespace

int EraseFile(std::string_view pathIn) { return EraseFileTelling(CutPath(pathIn), nullptr); }

// A link is removed by its checked removal. Any other entry must first open exclusively, proving
// no one holds it, and its identity is taken from that descriptor.
int EraseFileAt(const THeldFolder& folder, const std::string& name) {
  const std::string path = folder.In(name);
  struct stat st {};
  if (!FileIdentityAt(folder.Fd(), name, &st).exists) return ioFileNotFound;
  // A link is erased itself, never the file it leads to.
  if (S_ISLNK(st.st_mode))
    return RemoveJudgedAtChecked(folder.Fd(), name, path, st) == 0 ? ioOk : IoCodeFromErrno(errno);
  FileIdentity held;
  {
    PlatformFile probe;
    const int rc = probe.OpenAt(folder.Fd(), name, path, fmOpenRead | fmShareExclusive);
    if (rc != ioOk) return rc;
    held = FileIdentityOfDescriptor(probe.Handle());
  }
  // Only the file found free goes, never one put at its name since.
  return RemoveAtChecked(folder.Fd(), name, path, &held) == 0 ? ioOk : IoCodeFromErrno(errno);
}

// fstatat with flags 0 follows a link at the name. A folder that is not held (negative descriptor)
// gives false.
bool FilePresentAt(const THeldFolder& folder, const std::string& name) {
  struct stat st {};
  return folder.Fd() >= 0 && ::fstatat(folder.Fd(), name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

void EraseFiles(std::string_view pathOrMask) {
  const std::string mask = CutPath(pathOrMask);
  ErrorCode = 0;
  if (!HasWildcards(mask)) {
    std::string why;
    const int rc = EraseFileTelling(mask, &why);
    // Set even on success, so a later caller sees this erase's code.
    ErrorCode = static_cast<std::uint16_t>(rc);
    if (rc != ioOk) SetError(static_cast<std::uint16_t>(rc), "Error erasing " + mask + (why.empty() ? "" : ": " + why));
    return;
  }
  // FullPath makes the folder absolute before the search.
  const SplitPathResult parts = SplitPath(FullPath(mask));
  const std::vector<std::string> names = MatchingFiles(parts.folder, parts.baseName + parts.ext, true);
  // As a directory search does, an empty result leaves "file not found" behind
  // without reporting it.
  ErrorCode = static_cast<std::uint16_t>(names.empty() ? ioFileNotFound : ioOk);
  int failures = 0;
  for (const auto& name : names) {
    // Each match goes through EraseFile, so each is walked and tested for use again. Only a count
    // of failures is kept, and it is reported as ioAccessDenied whatever the causes were.
    if (EraseFile(parts.folder + name) != ioOk) ++failures;
  }
  if (failures != 0) {
    SetError(ioAccessDenied, "Could not erase " + std::to_string(failures) + " files like " + mask);
  }
}

// TMPDIR is used when set and non-empty, otherwise /tmp. mkostemp replaces the six X's and creates
// the file exclusively. name is changed only on success.
int UniqueFileOpen(std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = (tmp && *tmp) ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  std::string made = folder + "QDPXXXXXX";
  const int fd = ::mkostemp(made.data(), O_CLOEXEC);
  if (fd < 0) {
    SetError(static_cast<std::uint16_t>(IoCodeFromErrno(errno)), "Error requesting unique file name [UniqueFilename]");
    return -1;
  }
  name = std::move(made);
  return fd;
}

// Returns an empty name on failure, with the error already set by UniqueFileOpen.
std::string UniqueFilename() {
  std::string name;
  const int fd = UniqueFileOpen(name);
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

// Compares year, month and day of the modification time with the engine clock's now. A file that
// cannot be opened or stat'ed gives false.
bool FileDatedToday(std::string_view pathIn) {
  const std::string path = CutPath(pathIn);
  PlatformFile f;
  if (OpenEngineFile(f, path, fmOpenRead | fmShareDenyNone) != ioOk) return false;
  struct stat st {};
  if (::fstat(f.Handle(), &st) != 0) return false;
  const FileDateTime stamp = FileDateParts(st.st_mtim.tv_sec);
  const LocalDateTime now = CurrentClock().Now();
  return stamp.year == now.year && stamp.month == now.month && stamp.day == now.day;
}

std::int32_t DiskFreeKB(std::string_view folderIn) {
  std::string folder = CutPath(folderIn);
  if (folder.empty()) folder = ".";
  if (folder.back() != '/') folder += '/';
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return std::numeric_limits<std::int32_t>::max();
  // Blocks available to unprivileged users times fragment size. For example, 1,000,000 × 4096
  // bytes / 1024 = 4,000,000 KiB. Anything above 2147483647 is clamped.
  const unsigned long long kb =
      static_cast<unsigned long long>(vfs.f_bavail) * static_cast<unsigned long long>(vfs.f_frsize) / 1024ULL;
  return kb > static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max())
             ? std::numeric_limits<std::int32_t>::max()
             : static_cast<std::int32_t>(kb);
}

// Any drive other than 0 gets 2147483647, the same value DiskFreeKB gives for unknown space.
std::int32_t DiskFreeKBOfDrive(int drive) {
  // There are no drive letters here: drive 0 is the current folder's volume.
  return drive == 0 ? DiskFreeKB("") : std::numeric_limits<std::int32_t>::max();
}
