// Arbitrary bytes as a spatial index file: opening must refuse what is not a
// sound index with the format error (or a short read, or ask for a rebuild),
// never crash, assert or walk forever; what it accepts must then take
// searches, inserts and deletes, and every entry inserted must be found and
// deleted again (a cover that stops covering would lose shapes).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GisResource.h"
#include "GisRTree.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const std::string& FilePath() {
  static const std::string path = [] {
    const char* shm = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(shm) + "/fuzz_rtree_" + std::to_string(::getpid()) + ".rtree";
  }();
  return path;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t w = ::write(fd, data + done, size - done);
    Check(w > 0);
    done += static_cast<std::size_t>(w);
  }
  ::close(fd);
}

void Exercise(TGIS_RTree& tree) {
  std::int32_t found = 0;
  for (std::int32_t u = tree.SearchFirst(GisWorldExtent()); u != -1 && found < 100000; u = tree.SearchNext()) ++found;
  tree.SearchFirst(GisMakeExtent(0, 0, 1, 1), 1);
  const std::int32_t before = tree.Count();
  for (std::int32_t i = 0; i < 40; ++i) {
    const double x = i * 3.5 - 60;
    tree.Insert(GisMakeExtent(x, -x, x + i, -x + 1), 1000000 + i);
  }
  Check(tree.Count() == before + 40);
  for (std::int32_t i = 0; i < 40; ++i) {
    const double x = i * 3.5 - 60;
    const TGIS_Extent box = GisMakeExtent(x, -x, x + i, -x + 1);
    Check(tree.SearchFirst(box, 1000000 + i) == 1000000 + i);
    if (i % 2 == 0) Check(tree.Delete(box, 1000000 + i) == 1);
  }
  Check(tree.Count() == before + 20);
  tree.SetClosedState(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = FilePath();
  WriteFile(path, data, size);
  bool accepted = false;
  try {
    TGIS_RTree tree(path);
    Exercise(tree);
    accepted = true;
  } catch (const EGIS_Exception& e) {
    // Damaged (0034), newer (0035), unclosed and not writable (0032), or a
    // short read ("RTIndex:").
    Check(e.Number == 3 || std::strncmp(e.Message(), "RTIndex:", 8) == 0);
  }
  // What an accepted index wrote back opens again as a sound index.
  if (accepted) {
    TGIS_RTree again(path);
    Check(again.ClosedCleanly());
    Exercise(again);
  }
  ::unlink(path.c_str());
  return 0;
}
