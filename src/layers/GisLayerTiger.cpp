/*
 * Builds arc shapes of a vector layer from a set of four fixed-width TIGER/Line record files:
 * chains (.rt1), shape points (.rt2), places (.rtc) and ZIP+4 codes (.rtz). T_tigerFile reads a
 * byte source in 64 KiB chunks by offset and splits it into lines, and T_record cuts each line
 * into fields at a moving column, which each record type reads in file order. Setup opens the
 * chain file and then its three companions beside it, and hands all four to ReadRecords.
 * ReadRecords takes the family from the first chain record's version. It fills place and ZIP maps
 * from the C and Z files, creates one attributed arc per chain, and then rebuilds the arcs with
 * the points from the shape-point file.
 */
#include "GisLayerTiger.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "BesideFile.h"
#include "ByteSource.h"
#include "Clock.h"
#include "GisLayerViewer.h"
#include "GisResource.h"
#include "HeldFolder.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "Variant.h"
#include "WhoseFile.h"

// Format for the error raised when the viewer asks to stop: the file being read and the count of
// lines read from it so far.
const char* const GIS_TIGER_READ_INTERRUPTED = "Reading of \"%s\" was interrupted at line %d";

// ---------------------------------------------------------------------------
// T_tigerFile

namespace {
// Bytes asked for per read; a line may cross a chunk boundary, so ReadLine refills as it goes.
constexpr std::size_t kChunk = 64 * 1024;
}

// Replaces the buffer with the chunk that follows it, so bufferStart_ stays the file offset of
// buffer_[0]. For example, 65536 bytes held from offset 0 leads to a read at 65536. Returns false
// at end of data and leaves the buffer empty.
bool T_tigerFile::Fill() {
  // Taken before the resize below, which would change buffer_.size().
  const std::uint64_t next = bufferStart_ + buffer_.size();
  buffer_.resize(kChunk);
  const std::size_t n = source_.ReadAt(next, buffer_.data(), kChunk);
  buffer_.resize(n);
  bufferStart_ = next;
  bufferPos_ = 0;
  return n > 0;
}

// Returns one line without its ending and accepts \n, \r\n or a lone \r. Every byte consumed
// counts in position_, endings included, so progress matches file offsets. Returns false only when
// no byte was left, so a last line with no ending still counts in lines_.
bool T_tigerFile::ReadLine(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (bufferPos_ >= buffer_.size() && !Fill()) break;
    const char c = buffer_[bufferPos_++];
    ++position_;
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      // A \r that ends a chunk needs the next chunk to see whether \n follows; if Fill finds
      // nothing, the buffer is empty and the lone \r ends the line.
      if (bufferPos_ >= buffer_.size()) Fill();
      if (bufferPos_ < buffer_.size() && buffer_[bufferPos_] == '\n') {
        ++bufferPos_;
        ++position_;
      }
      break;
    }
    // Characters past kMaxLineLength are still consumed but dropped, so the next line starts in
    // the right place.
    if (line.size() < kMaxLineLength) line += c;
  }
  if (!any) return false;
  ++lines_;
  return true;
}

// ---------------------------------------------------------------------------
// T_record

