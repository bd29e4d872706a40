// Arbitrary bytes as a production index whose tag list is read (as the table
// component verifies an index against the tags it expects): two lines a tag,
// at most the 47 tags a file can hold, never a read past the file.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qdcommon.h"
#include "qdndx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Never destroyed: the exit handler below still needs it.
  static const std::string& path = *new std::string([] {
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("orvane_fuzz_taglist_" + std::to_string(::getpid()) + ".mdx"))
                              .string();
    EngineStart();
    SetErrorCheck(false);
    IndexStart();
    std::atexit([] { std::remove(path.c_str()); });
    return p;
  }());
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<std::string> list;
  ReadTagList(list, path);
  if (list.size() % 2 != 0 || list.size() > 2 * static_cast<std::size_t>(MaxTags)) std::abort();
  for (std::size_t i = 0; i < list.size(); i += 2) {
    // NAME,D,U,KEY: a name of at most 11 bytes (which may itself hold a
    // comma), the two flags, a key of at most 220.
    const std::string& line = list[i];
    if (line.size() > 11 + 5 + 220 || std::count(line.begin(), line.end(), ',') < 3) std::abort();
    if (list[i + 1].size() > 220) std::abort();
  }
  ErrorCode = 0;
  return 0;
}
