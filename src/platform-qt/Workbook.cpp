// The first worksheet of an .xlsx or .xls workbook as rows of cell texts.
#include "Workbook.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
#include "xls-reader/XlsReaderProtocol.h"

// Global settings that RunXlsReader and XlsReaderProgram read at each .xls reading; a caller that
// changes them must do so before ReadWorkbook, since they are read again each time.
TXlsReaderSettings XlsReaderSettings;

namespace {

// A spreadsheet's own limits; a reference past them is damage.
constexpr std::size_t kMostColumns = 16384;
constexpr std::size_t kMostRows = 1048576;
// Cells held in memory at most (rows x columns of the used range).
constexpr std::uint64_t kMostCells = xlsreader::kMostCells;
// Uncompressed size of one part of an .xlsx read at most.
constexpr std::uint64_t kMostPartBytes = 512ull * 1024 * 1024;

// Every read failure goes through here, so each message has the form "Cannot read the workbook
// <path>: <why>" and is raised as EInOutError with ioReadError; it never returns, which lets
// callers use it as the last statement of a branch that must yield a value.
[[noreturn]] void Fail(const std::string& name, const std::string& why) {
  throw EInOutError(ioReadError, "Cannot read the workbook " + name + ": " + why);
}

// Raises EWorkbookStopped when the caller's stop says so.
void CheckStop(const TWorkbookStop& stop) {
  // An empty stop is never called; a stop that returns true aborts the reading by exception, with
  // no partial worksheet returned.
  if (stop && stop()) throw EWorkbookStopped();
}

// ---------------------------------------------------------------- xlsx

// The parts of an .xlsx: the archive's member names read once, each part
// read through the zip member source when it is asked for.
class TZipArchive {
 public:
  // The member names are listed once, with a ZipReader local to this constructor; Has then answers
  // from the set, and Read opens each member anew by name. Any EInOutError from the listing, such
  // as a file that is not a zip, becomes one Fail message that names both formats.
  explicit TZipArchive(const std::string& path) : path_(path) {
    try {
      const ZipReader zip(path);
      for (const ZipEntryInfo& e : zip.Entries()) members_.insert(e.name);
    } catch (const EInOutError&) {
      Fail(path_, "it is neither an .xls nor an .xlsx workbook, or it is damaged");
    }
  }

  bool Has(const std::string& member) const { return members_.count(member) > 0; }

