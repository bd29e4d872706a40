// The first worksheet of an .xlsx or .xls workbook as rows of cell texts.
#include "Workbook.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <freexl.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "ByteSource.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "Zip.h"

namespace {

// A spreadsheet's own limits; a reference past them is damage.
constexpr std::size_t kMostColumns = 16384;
constexpr std::size_t kMostRows = 1048576;
// Cells held in memory at most (rows x columns of the used range).
constexpr std::uint64_t kMostCells = 10'000'000;
// Uncompressed size of one part of an .xlsx read at most.
constexpr std::uint64_t kMostPartBytes = 512ull * 1024 * 1024;

[[noreturn]] void Fail(const std::string& name, const std::string& why) {
  throw EInOutError(ioReadError, "Cannot read the workbook " + name + ": " + why);
}

// ---------------------------------------------------------------- xlsx

// The parts of an .xlsx: the archive's member names read once, each part
// read through the zip member source when it is asked for.
class TZipArchive {
 public:
  explicit TZipArchive(const std::string& path) : path_(path) {
    try {
      const ZipReader zip(path);
      for (const ZipEntryInfo& e : zip.Entries()) members_.insert(e.name);
    } catch (const EInOutError&) {
      Fail(path_, "it is neither an .xls nor an .xlsx workbook, or it is damaged");
    }
  }

  bool Has(const std::string& member) const { return members_.count(member) > 0; }

  QByteArray Read(const std::string& member) const {
    if (!Has(member)) Fail(path_, "the part " + member + " is missing");
    try {
      return QByteArray::fromStdString(OpenZipMemberSource(path_, member, kMostPartBytes)->ReadAll());
    } catch (const EByteSourceError& e) {
      Fail(path_, e.what());
    }
  }

 private:
  std::string path_;
  std::unordered_set<std::string> members_;
};

void CheckXml(const QXmlStreamReader& xml, const std::string& name, const std::string& member) {
  if (xml.hasError()) Fail(name, "the part " + member + " is damaged (" + xml.errorString().toStdString() + ")");
}

// The folder of a part ("xl/" for "xl/workbook.xml").
std::string FolderOfPart(const std::string& part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target resolved against the folder of the part that names it.
std::string ResolveTarget(const std::string& folder, const std::string& target) {
  std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string piece = path.substr(start, end - start);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const std::string& piece : parts) resolved += (resolved.empty() ? "" : "/") + piece;
  return resolved;
}

// The relationship file of a part ("xl/_rels/workbook.xml.rels").
std::string RelsOf(const std::string& part) {
  const std::string folder = FolderOfPart(part);
  return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

struct TRelationship {
  std::string Type;
  std::string Target;
};

std::unordered_map<std::string, TRelationship> ReadRelationships(const TZipArchive& zip, const std::string& part,
                                                                 const std::string& name) {
  std::unordered_map<std::string, TRelationship> rels;
  const std::string member = RelsOf(part);
  if (!zip.Has(member)) return rels;
  QXmlStreamReader xml(zip.Read(member));
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement() || xml.name() != u"Relationship") continue;
    const auto attrs = xml.attributes();
    const std::string target = attrs.value("Target").toString().toStdString();
    rels[attrs.value("Id").toString().toStdString()] = {attrs.value("Type").toString().toStdString(),
                                                        ResolveTarget(FolderOfPart(part), target)};
  }
  CheckXml(xml, name, member);
  return rels;
}

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The text of a string item (<si> or <is>) whose start tag was just read:
// its <t> texts joined, phonetic guides (<rPh>) left out.
std::string ReadStringItem(QXmlStreamReader& xml) {
  QString text;
  int phonetic = 0;
  const QString itemName = xml.name().toString();
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      if (xml.name() == u"rPh") ++phonetic;
      else if (xml.name() == u"t" && phonetic == 0) text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
    } else if (xml.isEndElement()) {
      if (xml.name() == u"rPh") --phonetic;
      else if (xml.name() == itemName) break;
    }
  }
  return text.toStdString();
}

std::vector<std::string> ReadSharedStrings(const TZipArchive& zip, const std::string& member, const std::string& name) {
  std::vector<std::string> strings;
  if (member.empty() || !zip.Has(member)) return strings;
  QXmlStreamReader xml(zip.Read(member));
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == u"si") strings.push_back(ReadStringItem(xml));
  }
  CheckXml(xml, name, member);
  return strings;
}

// The first sheet's part and the shared strings' part of the workbook.
struct TWorkbookParts {
  std::string Sheet;
  std::string SharedStrings;
};

