#pragma once
// A file's access list beyond its permission bits, as the system keeps it
// (the extended attribute "system.posix_acl_access", or a folder's
// "system.posix_acl_default" that every file made in it is given): read
// from a descriptor, and its bytes parsed into entries, in one place for
// every reader (whether a user may write a folder or a file, what a new
// file is given, what a replacement keeps).
//
// The bytes: a four-byte version (2), then eight bytes an entry: its kind
// (two bytes), its permissions (two bytes: read 4, write 2, search 1) and
// the user or group it names (four bytes), all little-endian whatever the
// machine's order.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The attribute that holds a file's access list beyond its bits.
inline constexpr const char* kAccessListAttribute = "system.posix_acl_access";
// The attribute that holds a folder's default access list, which the
// system gives every file made in it.
inline constexpr const char* kDefaultAccessListAttribute = "system.posix_acl_default";

// The access list of the file fd holds (its bytes as the system keeps
// them; with attribute, that list instead): empty where it has none, or its
// file system keeps none; nullopt where it cannot be read. A descriptor that
// only names the file (O_PATH) is read through /proc, still that file.
std::optional<std::string> AccessListOf(int fd, const char* attribute = kAccessListAttribute);

// One entry of an access list: its kind (ACL_USER_OBJ, ACL_USER,
// ACL_GROUP_OBJ, ACL_GROUP, ACL_MASK or ACL_OTHER), its permissions (the
// low three bits), the user or group it names (for ACL_USER and ACL_GROUP),
// and where it starts in the list's bytes.
struct TAccessEntry {
  unsigned kind = 0;
  unsigned perm = 0;
  unsigned id = 0;
  std::size_t at = 0;
};
// The entries of the list's bytes, in their order; nullopt where the bytes
// are none the system would keep (shorter than the version, not a whole
// number of entries, another version, or an entry of a kind not known).
std::optional<std::vector<TAccessEntry>> AccessListEntries(const std::string& list);
// Sets the permissions of the entry at `at` (TAccessEntry::at) in list.
void SetAccessEntryPerm(std::string& list, std::size_t at, unsigned perm);
