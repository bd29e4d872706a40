#pragma once
// Zip archives: reading an archive's members and writing one member into a
// file, and writing an archive from files on disk. Stands on libzip, which
// this header does not show.
//
// Every failure raises EInOutError: a missing archive with ioFileNotFound,
// a damaged one (not a zip archive, inconsistent, a member whose data does
// not check out) with ioReadError, a file that cannot be written with
// ioWriteError. Paths and member names are UTF-8.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

struct zip;

enum class ZipEntryKind {
  File,
  Folder,
  // A symbolic link (an archive made on a Unix system says so in the
  // member's attributes); its data is the link's target.
  Link,
  // Devices, pipes and whatever else the attributes name.
  Other,
};

struct ZipEntryInfo {
  // The name as stored ("dir/a.shp", "dir/"); not checked in any way.
  std::string name;
  ZipEntryKind kind = ZipEntryKind::File;
  std::uint64_t size = 0;
  // The member's modification time (0 when the archive has none).
  std::time_t mtime = 0;
};

class ZipReader {
 public:
  // Opens the archive and checks its directory; raises when it is missing or
  // damaged.
  explicit ZipReader(const std::string& archive);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // The members in the archive's order.
  const std::vector<ZipEntryInfo>& Entries() const { return entries_; }

  // Reads member `index`'s data, checked, handing it block by block to
  // `write` (0, or an errno value that stops the reading: the file the data
  // goes to, named `target` in the message, cannot be written). Where the
  // data goes and when it takes its name is the caller's; a damaged member
  // raises before the end.
  void ReadMember(std::size_t index, const std::string& target,
                  const std::function<int(const char* data, std::size_t size)>& write) const;

 private:
  std::string archive_;
  zip* zip_ = nullptr;
  std::vector<ZipEntryInfo> entries_;
};

enum class ZipWriteMode {
  // A new archive of the files alone.
  Overwrite,
  // The archive's members, each file added or replacing the member of its
  // name (a missing archive is made).
  Replace,
  // As Replace, but a member stays when its file is not newer than it.
  Update,
};

struct ZipFileToAdd {
  // The file on disk.
  std::string path;
  // Its member name in the archive.
  std::string name;
  // Where 0 or more: the file open for reading (the caller keeps and closes
  // the descriptor), read and judged through it rather than by path.
  int fd = -1;
};

// What writing an archive came to.
enum class ZipWriteOutcome {
  Written,    // the new archive is in the new file
  Unchanged,  // nothing to change (Update with every member current): the new file is left empty
  Emptied,    // no member is left: the archive is to go rather than be replaced by an empty file
};

// Writes an archive into a new file a write has just made (open at fd, at
// newPath; it takes the archive's place as its caller puts it there): the
// members of the archive at `old` (read by name in its folder as the one
// walk reaches it, no link at the name followed; empty for none, and
// always none for Overwrite) and the files, by mode. libzip writes through
// the descriptor alone, never a file by name; each write passes the
// file-change checkpoint as a Write of newPath. Messages name `archive`, the
// archive as the user names it.
ZipWriteOutcome WriteZipArchive(int fd, const std::string& newPath, const std::string& old, const std::string& archive,
                                const std::vector<ZipFileToAdd>& files, ZipWriteMode mode);