TWorkbookParts FindParts(const TZipArchive& zip, const std::string& name) {
  std::string workbook = "xl/workbook.xml";
  for (const auto& [id, rel] : ReadRelationships(zip, "", name))
    if (EndsWith(rel.Type, "/officeDocument")) workbook = rel.Target;
  if (!zip.Has(workbook)) Fail(name, "it holds no workbook part");

  const auto rels = ReadRelationships(zip, workbook, name);
  TWorkbookParts parts;
  for (const auto& [id, rel] : rels)
    if (EndsWith(rel.Type, "/sharedStrings")) parts.SharedStrings = rel.Target;
  if (parts.SharedStrings.empty() && zip.Has("xl/sharedStrings.xml")) parts.SharedStrings = "xl/sharedStrings.xml";

  QXmlStreamReader xml(zip.Read(workbook));
  std::string firstSheetId;
  while (!xml.atEnd() && firstSheetId.empty()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == u"sheet") {
      for (const QXmlStreamAttribute& attr : xml.attributes())
        if (attr.name() == u"id" && !attr.namespaceUri().isEmpty()) firstSheetId = attr.value().toString().toStdString();
      if (firstSheetId.empty()) Fail(name, "its first sheet names no part");
    }
  }
  CheckXml(xml, name, workbook);
  if (firstSheetId.empty()) Fail(name, "it holds no worksheet");
  const auto found = rels.find(firstSheetId);
  if (found == rels.end()) Fail(name, "its first sheet's part is not listed");
  parts.Sheet = found->second.Target;
  return parts;
}

struct TPlacedCell {
  std::size_t Row = 0;
  std::size_t Column = 0;
  TWorkbookCell Cell;
};

// A cell's value by its type attribute.
TWorkbookCell CellValue(const std::string& type, const std::string& value, const std::string& inlineText,
                        const std::vector<std::string>& shared, const std::string& name) {
  TWorkbookCell cell;
  if (type == "s") {
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
    if (ec != std::errc() || end != value.data() + value.size() || index >= shared.size())
      Fail(name, "a cell names the shared string \"" + value + "\", which does not exist");
    cell.Text = shared[index];
  } else if (type == "inlineStr") {
    cell.Text = inlineText;
  } else if (type == "b") {
    cell.Text = value.empty() ? std::string() : (value == "0" ? "FALSE" : "TRUE");
  } else if (type == "str" || type == "e" || type == "d") {
    cell.Text = value;
  } else {
    double number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (!value.empty() && ec == std::errc() && end == value.data() + value.size() && std::isfinite(number)) {
      cell.Text = WorkbookNumberText(number);
      cell.IsNumber = true;
    } else {
      cell.Text = value;
    }
  }
  return cell;
}

TWorksheet Arrange(std::vector<TPlacedCell>& cells, const std::string& name) {
  TWorksheet sheet;
  std::size_t rows = 0;
  for (const TPlacedCell& placed : cells) {
    if (placed.Cell.Text.empty()) continue;
    rows = std::max(rows, placed.Row + 1);
    sheet.ColumnCount = std::max(sheet.ColumnCount, placed.Column + 1);
  }
  if (static_cast<std::uint64_t>(rows) * sheet.ColumnCount > kMostCells)
    Fail(name, "its first sheet is too large (" + std::to_string(rows) + " rows of " +
                   std::to_string(sheet.ColumnCount) + " columns)");
  sheet.Rows.assign(rows, std::vector<TWorkbookCell>(sheet.ColumnCount));
  for (TPlacedCell& placed : cells)
    if (!placed.Cell.Text.empty()) sheet.Rows[placed.Row][placed.Column] = std::move(placed.Cell);
  return sheet;
}

