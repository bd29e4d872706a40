#include "WhoseFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "PlatformFile.h"
#include "WriteEntitlement.h"

bool AnothersLink(const struct stat& link) {
  const unsigned uid = static_cast<unsigned>(link.st_uid);
  return uid != 0 && uid != static_cast<unsigned>(::geteuid());
}

bool AnothersLinkFollowed(unsigned owner, int targetFolder, const std::string& next, bool endsThere) {
  std::vector<std::string> touched;
  if (!next.empty()) touched.push_back(next);
  if (UserEntitlementAt(owner, targetFolder, touched) != TEntitlement::Entitled) return false;
  if (!endsThere) return true;
  // The names a write touches in the folder it ends in are not known here:
  // with the sticky bit, only the folder's owner may replace them all.
  struct stat folder {};
  return ::fstat(targetFolder, &folder) == 0 && StickyBitLets(folder, owner);
}

bool OthersMayWriteFolderAt(int folderFd) {
  struct stat st {};
  if (::fstat(folderFd, &st) != 0) return true;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != ::geteuid() && st.st_uid != 0);
}

bool MayRemoveAnothersLinkIn(int folderFd) {
  struct stat in {};
  return ::fstat(folderFd, &in) != 0 || StickyBitLets(in, static_cast<unsigned>(::geteuid()));
}

namespace {

// The rule of MayTakeAwayFromWorkName, the owners of the files named after
// asked (ownerOf(i), the i-th's; nullopt where nothing stands there) only
// where they decide.
template <typename OwnerOf>
bool TakeAwayFromWorkName(int folderFd, const struct stat& st, unsigned self, std::size_t namedAfter,
                          const OwnerOf& ownerOf, TWorkNameKept* kept) {
  const auto stays = [kept](TWorkNameKept why) {
    if (kept != nullptr) *kept = why;
    return false;
  };
  if (kept != nullptr) *kept = TWorkNameKept::Nothing;
  const bool own = static_cast<unsigned>(st.st_uid) == self;
  // A link goes itself, never what it leads to: it takes nothing of anyone.
  if (S_ISLNK(st.st_mode)) return own || MayRemoveAnothersLinkIn(folderFd) || stays(TWorkNameKept::Anothers);
  if (!S_ISREG(st.st_mode)) return stays(TWorkNameKept::NoFile);
  if (own) return true;
  // A write's new files and work files have one name each: another name
  // stands for a file that lives elsewhere too, and removing this one
  // would be a change to that file's names, never a stopped write's cleanup.
  if (st.st_nlink > 1) return stays(TWorkNameKept::SecondName);
  for (std::size_t i = 0; i < namedAfter; ++i) {
    if (const std::optional<unsigned> owner = ownerOf(i); owner && *owner == static_cast<unsigned>(st.st_uid))
      return true;
  }
  return stays(TWorkNameKept::Anothers);
}

}  // namespace

