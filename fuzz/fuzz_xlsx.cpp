// Arbitrary bytes as an .xlsx workbook loaded by the Import-Export-Merge
// window: a damaged workbook is refused with EInOutError, never a crash; a
// sheet that reads is square (every row as wide as the sheet), within the
// cells the reader holds, and every number cell reads back as a number.
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "InOutError.h"
#include "Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Never destroyed: the exit handler below still needs it.
  static const std::string& path = *new std::string([] {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("orvane_fuzz_xlsx_" + std::to_string(::getpid()) + ".xlsx"))
            .string();
    std::atexit([] { std::remove(path.c_str()); });
    return p;
  }());
  // The binary format goes to the .xls reader, which has a target of its own.
  static constexpr unsigned char kCompound[] = {0xD0, 0xCF, 0x11, 0xE0};
  if (size >= sizeof kCompound && std::memcmp(data, kCompound, sizeof kCompound) == 0) return 0;
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    const TWorksheet sheet = ReadWorkbook(path);
    if (static_cast<std::uint64_t>(sheet.RowCount()) * sheet.ColumnCount > 10'000'000) std::abort();
    for (const auto& row : sheet.Rows) {
      if (row.size() != sheet.ColumnCount) std::abort();
      for (const TWorkbookCell& cell : row) {
        if (!cell.IsNumber) continue;
        double value = 0;
        const char* begin = cell.Text.data();
        const char* end = begin + cell.Text.size();
        const auto r = std::from_chars(begin, end, value);
        if (cell.Text.empty() || r.ec != std::errc() || r.ptr != end) std::abort();
      }
    }
  } catch (const EInOutError&) {
  }
  return 0;
}
