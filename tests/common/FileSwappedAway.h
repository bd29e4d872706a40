#pragma once
// Another user who may write the folder a file of the program user's lies
// in (0777, without the sticky bit) renames that file away, puts a file of
// their own at its name, one all may read and write (0666), and later
// renames the user's file back: a write that looks at the file by its name
// in between finds theirs, and a new file it gives that file's owner and
// bits is open to them.
//
// The other user is a forked child that drops to "nobody" (kOtherUser);
// only the superuser can become it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "PlatformFile.h"
#include "common/FileOwners.h"
#include "common/PlantedLinks.h"
#include "common/TempDir.h"

namespace orvane_test {

class FileSwappedAway {
 public:
  // path: the user's file; theirBytes: what the file put at its name holds.
  FileSwappedAway(std::string path, std::string theirBytes)
      : path_(std::move(path)), away_(FolderOfPath(path_) + ".away"), theirBytes_(std::move(theirBytes)) {}

  const std::string& Path() const { return path_; }
  // Where the user's file lies while it is away.
  const std::string& Away() const { return away_; }
  const std::string& TheirBytes() const { return theirBytes_; }

  // As the other user: the user's file renamed away, theirs put at its
  // name. "swapped", or what went wrong.
  std::string SwapIn() const {
    return AsUser([&] {
             const std::string theirs = FolderOfPath(path_) + ".theirs";
             return std::rename(path_.c_str(), away_.c_str()) == 0 && TempDir::WriteAt(theirs, theirBytes_) &&
                            ::chmod(theirs.c_str(), 0666) == 0 && std::rename(theirs.c_str(), path_.c_str()) == 0
                        ? "swapped"
                        : "not swapped";
           })
        .value_or("no other user");
  }
  // As the other user: the user's file renamed back over theirs. "put
  // back", or what went wrong.
  std::string PutBack() const {
    return AsUser([&] { return std::rename(away_.c_str(), path_.c_str()) == 0 ? "put back" : "not put back"; })
        .value_or("no other user");
  }
  // The files in the folder the other user may open and read, theirs
  // aside (by its bytes): their names, each followed by a space; "" where
  // none.
  std::string ReadableToThem() const {
    return AsUser([&] {
             std::string names;
             for (const auto& e : std::filesystem::directory_iterator(FolderOfPath(path_))) {
               struct stat st {};
               if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
               const int fd = ::open(e.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
               if (fd < 0) continue;
               std::string bytes;
               char buffer[4096];
               for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                 bytes.append(buffer, static_cast<std::size_t>(n));
               ::close(fd);
               if (bytes != theirBytes_) names += e.path().filename().string() + " ";
             }
             return names;
           })
        .value_or("no other user");
  }

 private:
  std::string path_;
  std::string away_;
  std::string theirBytes_;
};

}  // namespace orvane_test
