// Arbitrary bytes as a production index whose tag list is read (as the table
// component verifies an index against the tags it expects): two lines a tag,
// at most the 47 tags a file can hold, never a read past the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/EngineState.h"
#include "index/ProductionIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    EngineStart();
    SetErrorCheck(false);
    IndexStart();
    return fuzz::ScratchFolder("fuzz_taglist") + "/tags.mdx";
  }();
  fuzz::WriteBytes(path, data, size);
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
