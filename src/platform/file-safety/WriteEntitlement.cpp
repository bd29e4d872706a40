#include "WriteEntitlement.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>

namespace {

// The extended attribute that holds a file's access list beyond its bits.
constexpr const char* kAccessListAttribute = "system.posix_acl_access";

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

// The access list of the file fd holds (its bytes as the system keeps
// them): empty where it has none, or its file system keeps none; nullopt
// where it cannot be read. A descriptor that only names the file (O_PATH)
// is read through /proc, still that file.
std::optional<std::string> AccessListOf(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  bool throughProc = false;
  std::string list;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const auto read = [&](void* into, std::size_t size) {
      return throughProc ? ::getxattr(self.c_str(), kAccessListAttribute, into, size)
                         : ::fgetxattr(fd, kAccessListAttribute, into, size);
    };
    const ssize_t size = read(nullptr, 0);
    if (size < 0 && errno == EBADF && !throughProc) {
      throughProc = true;
      continue;
    }
    if (size < 0 && (errno == ENODATA || errno == EOPNOTSUPP)) return std::string();
    if (size < 0) return std::nullopt;
    list.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = read(list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      return list;
    }
    // Grown since its size was asked for: asked again.
    if (errno == ENODATA) return std::string();
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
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
  constexpr std::size_t kHeader = sizeof(posix_acl_xattr_header);
  constexpr std::size_t kEntry = sizeof(posix_acl_xattr_entry);
  if (list.size() < kHeader || (list.size() - kHeader) % kEntry != 0) return TEntitlement::NotShown;
  // Little-endian, whatever the machine's order.
  const auto get = [&list](std::size_t at, int bytes) {
    unsigned value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(list[at + i]);
    return value;
  };
  if (get(0, 4) != POSIX_ACL_XATTR_VERSION) return TEntitlement::NotShown;
  const auto gives = [want](unsigned perm) { return (perm & want) == want; };
  struct TGroupEntry {
    gid_t gid;
    unsigned perm;
  };
  std::vector<TGroupEntry> groupEntries;
  std::optional<unsigned> owner, named, mask, other;
  for (std::size_t entry = kHeader; entry < list.size(); entry += kEntry) {
    const unsigned perm = get(entry + 2, 2) & 7;
    const unsigned id = get(entry + 4, 4);
    switch (get(entry, 2)) {
      case ACL_USER_OBJ: owner = perm; break;
      case ACL_USER:
        if (id == uid) named = perm;
        break;
      case ACL_GROUP_OBJ: groupEntries.push_back({st.st_gid, perm}); break;
      case ACL_GROUP: groupEntries.push_back({static_cast<gid_t>(id), perm}); break;
      case ACL_MASK: mask = perm; break;
      case ACL_OTHER: other = perm; break;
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
