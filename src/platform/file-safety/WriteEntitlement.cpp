#include "WriteEntitlement.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "AccessList.h"

namespace {

// The groups the system lists for the user uid (its own group and those
// the group list names it in); nullopt where the user list has no entry
// for uid, so that no group of its can be told.
std::optional<std::vector<gid_t>> GroupsOfUser(unsigned uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
      return std::vector<gid_t>{found->pw_gid};
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

// Whether the user uid is a member of the group gid (its own group, or one
// of the groups the system lists for it).
bool UserInGroup(unsigned uid, unsigned gid) {
  const std::optional<std::vector<gid_t>> groups = GroupsOfUser(uid);
  return groups && std::find(groups->begin(), groups->end(), static_cast<gid_t>(gid)) != groups->end();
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

// Whether the access list (its bytes, list) of the file st describes gives
// the user uid all of want (read 4, write 2, search 1), read as the system
// reads it: the owner's entry for the owner; else the entry naming the
// user, under the mask; else the owning group's entry and those naming a
// group, of the groups the user is in, any that gives it, under the mask;
// else others'. Where the user list cannot tell (no entry for the user, or
// a group that gives it the user may have been given at login, outside the
// list), or the list is none the system would keep, NotShown.
TEntitlement AccessListGives(unsigned uid, const struct stat& st, const std::string& list, unsigned want) {
  const std::optional<std::vector<TAccessEntry>> entries = AccessListEntries(list);
  if (!entries) return TEntitlement::NotShown;
  const auto gives = [want](unsigned perm) { return (perm & want) == want; };
  struct TGroupEntry {
    gid_t gid;
    unsigned perm;
  };
  std::vector<TGroupEntry> groupEntries;
  std::optional<unsigned> owner, named, mask, other;
  for (const TAccessEntry& entry : *entries) {
    switch (entry.kind) {
      case ACL_USER_OBJ: owner = entry.perm; break;
      case ACL_USER:
        if (entry.id == uid) named = entry.perm;
        break;
      case ACL_GROUP_OBJ: groupEntries.push_back({st.st_gid, entry.perm}); break;
      case ACL_GROUP: groupEntries.push_back({static_cast<gid_t>(entry.id), entry.perm}); break;
      case ACL_MASK: mask = entry.perm; break;
      case ACL_OTHER: other = entry.perm; break;
      default: return TEntitlement::NotShown;
    }
  }
  if (!owner || !other || groupEntries.empty()) return TEntitlement::NotShown;
  const auto answer = [](bool given) { return given ? TEntitlement::Entitled : TEntitlement::NotEntitled; };
  if (static_cast<unsigned>(st.st_uid) == uid) return answer(gives(*owner));
  const unsigned cap = mask.value_or(7);
  if (named) return answer(gives(*named & cap));
  const std::optional<std::vector<gid_t>> groups = GroupsOfUser(uid);
  bool inAny = false, inGiving = false, anyGives = false, allGive = true;
  for (const TGroupEntry& g : groupEntries) {
    const bool in = groups && std::find(groups->begin(), groups->end(), g.gid) != groups->end();
    const bool given = gives(g.perm & cap);
    inAny = inAny || in;
    inGiving = inGiving || (in && given);
    anyGives = anyGives || given;
    allGive = allGive && given;
  }
  if (!groups) {
    // Whichever groups the user is in: only an answer that is the same for
    // every choice of them can be shown.
    if (gives(*other) && allGive) return TEntitlement::Entitled;
    if (!gives(*other) && !anyGives) return TEntitlement::NotEntitled;
    return TEntitlement::NotShown;
  }
  if (inGiving) return TEntitlement::Entitled;
  if (!inAny && gives(*other)) return TEntitlement::Entitled;
  return anyGives ? TEntitlement::NotShown : TEntitlement::NotEntitled;
}

}  // namespace

bool UserMayWriteFile(unsigned uid, const std::string& path) {
  if (uid == 0) return true;
  // One look at what stands at the name gives its bits and its list.
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const std::optional<std::string> list = plain ? AccessListOf(fd) : std::nullopt;
  ::close(fd);
  if (!list) return false;
  return list->empty() ? ClassGives(uid, st, S_IWUSR) : AccessListGives(uid, st, *list, 2) == TEntitlement::Entitled;
}

namespace {

// UserEntitlementAt on what the folder's stat (st) and access list (list:
// empty where it has none, nullopt where it cannot be read) tell, ownerOf
// giving the owner of each file touched (-1 where none is).
TEntitlement Entitlement(unsigned uid, const struct stat& st, const std::optional<std::string>& list,
                         std::size_t count, const std::function<long long(std::size_t)>& ownerOf) {
  if (uid == 0 || uid == static_cast<unsigned>(::geteuid())) return TEntitlement::Entitled;
  if (!S_ISDIR(st.st_mode)) return TEntitlement::NotEntitled;
  if (!list) return TEntitlement::NotShown;
  if (!list->empty()) {
    // Where the folder has an access list, its group bits are the list's
    // mask: the list alone says who may write it.
    const TEntitlement listed = AccessListGives(uid, st, *list, 2 | 1);
    if (listed != TEntitlement::Entitled) return listed;
  } else if (!MayWriteFolder(uid, st)) {
    // The bits and the user list are all there is to read: a group the
    // user was given at login, outside the list, may let it.
    const bool groupMay =
        static_cast<unsigned>(st.st_uid) != uid && (st.st_mode & (S_IWGRP | S_IXGRP)) == (S_IWGRP | S_IXGRP);
    return groupMay ? TEntitlement::NotShown : TEntitlement::NotEntitled;
  }
  if (StickyBitLets(st, uid)) return TEntitlement::Entitled;
  for (std::size_t i = 0; i < count; ++i) {
    const long long owner = ownerOf(i);
    if (owner >= 0 && !StickyBitLets(st, uid, static_cast<unsigned>(owner))) return TEntitlement::NotEntitled;
  }
  return TEntitlement::Entitled;
}

}  // namespace

bool StickyBitLets(const struct stat& folder, unsigned uid, std::optional<unsigned> fileOwner) {
  return (folder.st_mode & S_ISVTX) == 0 || uid == 0 || static_cast<unsigned>(folder.st_uid) == uid ||
         (fileOwner && *fileOwner == uid);
}

TEntitlement UserEntitlementAt(unsigned uid, int folderFd, const std::vector<std::string>& touchedNames) {
  if (uid == 0 || uid == static_cast<unsigned>(::geteuid())) return TEntitlement::Entitled;
  struct stat st {};
  if (::fstat(folderFd, &st) != 0) return TEntitlement::NotEntitled;
  return Entitlement(uid, st, AccessListOf(folderFd), touchedNames.size(), [&](std::size_t i) -> long long {
    struct stat file {};
    return ::fstatat(folderFd, touchedNames[i].c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0
               ? static_cast<long long>(file.st_uid)
               : -1;
  });
}

bool UserMaySearchFolderAt(unsigned uid, int folderFd) {
  if (uid == 0 || uid == static_cast<unsigned>(::geteuid())) return true;
  struct stat st {};
  if (::fstat(folderFd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const std::optional<std::string> list = AccessListOf(folderFd);
  if (!list) return false;
  if (!list->empty()) return AccessListGives(uid, st, *list, 1) == TEntitlement::Entitled;
  const unsigned mode = static_cast<unsigned>(st.st_mode);
  if (static_cast<unsigned>(st.st_uid) == uid) return (mode & S_IXUSR) != 0;
  if (UserInGroup(uid, static_cast<unsigned>(st.st_gid))) return (mode & S_IXGRP) != 0;
  // Not listed in the folder's group, the user may still have been given
  // it at login: shown only where the group's bits give it too.
  return (mode & S_IXOTH) != 0 && (mode & S_IXGRP) != 0;
}

bool PlainFileOf(const std::string& path, unsigned uid, bool anyOwner) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
         (anyOwner || static_cast<unsigned>(st.st_uid) == uid);
}

std::string UserNameWords(unsigned uid) {
  // Each user's name is asked of the user list once a run: the words for
  // thousands of files left alone may name one user in each.
  static std::mutex mutex;
  static std::unordered_map<unsigned, std::string> named;
  const std::lock_guard<std::mutex> hold(mutex);
  if (const auto known = named.find(uid); known != named.end()) return known->second;
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  const int err = ::getpwuid_r(static_cast<uid_t>(uid), &pw, buffer.data(), buffer.size(), &found);
  if (err == 0 && found != nullptr) return named.emplace(uid, "\"" + std::string(found->pw_name) + "\"").first->second;
  const std::string number = "user number " + std::to_string(uid);
  // (A list that could not be read is asked again next time.)
  return err == 0 ? named.emplace(uid, number).first->second : number;
}

std::string GroupNameWords(unsigned gid) {
  struct group gr {};
  struct group* found = nullptr;
  std::string buffer(16384, '\0');
  if (::getgrgid_r(static_cast<gid_t>(gid), &gr, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return "\"" + std::string(found->gr_name) + "\"";
  return "number " + std::to_string(gid);
}

std::string LeftAloneText(const TFileLeftAlone& left) {
  const std::string who = UserNameWords(left.uid);
  return "\"" + left.path + "\" belongs to " + who +
         (!left.why.empty()   ? left.why
          : left.unproven     ? ", and it could not be shown that " + who + " may make the " + left.asked + " it asks for"
                              : ", who could not have made the " + left.asked + " it asks for") +
         ": it was left alone";
}
