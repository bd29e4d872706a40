// Arbitrary bytes as an .xls workbook loaded by the Import-Export-Merge
// window. The binary format is read by the reader program in a process of
// its own: whatever the file does to that reader (a refusal, a crash, a hang
// past the time limit, too much output), this side gets EInOutError and goes
// on. A sheet that reads is square, within the cells held, and every number
// cell reads back as a number.
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "InOutError.h"
#include "Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Never destroyed: the exit handler below still needs it.
  static const std::string& path = *new std::string([] {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("orvane_fuzz_xls_" + std::to_string(::getpid()) + ".xls"))
            .string();
    std::atexit([] { std::remove(path.c_str()); });
    // A reader that hangs is given up sooner than in the program.
    XlsReaderSettings.TimeLimitMs = 10000;
    return p;
  }());
  // Only the compound file signature reaches the .xls reader.
  static const std::string kCompound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << kCompound;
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