  // A missing member fails with its name instead of reaching the member source; an
  // EByteSourceError while reading, within kMostPartBytes of uncompressed size, is turned into a
  // Fail with that error's text.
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

// Called after a parse loop has ended: QXmlStreamReader stops at its first error, so a loop that
// ended early on damage is reported here with the reader's own message.
void CheckXml(const QXmlStreamReader& xml, const std::string& name, const std::string& member) {
  if (xml.hasError()) Fail(name, "the part " + member + " is damaged (" + xml.errorString().toStdString() + ")");
}

// The folder of a part ("xl/" for "xl/workbook.xml").
std::string FolderOfPart(const std::string& part) {
  // The folder keeps its trailing slash, so folder + name needs no separator; a part with no
  // slash, or the empty name, has the empty folder.
  const std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target resolved against the folder of the part that names it.
std::string ResolveTarget(const std::string& folder, const std::string& target) {
  // A target that starts with "/" is taken from the archive's root, any other relative to folder.
  // Empty and "." pieces are dropped, and ".." removes the piece before it, never going above the
  // root. With folder "xl/", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml" and
  // "../customXml/item1.xml" gives "customXml/item1.xml".
  std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= lets the piece after the last slash be taken as well; when no slash remains, end is
  // path.size() and start then passes it, which ends the loop.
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
  // For "xl/workbook.xml" this gives "xl/_rels/workbook.xml.rels"; for the empty part name used by
  // FindParts, it gives "_rels/.rels", the relationships of the whole package.
  return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

struct TRelationship {
  std::string Type;
  std::string Target;
};

// Relationships keyed by their Id, with each Target already resolved against the folder of part. A
// part with no relationship file yields an empty map instead of a failure; a repeated Id keeps the
// last entry read.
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
  // phonetic counts how deep the reader is inside <rPh> elements; <t> texts are taken only at
  // depth zero. readElementText consumes the whole <t>, so the end element of <t> is never seen by
  // this loop.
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

std::vector<std::string> ReadSharedStrings(const TZipArchive& zip, const std::string& member, const std::string& name,
                                           const TWorkbookStop& stop) {
  std::vector<std::string> strings;
  // A workbook without a shared strings part gives an empty table; a cell of type "s" then fails
  // in CellValue, because any index is out of range.
  if (member.empty() || !zip.Has(member)) return strings;
  QXmlStreamReader xml(zip.Read(member));
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == u"si") {
      // Asked once per <si>, so a stop takes effect between items and not inside one.
      CheckStop(stop);
      strings.push_back(ReadStringItem(xml));
    }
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
  // The default used when the package relationships name no officeDocument target.
  std::string workbook = "xl/workbook.xml";
  for (const auto& [id, rel] : ReadRelationships(zip, "", name))
    if (EndsWith(rel.Type, "/officeDocument")) workbook = rel.Target;
  if (!zip.Has(workbook)) Fail(name, "it holds no workbook part");

  const auto rels = ReadRelationships(zip, workbook, name);
  TWorkbookParts parts;
  for (const auto& [id, rel] : rels)
    if (EndsWith(rel.Type, "/sharedStrings")) parts.SharedStrings = rel.Target;
  // The shared strings part is found through the workbook's relationships, with the usual path as
  // a fallback when none is listed.
  if (parts.SharedStrings.empty() && zip.Has("xl/sharedStrings.xml")) parts.SharedStrings = "xl/sharedStrings.xml";

  QXmlStreamReader xml(zip.Read(workbook));
  std::string firstSheetId;
  // Only the first <sheet> in document order is looked at; the loop ends as soon as its
  // relationship id is known.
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
  // The id must name a relationship of the workbook part itself; its Target is already resolved to
  // a full member name.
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
  // An "s" value must be all digits and a valid index: for a table of 3 strings, "2" gives the
  // third string, while "3", "-1" or "2x" fail.
  if (type == "s") {
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
    if (ec != std::errc() || end != value.data() + value.size() || index >= shared.size())
      Fail(name, "a cell names the shared string \"" + value + "\", which does not exist");
    cell.Text = shared[index];
  } else if (type == "inlineStr") {
    cell.Text = inlineText;
  } else if (type == "b") {
    // "0" reads as FALSE and any other value as TRUE; an empty value stays an empty cell.
    cell.Text = value.empty() ? std::string() : (value == "0" ? "FALSE" : "TRUE");
  } else if (type == "str" || type == "e" || type == "d") {
    cell.Text = value;
  } else {
    // Any other type, including no type at all, is taken as a number when the whole value parses
    // as a finite double. A value such as "abc", or "1e999" (out of range), keeps its raw text
    // with IsNumber false.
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

// Cells with empty text take no room: the size comes only from cells that show something, so
// trailing empty rows and columns vanish. Cells at (row 0, col 0) and (row 4, col 2) give 5 rows
// of 3 columns.
TWorksheet Arrange(std::vector<TPlacedCell>& cells, const std::string& name) {
  TWorksheet sheet;
  std::size_t rows = 0;
  for (const TPlacedCell& placed : cells) {
    if (placed.Cell.Text.empty()) continue;
    rows = std::max(rows, placed.Row + 1);
    sheet.ColumnCount = std::max(sheet.ColumnCount, placed.Column + 1);
  }
  // The product is checked in 64 bits before any allocation, so a single far cell such as row
  // 1000000, column 16000 fails here instead of allocating its whole range.
  if (static_cast<std::uint64_t>(rows) * sheet.ColumnCount > kMostCells)
    Fail(name, "its first sheet is too large (" + std::to_string(rows) + " rows of " +
                   std::to_string(sheet.ColumnCount) + " columns)");
  sheet.Rows.assign(rows, std::vector<TWorkbookCell>(sheet.ColumnCount));
  for (TPlacedCell& placed : cells)
    if (!placed.Cell.Text.empty()) sheet.Rows[placed.Row][placed.Column] = std::move(placed.Cell);
  return sheet;
}

TWorksheet ReadSheet(const TZipArchive& zip, const std::string& member, const std::vector<std::string>& shared,
                     const std::string& name, const TWorkbookStop& stop) {
  QXmlStreamReader xml(zip.Read(member));
  std::vector<TPlacedCell> cells;
  std::size_t nextRow = 0;  // rows and cells without a reference follow the one before
  std::size_t row = 0;
  std::size_t nextColumn = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == u"row") {
      CheckStop(stop);
      const QString r = xml.attributes().value("r").toString();
      // A row without "r" follows the row before it; a numbered row must lie in 1..kMostRows and
      // is stored zero-based.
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
      // A cell without "r" takes the next column of the current row; a reference overrides both
      // its column and its row.
      TPlacedCell placed{row, nextColumn, {}};
      if (!ref.empty() && !ParseCellReference(ref, placed.Column, placed.Row))
        Fail(name, "a cell is named \"" + ref + "\"");
      // ParseCellReference already bounds referenced columns, so this catches cells without a
      // reference that run past the last column by counting on from the one before.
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
      // A reference that names another row moves the current row too, so the cells after it that
      // have no reference follow on that row.
      row = placed.Row;
      cells.push_back(std::move(placed));
    }
  }
  CheckXml(xml, name, member);
  return Arrange(cells, name);
}

// ---------------------------------------------------------------- xls

// The .xls reader program's name, beside the program or where it was built.
constexpr const char* kXlsReaderName = "orvane-xls-reader";
constexpr const char* kDamagedXls = "it is not an .xls workbook, or it is damaged or protected";

std::string XlsReaderProgram() {
  // The program is chosen in order: the settings' Program, then the reader beside the running
  // executable, then the built-in path when the build defines one; empty means none was found.
  if (!XlsReaderSettings.Program.empty()) return XlsReaderSettings.Program;
  char self[4096];
  // readlink does not add a terminator; n bytes are copied into the string, and the buffer keeps
  // one byte in reserve.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside(self, static_cast<std::size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + kXlsReaderName;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
#ifdef ORVANE_XLS_READER_BUILT
  if (::access(ORVANE_XLS_READER_BUILT, X_OK) == 0) return ORVANE_XLS_READER_BUILT;
#endif
  return std::string();
}

class TFd {
 public:
  // Owns one descriptor; Close may be called early and leaves -1, so the destructor never closes
  // it twice.
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct TReaderRun {
  bool Finished = false;  // exited (not killed, not a signal) within the limits
  int ExitCode = -1;
  std::string Output;
};

// Runs the reader on the workbook; its output is taken until it ends, the
// time limit passes or the output grows past its limit (then it is killed).
// A stop the caller asks for kills it too, and raises EWorkbookStopped.
TReaderRun RunXlsReader(const std::string& program, const std::string& path, const TWorkbookStop& stop) {
  TReaderRun run;
  int fds[2];
  // O_CLOEXEC keeps both ends from leaking into other programs; dup2 onto descriptor 1 gives the
  // reader a copy without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) Fail(path, std::string("the .xls reader cannot be started: ") + std::strerror(errno));
  TFd readEnd(fds[0]);
  TFd writeEnd(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 1);
  // Nothing of this program's open files reaches the reader.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string programArg = program;
  std::string pathArg = path;
  char* argv[] = {programArg.data(), pathArg.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end before reading; otherwise read would never see the end of
  // output, because a writer would still be open.
  writeEnd.Close();
  if (spawned != 0)
    Fail(path, "the .xls reader " + program + " cannot be started: " + std::strerror(spawned));

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(XlsReaderSettings.TimeLimitMs);
  // The time left, capped at one second per wait, and 0 once the deadline has passed.
  const auto msLeft = [&deadline] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1000)) : 0;
  };
  bool withinLimits = true;
  bool stopped = false;
  // Asked whenever a wait ends; with a stop offered, no wait is longer than
  // kStopPollMs.
  const auto stopAsked = [&] {
    if (stop && stop()) stopped = true;
    if (stopped) withinLimits = false;
    return stopped;
  };
  constexpr int kStopPollMs = 50;
  char chunk[65536];
  for (;;) {
    if (stopAsked()) break;
    const int wait = msLeft();
    if (wait == 0) {
      withinLimits = false;
      break;
    }
    pollfd p{readEnd.Get(), POLLIN, 0};
    // With a stop, each wait lasts at most 50 ms, so a stop is noticed that often; without one, it
    // waits up to a second, until the deadline.
    const int ready = ::poll(&p, 1, stop ? std::min(wait, kStopPollMs) : wait);
    if (ready < 0 && errno == EINTR) continue;
    // A wait that timed out or failed goes back to the top, where the stop and the deadline are
    // checked again.
    if (ready <= 0) continue;
    const ssize_t got = ::read(readEnd.Get(), chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;  // the reader closed its output
    // The limit is checked before appending, so Output never grows past OutputLimit: with a limit
    // of 100 and 90 bytes held, a chunk of 20 ends the run.
    if (run.Output.size() + static_cast<std::size_t>(got) > XlsReaderSettings.OutputLimit) {
      withinLimits = false;
      break;
    }
    run.Output.append(chunk, static_cast<std::size_t>(got));
  }
  readEnd.Close();
  // The reader has closed its output, but may still run: it is waited for
  // until the time limit, then killed.
  int status = 0;
  bool reaped = false;
  // Skipped when the read loop already broke a limit; the reader is then killed at once without
  // waiting for it.
  while (withinLimits) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      reaped = true;
      break;
    }
    if (done < 0 && errno != EINTR) {
      // Not this program's child any more: nothing to wait for or to kill.
      withinLimits = false;
      reaped = true;
      break;
    }
    if (stopAsked()) break;
    if (msLeft() == 0) withinLimits = false;
    else ::usleep(2000);
  }
  if (!reaped) {
    ::kill(pid, SIGKILL);
    // The blocking wait after SIGKILL collects the killed child, so no exited process is left
    // behind; EINTR only retries.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Raised after the reader has ended, so a stop leaves no reader process running.
  if (stopped) throw EWorkbookStopped();
  run.Finished = withinLimits && WIFEXITED(status);
  run.ExitCode = run.Finished ? WEXITSTATUS(status) : -1;
  return run;
}

// Reads a little-endian number of `bytes` bytes; false past the end.
bool TakeLE(const std::string& in, std::size_t& pos, int bytes, std::uint64_t& value) {
  // pos must not exceed in.size(). Bytes 0x01 0x02 read with bytes = 2 give 0x0201, which is 513.
  if (in.size() - pos < static_cast<std::size_t>(bytes)) return false;
  value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[pos + i])} << (8 * i);
  pos += static_cast<std::size_t>(bytes);
  return true;
}