namespace {

// Strips spaces and every control byte (value 32 or below) from both ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Optional sign and decimal digits, nothing else; false when the text is no
// such number or does not fit.
bool ParseInt(std::string_view s, std::int32_t& value) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // The limit is one above the int32 maximum, so "-2147483648" parses; the check after the sign
    // rejects "+2147483648".
    if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

// Resets the column so the first Take starts at position 0 of the new line.
bool T_record::ReadLine(T_tigerFile& file) {
  column_ = 0;
  return file.ReadLine(Line);
}

// Always advances the column by the full width, so later fields keep their fixed offsets even on a
// short line. For example, a 20-character line at column 18 with width 5 gives 2 characters and
// moves the column to 23; past the end it gives an empty field.
std::string_view T_record::Take(std::size_t width) {
  const std::string_view line(Line);
  const std::string_view field = column_ < line.size() ? line.substr(column_, width) : std::string_view();
  column_ += width;
  return field;
}

std::string T_record::ReadChar() { return std::string(Take(1)); }

std::string T_record::ReadText(std::size_t width) { return std::string(Trim(Take(width))); }

// A blank or missing field reads as 0; any other text must be a whole signed decimal or
// EConvertError is thrown.
std::int32_t T_record::ReadInteger(std::size_t width) {
  const std::string_view text = Trim(Take(width));
  if (text.empty()) return 0;
  std::int32_t value = 0;
  if (!ParseInt(text, value)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

// A blank gives 0 and a digit its value; a line too short to reach the column gives an empty field
// and throws, unlike ReadInteger.
std::int32_t T_record::ReadFlag() {
  const std::string_view text = Take(1);
  if (text == " ") return 0;
  if (text.empty() || text[0] < '0' || text[0] > '9')
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return text[0] - '0';
}

// The field holds millionths of a degree. For example, "+37123456" traces to 37.123456.
double T_record::ReadCoordinate(std::size_t width) {
  const std::string_view text = Take(width);
  double value = 0;
  // A coordinate cut by the end of the line would read as another place.
  if (text.size() < width || !TextToFloat(text, '.', value) || !std::isfinite(value))
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return value / 1000000.0;
}

// Maps the four version characters to a family, or -1. For example, "0603" becomes "0306", which
// is 306 and gives family 3, while "1003" becomes "0310", which is 310 and gives family 5. Values
// in the gaps, such as 304, give -1.
int T_record::FamilyOfVersion(std::string_view chars) {
  if (chars.size() != 4) return -1;
  // Stored as MMYY; compared as YYMM.
  const std::string yymm{chars[2], chars[3], chars[0], chars[1]};
  std::int32_t v = 0;
  // Digits only are checked first because ParseInt would also accept a sign.
  for (char c : yymm)
    if (c < '0' || c > '9') return -1;
  if (!ParseInt(yymm, v)) return -1;
  if (v > 306) return 5;
  if ((v >= 210 && v <= 301) || (v >= 305 && v <= 306)) return 3;
  if (v >= 302 && v <= 303) return 4;
  if (v >= 203 && v <= 205) return 2;
  if (v >= 103 && v <= 108) return 1;
  if (v >= 10 && v <= 11) return 0;
  return -1;
}

// On an unsupported version it throws and leaves Family unchanged.
void T_record::SetVersion(std::string_view chars) {
  const int family = FamilyOfVersion(chars);
  if (family < 0)
    throw EGIS_Exception(GIS_RS_ERR_TXTFILESTRUCT, "unsupported TIGER file version " + std::string(chars), 0);
  Family = family;
}

// ---------------------------------------------------------------------------
// The record types

bool T_recordRT1::ReadLine(T_tigerFile& file) {
  // Each read advances the column, so the order of these calls must follow the record's column
  // layout. On a short line, text fields come out empty and integers 0, but the coordinates throw.
  if (!T_record::ReadLine(file)) return false;
  RecordType = ReadChar();
  Version = ReadInteger(4);
  TLID = ReadText(10);
  SIDE1 = ReadInteger(1);
  SOURCE = ReadChar();
  FEDIRP = ReadText(2);
  FENAME = ReadText(30);
  FETYPE = ReadText(4);
  FEDIRS = ReadText(2);
  CFCC = ReadText(3);
  FRADDL = ReadText(11);
  TOADDL = ReadText(11);
  FRADDR = ReadText(11);
  TOADDR = ReadText(11);
  FRIADDL = ReadFlag();
  TOIADDL = ReadFlag();
  FRIADDR = ReadFlag();
  TOIADDR = ReadFlag();
  ZIPL = ReadText(5);
  ZIPR = ReadText(5);
  AIANHHL = ReadInteger(5);
  AIANHHR = ReadInteger(5);
  AIHHTLIL = ReadChar();
  AIHHTLIR = ReadChar();
  CENSUS1 = ReadChar();
  CENSUS2 = ReadChar();
  STATEL = ReadInteger(2);
  STATER = ReadInteger(2);
  COUNTYL = ReadInteger(3);
  COUNTYR = ReadInteger(3);
  COUSUBL = ReadText(5);
  COUSUBR = ReadText(5);
  SUBMCDL = ReadInteger(5);
  SUBMCDR = ReadInteger(5);
  PLACEL = ReadText(5);
  PLACER = ReadText(5);
  TRACTL = ReadInteger(6);
  TRACTR = ReadInteger(6);
  BLOCKL = ReadText(4);
  BLOCKR = ReadText(4);
  FRLONG = ReadLongitude();
  FRLAT = ReadLatitude();
  TOLONG = ReadLongitude();
  TOLAT = ReadLatitude();
  return true;
}

namespace {

// Families 3 and 5 keep place codes as text and use the AIANHHFP names.
bool WithFipsPlaces(int family) { return family == 3 || family == 5; }

// One attribute column of a chain: its name, type and width.
struct FieldRow {
  const char* name;
  const char* altName;  // the name in families 3 and 5, when it differs
  TGIS_FieldType type;
  std::int32_t width;
};

// The attribute fields of a chain, in the layer's order. PLACEL and PLACER
// are texts in families 3 and 5 and numbers in the others.
const FieldRow kFields[] = {
    {"TLID", nullptr, gisFieldTypeString, 10},      {"SIDE1", nullptr, gisFieldTypeNumber, 1},
    {"SOURCE", nullptr, gisFieldTypeString, 1},     {"FEDIRP", nullptr, gisFieldTypeString, 2},
    {"FENAME", nullptr, gisFieldTypeString, 30},    {"FETYPE", nullptr, gisFieldTypeString, 4},
    {"FEDIRS", nullptr, gisFieldTypeString, 2},     {"CFCC", nullptr, gisFieldTypeString, 3},
    {"FRADDL", nullptr, gisFieldTypeString, 11},    {"TOADDL", nullptr, gisFieldTypeString, 11},
    {"FRADDR", nullptr, gisFieldTypeString, 11},    {"TOADDR", nullptr, gisFieldTypeString, 11},
    {"FRIADDL", nullptr, gisFieldTypeBoolean, 1},   {"TOIADDL", nullptr, gisFieldTypeBoolean, 1},
    {"FRIADDR", nullptr, gisFieldTypeBoolean, 1},   {"TOIADDR", nullptr, gisFieldTypeBoolean, 1},
    {"ZIPL", nullptr, gisFieldTypeString, 5},       {"ZIPR", nullptr, gisFieldTypeString, 5},
    {"AIANHHL", "AIANHHFPL", gisFieldTypeNumber, 5}, {"AIANHHR", "AIANHHFPR", gisFieldTypeNumber, 5},
    {"AIHHTLIL", nullptr, gisFieldTypeString, 1},   {"AIHHTLIR", nullptr, gisFieldTypeString, 1},
    {"CENSUS1", nullptr, gisFieldTypeString, 1},    {"CENSUS2", nullptr, gisFieldTypeString, 1},
    {"STATEL", nullptr, gisFieldTypeNumber, 2},     {"STATER", nullptr, gisFieldTypeNumber, 2},
    {"COUNTYL", nullptr, gisFieldTypeNumber, 3},    {"COUNTYR", nullptr, gisFieldTypeNumber, 3},
    {"COUSUBL", nullptr, gisFieldTypeString, 5},    {"COUSUBR", nullptr, gisFieldTypeString, 5},
    {"SUBMCDL", nullptr, gisFieldTypeNumber, 5},    {"SUBMCDR", nullptr, gisFieldTypeNumber, 5},
    {"PLACEL", nullptr, gisFieldTypeNumber, 5},     {"PLACER", nullptr, gisFieldTypeNumber, 5},
    {"TRACTL", nullptr, gisFieldTypeNumber, 6},     {"TRACTR", nullptr, gisFieldTypeNumber, 6},
    {"BLOCKL", nullptr, gisFieldTypeString, 4},     {"BLOCKR", nullptr, gisFieldTypeString, 4},
    {"NAMEL", nullptr, gisFieldTypeString, 60},     {"NAMER", nullptr, gisFieldTypeString, 60},
    {"ZIP4L", nullptr, gisFieldTypeString, 4},      {"ZIP4R", nullptr, gisFieldTypeString, 4},
};
constexpr std::size_t kFieldCount = sizeof(kFields) / sizeof(kFields[0]);
// Ties the table to the 42 values Apply writes index by index.
static_assert(kFieldCount == 42);

// Picks the alternate name only in families 3 and 5, and only for rows that have one.
const char* FieldName(const FieldRow& row, int family) {
  return WithFipsPlaces(family) && row.altName != nullptr ? row.altName : row.name;
}

// Keyed by the base name, which stays the same in every family, so the PLACEL/PLACER retyping
// works whatever FieldName returns.
TGIS_FieldType FieldType(const FieldRow& row, int family) {
  const std::string_view name = row.name;
  if ((name == "PLACEL" || name == "PLACER") && WithFipsPlaces(family)) return gisFieldTypeString;
  return row.type;
}

}  // namespace

// Writes the 42 values in kFields order, so both lists must change together. Any nonzero flag
// digit becomes true. Then it adds the start and end points to the part the caller opened. NAMEL,
// NAMER, ZIP4L and ZIP4R must be set by the caller first.
void T_recordRT1::Apply(TGIS_Shape* shape) {
  const Variant values[kFieldCount] = {
      TLID,          SIDE1,         SOURCE,       FEDIRP,       FENAME,       FETYPE,       FEDIRS,
      CFCC,          FRADDL,        TOADDL,       FRADDR,       TOADDR,       FRIADDL != 0, TOIADDL != 0,
      FRIADDR != 0,  TOIADDR != 0,  ZIPL,         ZIPR,         AIANHHL,      AIANHHR,      AIHHTLIL,
      AIHHTLIR,      CENSUS1,       CENSUS2,      STATEL,       STATER,       COUNTYL,      COUNTYR,
      COUSUBL,       COUSUBR,       SUBMCDL,      SUBMCDR,      PLACEL,       PLACER,       TRACTL,
      TRACTR,        BLOCKL,        BLOCKR,       NAMEL,        NAMER,        ZIP4L,        ZIP4R,
  };
  for (std::size_t i = 0; i < kFieldCount; ++i) shape->SetField(FieldName(kFields[i], Family), values[i]);
  shape->AddPoint(GisMakePoint(FRLONG, FRLAT));
  shape->AddPoint(GisMakePoint(TOLONG, TOLAT));
}

bool T_recordRT2::ReadLine(T_tigerFile& file) {
  // Reads the chain id, the sequence number and ten longitude/latitude pairs.
  if (!T_record::ReadLine(file)) return false;
  RecordType = ReadChar();
  Version = ReadInteger(4);
  TLID = ReadText(10);
  RTSQ = ReadInteger(3);
  for (int i = 0; i < 10; ++i) {
    Longitudes[i] = ReadLongitude();
    Latitudes[i] = ReadLatitude();
  }
  return true;
}

// Appends pairs up to the first one whose longitude is 0, treating the rest of the record as
// unused.
void T_recordRT2::Apply(TGIS_Shape* shape) {
  for (int i = 0; i < 10; ++i) {
    if (Longitudes[i] == 0) break;
    shape->AddPoint(GisMakePoint(Longitudes[i], Latitudes[i]));
  }
}

bool T_recordRTC::ReadLine(T_tigerFile& file) {
  if (!T_record::ReadLine(file)) return false;
  // Cleared first so that a record of another family, or one that throws midway, leaves no values
  // from the line before.
  DATAYR.clear();
  FIPS.clear();
  ENTITY.clear();
  NAME.clear();
  // Families other than 1, 3 and 5 leave FIPS empty, so ReadRecords skips every place record.
  if (Family != 1 && Family != 3 && Family != 5) return true;
  ReadChar();        // record type
  ReadInteger(4);    // version
  ReadText(2);       // state
  ReadText(3);       // county
  DATAYR = ReadText(4);
  FIPS = ReadText(5);
  ReadText(2);       // FIPS class
  ReadChar();        // place description
  ReadText(2);       // legal/statistical area description
  ENTITY = ReadChar();
  // Fields read only to move the column past them.
  ReadText(4);
  ReadText(5);
  ReadText(4);
  ReadText(6);
  ReadText(5);
  ReadText(3);
  if (Family == 1) {
    NAME = ReadText(60);
    return true;
  }
  // In families 3 and 5, four more fields lie before the name.
  ReadText(3);
  ReadText(5);
  ReadChar();
  ReadChar();
  NAME = ReadText(60);
  return true;
}

bool T_recordRTZ::ReadLine(T_tigerFile& file) {
  // Only the chain id, the sequence number and the two ZIP+4 values are kept.
  if (!T_record::ReadLine(file)) return false;
  ReadChar();      // record type
  ReadInteger(4);  // version
  TLID = ReadText(10);
  RTSQ = ReadInteger(3);
  ZIP4L = ReadInteger(4);
  ZIP4R = ReadInteger(4);
  return true;
}

// ---------------------------------------------------------------------------
// TGIS_LayerTiger

namespace {

// An entry of any kind counts, including a link itself; any error counts as absent.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Orders strings without regard to letter case, so map keys such as chain ids and place codes
// match in either case.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  }
};

// The data year and name of the place record that currently wins for a code.
struct Place {
  std::string year;
  std::string name;
};

// The decimal number, "" for 0.
std::string Zip4Text(std::int32_t v) { return v == 0 ? std::string() : std::to_string(v); }

// Releases the viewer's busy state however the read ends.
struct BusyScope {
  IGIS_LayerViewer* viewer;
  void* sender;
  // Calls BusyPrepare on construction and BusyRelease on destruction, so each exit from the read,
  // a throw included, pairs the two.
  BusyScope(IGIS_LayerViewer* v, void* s) : viewer(v), sender(s) {
    if (viewer) viewer->BusyPrepare(sender);
  }
  ~BusyScope() {
    if (!viewer) return;
    try {
      viewer->BusyRelease(sender);
    } catch (...) {
      // Unbalanced calls are the viewer's to report; the read's own error wins.
    }
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

// Thrown inside the read when the user stops it; turned into the
// interruption error outside.
struct ReadInterrupted {};

}  // namespace

TGIS_LayerTiger::TGIS_LayerTiger() { Capabilities |= 5u; }

// Replaces the extension of the chosen path; ".rt1" gives the path unchanged. An extension with no
// lower-case letter makes upper case preferred. For example, from TGR06001.RT1, ".rt2" gives
// TGR06001.RT2, and TGR06001.rt2 only if the first is absent and it exists.
std::string TGIS_LayerTiger::CompanionPath(std::string_view lowerExtension) const {
  const std::string path = Path();
  const std::string base = GisPathNoExt(path);
  // The min keeps substr in range if the base name comes back longer than the path.
  const std::string ext = path.substr(std::min(base.size(), path.size()));
  if (lowerExtension == ".rt1") return path;
  // The Census writes upper-case names (TGR06001.RT1); a file system that
  // tells case apart would otherwise miss the companions.
  const bool upper = !ext.empty() && std::none_of(ext.begin(), ext.end(), [](unsigned char c) {
    return std::islower(c) != 0;
  });
  std::string lower(lowerExtension);
  std::string upperExt = lower;
  for (char& c : upperExt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string preferred = base + (upper ? upperExt : lower);
  const std::string other = base + (upper ? lower : upperExt);
  if (!FileExists(preferred) && FileExists(other)) return other;
  return preferred;
}

// The chain file is opened first, and a failure reports its errno, or ENOENT. DataTime and
// FileInfo are set only after every record is read.
void TGIS_LayerTiger::Setup() {
  TGIS_LayerVector::Setup();
  static const char* const kExtensions[4] = {".rt1", ".rt2", ".rtc", ".rtz"};
  std::unique_ptr<TByteSource> sources[4];
  const std::string chainPath = CompanionPath(".rt1");
  try {
    sources[0] = OpenFileSource(chainPath);
  } catch (const EByteSourceError& e) {
    throw EGIS_Exception(GIS_RS_ERR_FILEMAPPING, chainPath, e.Errno() != 0 ? e.Errno() : ENOENT);
  }
  // The chain file's owner, from the file opened: the one who, beside the
  // user, may put the other record files beside it.
  struct stat chain {};
  // The owner comes from the descriptor already open, not from a second lookup by name;
  // kNoFileOwner is used when fstat fails.
  const unsigned chainOwner =
      ::fstat(sources[0]->Descriptor(), &chain) == 0 ? static_cast<unsigned>(chain.st_uid) : kNoFileOwner;
  // The record files lie beside the chain file the user chose: its folder
  // is walked to once, and each is opened by its name there (a link at the
  // name followed only where FollowLinks follows it), never waited on, and
  // judged by the member rule on the file opened. Another user's link, or
  // another user's file in a folder others may write, refuses the open in
  // words naming it and its owner.
  const THeldFolder folder(FolderOfPath(Path()));
  for (int i = 1; i < 4; ++i) {
    const std::string path = CompanionPath(kExtensions[i]);
    const TBesideOpen open = OpenMemberBeside(path, chainPath, chainOwner, "the layer's", folder.Fd());
    if (!open.refused.empty())
      throw EInOutError(IoCodeFromErrno(EACCES), "Cannot open " + path + ": " + open.refused, EACCES);
    // A non-regular file is closed before the throw; otherwise the descriptor passes to
    // AdoptedFileSource on the next lines.
    if (open.fd >= 0 && !S_ISREG(open.st.st_mode)) {
      ::close(open.fd);
      throw EGIS_Exception(GIS_RS_ERR_FILEMAPPING, path, S_ISDIR(open.st.st_mode) ? EISDIR : EINVAL);
    }
    if (open.fd < 0) throw EGIS_Exception(GIS_RS_ERR_FILEMAPPING, path, open.error != 0 ? open.error : ENOENT);
    sources[i] = AdoptedFileSource(open.fd, path, static_cast<std::uint64_t>(open.st.st_size));
  }
  // Arguments in the order rt1, rt2, rtc, rtz.
  ReadRecords(*sources[0], *sources[1], *sources[2], *sources[3]);
  DataTime = FileModifiedSerial(CompanionPath(".rt1"));
  FileInfo = "Census 2000 TIGER/Line (RT1)";
}

// Reads C and Z first, because the chains look up their names and ZIP+4 codes; reads the chains
// before the shape points, which need the arcs to exist.
void TGIS_LayerTiger::ReadRecords(TByteSource& rt1Source, TByteSource& rt2Source, TByteSource& rtcSource,
                                  TByteSource& rtzSource) {
  // The version of the first chain record decides the family of every file.
  std::string versionChars;
  // A separate reader works on the same source; reads go by offset, so the rt1 reader below starts
  // again at 0. An empty file or a line under 5 characters gives too few characters, and
  // SetVersion then rejects them.
  try {
    T_tigerFile first(rt1Source);
    std::string line;
    first.ReadLine(line);
    if (line.size() > 1) versionChars = line.substr(1, 4);
  } catch (const EByteSourceError&) {
    throw EGIS_Exception(GIS_RS_ERR_TXTFILESTRUCT, rt1Source.Name(), 0);
  }
  T_record versionCheck;
  versionCheck.SetVersion(versionChars);
  const int family = versionCheck.Family;

  // Progress runs over the bytes of all four files.
  const std::int64_t total = static_cast<std::int64_t>(rt1Source.Size() + rt2Source.Size() + rtcSource.Size() +
                                                       rtzSource.Size());
  IGIS_LayerViewer* const viewer = Viewer;
  BusyScope busy(viewer, this);
  std::int64_t done = 0;  // sizes of the files already read
  // Reports done plus the position in the current file; a stop request throws ReadInterrupted,
  // which is turned into the interruption error below.
  const auto shake = [&](const T_tigerFile& file) {
    if (viewer == nullptr) return;
    bool abort = false;
    viewer->BusyShake(this, done + static_cast<std::int64_t>(file.Position()), total, abort);
    if (abort) throw ReadInterrupted{};
  };

  std::map<std::string, Place, NoCaseLess> places;
  std::map<std::string, std::pair<std::int32_t, std::int32_t>, NoCaseLess> zips;
  std::map<std::string, TGIS_Shape*, NoCaseLess> chains;

  T_tigerFile rtc(rtcSource);
  T_tigerFile rtz(rtzSource);
  T_tigerFile rt1(rt1Source);
  T_tigerFile rt2(rt2Source);
  // Tracks the file being read, so any error names it and its line count.
  T_tigerFile* current = &rtc;
  try {
    // Places by their code: the record of the latest data year wins (an
    // empty year counts as the latest).
    T_recordRTC c;
    c.Family = family;
    while (c.ReadLine(rtc)) {
      if (rtc.LinesRead() % 1000 == 1) shake(rtc);
      // Only place entities that have a code are kept.
      if (c.FIPS.empty() || c.ENTITY != "P") continue;
      auto it = places.find(c.FIPS);
      // Years compare as text, which orders four-digit years correctly. A later record with an
      // empty year always replaces the one held.
      if (it == places.end())
        places.emplace(c.FIPS, Place{c.DATAYR, c.NAME});
      else if (c.DATAYR.empty() || it->second.year < c.DATAYR)
        it->second = Place{c.DATAYR, c.NAME};
    }
    done += static_cast<std::int64_t>(rtcSource.Size());

    // ZIP+4 codes by chain: the first record of a chain wins.
    current = &rtz;
    T_recordRTZ z;
    z.Family = family;
    while (z.ReadLine(rtz)) {
      if (rtz.LinesRead() % 1000 == 1) shake(rtz);
      // emplace keeps the first record of a chain id.
      zips.emplace(z.TLID, std::make_pair(z.ZIP4L, z.ZIP4R));
    }
    done += static_cast<std::int64_t>(rtzSource.Size());

    // The chains, each an arc from its start to its end point.
    current = &rt1;
    // Read without Setup (from memory), the layer holds no kind yet.
    SupportedTypes |= GisShapeTypeBit(gisShapeTypeArc);
    // Columns are added for this family before any shape is created.
    for (const FieldRow& row : kFields) AddField(FieldName(row, family), FieldType(row, family), row.width, 0);
    T_recordRT1 r1;
    r1.Family = family;
    while (r1.ReadLine(rt1)) {
      if (rt1.LinesRead() % 1000 == 1) shake(rt1);
      // Looked up by the code text as read, in every family.
      const auto left = places.find(r1.PLACEL);
      const auto right = places.find(r1.PLACER);
      r1.NAMEL = left != places.end() ? left->second.name : std::string();
      r1.NAMER = right != places.end() ? right->second.name : std::string();
      const auto zip = zips.find(r1.TLID);
      // A code of 0 becomes an empty text.
      r1.ZIP4L = zip != zips.end() ? Zip4Text(zip->second.first) : std::string();
      r1.ZIP4R = zip != zips.end() ? Zip4Text(zip->second.second) : std::string();
      // Each chain gets one part holding only its start and end points for now. If a chain id
      // repeats, the arc is still created, but only the first one stays reachable in the map.
      TGIS_Shape* arc = CreateShape(gisShapeTypeArc);
      arc->Lock(2);
      arc->AddPart();
      r1.Apply(arc);
      arc->Unlock();
      chains.emplace(r1.TLID, arc);
    }
    done += static_cast<std::int64_t>(rt1Source.Size());

    // Shape points: a record of sequence 1 starts its chain anew from the
    // start point; the end point closes it when the next chain starts.
    current = &rt2;
    T_recordRT2 r2;
    r2.Family = family;
    // The arc being rebuilt, its id and its held-back end point.
    TGIS_Shape* arc = nullptr;
    std::string arcTlid;
    TGIS_Point end{};
    // Appends the held end point last, so the shape points fall between start and end, then
    // unlocks the arc.
    const auto finish = [&]() {
      if (arc == nullptr) return;
      arc->AddPoint(end);
      arc->Unlock();
      arc = nullptr;
    };
    while (r2.ReadLine(rt2)) {
      // Example: a chain from A to B with points p1, p2 and p3 in the shape-point file becomes A,
      // p1, p2, p3, B. An unknown chain id is a structure error at the current line.
      if (r2.RTSQ == 1) {
        if (rt2.LinesRead() % 1000 == 1) shake(rt2);
        finish();
        const auto it = chains.find(r2.TLID);
        if (it == chains.end())
          throw EGIS_Exception(GIS_RS_ERR_TXTFILESTRUCT, rt2Source.Name(), rt2.LinesRead());
        arc = it->second;
        arcTlid = r2.TLID;
        arc->Lock(2);
        const TGIS_Point start = arc->GetPoint(0, 0);
        end = arc->GetLastPoint();
        arc->Reset();
        arc->AddPart();
        arc->AddPoint(start);
      } else if (arc == nullptr || NoCaseLess{}(arcTlid, r2.TLID) || NoCaseLess{}(r2.TLID, arcTlid)) {
        // Points of no chain, or of another chain than the one in progress:
        // appending them would bend the wrong line.
        throw EGIS_Exception(GIS_RS_ERR_TXTFILESTRUCT, rt2Source.Name(), rt2.LinesRead());
      }
      // Appends this record's points after the start or the points already added.
      r2.Apply(arc);
    }
    // Closes the last chain, which no following sequence-1 record finishes.
    finish();
  } catch (const ReadInterrupted&) {
    // The file and line count come from current at the moment of the stop.
    throw EGIS_Exception(GIS_TIGER_READ_INTERRUPTED, current->Source().Name(), current->LinesRead());
  } catch (const std::bad_alloc&) {
    // Rethrown unchanged, so running out of memory is never reported as a file error.
    throw;
  } catch (const std::exception&) {
    // Other standard exceptions, such as a bad field, become a structure error naming the file and
    // how many lines were read.
    throw EGIS_Exception(GIS_RS_ERR_TXTFILESTRUCT, current->Source().Name(), current->LinesRead());
  }
  // Reached only when every file was read.
  IsModified = false;
}