TWorksheet ReadSheet(const TZipArchive& zip, const std::string& member, const std::vector<std::string>& shared,
                     const std::string& name) {
  QXmlStreamReader xml(zip.Read(member));
  std::vector<TPlacedCell> cells;
  std::size_t nextRow = 0;  // rows and cells without a reference follow the one before
  std::size_t row = 0;
  std::size_t nextColumn = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == u"row") {
      const QString r = xml.attributes().value("r").toString();
      if (r.isEmpty()) {
        row = nextRow;
      } else {
        bool ok = false;
        const qulonglong n = r.toULongLong(&ok);
        if (!ok || n == 0 || n > kMostRows) Fail(name, "a row is numbered \"" + r.toStdString() + "\"");
        row = static_cast<std::size_t>(n - 1);
      }
      nextRow = row + 1;
      nextColumn = 0;
    } else if (xml.name() == u"c") {
      const auto attrs = xml.attributes();
      const std::string ref = attrs.value("r").toString().toStdString();
      const std::string type = attrs.value("t").toString().toStdString();
      TPlacedCell placed{row, nextColumn, {}};
      if (!ref.empty() && !ParseCellReference(ref, placed.Column, placed.Row))
        Fail(name, "a cell is named \"" + ref + "\"");
      if (placed.Column >= kMostColumns) Fail(name, "a cell lies past the last column");
      std::string value;
      std::string inlineText;
      while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
          if (xml.name() == u"v") value = xml.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
          else if (xml.name() == u"is") inlineText = ReadStringItem(xml);
          else xml.skipCurrentElement();
        } else if (xml.isEndElement() && xml.name() == u"c") {
          break;
        }
      }
      placed.Cell = CellValue(type, value, inlineText, shared, name);
      nextColumn = placed.Column + 1;
      row = placed.Row;
      cells.push_back(std::move(placed));
    }
  }
  CheckXml(xml, name, member);
  return Arrange(cells, name);
}

// ---------------------------------------------------------------- xls

TWorksheet ReadXls(const std::string& path) {
  const void* handle = nullptr;
  if (freexl_open(path.c_str(), &handle) != FREEXL_OK) {
    if (handle != nullptr) freexl_close(handle);
    Fail(path, "it is not an .xls workbook, or it is damaged or protected");
  }
  const std::unique_ptr<const void, void (*)(const void*)> closer(handle, [](const void* h) { freexl_close(h); });
  unsigned int sheets = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
    Fail(path, "it holds no worksheet");
  if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK) Fail(path, "its first sheet cannot be read");
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) Fail(path, "its first sheet cannot be read");
  if (static_cast<std::uint64_t>(rows) * columns > kMostCells) Fail(path, "its first sheet is too large");

  std::vector<TPlacedCell> cells;
  for (unsigned int r = 0; r < rows; ++r)
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue value;
      if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK) Fail(path, "a cell cannot be read");
      TWorkbookCell cell;
      switch (value.type) {
        case FREEXL_CELL_INT:
          cell.Text = WorkbookNumberText(value.value.int_value);
          cell.IsNumber = true;
          break;
        case FREEXL_CELL_DOUBLE:
          if (std::isfinite(value.value.double_value)) {
            cell.Text = WorkbookNumberText(value.value.double_value);
            cell.IsNumber = true;
          }
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          if (value.value.text_value != nullptr) cell.Text = value.value.text_value;
          break;
        default: break;
      }
      if (!cell.Text.empty()) cells.push_back({r, c, std::move(cell)});
    }
  return Arrange(cells, path);
}

}  // namespace

std::string WorkbookNumberText(double value) {
  if (value == 0) return "0";
  if (std::nearbyint(value) == value && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, r.ptr);
}

bool ParseCellReference(std::string_view ref, std::size_t& column, std::size_t& row) {
  std::size_t pos = 0;
  std::size_t col = 0;
  while (pos < ref.size() && pos < 3 && ref[pos] >= 'A' && ref[pos] <= 'Z') col = col * 26 + (ref[pos++] - 'A' + 1);
  if (pos == 0 || col > kMostColumns) return false;
  const std::string_view digits = ref.substr(pos);
  std::size_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || digits[0] == '0' || ec != std::errc() || end != digits.data() + digits.size() ||
      number > kMostRows)
    return false;
  column = col - 1;
  row = number - 1;
  return true;
}


TWorksheet ReadWorkbook(const std::string& path) {
  std::unique_ptr<TByteSource> source;
  try {
    source = OpenFileSource(path);
  } catch (const EByteSourceError& e) {
    if (e.Errno() == ENOENT) throw EInOutError(ioFileNotFound, "File not found: " + path);
    Fail(path, e.what());
  }
  static constexpr unsigned char kZip[] = {'P', 'K', 3, 4};
  static constexpr unsigned char kCompound[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  unsigned char head[8] = {};
  const std::size_t got = source->ReadAt(0, head, sizeof head);
  if (got >= sizeof kZip && std::memcmp(head, kZip, sizeof kZip) == 0) {
    source.reset();
    const TZipArchive zip(path);
    const TWorkbookParts parts = FindParts(zip, path);
    const std::vector<std::string> shared = ReadSharedStrings(zip, parts.SharedStrings, path);
    return ReadSheet(zip, parts.Sheet, shared, path);
  }
  if (got == sizeof kCompound && std::memcmp(head, kCompound, sizeof kCompound) == 0) {
    source.reset();
    return ReadXls(path);
  }
  Fail(path, "it is neither an .xls nor an .xlsx workbook");
}