// The reader's cells; false when the output is not what a reader that ran
// to its end writes.
bool ParseReaderOutput(const std::string& in, std::vector<TPlacedCell>& cells) {
  using namespace xlsreader;
  // Layout checked: the signature, then records; a cell is row (4 bytes), column (2 bytes), type
  // byte, then 8 bytes of IEEE double, or a 4-byte length followed by that many bytes of text. The
  // output must end exactly at the end record.
  if (in.size() < sizeof kSignature || std::memcmp(in.data(), kSignature, sizeof kSignature) != 0) return false;
  std::size_t pos = sizeof kSignature;
  while (pos < in.size()) {
    const char kind = in[pos++];
    if (kind == kEnd) return pos == in.size();
    if (kind != kCell || pos >= in.size()) return false;
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    if (!TakeLE(in, pos, 4, row) || !TakeLE(in, pos, 2, column) || pos >= in.size()) return false;
    if (row >= kMostRows || column >= kMostColumns) return false;
    TPlacedCell placed{static_cast<std::size_t>(row), static_cast<std::size_t>(column), {}};
    const char type = in[pos++];
    if (type == kNumber) {
      std::uint64_t bits = 0;
      if (!TakeLE(in, pos, 8, bits)) return false;
      double number = 0;
      std::memcpy(&number, &bits, sizeof number);
      // A number that is none shows as an empty cell.
      if (std::isfinite(number)) {
        placed.Cell.Text = WorkbookNumberText(number);
        placed.Cell.IsNumber = true;
      }
    } else if (type == kText) {
      std::uint64_t length = 0;
      if (!TakeLE(in, pos, 4, length) || in.size() - pos < length) return false;
      placed.Cell.Text = in.substr(pos, static_cast<std::size_t>(length));
      pos += static_cast<std::size_t>(length);
    } else {
      return false;
    }
    // Cells whose text is empty, including non-finite numbers, are dropped here, just as Arrange
    // would ignore them.
    if (!placed.Cell.Text.empty()) cells.push_back(std::move(placed));
  }
  return false;  // no end record
}

