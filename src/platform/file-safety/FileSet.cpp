// The names of a set's files (FileSet.h): a member's path beside its main
// file, where the set lies once links are followed, and the program's work
// names (journals, new files, kept names, backups: every name with a "~").
#include "FileSet.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "FileSetJournal.h"
#include "FolderWalk.h"
#include "InOutError.h"
#include "NewFiles.h"

using namespace file_set_detail;

namespace file_set_detail {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool SameFolder(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.empty() ? "." : a.c_str(), &sa) == 0 && ::stat(b.empty() ? "." : b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string StemOf(const std::string& name) {
  const std::size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

[[noreturn]] void Raise(int err, const std::string& what, const std::string& path) {
  throw EInOutError(IoCodeFromErrno(err), what + " \"" + path + "\": " + std::strerror(err), err);
}

}  // namespace file_set_detail

namespace {

// Why a path's links cannot be followed, in words.
[[noreturn]] void RaiseLinkFailure(int err, const std::string& path, const TRefusedLink& refused) {
  throw EWriteRefused(path,
                      err == ELOOP    ? "its links lead round in a circle"
                      : err == ENOENT ? LinkLeadingNowhereText(path)
                      : err == EACCES && !refused.path.empty() ? RefusedLinkText(refused)
                                                               : std::strerror(err),
                      err);
}

// The file the links of a set's file lead to. A link whose file is not
// there is refused: a set's files are replaced where their links lead, and
// a link to a name where nothing is, is no file of the user's to replace
// (another user who may write the folder may have put it there, to have
// the set written where it points). walked, when given, is a folder whose
// way was walked just before (or that the caller holds, walked, and acts
// from): a file found there is not walked to again.
std::string FollowSetLinks(const std::string& path, const std::string* walked = nullptr) {
  std::string real;
  TRefusedLink refused;
  if (const int err = FollowLinks(path, real, &refused)) RaiseLinkFailure(err, path, refused);
  // The set's folder is reached as a chosen path is walked: another user's
  // link on the way, in a folder others may write, leads no write elsewhere.
  // (Where links were followed, FollowLinks walked to the folder of the
  // last one's file already.)
  if (const std::string folder = FolderOfPath(real); real == path && (walked == nullptr || folder != *walked))
    CheckWayToFolder(path, folder);
  struct stat st {};
  if (real != path && ::lstat(real.c_str(), &st) != 0) {
    throw EWriteRefused(path, LinkLeadingNowhereText(path), ENOENT);
  }
  return real;
}

}  // namespace

namespace file_set_detail {

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.find('\n') == std::string::npos &&
         name.find('\t') == std::string::npos;
}

}  // namespace file_set_detail

bool IsWorkFileName(const std::string& name) { return name.find('~') != std::string::npos; }

bool NamesAWorkFile(const std::string& path) {
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (IsWorkFileName(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

std::string FileSetMainPath(const std::string& key, const std::string* walkedFolder) {
  return FollowSetLinks(key, walkedFolder);
}

namespace file_set_detail {

std::string MemberPathBeside(const std::string& key, const std::string& realKey, const std::string& target) {
  if (target == key) return realKey;
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    // A member not there yet comes beside the main file, named after it
    // (the links of the other members lead to files of its name).
    if (realKey == key) return target;
    const std::string name = NameOfPath(target);
    const std::string stem = StemOf(NameOfPath(key));
    if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 && name[stem.size()] == '.')
      return FolderOfPath(realKey) + StemOf(NameOfPath(realKey)) + name.substr(stem.size());
    return FolderOfPath(realKey) + name;
  }
  // The main file's folder was walked to as realKey was found: a member
  // there is not walked to again.
  const std::string keyFolder = FolderOfPath(realKey);
  const std::string real = FollowSetLinks(target, &keyFolder);
  if (!SameFolder(FolderOfPath(real), keyFolder)) {
    throw EWriteRefused(target,
                        "it is not beside the other files of \"" + key +
                            "\" once their links are followed (it lies in " + FolderInWords(FolderOfPath(real)) +
                            "), so they cannot be replaced as one set",
                        EXDEV);
  }
  return real;
}

}  // namespace file_set_detail

std::string FileSetMemberPath(const std::string& key, const std::string& target, const std::string* walkedFolder) {
  return MemberPathBeside(key, FileSetMainPath(key, walkedFolder), target);
}
