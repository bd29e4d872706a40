// orvane-xls-reader: reads the first worksheet of an .xls workbook with FreeXL
// and writes its cells to standard output (XlsReaderProtocol.h). It runs as
// a process of its own, so that a fault of the library on a damaged or
// crafted file ends this process only: the program that started it reads
// the answer within a time and size limit.
#include <sys/resource.h>

#include <freexl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "XlsReaderProtocol.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_HAS_ASAN 1
#endif
#endif
#ifndef ORVANE_HAS_ASAN
#define ORVANE_HAS_ASAN 0
#endif

namespace {

using namespace xlsreader;

std::string out;

void Put(const void* bytes, std::size_t n) { out.append(static_cast<const char*>(bytes), n); }

void PutLE(std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

bool Flush() {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t n = std::fwrite(out.data() + done, 1, out.size() - done, stdout);
    if (n == 0) return false;
    done += n;
  }
  out.clear();
  return std::fflush(stdout) == 0;
}

int Read(const char* path) {
  const void* handle = nullptr;
  const int opened = freexl_open(path, &handle);
  // Closed on every way out, so that a refusal leaves nothing behind for a
  // leak checker to report.
  const std::unique_ptr<const void, void (*)(const void*)> closer(handle, [](const void* h) {
    if (h != nullptr) freexl_close(h);
  });
  if (opened != FREEXL_OK) return kExitNotXls;
  unsigned int sheets = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) return kExitNoSheet;
  if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK) return kExitSheetUnread;
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) return kExitSheetUnread;
  if (static_cast<std::uint64_t>(rows) * columns > kMostCells) return kExitSheetTooLarge;
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue value;
      if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK) return kExitCellUnread;
      double number = 0;
      const char* text = nullptr;
      bool isNumber = false;
      switch (value.type) {
        case FREEXL_CELL_INT:
          number = value.value.int_value;
          isNumber = true;
          break;
        case FREEXL_CELL_DOUBLE:
          number = value.value.double_value;
          isNumber = true;
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          text = value.value.text_value;
          break;
        default: break;
      }
      if (!isNumber && (text == nullptr || *text == '\0')) continue;
      out += kCell;
      PutLE(r, 4);
      PutLE(c, 2);
      if (isNumber) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        out += kNumber;
        PutLE(bits, 8);
      } else {
        const std::size_t length = std::strlen(text);
        out += kText;
        PutLE(length, 4);
        Put(text, length);
      }
      if (out.size() >= 64 * 1024 && !Flush()) return kExitSheetUnread;
    }
  }
  out += kEnd;
  return kExitRead;
}

}  // namespace

int main(int argc, char** argv) {
  // A fault leaves no core file behind.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
#if !defined(__SANITIZE_ADDRESS__) && !ORVANE_HAS_ASAN
  // A file that makes the library ask for memory without end gets a refusal
  // from the system, not the machine's memory (the address sanitizer
  // reserves more address space than this, so its builds go without).
  const rlimit memory{rlim_t{4} << 30, rlim_t{4} << 30};
  setrlimit(RLIMIT_AS, &memory);
#endif
  if (argc != 2) {
    std::fputs("usage: orvane-xls-reader WORKBOOK.xls\n", stderr);
    return kExitUsage;
  }
  Put(kSignature, sizeof kSignature);
  const int code = Read(argv[1]);
  if (code != kExitRead) return code;
  return Flush() ? kExitRead : kExitSheetUnread;
}
