/*
 * Small predicates that tell whether a link, folder or file belongs to another user and whether
 * such an entry may be followed, removed or replaced; each judges owners against the process's
 * effective user ID, and owner 0 never counts as another user.
 */
#include "WhoseFile.h"

#include <unistd.h>

#include <vector>

#include "WriteEntitlement.h"

bool AnothersLink(const struct stat& link) {
  const unsigned uid = static_cast<unsigned>(link.st_uid);
  return uid != 0 && uid != static_cast<unsigned>(::geteuid());
}

bool AnothersLinkFollowed(unsigned owner, int targetFolder, const std::string& next) {
  std::vector<std::string> touched;
  if (!next.empty()) touched.push_back(next);
  return UserEntitlementAt(owner, targetFolder, touched) == TEntitlement::Entitled;
}

bool OthersMayWriteFolderAt(int folderFd) {
  struct stat st {};
  // A folder that cannot be stat'ed counts as writable by others.
  if (::fstat(folderFd, &st) != 0) return true;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != ::geteuid() && st.st_uid != 0);
}

bool MayRemoveAnothersLinkIn(int folderFd) {
  struct stat in {};
  return ::geteuid() == 0 || ::fstat(folderFd, &in) != 0 || (in.st_mode & S_ISVTX) == 0 || in.st_uid == ::geteuid();
}

bool MayTakeAwayFromWorkName(int folderFd, const struct stat& st) {
  const bool own = static_cast<unsigned>(st.st_uid) == static_cast<unsigned>(::geteuid());
  // A regular file must be the caller's own, while a link may also be another's where the folder
  // lets it be removed.
  return (S_ISREG(st.st_mode) && own) || (S_ISLNK(st.st_mode) && (own || MayRemoveAnothersLinkIn(folderFd)));
}

bool AnothersFileAtMemberName(int folderFd, unsigned fileOwner, unsigned mainOwner) {
  return fileOwner != static_cast<unsigned>(::geteuid()) && fileOwner != mainOwner && OthersMayWriteFolderAt(folderFd);
}
