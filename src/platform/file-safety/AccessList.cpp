/*
 * Reads a file's access-list attribute through a descriptor and parses or edits its raw bytes.
 * AccessListOf asks the attribute's size, then reads it into a buffer of that size, asking again
 * if the list grew in between; where fgetxattr refuses the descriptor with EBADF it reads the same
 * file by its /proc path instead. AccessListEntries checks the header and walks the fixed-size
 * entries, recording each one's byte offset. SetAccessEntryPerm uses that offset to patch one
 * entry's permissions in place.
 */
#include "AccessList.h"

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/xattr.h>

#include <cerrno>

std::optional<std::string> AccessListOf(int fd, const char* attribute) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  bool throughProc = false;
  std::string list;
  // At most four rounds: one may be spent switching to /proc, and the rest cover a list that keeps
  // growing between the size query and the read.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const auto read = [&](void* into, std::size_t size) {
      return throughProc ? ::getxattr(self.c_str(), attribute, into, size) : ::fgetxattr(fd, attribute, into, size);
    };
    // A null buffer of size 0 asks only for the attribute's length.
    const ssize_t size = read(nullptr, 0);
    if (size < 0 && errno == EBADF && !throughProc) {
      throughProc = true;
      continue;
    }
    // A file with no such attribute, or a file system without access lists, gives an empty list
    // rather than a failure.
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
  // Four rounds spent without a stable read count as unreadable.
  return std::nullopt;
}

std::optional<std::vector<TAccessEntry>> AccessListEntries(const std::string& list) {
  constexpr std::size_t kHeader = sizeof(posix_acl_xattr_header);
  constexpr std::size_t kEntry = sizeof(posix_acl_xattr_entry);
  // With a 4-byte header and 8-byte entries, a 28-byte list holds three entries, while 27 bytes
  // are rejected.
  if (list.size() < kHeader || (list.size() - kHeader) % kEntry != 0) return std::nullopt;
  const auto get = [&list](std::size_t at, int bytes) {
    unsigned value = 0;
    // Little-endian whatever the machine: the bytes 02 00 00 00 give 2.
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(list[at + i]);
    return value;
  };
  if (get(0, 4) != POSIX_ACL_XATTR_VERSION) return std::nullopt;
  std::vector<TAccessEntry> entries;
  for (std::size_t at = kHeader; at < list.size(); at += kEntry) {
    const unsigned kind = get(at, 2);
    switch (kind) {
      case ACL_USER_OBJ:
      case ACL_USER:
      case ACL_GROUP_OBJ:
      case ACL_GROUP:
      case ACL_MASK:
      case ACL_OTHER: break;
      default: return std::nullopt;
    }
    // The permissions are masked to their low three bits, and the entry's offset is kept for
    // SetAccessEntryPerm.
    entries.push_back({kind, get(at + 2, 2) & 7, get(at + 4, 4), at});
  }
  return entries;
}

void SetAccessEntryPerm(std::string& list, std::size_t at, unsigned perm) {
  // Writes the two-byte permission field little-endian; only perm's low byte is kept, and the high
  // byte is zeroed.
  list[at + 2] = static_cast<char>(perm & 0xff);
  list[at + 3] = 0;
}
