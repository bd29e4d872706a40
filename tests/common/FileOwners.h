#pragma once
// What a file is to the file system beyond its bytes (permission bits,
// owner, group, whether it is a symbolic link), as stat and lstat tell it,
// for tests of writers that put new files in place of the user's own; and
// the platform's write checkpoint standing for the system's refusal of a
// file without write bits where the tests run as the superuser.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "NewFiles.h"
#include "common/TempDir.h"

namespace orvane_test {

// The user and group the tests give files to where they run as the
// superuser ("nobody" and "nogroup" on Debian).
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;

inline bool Superuser() { return ::geteuid() == 0; }

// "0600 0:0", the permission bits, owner and group of the file at path (its
// links followed); "none" where there is no file.
inline std::string OwnershipOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "none";
  char text[64];
  std::snprintf(text, sizeof text, "%04o %u:%u", static_cast<unsigned>(st.st_mode & 07777),
                static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid));
  return text;
}

inline std::string OwnershipLike(unsigned mode, uid_t uid, gid_t gid) {
  char text[64];
  std::snprintf(text, sizeof text, "%04o %u:%u", mode, static_cast<unsigned>(uid), static_cast<unsigned>(gid));
  return text;
}

inline bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Every file of a folder that is not a link, by name, with OwnershipOf: a
// failure lists in a line which file came out otherwise.
inline std::map<std::string, std::string> Ownerships(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (std::filesystem::is_symlink(e.symlink_status())) continue;
    files[e.path().filename().string()] = OwnershipOf(e.path().string());
  }
  return files;
}

// The same map with every file given one ownership: what Ownerships gives
// where each file is as expected.
inline std::map<std::string, std::string> AllAs(const std::map<std::string, std::string>& files,
                                                const std::string& ownership) {
  std::map<std::string, std::string> all;
  for (const auto& entry : files) all[entry.first] = ownership;
  return all;
}

// Every file of a folder, by name, with its size, a hash of its bytes and
// OwnershipOf (links as their text), so that a failure lists what changed
// in a line.
inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (std::filesystem::is_symlink(e.symlink_status())) {
      files[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
      continue;
    }
    const std::string bytes = ReadFileBytes(e.path().string());
    files[name] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes)) +
                  ", " + OwnershipOf(e.path().string());
  }
  return files;
}

// Gives every file of the folder that is not a link the mode, owner and
// group.
inline void SetOwnerships(const std::string& folder, unsigned mode, uid_t uid, gid_t gid) {
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (std::filesystem::is_symlink(e.symlink_status())) continue;
    const std::string path = e.path().string();
    if (::chown(path.c_str(), uid, gid) != 0 || ::chmod(path.c_str(), mode) != 0)
      throw std::runtime_error("cannot set the mode and owner of " + path);
  }
}

// Where the tests run as the superuser, whom the system lets write every
// file, the platform's checkpoint stands for its answer: a file without a
// write bit may not be written.
inline int RefuseFilesWithoutWriteBits(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0 ? EACCES : 0;
}

class ReadOnlyFilesRefused {
 public:
  ReadOnlyFilesRefused() : before_(SetFileWriteAccessHook(&RefuseFilesWithoutWriteBits)) {}
  ~ReadOnlyFilesRefused() { SetFileWriteAccessHook(before_); }
  ReadOnlyFilesRefused(const ReadOnlyFilesRefused&) = delete;
  ReadOnlyFilesRefused& operator=(const ReadOnlyFilesRefused&) = delete;

 private:
  TFileWriteAccessHook before_;
};

}  // namespace orvane_test
