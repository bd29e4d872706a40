#include "WriteEntitlement.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace {

// Whether the user uid is a member of the group gid (its own group, or one
// of the groups the system lists for it).
bool UserInGroup(unsigned uid, unsigned gid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return false;
  if (found->pw_gid == static_cast<gid_t>(gid)) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), static_cast<gid_t>(gid)) != groups.end();
}

// Whether the bits of the class the user uid falls in (owner, group or
// others, that class alone) give all of want, written for the owner.
bool ClassGives(unsigned uid, const struct stat& st, unsigned want) {
  const unsigned mode = static_cast<unsigned>(st.st_mode);
  if (static_cast<unsigned>(st.st_uid) == uid) return (mode & want) == want;
  if (UserInGroup(uid, static_cast<unsigned>(st.st_gid))) return ((mode << 3) & want) == want;
  return ((mode << 6) & want) == want;
}

// Adding or removing a name in the folder st describes takes write and
// search permission.
bool MayWriteFolder(unsigned uid, const struct stat& st) {
  return S_ISDIR(st.st_mode) && ClassGives(uid, st, S_IWUSR | S_IXUSR);
}

}  // namespace

bool UserMayWriteFile(unsigned uid, const std::string& path) {
  if (uid == 0) return true;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ClassGives(uid, st, S_IWUSR);
}

namespace {

// UserEntitlementAt on what the folder's stat (st) and access list (acl)
// tell, ownerOf giving the owner of each file touched (-1 where none is).
TEntitlement Entitlement(unsigned uid, const struct stat& st, bool acl, std::size_t count,
                         const std::function<long long(std::size_t)>& ownerOf) {
  if (uid == 0 || uid == static_cast<unsigned>(::geteuid())) return TEntitlement::Entitled;
  if (!S_ISDIR(st.st_mode)) return TEntitlement::NotEntitled;
  if (!MayWriteFolder(uid, st)) {
    // The bits and the user list are all that is read here: an access list
    // on the folder, or a group the user was given at login, may let it.
    const bool groupMay =
        static_cast<unsigned>(st.st_uid) != uid && (st.st_mode & (S_IWGRP | S_IXGRP)) == (S_IWGRP | S_IXGRP);
    return acl || groupMay ? TEntitlement::NotShown : TEntitlement::NotEntitled;
  }
  if ((st.st_mode & S_ISVTX) == 0 || static_cast<unsigned>(st.st_uid) == uid) return TEntitlement::Entitled;
  for (std::size_t i = 0; i < count; ++i) {
    const long long owner = ownerOf(i);
    if (owner >= 0 && static_cast<unsigned>(owner) != uid) return TEntitlement::NotEntitled;
  }
  return TEntitlement::Entitled;
}

}  // namespace

TEntitlement UserEntitlementAt(unsigned uid, int folderFd, const std::vector<std::string>& touchedNames) {
  if (uid == 0 || uid == static_cast<unsigned>(::geteuid())) return TEntitlement::Entitled;
  struct stat st {};
  if (::fstat(folderFd, &st) != 0) return TEntitlement::NotEntitled;
  // An access list read on the descriptor; one that only names the folder
  // (O_PATH) is read through /proc, still that folder.
  const std::string self = "/proc/self/fd/" + std::to_string(folderFd);
  const bool acl = ::fgetxattr(folderFd, "system.posix_acl_access", nullptr, 0) > 0 ||
                   ::getxattr(self.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
  return Entitlement(uid, st, acl, touchedNames.size(), [&](std::size_t i) -> long long {
    struct stat file {};
    return ::fstatat(folderFd, touchedNames[i].c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0
               ? static_cast<long long>(file.st_uid)
               : -1;
  });
}

bool PlainFileOf(const std::string& path, unsigned uid, bool anyOwner) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
         (anyOwner || static_cast<unsigned>(st.st_uid) == uid);
}

std::string UserNameWords(unsigned uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return "\"" + std::string(found->pw_name) + "\"";
  return "user number " + std::to_string(uid);
}

std::string LeftAloneText(const TFileLeftAlone& left) {
  const std::string who = UserNameWords(left.uid);
  return "\"" + left.path + "\" belongs to " + who +
         (!left.why.empty()   ? left.why
          : left.unproven     ? ", and it could not be shown that " + who + " may make the " + left.asked + " it asks for"
                              : ", who could not have made the " + left.asked + " it asks for") +
         ": it was left alone";
}
