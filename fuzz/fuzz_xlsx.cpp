// Arbitrary bytes as an .xlsx workbook loaded by the Import-Export-Merge
// window: a damaged workbook is refused with EInOutError, never a crash; a
// sheet that reads is square (every row as wide as the sheet), within the
// cells the reader holds, and every number cell reads back as a number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "InOutError.h"
#include "Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchFolder("fuzz_xlsx") + "/book.xlsx";
  // The binary format goes to the .xls reader, which has a target of its own.
  static constexpr unsigned char kCompound[] = {0xD0, 0xCF, 0x11, 0xE0};
  if (size >= sizeof kCompound && std::memcmp(data, kCompound, sizeof kCompound) == 0) return 0;
  fuzz::WriteBytes(path, data, size);
  try {
    fuzz::CheckWorksheet(ReadWorkbook(path));
  } catch (const EInOutError&) {
  }
  return 0;
}
