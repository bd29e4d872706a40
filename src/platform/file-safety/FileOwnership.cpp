#include "FileOwnership.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>

#include "AccessList.h"
#include "PlatformFile.h"
#include "WriteEntitlement.h"

namespace {

TFileOwnership OwnershipOfStat(const struct stat& st) {
  TFileOwnership o;
  if (!S_ISREG(st.st_mode)) return o;
  o.known = true;
  o.mode = static_cast<unsigned>(st.st_mode & 07777);
  o.uid = static_cast<unsigned>(st.st_uid);
  o.gid = static_cast<unsigned>(st.st_gid);
  return o;
}

// Gives the new file fd the access list acl, or takes away the one it has
// (its folder's default one) where acl is empty. 0, or the errno value of
// the failure; nothing to do where the file system keeps no access lists.
int GiveAccessList(int fd, const std::string& acl) {
  if (!acl.empty()) {
    if (::fsetxattr(fd, kAccessListAttribute, acl.data(), acl.size(), 0) == 0) return 0;
    const int err = errno;
    if (err == EOPNOTSUPP) return 0;
    // What the folder gave it goes all the same: never more open than the
    // file it replaces.
    (void)::fremovexattr(fd, kAccessListAttribute);
    return err;
  }
  if (::fremovexattr(fd, kAccessListAttribute) == 0 || errno == ENODATA || errno == EOPNOTSUPP) return 0;
  return errno;
}

}  // namespace

TFileOwnership FileOwnershipAt(int folderFd, const std::string& name, FileIdentity* seen) {
  // One opening of what stands at the name gives its identity, its bits and
  // its access list: never the bits of one file with the identity or the
  // list of another put at the name between two looks.
  const int fd = ::openat(folderFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  const TFileOwnership o = FileOwnershipOfDescriptor(fd, seen);
  if (fd >= 0) ::close(fd);
  return o;
}

TFileOwnership FileOwnershipOfDescriptor(int fd, FileIdentity* identity) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (identity != nullptr) *identity = {};
    return {};
  }
  if (identity != nullptr)
    *identity = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  TFileOwnership o = OwnershipOfStat(st);
  // The access list too, or the file made like it would lose the named
  // users the old one had.
  if (o.known) o.acl = AccessListOf(fd).value_or(std::string());
  return o;
}

TFileOwnership FileOwnershipOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  const TFileOwnership o = FileOwnershipOfDescriptor(fd);
  if (fd >= 0) ::close(fd);
  return o;
}

int GiveFileOwnership(const std::string& path, const TFileOwnership& like) {
  if (!like.known) return 0;
  // Never waits on a pipe put at the name: only a plain file is given
  // anything.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st {};
  int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (err == 0) err = GiveFileOwnership(fd, like);
  ::close(fd);
  return err;
}

namespace {

// The read and write bits of a class (owner 6, group 3, others 0) of mode.
unsigned AccessBits(unsigned mode, int shift) { return (mode >> shift) & 06u; }

}  // namespace

unsigned TOwnershipChange::GroupLost() const {
  if (!before.known || !after.known || before.gid == after.gid) return 0;
  return AccessBits(before.mode, 3) & ~AccessBits(before.mode, 0);
}

unsigned TOwnershipChange::OwnerLost() const {
  if (!before.known || !after.known || before.uid == after.uid || before.uid == 0) return 0;
  return AccessBits(before.mode, 6) & ~(AccessBits(before.mode, 3) | AccessBits(before.mode, 0));
}

int GiveFileOwnership(int fd, const TFileOwnership& like, TOwnershipChange* change) {
  if (!like.known) return 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  // The owner first: giving a file away may clear bits of its mode, which
  // are set after. A program that may not give files away may
  // still give them a group its user belongs to.
  if (st.st_uid != static_cast<uid_t>(like.uid) || st.st_gid != static_cast<gid_t>(like.gid)) {
    if (::fchown(fd, static_cast<uid_t>(like.uid), static_cast<gid_t>(like.gid)) != 0 &&
        st.st_gid != static_cast<gid_t>(like.gid)) {
      (void)::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like.gid));
    }
    if (::fstat(fd, &st) != 0) return errno;
  }
  // The access list before the bits: the bits set after it cap what it
  // gives named users and groups (its mask) as they cap the group.
  if (const int err = GiveAccessList(fd, like.acl)) return err;
  // A group other than like's has no more than others had: its members
  // were others to the old file.
  // Never a set-user-id or set-group-id bit is ever given:
  // a file made data has no use for
  // one, and one taken from the file replaced (another user's program, a
  // link's target) would run given program as whoever the bits file holds.
  unsigned mode = like.mode & 07777 & ~static_cast<unsigned>(S_ISUID | S_ISGID);
  if (st.st_gid != static_cast<gid_t>(like.gid)) mode = (mode & ~070u) | ((mode & 07u & (mode >> 3)) << 3);
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return errno;
  if (change != nullptr) {
    change->before = like;
    change->after = {true, mode, static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid)};
  }
  return 0;
}

