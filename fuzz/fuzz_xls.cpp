// Arbitrary bytes as an .xls workbook loaded by the Import-Export-Merge
// window. The binary format is read by the reader program in a process of
// its own: whatever the file does to that reader (a refusal, a crash, a hang
// past the time limit, too much output), this side gets EInOutError and goes
// on. A sheet that reads is square, within the cells held, and every number
// cell reads back as a number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "InOutError.h"
#include "Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    // A reader that hangs is given up sooner than in the program.
    XlsReaderSettings.TimeLimitMs = 10000;
    return fuzz::ScratchFolder("fuzz_xls") + "/book.xls";
  }();
  // Only the compound file signature reaches the .xls reader.
  static const std::string kCompound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  fuzz::WriteBytes(path, kCompound + std::string(reinterpret_cast<const char*>(data), size));
  try {
    fuzz::CheckWorksheet(ReadWorkbook(path));
  } catch (const EInOutError&) {
  }
  return 0;
}
