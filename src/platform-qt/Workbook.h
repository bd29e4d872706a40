#pragma once
// Reading a workbook as the spreadsheet program would hand it over: the
// first worksheet as rows of cells, each cell's text as the sheet shows its
// value, and whether the value is a number.
//
// .xlsx (a zip of XML parts) is read part by part through the platform's
// zip member source and QXmlStreamReader: the
// workbook's first sheet through its relationship, shared strings (rich text
// runs joined), inline strings, booleans as "TRUE"/"FALSE", error values as
// their text; dates stay the numbers the file stores. .xls (the binary
// format) is read with FreeXL in a process of its own, the reader program
// orvane-xls-reader, which hands the cells back over a pipe: a damaged or
// crafted file that makes the library crash or hang ends that process only,
// and reads here as a damaged workbook. The format is told by the file's
// first bytes, not by its name.
//
// Numbers are written without the process locale: whole numbers without a
// decimal part, others as the shortest decimal text that reads back as the
// same value. Texts are UTF-8.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct TWorkbookCell {
  std::string Text;
  bool IsNumber = false;
};

// Rows from the sheet's first row (row 1 is index 0), every row padded with
// empty cells to ColumnCount; the columns start at column A. Trailing empty
// rows are not kept.
struct TWorksheet {
  std::vector<std::vector<TWorkbookCell>> Rows;
  std::size_t ColumnCount = 0;

  std::size_t RowCount() const { return Rows.size(); }
};

// The .xls reader program and the limits it runs within.
struct TXlsReaderSettings {
  // Empty: orvane-xls-reader beside the running program, else the one built
  // with this library.
  std::string Program;
  // A reader still running after this long is killed.
  int TimeLimitMs = 120000;
  // A reader that writes more than this is killed.
  std::size_t OutputLimit = std::size_t{512} * 1024 * 1024;
};
extern TXlsReaderSettings XlsReaderSettings;

// The user's stop of a reading, for a caller that offers one: asked between
// the rows of the sheet (and its shared texts), and at least every 50 ms
// while the .xls reader runs. True stops the reading, the reader's process
// ended first, and ReadWorkbook raises EWorkbookStopped.
using TWorkbookStop = std::function<bool()>;

class EWorkbookStopped : public std::runtime_error {
 public:
  EWorkbookStopped() : std::runtime_error("The reading of the workbook was stopped.") {}
};

// The first worksheet of the workbook at path. A missing file raises
// EInOutError (file not found); a file of another format, or one that is
// damaged, raises EInOutError (read error) whose message names the file and
// what is wrong; so does an .xls whose reader crashed, ran past its time or
// wrote too much ("... it is not an .xls workbook, or it is damaged or
// protected").
TWorksheet ReadWorkbook(const std::string& path, const TWorkbookStop& stop = nullptr);


// The text a spreadsheet shows for a number (see above).
std::string WorkbookNumberText(double value);

// Column number (0 for "A") and row index (0 for row 1) of a cell reference
// such as "AA12"; false when the text is no cell reference.
bool ParseCellReference(std::string_view ref, std::size_t& column, std::size_t& row);
