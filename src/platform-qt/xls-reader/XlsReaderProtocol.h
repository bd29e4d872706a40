#pragma once
// What the .xls reader program (orvane-xls-reader) hands back to the program
// that runs it: the cells of a workbook's first worksheet on its standard
// output, and its exit status.
//
// Output, all numbers little-endian: the 8-byte signature, then one record a
// cell that holds something: 'C', the row (4 bytes, 0 for row 1), the column
// (2 bytes), then 'N' and the number (8-byte IEEE double) or 'T', the text's
// length (4 bytes) and its UTF-8 bytes; the end record 'E' closes the list.
// A workbook read to the end exits 0 after the end record; a refusal exits
// with one of the codes below and nothing after the signature counts. The
// program that reads this trusts none of it: anything else is a damaged
// workbook.
#include <cstddef>
#include <cstdint>

namespace xlsreader {

inline constexpr char kSignature[8] = {'O', 'R', 'V', 'X', 'L', 'S', '1', '\n'};
inline constexpr char kCell = 'C';
inline constexpr char kNumber = 'N';
inline constexpr char kText = 'T';
inline constexpr char kEnd = 'E';

// Cells (rows x columns of the used range) read at most.
inline constexpr std::uint64_t kMostCells = 10'000'000;

enum ExitCode : int {
  kExitRead = 0,
  kExitUsage = 2,
  kExitNotXls = 10,        // not an .xls workbook, or damaged or protected
  kExitNoSheet = 11,       // holds no worksheet
  kExitSheetUnread = 12,   // the first sheet cannot be read
  kExitSheetTooLarge = 13, // the first sheet holds more cells than are read
  kExitCellUnread = 14,    // a cell cannot be read
};

}  // namespace xlsreader