TWorksheet ReadXls(const std::string& path, const TWorkbookStop& stop) {
  const std::string program = XlsReaderProgram();
  if (program.empty())
    Fail(path, std::string("the .xls reader ") + kXlsReaderName + " is not installed beside the program");
  const TReaderRun run = RunXlsReader(program, path, stop);
  // A reader that crashed, hung, wrote too much or wrote what no reader
  // writes: the file did that to it.
  if (!run.Finished) Fail(path, kDamagedXls);
  // Each exit code other than kExitRead maps to its own message, and an unknown code to the
  // damaged-file message; the output is parsed only after a successful read.
  switch (run.ExitCode) {
    case xlsreader::kExitRead: break;
    case xlsreader::kExitNoSheet: Fail(path, "it holds no worksheet");
    case xlsreader::kExitSheetUnread: Fail(path, "its first sheet cannot be read");
    case xlsreader::kExitSheetTooLarge: Fail(path, "its first sheet is too large");
    case xlsreader::kExitCellUnread: Fail(path, "a cell cannot be read");
    default: Fail(path, kDamagedXls);
  }
  std::vector<TPlacedCell> cells;
  if (!ParseReaderOutput(run.Output, cells)) Fail(path, kDamagedXls);
  return Arrange(cells, path);
}

}  // namespace

