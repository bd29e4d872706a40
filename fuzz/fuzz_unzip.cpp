// Arbitrary bytes as a downloaded archive unpacked by the download tool into
// an empty folder: a damaged archive is refused with EInOutError; whatever is
// written lies inside the folder, no link is ever made (nor any entry that is
// not a plain file or folder), nothing appears beside the folder, and every
// file reported as written is there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "InOutError.h"
#include "download/DownloadSteps.h"

namespace fs = std::filesystem;

namespace {

bool Inside(const fs::path& path, const fs::path& folder) {
  const std::string p = path.lexically_normal().string();
  const std::string f = folder.lexically_normal().string();
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = fuzz::ScratchFolder("fuzz_unzip");
  // The archive lies beside the folder, as a download does; the folder is
  // one level down so that a member escaping it would show beside it.
  const fs::path box = root / "box";
  const fs::path out = box / "out";
  std::error_code ec;
  fs::remove_all(box, ec);
  fs::create_directories(out);
  const fs::path archive = box / "tl.zip";
  fuzz::WriteBytes(archive, data, size);
  TUnzipResult result;
  try {
    result = UnzipArchive(archive.string(), out.string());
  } catch (const EInOutError&) {
    // A damaged archive, or one whose members cannot be written (a file
    // where a member's folder should be).
  }
  for (const std::string& written : result.Extracted) {
    if (!Inside(written, out)) std::abort();
    if (!fs::is_regular_file(fs::symlink_status(written, ec))) std::abort();
  }
  // Beside the folder: only the archive (and the folder).
  for (const fs::directory_entry& e : fs::directory_iterator(box))
    if (e.path() != archive && e.path() != out) std::abort();
  if (!fs::is_regular_file(fs::symlink_status(archive, ec))) std::abort();
  // Inside: plain files and folders only, never a link.
  for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it) {
    const fs::file_status s = it->symlink_status();
    if (fs::is_symlink(s) || !(fs::is_regular_file(s) || fs::is_directory(s))) std::abort();
    if (!Inside(it->path(), out)) std::abort();
  }
  return 0;
}