bool MayTakeAwayFromWorkName(int folderFd, const struct stat& st, const std::vector<std::string>& namedAfter,
                             TWorkNameKept* kept) {
  const auto ownerOf = [&](std::size_t i) -> std::optional<unsigned> {
    struct stat data {};
    if (::fstatat(folderFd, namedAfter[i].c_str(), &data, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return static_cast<unsigned>(data.st_uid);
  };
  return TakeAwayFromWorkName(folderFd, st, static_cast<unsigned>(::geteuid()), namedAfter.size(), ownerOf, kept);
}

bool MayTakeAwayFromWorkName(int folderFd, const struct stat& st, unsigned self,
                             const std::vector<std::optional<unsigned>>& namedAfterOwners, TWorkNameKept* kept) {
  return TakeAwayFromWorkName(
      folderFd, st, self, namedAfterOwners.size(), [&](std::size_t i) { return namedAfterOwners[i]; }, kept);
}

std::string WorkNameTakenWords(const std::string& path, const struct stat& st) {
  const char* what = S_ISDIR(st.st_mode)    ? " and is a folder"
                     : S_ISFIFO(st.st_mode) ? " and is a pipe"
                                            : " and stands";
  return LeftAloneText(
      {path, static_cast<unsigned>(st.st_uid), std::string(), std::string(what) + " at the name of a work file of this write"});
}

int OpenJournalAt(int folderFd, const std::string& name, bool* lockable) {
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  int fd = -1;
  if (lockable != nullptr) {
    *lockable = true;
    while ((fd = ::openat(folderFd, name.c_str(), O_RDWR | kFlags)) < 0 && errno == EINTR) {
    }
    if (fd >= 0 || errno != EACCES) return fd;
    *lockable = false;
  }
  while ((fd = ::openat(folderFd, name.c_str(), O_RDONLY | kFlags)) < 0 && errno == EINTR) {
  }
  return fd;
}

bool JournalStandsAsAWriteLeavesIt(const struct stat& st, std::string* why) {
  const char* words = !S_ISREG(st.st_mode) ? ", and is not a plain file, as a write's journal always is"
                      : st.st_nlink != 1   ? ", and has another name besides it, which a write's journal never has"
                      : (st.st_mode & (S_IWGRP | S_IWOTH)) != 0
                          ? ", and others than its owner may write it, which a write's journal never lets"
                          : nullptr;
  if (words != nullptr && why != nullptr) *why = words;
  return words == nullptr;
}

namespace {

// The owner part of the member rule: neither the running user's file nor
// the main file owner's.
bool OwnedByNeither(unsigned fileOwner, unsigned mainOwner) {
  return fileOwner != static_cast<unsigned>(::geteuid()) && fileOwner != mainOwner;
}

}  // namespace

bool MayReplaceAnothersFileIn(int folderFd, unsigned owner) {
  struct stat st {};
  if (::fstat(folderFd, &st) != 0 || !StickyBitLets(st, owner)) return false;
  return UserEntitlementAt(owner, folderFd, {}) == TEntitlement::Entitled;
}

bool TeamMembershipUnshownIn(int folderFd, unsigned owner) {
  // The question MayReplaceAnothersFileIn asks, with its sticky-bit rule.
  struct stat st {};
  if (::fstat(folderFd, &st) != 0 || !StickyBitLets(st, owner)) return false;
  return UserEntitlementAt(owner, folderFd, {}) == TEntitlement::NotShown;
}

bool PutByAStrangerAt(int folderFd, unsigned fileOwner) {
  return OthersMayWriteFolderAt(folderFd) && !MayReplaceAnothersFileIn(folderFd, fileOwner);
}

std::string AnothersFileAtMemberNameWords(unsigned owner, const std::string& folder) {
  const std::string who = UserNameWords(owner);
  return "it belongs to " + who + ", who may have put it there, in " + FolderInWords(folder) +
         ", a folder others may write, but may not replace the files of others there, so it is none of the set's "
         "files: it was left alone and nothing was written";
}

bool AnothersFileAtASetsName(int folderFd, unsigned fileOwner, unsigned mainOwner) {
  if (mainOwner != kNoFileOwner) return AnothersFileAtMemberName(folderFd, fileOwner, mainOwner);
  if (fileOwner == static_cast<unsigned>(::geteuid())) return false;
  struct stat folder {};
  return (::fstat(folderFd, &folder) != 0 || (folder.st_mode & S_ISVTX) != 0) && PutByAStrangerAt(folderFd, fileOwner);
}

bool AnothersFileAtMemberName(int folderFd, unsigned fileOwner, unsigned mainOwner) {
  // The folder is looked at only for a third user's file.
  return OwnedByNeither(fileOwner, mainOwner) && PutByAStrangerAt(folderFd, fileOwner);
}

bool AnothersFileIn(bool putByAStranger, unsigned fileOwner, unsigned mainOwner) {
  return OwnedByNeither(fileOwner, mainOwner) && putByAStranger;
}

bool TeammatesPlainFileAt(int folderFd, const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 &&
         MayReplaceAnothersFileIn(folderFd, static_cast<unsigned>(st.st_uid));
}