std::string WorkbookNumberText(double value) {
  // Zero, including -0.0, gives "0". Whole values under 1e15 go through long long, so 42.0 gives
  // "42" and -7.0 gives "-7". Others use the shortest fixed-notation text that reads back as the
  // same value, so 3.5 gives "3.5"; the 400-byte buffer holds the longest fixed text of a double.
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
  // Digits must be present, have no leading zero and fill the rest of the text: "A0", "A01", "A1B"
  // and "12" fail, and "AA12" gives column 26, row 11.
  if (digits.empty() || digits[0] == '0' || ec != std::errc() || end != digits.data() + digits.size() ||
      number > kMostRows)
    return false;
  column = col - 1;
  row = number - 1;
  return true;
}


TWorksheet ReadWorkbook(const std::string& path, const TWorkbookStop& stop) {
  std::unique_ptr<TByteSource> source;
  try {
    source = OpenFileSource(path);
  } catch (const EByteSourceError& e) {
    // Only a missing file is reported as not found; every other open error becomes a read error.
    if (e.Errno() == ENOENT) throw EInOutError(ioFileNotFound, "File not found: " + path);
    Fail(path, e.what());
  }
  static constexpr unsigned char kZip[] = {'P', 'K', 3, 4};
  static constexpr unsigned char kCompound[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  unsigned char head[8] = {};
  // Up to 8 leading bytes are read; the kZip check needs at least its 4 bytes to match, and the
  // kCompound check needs all 8.
  const std::size_t got = source->ReadAt(0, head, sizeof head);
  if (got >= sizeof kZip && std::memcmp(head, kZip, sizeof kZip) == 0) {
    // The probe source is released before reading, so the zip reader or the reader process opens
    // the file itself.
    source.reset();
    const TZipArchive zip(path);
    const TWorkbookParts parts = FindParts(zip, path);
    // The shared strings are read before the sheet because the sheet's "s" cells index into them.
    const std::vector<std::string> shared = ReadSharedStrings(zip, parts.SharedStrings, path, stop);
    CheckStop(stop);
    return ReadSheet(zip, parts.Sheet, shared, path, stop);
  }
  if (got == sizeof kCompound && std::memcmp(head, kCompound, sizeof kCompound) == 0) {
    source.reset();
    return ReadXls(path, stop);
  }
  Fail(path, "it is neither an .xls nor an .xlsx workbook");
}
