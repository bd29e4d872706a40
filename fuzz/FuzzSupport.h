// What the fuzz targets share: a scratch folder of the process's own that is
// gone when the process ends, whole files written and read as bytes, an
// input split into a flag byte and two files, and the checks every worksheet
// a workbook reader returns must pass.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace fuzz {

namespace detail {
// Run before the folder is removed at exit (a target with tables open closes
// them first, so nothing is written into the folder once it is gone).
inline void (*beforeRemoval)() = nullptr;
}  // namespace detail

// A folder named after the target and the process under the temporary
// folder, made empty on the first call and removed when the process ends,
// after beforeRemoval if one is given. Later calls return the same folder.
inline const std::string& ScratchFolder(const std::string& target, void (*beforeRemoval)() = nullptr) {
  // Never destroyed: the exit handler below still needs it.
  static const std::string& folder = *new std::string([&] {
    namespace fs = std::filesystem;
    const fs::path p = fs::temp_directory_path() / ("orvane_" + target + "_" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(p, ec);
    fs::create_directories(p);
    detail::beforeRemoval = beforeRemoval;
    std::atexit([] {
      if (detail::beforeRemoval != nullptr) detail::beforeRemoval();
      std::error_code removeEc;
      fs::remove_all(folder, removeEc);
    });
    return p.string();
  }());
  return folder;
}

// Writes exactly these bytes as the whole file.
inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteBytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  WriteBytes(path, std::string_view(reinterpret_cast<const char*>(data), size));
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An input of a flag byte, the first file's length (two bytes, little-endian,
// cut to what the input holds) and the two files back to back; none for an
// input shorter than the three bytes in front.
struct FlagsAndTwoFiles {
  std::uint8_t flags;
  std::string_view first, second;
};

inline std::optional<FlagsAndTwoFiles> SplitFlagsAndTwoFiles(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return std::nullopt;
  const std::size_t firstSize = std::min<std::size_t>(data[1] | (std::size_t{data[2]} << 8), size - 3);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  return FlagsAndTwoFiles{data[0], rest.substr(0, firstSize), rest.substr(firstSize)};
}

// A worksheet a reader returns is square (every row as wide as the sheet),
// within the cells a reader holds, and every number cell reads back as a
// number; anything else aborts. A template so that the targets without the
// workbook library can include this header.
template <class Worksheet>
void CheckWorksheet(const Worksheet& sheet) {
  if (static_cast<std::uint64_t>(sheet.RowCount()) * sheet.ColumnCount > 10'000'000) std::abort();
  for (const auto& row : sheet.Rows) {
    if (row.size() != sheet.ColumnCount) std::abort();
    for (const auto& cell : row) {
      if (!cell.IsNumber) continue;
      double value = 0;
      const char* begin = cell.Text.data();
      const char* end = begin + cell.Text.size();
      const auto r = std::from_chars(begin, end, value);
      if (cell.Text.empty() || r.ec != std::errc() || r.ptr != end) std::abort();
    }
  }
}

}  // namespace fuzz