namespace {

// The umask the system applies to this process's new files, as it tells it
// (/proc/self/status), read for each new file: umask(2) cannot read it
// without setting it for the whole process a moment, when a file another
// thread makes would take the wrong one, and the program may change it
// while it runs. A system that does not tell it is taken to have the
// usual 022.
unsigned ProcessUmask() {
  constexpr unsigned kUsual = 022;
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kUsual;
  // The umask is told on the second line, after the program's name.
  char text[1024];
  ssize_t got = -1;
  while ((got = ::read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  if (got <= 0) return kUsual;
  text[got] = '\0';
  const char* at = std::strstr(text, "\nUmask:");
  if (at == nullptr) return kUsual;
  at += std::strlen("\nUmask:");
  while (*at == ' ' || *at == '\t') ++at;
  unsigned mask = 0;
  const char* digits = at;
  for (; *at >= '0' && *at <= '7'; ++at) mask = mask * 8 + static_cast<unsigned>(*at - '0');
  return at == digits ? kUsual : mask & 0777;
}

// What the system gives a file made with the bits requested in a folder
// whose default access list is list (its bytes as the system keeps them),
// worked out as the system works it out: the list is copied; the owner's
// and others' entries keep only the bits requested, and so does the mask
// (the group's entry where there is no mask), which caps the group and
// the named users and groups; the file's bits are those entries' (the
// umask plays no part). The file keeps the list where it has a mask or
// named entries (else its bits tell it all). False where list is not one
// the system would keep.
bool GivenByDefaultList(std::string list, unsigned requested, unsigned& mode, std::string& acl) {
  const std::optional<std::vector<TAccessEntry>> entries = AccessListEntries(list);
  if (!entries) return false;
  unsigned m = requested & 0777;
  bool keep = false;
  const TAccessEntry* group = nullptr;
  const TAccessEntry* mask = nullptr;
  for (const TAccessEntry& entry : *entries) {
    switch (entry.kind) {
      case ACL_USER_OBJ:
        SetAccessEntryPerm(list, entry.at, entry.perm & (m >> 6) & 7);
        m &= ((entry.perm & (m >> 6) & 7) << 6) | ~0700u;
        break;
      case ACL_OTHER:
        SetAccessEntryPerm(list, entry.at, entry.perm & m & 7);
        m &= (entry.perm & m & 7) | ~07u;
        break;
      case ACL_USER:
      case ACL_GROUP: keep = true; break;
      case ACL_GROUP_OBJ: group = &entry; break;
      case ACL_MASK:
        mask = &entry;
        keep = true;
        break;
      default: return false;
    }
  }
  const TAccessEntry* cap = mask != nullptr ? mask : group;
  if (cap == nullptr) return false;
  const unsigned capPerm = cap->perm & (m >> 3) & 7;
  SetAccessEntryPerm(list, cap->at, capPerm);
  m &= (capPerm << 3) | ~070u;
  mode = m & 0777;
  acl = keep ? list : std::string();
  return true;
}

}  // namespace

int GiveNewFileOwnership(int fd, int folderFd, unsigned requested) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  // Its owner and group are the ones the system gave it (the folder's
  // group, in a folder with the set-group-id bit).
  TFileOwnership fresh{true, 0, static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid)};
  const int folder = folderFd == AT_FDCWD ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC) : folderFd;
  const bool listed = folder >= 0 && GivenByDefaultList(AccessListOf(folder, kDefaultAccessListAttribute).value_or(std::string()), requested, fresh.mode, fresh.acl);
  if (folder >= 0 && folder != folderFd) ::close(folder);
  if (!listed) fresh.mode = requested & 0777 & ~ProcessUmask();
  return GiveFileOwnership(fd, fresh);
}

namespace {

std::string AccessWords(unsigned bits) {
  if (bits == 06u) return "read or write";
  return bits == 04u ? "read" : "write";
}

// "\"a\"", "\"a\" and \"b\"", "\"a\", \"b\" and \"c\"".
std::string FileList(const std::vector<std::string>& paths) {
  std::string text;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += i + 1 == paths.size() ? " and " : ", ";
    text += "\"" + paths[i] + "\"";
  }
  return text;
}

}  // namespace

std::string OwnershipChangesText(const std::vector<TOwnershipChange>& changes) {
  // One sentence for the files that came out alike.
  std::map<std::tuple<unsigned, unsigned, unsigned>, std::vector<std::string>> groups;
  std::map<std::tuple<unsigned, unsigned, unsigned>, std::vector<std::string>> owners;
  for (const TOwnershipChange& c : changes) {
    if (const unsigned lost = c.GroupLost()) groups[{c.before.gid, c.after.gid, lost}].push_back(c.path);
    if (const unsigned lost = c.OwnerLost()) owners[{c.before.uid, c.after.uid, lost}].push_back(c.path);
  }
  std::string text;
  const auto add = [&](const std::string& sentence) { text += (text.empty() ? "" : "\n") + sentence; };
  for (const auto& [key, paths] : groups) {
    const auto& [was, now, lost] = key;
    const bool one = paths.size() == 1;
    add(FileList(paths) + " had the group " + GroupNameWords(was) + " and " + (one ? "has" : "have") + " the group " +
        GroupNameWords(now) + " now: the system does not let this program give " + (one ? "it its" : "them their") +
        " group, so the members of " + GroupNameWords(was) + " can no longer " + AccessWords(lost) + " " +
        (one ? "it." : "them."));
  }
  for (const auto& [key, paths] : owners) {
    const auto& [was, now, lost] = key;
    const bool one = paths.size() == 1;
    add(FileList(paths) + " belonged to " + UserNameWords(was) + " and " + (one ? "belongs" : "belong") + " to " +
        UserNameWords(now) + " now: the system does not let this program give files away, so " + UserNameWords(was) +
        " can no longer " + AccessWords(lost) + " " + (one ? "it." : "them."));
  }
  return text;
}
