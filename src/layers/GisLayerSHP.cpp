#include "GisLayerSHP.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "ByteSource.h"
#include "Clock.h"
#include "GisFileDBF.h"
#include "GisFileSHP.h"
#include "GisLayerViewer.h"
#include "GisRTree.h"
#include "GisResource.h"
#include "Dialogs.h"
#include "FileSet.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "Variant.h"

namespace {

// Index of a kind in the reusable shapes; -1 for no kind the files hold.
int KindSlot(TGIS_ShapeType type) {
  switch (type) {
    case gisShapeTypePoint:
      return 0;
    case gisShapeTypeMultiPoint:
      return 1;
    case gisShapeTypeArc:
      return 2;
    case gisShapeTypePolygon:
      return 3;
    default:
      return -1;
  }
}

// Whether two paths name one file: the same expanded path, or two names
// (a link, "..", another spelling) of one existing file. Names differing in
// letter case are two files on this file system: writing one is no save of
// the other.
bool SameFile(const std::string& a, const std::string& b) { return a == b || SameExistingFile(a, b); }

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Removes a file (never a folder); failures are of no interest here.
void RemoveFile(const std::string& path) { RemoveFileChecked(path); }

// ---- Ring orientation of polygons as written ----

struct Ring {
  std::size_t start = 0;  // first point
  std::size_t count = 0;
  double area2 = 0;       // twice the signed area (counter-clockwise > 0)
  TGIS_Extent box = GisEmptyExtent();
};

std::int32_t LoadInt(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<std::int32_t>(v);
}

TGIS_Point LoadPoint(const std::uint8_t* points, std::size_t index) {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  const std::uint8_t* p = points + index * 16;
  for (int i = 7; i >= 0; --i) x = (x << 8) | p[i];
  for (int i = 7; i >= 0; --i) y = (y << 8) | p[8 + i];
  return GisMakePoint(std::bit_cast<double>(x), std::bit_cast<double>(y));
}

// 1 inside, -1 outside, 0 on the ring's boundary.
int PointInRing(const TGIS_Point& p, const std::uint8_t* points, const Ring& ring) {
  bool inside = false;
  for (std::size_t i = 0, j = ring.count - 1; i < ring.count; j = i++) {
    const TGIS_Point a = LoadPoint(points, ring.start + i);
    const TGIS_Point b = LoadPoint(points, ring.start + j);
    const double cross = (b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X);
    if (cross == 0 && p.X >= std::min(a.X, b.X) && p.X <= std::max(a.X, b.X) && p.Y >= std::min(a.Y, b.Y) &&
        p.Y <= std::max(a.Y, b.Y))
      return 0;
    if ((a.Y > p.Y) != (b.Y > p.Y) && p.X < (b.X - a.X) * (p.Y - a.Y) / (b.Y - a.Y) + a.X) inside = !inside;
  }
  return inside ? 1 : -1;
}

// Whether ring `inner` lies inside ring `outer`: the first of its vertices
// that is not on the outer boundary decides.
bool RingInside(const std::uint8_t* points, const Ring& inner, const Ring& outer) {
  for (std::size_t k = 0; k < inner.count; ++k) {
    const int where = PointInRing(LoadPoint(points, inner.start + k), points, outer);
    if (where != 0) return where > 0;
  }
  return false;
}

// The points block of a polygon with every ring in the order the format
// wants (outer rings clockwise, holes counter-clockwise; a ring inside an
// odd number of others is a hole). Empty when every ring already winds the
// right way, so the shape's own blocks are written. When rings are turned
// and order is given, it receives for each written point the index of the
// shape's point written there.
std::vector<std::uint8_t> OrientedPolygonPoints(const TGIS_Shape& shape, std::vector<std::size_t>* order = nullptr) {
  const std::uint8_t* header = shape.HeaderBuffer();
  const std::uint8_t* points = shape.PointsBuffer();
  if (header == nullptr || points == nullptr || shape.HeaderSize() < 40) return {};
  const std::int32_t numParts = LoadInt(header + 32);
  const std::int32_t numPoints = LoadInt(header + 36);
  if (numParts <= 0 || numPoints <= 0 || shape.HeaderSize() < 40 + 4 * static_cast<std::size_t>(numParts) ||
      shape.PointsSize() < 16 * static_cast<std::size_t>(numPoints))
    return {};
  std::vector<Ring> rings;
  for (std::int32_t i = 0; i < numParts; ++i) {
    const std::int32_t start = LoadInt(header + 40 + 4 * i);
    const std::int32_t end = i + 1 < numParts ? LoadInt(header + 44 + 4 * i) : numPoints;
    if (start < 0 || end > numPoints || end < start) return {};
    Ring r;
    r.start = static_cast<std::size_t>(start);
    r.count = static_cast<std::size_t>(end - start);
    for (std::size_t k = 0; k < r.count; ++k) {
      const TGIS_Point p = LoadPoint(points, r.start + k);
      r.box = k == 0 ? GisMakeExtent(p.X, p.Y, p.X, p.Y) : GisExtentUnion(r.box, GisMakeExtent(p.X, p.Y, p.X, p.Y));
    }
    for (std::size_t k = 0; k + 1 < r.count; ++k) {
      const TGIS_Point a = LoadPoint(points, r.start + k);
      const TGIS_Point b = LoadPoint(points, r.start + k + 1);
      r.area2 += a.X * b.Y - b.X * a.Y;
    }
    if (r.count > 0) {  // closes the ring when its last point is not its first
      const TGIS_Point a = LoadPoint(points, r.start + r.count - 1);
      const TGIS_Point b = LoadPoint(points, r.start);
      r.area2 += a.X * b.Y - b.X * a.Y;
    }
    rings.push_back(r);
  }
  std::vector<bool> reverse(rings.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < rings.size(); ++i) {
    if (rings[i].count < 3 || rings[i].area2 == 0 || !std::isfinite(rings[i].area2)) continue;
    int depth = 0;
    for (std::size_t j = 0; j < rings.size(); ++j)
      if (j != i && rings[j].count >= 3 && GisExtentInside(rings[i].box, rings[j].box) &&
          RingInside(points, rings[i], rings[j]))
        ++depth;
    const bool hole = depth % 2 == 1;
    const bool clockwise = rings[i].area2 < 0;
    if (hole == clockwise) {
      reverse[i] = true;
      any = true;
    }
  }
  if (!any) return {};
  std::vector<std::uint8_t> out(points, points + shape.PointsSize());
  if (order != nullptr) {
    order->resize(static_cast<std::size_t>(numPoints));
    for (std::size_t k = 0; k < order->size(); ++k) (*order)[k] = k;
  }
  for (std::size_t i = 0; i < rings.size(); ++i) {
    if (!reverse[i]) continue;
    for (std::size_t k = 0; k < rings[i].count; ++k) {
      const std::size_t from = rings[i].start + rings[i].count - 1 - k;
      std::memcpy(out.data() + (rings[i].start + k) * 16, points + from * 16, 16);
      if (order != nullptr) (*order)[rings[i].start + k] = from;
    }
  }
  return out;
}

// The shape's points in layer units, as it holds them.
std::vector<TGIS_Point> StoredPoints(const TGIS_Shape& shape) {
  std::vector<TGIS_Point> out(shape.PointsSize() / 16);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = LoadPoint(shape.PointsBuffer(), i);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

TGIS_LayerSHP::TGIS_LayerSHP() {
  Capabilities |= 3u;
  const TGIS_ShapeType kinds[4] = {gisShapeTypePoint, gisShapeTypeMultiPoint, gisShapeTypeArc,
                                   gisShapeTypePolygon};
  for (int i = 0; i < 4; ++i) reusable_[static_cast<std::size_t>(i)] = GisCreateShape(kinds[i], nullptr, -1);
}

TGIS_LayerSHP::~TGIS_LayerSHP() {
  current_ = nullptr;
  CloseFiles();
  // The reusable shapes borrow the main file's buffer: they go with it.
  for (auto& s : reusable_) s.reset();
}

void TGIS_LayerSHP::CloseFiles() {
  offsets_.clear();
  offsetsKnown_ = false;
  shp_.reset();
  shx_.reset();
  dbf_.reset();
}

namespace {

// A companion file of the main file: older programs write the whole set with
// upper-case extensions (ROADS.SHP, ROADS.SHX, ROADS.DBF), and on a file
// system that tells case apart the lower-case name would not find them. The
// companion takes the case of the main file's extension; when no such file
// exists but one in the other case does, that one is used.
std::string CompanionPath(const std::string& shpPath, const std::string& lowerExt) {
  const std::string base = GisPathNoExt(shpPath);
  const std::string ext = shpPath.substr(base.size());
  const bool upper = !ext.empty() && std::none_of(ext.begin(), ext.end(), [](unsigned char c) {
    return std::islower(c) != 0;
  });
  std::string upperExt = lowerExt;
  for (char& c : upperExt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string preferred = base + (upper ? upperExt : lowerExt);
  const std::string other = base + (upper ? lowerExt : upperExt);
  if (!FileExists(preferred) && FileExists(other)) return other;
  return preferred;
}

// The code page a ".cpg" file names (its first line); 0 when there is none
// or it names none this system converts.
std::int32_t CodePageOfCpgFile(const std::string& path, std::unique_ptr<TByteSource>* opened = nullptr) {
  if (!FileExists(path)) return 0;
  try {
    std::unique_ptr<TByteSource> source = OpenFileSource(path);
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(source->Size(), 256)), '\0');
    text.resize(source->ReadAt(0, text.data(), text.size()));
    if (opened != nullptr) *opened = std::move(source);
    return GisCodePageOfCpg(text.substr(0, text.find_first_of("\r\n")));
  } catch (const EByteSourceError&) {
    return 0;  // unreadable: no declaration
  }
}

// A ".cpg" file naming the code page; empty for a code page without a name
// (other readers then take the text's bytes as they are).
void WriteCpgFile(const std::string& path, std::int32_t codePage) {
  const std::string text = GisCpgOfCodePage(codePage);
  PlatformFile file;
  int rc = file.Create(path);
  if (rc == ioOk) rc = file.Write(text.data(), text.size());
  const int closeRc = file.Close();
  if (rc == ioOk) rc = closeRc;
  if (rc != ioOk) throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, path, rc);
}

}  // namespace

std::string TGIS_LayerSHP::DbfPath() const { return CompanionPath(Path(), ".dbf"); }
std::string TGIS_LayerSHP::ShxPath() const { return CompanionPath(Path(), ".shx"); }
std::string TGIS_LayerSHP::CpgPath() const { return CompanionPath(Path(), ".cpg"); }
std::string TGIS_LayerSHP::GetRTreePath() { return Path() + ".rtree"; }

void TGIS_LayerSHP::Setup() {
  TGIS_LayerVector::Setup();
  lastUid_ = -1;
  current_ = nullptr;
  CloseFiles();
  stamps_.clear();
  RecoverBeforeOpen();
  // Each file is stamped below through the descriptor it is read by: one
  // that another program puts in place while the layer opens them is not
  // taken for the one read.
  std::array<const TByteSource*, 4> opened {};
  std::unique_ptr<TByteSource> shpSource = TGIS_FileSHPInternal::OpenForReading(Path());
  opened[0] = shpSource.get();
  auto shp = std::make_unique<TGIS_FileSHP>(std::move(shpSource));
  shp->ReadHeader();
  // One kind per file; a file of no kind read here takes no new shapes.
  const TGIS_ShapeType kind = TGIS_FileSHPInternal::ShapeTypeOfCode(shp->Header.ShapeTypeCode);
  SupportedTypes = kind == gisShapeTypeUnknown ? 0 : GisShapeTypeBit(kind);
  // A file without records covers nothing, whatever its header's box says
  // (other writers leave it all zeros): the box would pull the map's full
  // extent out to it.
  SetExtent(shp->FileSize() > TGIS_FileSHPInternal::kHeaderSize ? shp->Header.Box : GisEmptyExtent());
  std::unique_ptr<TGIS_FileSHX> shx;
  if (FileExists(ShxPath())) {
    std::unique_ptr<TByteSource> shxSource = TGIS_FileSHPInternal::OpenForReading(ShxPath());
    opened[1] = shxSource.get();
    shx = std::make_unique<TGIS_FileSHX>(std::move(shxSource));
    shx->ReadHeader();
  }
  // The table's code page is known before its field names are read.
  std::unique_ptr<TByteSource> dbfSource = OpenFileSource(DbfPath());
  opened[2] = dbfSource.get();
  std::unique_ptr<TByteSource> cpgSource;
  fileCodePage_ = CodePageOfCpgFile(CpgPath(), &cpgSource);
  opened[3] = cpgSource.get();
  if (fileCodePage_ == 0) fileCodePage_ = TGIS_FileDBF::LanguageDriverCodePage(*dbfSource);
  if (fileCodePage_ == 0) fileCodePage_ = kGisUndeclaredTableCodePage;
  auto dbf = std::make_unique<TGIS_FileDBF>(std::move(dbfSource), this);
  shp_ = std::move(shp);
  shx_ = std::move(shx);
  dbf_ = std::move(dbf);
  // What was opened, as it was then (after any recovery above): a later
  // save writes over these files only while they are still these.
  RecordFiles(opened);
  DataTime = FileModifiedSerial(Path());
  FileInfo = "Shapefiles (SHP)";
}

void TGIS_LayerSHP::RecoverBeforeOpen() {
  // A replacement of the files that was stopped half-way (a kill, a power
  // cut) is finished when the new set is whole, else the old set is put
  // back, and the user is told which happened.
  TFileSetRecovery outcome = TFileSetRecovery::Untouched;
  try {
    if (!FileExists(FileSetJournalPath(Path()))) outcome = RecoverUnjournaledFiles();
    if (outcome == TFileSetRecovery::Untouched) outcome = RecoverFiles();
  } catch (const EInOutError& e) {
    // The moves cannot be finished (a folder that takes no change): what
    // the open then finds is reported as it is. Leftover temporaries that
    // cannot be removed harm nothing.
    if (FileExists(FileSetJournalPath(Path())))
      throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, Path(), e.ErrorCode());
    return;
  }
  switch (outcome) {
    case TFileSetRecovery::Completed:
      ShowMessageBox("The files of \"" + Path() +
                         "\" were found half-replaced by an interrupted save; the replacement was completed "
                         "and the layer holds the new data.",
                     "Orvane", MsgIcon::Warning);
      break;
    case TFileSetRecovery::Discarded:
      ShowMessageBox("An interrupted save of \"" + Path() +
                         "\" was found; its unfinished files were removed and the layer holds its previous data.",
                     "Orvane", MsgIcon::Warning);
      break;
    case TFileSetRecovery::Untouched:
      break;
  }
}

namespace {

std::uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// What a stamp reads a file through: the descriptor the layer read it by
// when there is one, else the file its path names now; null when that
// cannot be opened.
std::unique_ptr<TByteSource> StampedSource(const std::string& path, int fd) {
  if (fd >= 0) return DescriptorSource(fd, path);
  try {
    return OpenFileSource(path);
  } catch (const EByteSourceError&) {
    return nullptr;
  }
}

// The first count bytes of the source (fewer when it is shorter; none when
// it cannot be read).
std::string HeadOf(TByteSource* source, std::size_t count) {
  if (source == nullptr) return {};
  std::string bytes(count, '\0');
  try {
    bytes.resize(source->ReadAt(0, bytes.data(), count));
  } catch (const EByteSourceError&) {
    return {};
  }
  return bytes;
}

// A 64-bit hash of the whole source (eight bytes a step), read in blocks of
// at most 1 MiB (size: what the file is expected to hold); false when it
// cannot be read.
bool HashOf(TByteSource* source, std::uint64_t size, std::uint64_t& hash) {
  if (source == nullptr) return false;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::clamp<std::uint64_t>(size + 1, 1, 1 << 20)));
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  std::uint64_t total = 0;
  for (;;) {
    std::size_t got = 0;
    try {
      got = source->ReadAt(total, buffer.data(), buffer.size());
    } catch (const EByteSourceError&) {
      return false;
    }
    std::size_t i = 0;
    for (; i + 8 <= got; i += 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, buffer.data() + i, 8);
      h = std::rotl((h ^ w) * 0xFF51AFD7ED558CCDull, 29) * 0xC4CEB9FE1A85EC53ull;
    }
    for (; i < got; ++i) h = (h ^ buffer[i]) * 0x100000001B3ull;
    total += got;
    if (got < buffer.size()) break;
  }
  hash = h ^ total;
  return true;
}

// The first bytes of a file (fewer when it is shorter).
std::string FileHead(const std::string& path, std::size_t count) {
  return HeadOf(StampedSource(path, -1).get(), count);
}

std::uint32_t Byte(const std::string& b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

// Whether a written main or index file is complete: its header, written
// last, gives its length.
bool WholeShapeFile(const std::string& path) {
  const std::string h = FileHead(path, 100);
  if (h.size() < 100) return false;
  const std::uint64_t words = (Byte(h, 24) << 24) | (Byte(h, 25) << 16) | (Byte(h, 26) << 8) | Byte(h, 27);
  return words * 2 == FileSize(path);
}

// Whether a written attribute file is complete: its header, written last,
// counts the records that follow it.
bool WholeTableFile(const std::string& path) {
  const std::string h = FileHead(path, 12);
  if (h.size() < 12) return false;
  const std::uint64_t count = Byte(h, 4) | (Byte(h, 5) << 8) | (Byte(h, 6) << 16) | (Byte(h, 7) << 24);
  const std::uint64_t header = Byte(h, 8) | (Byte(h, 9) << 8);
  const std::uint64_t record = Byte(h, 10) | (Byte(h, 11) << 8);
  const std::uint64_t size = FileSize(path);
  return size == header + count * record || size == header + count * record + 1;
}

// ---- Whether the files are still the ones the layer read ----

// A file whose times are this recent when it is stamped may still be
// rewritten under the same times: file system clocks advance in ticks
// (milliseconds on most Linux file systems, two seconds on FAT).
constexpr std::int64_t kRecentNs = 3'000'000'000;
// Such a file is hashed whole up to this size. A larger one is told by its
// identity, size, times and header alone, so that a save never reads a
// large file through once more just to stamp it.
constexpr std::uint64_t kHashedUpTo = std::uint64_t{32} << 20;
// Enough of a file's start for the header of each of the layer's formats.
constexpr std::size_t kStampedHead = 100;

const std::string kChangedByAnotherProgram =
    "The file \"%s\" was changed by another program after this layer read it. The layer's edits were not "
    "saved, so that they do not write over that change; they stay in the map and can be saved to another "
    "file (Export Layer).";

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

}  // namespace

TFileSetRecovery TGIS_LayerSHP::RecoverUnjournaledFiles() {
  if (Path().empty()) return TFileSetRecovery::Untouched;
  const std::string targets[5] = {Path(), ShxPath(), DbfPath(), GetRTreePath(), CpgPath()};
  const std::vector<std::string> temps = TempFiles();
  // Only the main, index and attribute files tell: such writers set them
  // aside as backups before moving the new ones in, so a missing one with
  // its backup there is the mark. A new ".cpg" or R-tree file waiting, or a
  // file missing without a backup, may be a write of this program stopped
  // before its journal: the old set is then whole and left as it is.
  bool missing = false;
  bool setAside = false;
  bool everyMissingHasTemp = true;
  bool everyMissingHasBackup = true;
  for (int i = 0; i < 3; ++i) {
    const bool temp = FileExists(temps[static_cast<std::size_t>(i)]);
    const bool backup = FileExists(GisBackupFileName(targets[i]));
    if (FileExists(targets[i]) || (!temp && !backup)) continue;
    missing = true;
    setAside = setAside || backup;
    everyMissingHasTemp = everyMissingHasTemp && temp;
    everyMissingHasBackup = everyMissingHasBackup && backup;
  }
  if (!missing || !setAside) return TFileSetRecovery::Untouched;
  // The new set is whole when each of its files that still waits is complete.
  bool whole = everyMissingHasTemp;
  if (whole && FileExists(temps[0])) whole = WholeShapeFile(temps[0]);
  if (whole && FileExists(temps[1])) whole = WholeShapeFile(temps[1]);
  if (whole && FileExists(temps[2])) whole = WholeTableFile(temps[2]);
  const auto fail = [](const std::string& path) {
    throw EInOutError(IoCodeFromErrno(errno), "Cannot replace \"" + path + "\"");
  };
  if (whole) {
    for (int i = 0; i < 5; ++i) {
      const std::string& temp = temps[static_cast<std::size_t>(i)];
      if (!FileExists(temp)) continue;
      if (SyncFile(temp) != 0) fail(temp);
      if (FileExists(targets[i]) && RenameFileChecked(targets[i], GisBackupFileName(targets[i])) != 0)
        fail(targets[i]);
      if (RenameFileChecked(temp, targets[i]) != 0) fail(targets[i]);
    }
    SyncFolderOf(Path());
    return TFileSetRecovery::Completed;
  }
  if (!everyMissingHasBackup) return TFileSetRecovery::Untouched;
  for (int i = 0; i < 3; ++i) {
    if (!FileExists(targets[i]) && FileExists(GisBackupFileName(targets[i])) &&
        RenameFileChecked(GisBackupFileName(targets[i]), targets[i]) != 0)
      fail(targets[i]);
  }
  for (const std::string& temp : temps)
    if (RemoveFileChecked(temp) != 0 && errno != ENOENT) fail(temp);
  SyncFolderOf(Path());
  return TFileSetRecovery::Discarded;
}

// ---------------------------------------------------------------------------
// What the layer read

// The stamp holds the file's identity (device and inode: a file put in its
// place by another program's save, or by a merge, is another inode while
// this layer holds the old one open), its size, its modification and status
// change times to the nanosecond (a rewrite in place moves both; the status
// time cannot be set back by a program that restores the modification time)
// and its header (for a table: the date of last update, the record count and
// the lengths). A file stamped moments after it was written is also hashed,
// unless it is large: see kRecentNs.
TGIS_LayerSHP::TFileStamp TGIS_LayerSHP::StampOf(const std::string& path, int fd) {
  TFileStamp stamp;
  stamp.Path = path;
  // Only a file holds data a save could write over: anything else in its
  // place (a folder) makes the replacement itself fail, and say so.
  struct stat st {};
  if ((fd >= 0 ? ::fstat(fd, &st) : ::stat(path.c_str(), &st)) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.Exists = true;
  stamp.Device = static_cast<std::uint64_t>(st.st_dev);
  stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.Size = static_cast<std::uint64_t>(st.st_size);
  stamp.ModifiedNs = Nanoseconds(st.st_mtim);
  stamp.ChangedNs = Nanoseconds(st.st_ctim);
  const std::unique_ptr<TByteSource> source = StampedSource(path, fd);
  stamp.Head = HeadOf(source.get(), kStampedHead);
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const bool recent = std::max(stamp.ModifiedNs, stamp.ChangedNs) > Nanoseconds(now) - kRecentNs;
  if (recent && stamp.Size <= kHashedUpTo)
    stamp.Hashed = HashOf(source.get(), stamp.Size, stamp.Hash);
  return stamp;
}

bool TGIS_LayerSHP::StillStamped(const TFileStamp& stamp) {
  struct stat st {};
  if (::stat(stamp.Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return !stamp.Exists;
  if (!stamp.Exists) return false;
  if (static_cast<std::uint64_t>(st.st_dev) != stamp.Device || static_cast<std::uint64_t>(st.st_ino) != stamp.Inode ||
      static_cast<std::uint64_t>(st.st_size) != stamp.Size || Nanoseconds(st.st_mtim) != stamp.ModifiedNs ||
      (!stamp.ChangeTimeMoves && Nanoseconds(st.st_ctim) != stamp.ChangedNs))
    return false;
  const std::unique_ptr<TByteSource> source = StampedSource(stamp.Path, -1);
  if (HeadOf(source.get(), kStampedHead) != stamp.Head) return false;
  std::uint64_t hash = 0;
  return !stamp.Hashed || (HashOf(source.get(), stamp.Size, hash) && hash == stamp.Hash);
}

void TGIS_LayerSHP::RecordFiles(const std::array<const TByteSource*, 4>& opened) {
  stamps_.clear();
  if (Path().empty()) return;
  const std::string paths[4] = {Path(), ShxPath(), DbfPath(), CpgPath()};
  for (std::size_t i = 0; i < 4; ++i)
    stamps_.push_back(StampOf(paths[i], opened[i] != nullptr ? opened[i]->Descriptor() : -1));
}

void TGIS_LayerSHP::CheckFilesUnchanged() const {
  for (const TFileStamp& stamp : stamps_)
    if (!StillStamped(stamp)) throw EGIS_Exception(kChangedByAnotherProgram, stamp.Path);
}

void TGIS_LayerSHP::StampPendingFiles(const std::string* temps, const std::string& cpgTemp) {
  if (stamps_.size() != 4 || !FileExists(FileSetJournalPath(Path()))) return;
  const std::string pending[4] = {temps[0], temps[1], temps[2], cpgTemp};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string target = stamps_[i].Path;
    if (pending[i].empty() || !FileExists(pending[i])) {
      stamps_[i] = StampOf(target);
      continue;
    }
    stamps_[i] = StampOf(pending[i]);
    stamps_[i].Path = target;
    stamps_[i].ChangeTimeMoves = true;
  }
}

// ---------------------------------------------------------------------------
// Values

void TGIS_LayerSHP::ReadFieldByUid(std::int32_t uid, const std::string& name, Variant& value) {
  value = Variant();
  if (dbf_) dbf_->ReadValue(uid, name, -1, value);
}

void TGIS_LayerSHP::ReadFieldValue(TGIS_Shape* shape, std::int32_t fieldIndex, Variant& value) {
  if (shape == nullptr || !dbf_) {
    value = Variant();
    return;
  }
  dbf_->ReadValue(shape->Uid(), std::string(), fieldIndex, value);  // which sets value on every way out
}

bool TGIS_LayerSHP::IsRowDeleted(std::int32_t uid) { return dbf_ && dbf_->IsRecordDeleted(uid); }

// ---------------------------------------------------------------------------
// Reading records

TGIS_Shape* TGIS_LayerSHP::ReadRecord(std::int32_t uid) {
  HourglassShake();
  if (!shp_) return nullptr;
  const TGIS_SHPRecordHeader& header = shp_->ReadRecordHeader();
  const std::uint8_t* content = shp_->ReadRecordContent();
  if (uid < 0) uid = header.RecordNumber;
  lastKind_ = header.ShapeType;
  // An edited (or deleted) version of the record wins, whatever the file holds.
  std::int32_t index = 0;
  if (FindMemoryShape(uid, index)) return Shapes[static_cast<std::size_t>(index)].get();
  const int slot = KindSlot(header.ShapeType);
  if (slot < 0) {
    lastKind_ = gisShapeTypeUnknown;
    return nullptr;
  }
  TGIS_Shape* shape = reusable_[static_cast<std::size_t>(slot)].get();
  shape->Recreate(nullptr, content, shp_->RecordSize(), this, uid, true);
  // A row flagged deleted in the table deletes its shape, as other readers of
  // the format take it.
  shape->IsDeleted = IsRowDeleted(uid);
  return shape;
}

bool TGIS_LayerSHP::SeekRecord(std::int32_t recordNumber) {
  if (!shp_) return false;
  if (shx_) {
    if (recordNumber < 1 || recordNumber > shx_->EntryCount()) return false;
    shp_->Seek(shx_->GetRecordOffset(recordNumber).Offset);
    return true;
  }
  return shp_->Position() < shp_->FileSize();
}

const std::vector<std::uint64_t>& TGIS_LayerSHP::RecordOffsets() {
  if (offsetsKnown_ || !shp_) return offsets_;
  // Record headers only: each tells how far the next record lies. The read
  // position of a search in progress is kept.
  std::vector<std::uint64_t> offsets;
  const std::uint64_t keep = shp_->Position();
  try {
    std::uint64_t pos = TGIS_FileSHPInternal::kHeaderSize;
    while (pos < shp_->FileSize()) {
      shp_->Seek(pos);
      const TGIS_SHPRecordHeader& h = shp_->ReadRecordHeader();
      if (h.ContentLength < 2) throw EGIS_Exception(GIS_RS_ERR_FILEBADFORMAT, shp_->Path());
      offsets.push_back(pos);
      pos += 8 + static_cast<std::uint64_t>(h.ContentLength) * 2;
    }
  } catch (...) {
    shp_->Seek(keep);
    throw;
  }
  shp_->Seek(keep);
  offsets_ = std::move(offsets);
  offsetsKnown_ = true;
  return offsets_;
}

TGIS_LayerSHP::TUnreadRecords TGIS_LayerSHP::UnreadRecords() {
  TUnreadRecords found;
  if (!shp_ || TGIS_FileSHPInternal::ShapeTypeOfCode(shp_->Header.ShapeTypeCode) != gisShapeTypeUnknown)
    return found;
  const std::uint64_t keep = shp_->Position();
  struct Back {
    TGIS_FileSHP& file;
    std::uint64_t position;
    ~Back() { file.Seek(position); }
  } back{*shp_, keep};
  for (const std::uint64_t offset : RecordOffsets()) {
    shp_->Seek(offset);
    const TGIS_SHPRecordHeader& h = shp_->ReadRecordHeader();
    if (h.ShapeType != gisShapeTypeUnknown || h.ShapeTypeCode == 0) continue;
    if (found.Count++ == 0) found.TypeCode = h.ShapeTypeCode;
  }
  return found;
}

std::int32_t TGIS_LayerSHP::StoredRecordCount() {
  if (!shp_) return 0;
  if (shx_) return static_cast<std::int32_t>(std::min<std::int64_t>(shx_->EntryCount(), INT32_MAX));
  return static_cast<std::int32_t>(std::min<std::size_t>(RecordOffsets().size(), INT32_MAX));
}

TGIS_Shape* TGIS_LayerSHP::FindFirstSequential(const TGIS_Extent& extent, const std::string& query,
                                               TGIS_Shape* relationShape, const std::string& relationPattern,
                                               bool skipDeleted) {
  current_ = nullptr;
  StartMemorySearch(extent, query, relationShape, relationPattern, skipDeleted);
  lastRecord_ = 0;
  storedDone_ = !shp_;
  searching_ = true;
  if (shp_) shp_->ReadHeader();
  return FindNextSequential();
}

TGIS_Shape* TGIS_LayerSHP::FindNextSequential() {
  current_ = nullptr;
  while (searching_) {
    TGIS_Shape* s = nullptr;
    if (!storedDone_) {
      const std::int32_t n = lastRecord_ + 1;
      if (SeekRecord(n)) {
        s = ReadRecord(n);
        lastRecord_ = n;
        // A null record still takes its number.
        if (s == nullptr) continue;
      } else {
        storedDone_ = true;
      }
    }
    if (s == nullptr) {
      s = GetMemoryShape();
      if (s == nullptr) {
        searching_ = false;
        break;
      }
      NextMemoryShape();
      // Edited stored shapes came in their records' place already (a shape
      // made editable during the search may move the cursor onto its copy).
      if (!s->IsNewShape) continue;
    }
    if (skipDeleted_ && s->IsDeleted) continue;
    if (!MatchesSearch(s)) continue;
    current_ = s;
    SetCurrentShape(s);
    return s;
  }
  return nullptr;
}

bool TGIS_LayerSHP::IsFindEof() { return current_ == nullptr; }

TGIS_Shape* TGIS_LayerSHP::GetCurrentShape() {
  return current_ != nullptr ? current_ : TGIS_LayerVector::GetCurrentShape();
}

TGIS_Shape* TGIS_LayerSHP::GetShape(std::int32_t uid) {
  if (uid <= 0) return nullptr;
  if (current_ != nullptr && current_->Uid() == uid) return current_;
  std::int32_t index = 0;
  if (FindMemoryShape(uid, index)) return Shapes[static_cast<std::size_t>(index)].get();
  if (!shp_) return nullptr;
  if (shx_) {
    if (uid > shx_->EntryCount()) return nullptr;
    shp_->Seek(shx_->GetRecordOffset(uid).Offset);
    return ReadRecord(uid);
  }
  // No index: the record headers, walked once, lead to the record. The read
  // position of a search in progress is kept.
  const std::vector<std::uint64_t>& offsets = RecordOffsets();
  if (static_cast<std::size_t>(uid) > offsets.size()) return nullptr;
  const std::uint64_t keep = shp_->Position();
  TGIS_Shape* found = nullptr;
  try {
    shp_->Seek(offsets[static_cast<std::size_t>(uid) - 1]);
    found = ReadRecord(uid);
  } catch (...) {
    shp_->Seek(keep);
    throw;
  }
  shp_->Seek(keep);
  return found;
}

std::int32_t TGIS_LayerSHP::GetLastUid() {
  if (lastUid_ < 0) {
    // Every record counts, null ones too, so that a new shape never takes
    // the uid of a record.
    std::int32_t last = StoredRecordCount();
    if (!Shapes.empty()) last = std::max(last, Shapes.back()->Uid());
    lastUid_ = last;
  }
  return lastUid_;
}

std::int32_t TGIS_LayerSHP::GetNewUid() {
  GetLastUid();
  return ++lastUid_;
}

// ---------------------------------------------------------------------------
// Writing

void TGIS_LayerSHP::SaveData() {
  if (!MustSave()) return;
  ImportLayer(this, GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
  if (skippedShapes_ > 0)
    ShowMessageBox("Not every shape of the layer \"" + Name() + "\" was saved: left out were " +
                       SkippedShapesText() + ".",
                   "Orvane", MsgIcon::Warning);
}

std::string TGIS_LayerSHP::SkippedShapesText() const {
  if (skippedShapes_ <= 0) return std::string();
  return std::to_string(skippedShapes_) + (skippedShapes_ == 1 ? " shape" : " shapes") +
         " of another kind than the first one written, as a shapefile holds one kind of shape";
}

void TGIS_LayerSHP::Build(const std::string& path, const TGIS_Extent& extent, TGIS_ShapeType type) {
  TGIS_LayerVector::Build(path, extent, type);
  MakeExportFieldNames(11, false);
  RecoverBeforeWrite();
  if (FileExists(Path())) throw EGIS_Exception(GIS_RS_ERR_FILEEXIST, Path());
  if (FileExists(DbfPath())) throw EGIS_Exception(GIS_RS_ERR_FILEEXIST, DbfPath());
  NamingOwnFile([&] { WriteEmptyFiles(extent, type); });
}

void TGIS_LayerSHP::BuildReplacing(const std::string& path, const TGIS_Extent& extent, TGIS_ShapeType type) {
  TGIS_LayerVector::Build(path, extent, type);
  MakeExportFieldNames(11, false);
  RecoverBeforeWrite();
  NamingOwnFile([&] { WriteEmptyFiles(extent, type); });
}

void TGIS_LayerSHP::RecoverBeforeWrite() {
  // What an earlier write stopped half-way left beside the target is
  // finished or removed before this write begins.
  try {
    RecoverFiles();
  } catch (const EInOutError& e) {
    throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, Path(), e.ErrorCode());
  }
}

void TGIS_LayerSHP::NamingOwnFile(const std::function<void()>& write) {
  const std::vector<std::string> temps = TempFiles();
  const auto isTemp = [&](const std::string& path) {
    return std::find(temps.begin(), temps.end(), path) != temps.end();
  };
  // The reason behind a bare I/O code: the system's error of the file call
  // that failed last, when it gives that code.
  const auto systemErrorOf = [](int code) {
    const int err = LastFileError();
    return err != 0 && IoCodeFromErrno(err) == code ? err : 0;
  };
  try {
    write();
  } catch (const EInOutError& e) {
    const std::string message = e.what();
    if (std::none_of(temps.begin(), temps.end(),
                     [&](const std::string& t) { return message.find("\"" + t + "\"") != std::string::npos; }))
      throw;
    const int err = e.SystemError() != 0 ? e.SystemError() : systemErrorOf(e.ErrorCode());
    throw EInOutError(e.ErrorCode(), WriteFailureText(Path(), err, e.ErrorCode()), err);
  } catch (const EGIS_Exception& e) {
    // The attribute file's writer tells an I/O failure in the numbered text,
    // a value it cannot hold with more words after it: that stays.
    if (!isTemp(e.Data) || std::string(e.what()) != EGIS_Exception(GIS_RS_ERR_FILEWRITE, e.Data, e.Value).what())
      throw;
    const int err = systemErrorOf(e.Value);
    throw EInOutError(e.Value, WriteFailureText(Path(), err, e.Value), err);
  }
}

void TGIS_LayerSHP::WriteEmptyFiles(const TGIS_Extent& extent, TGIS_ShapeType type) {
  const std::string targets[3] = {Path(), ShxPath(), DbfPath()};
  std::string temps[3];
  for (int i = 0; i < 3; ++i) temps[i] = GisTempFileName(targets[i]);
  // The new table is written in the code page in force now (set here or by
  // the viewer, else the system's: what older files declared no longer
  // counts), and says so.
  fileCodePage_ = 0;
  fileCodePage_ = GetCodePage();
  const std::string cpgTemp = GisTempFileName(CpgPath());
  try {
    WriteCpgFile(cpgTemp, GetCodePage());
    TGIS_FileSHP shp(temps[0], true);
    shp.Header.Box = extent;
    shp.Header.ShapeTypeCode = TGIS_FileSHPInternal::ShapeTypeCode(type);
    shp.WriteHeader();
    shp.Close();
    // An index without entries, so that tools which insist on one read the file.
    TGIS_FileSHX shx(temps[1], true);
    shx.Header = shp.Header;
    shx.WriteHeader();
    shx.Close();
    TGIS_FileDBF dbf(temps[2], true, this);
    dbf.WriteHeader();
    dbf.WriteFields();
    dbf.WriteHeader();
    dbf.Close();
  } catch (...) {
    for (const std::string& t : temps) RemoveFile(t);
    RemoveFile(cpgTemp);
    throw;
  }
  ReplaceFiles(temps, targets, 3, cpgTemp);
  RecordFiles();
}

void TGIS_LayerSHP::ReplaceFiles(const std::string* temps, const std::string* targets, int count,
                                 const std::string& cpgTemp, const std::function<void()>& lastCheck) {
  // The files come into place as one set: each new file is on the disk and
  // a journal names them all before the first old file is set aside (as its
  // backup "~", which stays), so that a stop at any point leaves the old set
  // or, once the next open has finished the moves, the new one. The ".cpg",
  // when given, is one more member, after the table it speaks for.
  TFileSetReplace set(Path());
  set.KeepBackups(true);
  for (int i = 0; i < count; ++i) set.Place(temps[i], targets[i]);
  if (!cpgTemp.empty()) set.Place(cpgTemp, CpgPath());
  // The spatial index file of the old data would no longer match the new
  // data (unless a fresh one is among the files placed). Without it the old
  // set is still whole: its layer builds a new index when it wants one.
  if (count < 4) RemoveFile(GetRTreePath());
  try {
    set.Commit(lastCheck);
  } catch (const EInOutError& e) {
    if (set.JournalWritten()) {
      // The new set is whole on the disk: its moves are finished now when
      // the system allows, else at the next open.
      try {
        RecoverFileSet(Path());
        return;
      } catch (const EInOutError&) {
      }
    }
    throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, set.FailedTarget().empty() ? Path() : set.FailedTarget(),
                         e.ErrorCode());
  }
}

std::vector<std::string> TGIS_LayerSHP::TempFiles() const {
  return {GisTempFileName(Path()), GisTempFileName(ShxPath()), GisTempFileName(DbfPath()),
          GisTempFileName(Path() + ".rtree"), GisTempFileName(CpgPath())};
}

TFileSetRecovery TGIS_LayerSHP::RecoverFiles() {
  if (Path().empty()) return TFileSetRecovery::Untouched;
  return RecoverFileSet(Path(), TempFiles());
}

void TGIS_LayerSHP::ImportLayer(TGIS_LayerVector* source, const TGIS_Extent& extent, TGIS_ShapeType type,
                                const std::string& query, bool clip) {
  NamingOwnFile([&] { WriteFrom(source, extent, type, query, clip); });
}

void TGIS_LayerSHP::WriteFrom(TGIS_LayerVector* source, const TGIS_Extent& extent, TGIS_ShapeType type,
                              const std::string& query, bool clip) {
  if (source == nullptr) return;
  RecoverBeforeWrite();
  skippedShapes_ = 0;
  const bool self =
      source == this || SameFile(GisExpandPath(source->Path()), GisExpandPath(Path()));
  // A save into files another program changed since they were read would
  // put back what they held before: it stops here, and once more just
  // before the new files replace them.
  if (self) CheckFilesUnchanged();
  const std::int32_t total = source->GetLastUid();
  IGIS_LayerViewer* viewer = source->Viewer;

  struct Release {
    IGIS_LayerViewer* viewer;
    TGIS_LayerVector* layer;
    ~Release() {
      if (viewer != nullptr) viewer->BusyRelease(layer);
    }
  };
  if (viewer != nullptr) viewer->BusyPrepare(source);
  Release release{viewer, source};

  ImportStructure(*source);
  MakeExportFieldNames(11, false);

  // The table holds the source's text in the source's code page (a save
  // keeps its file's), unless this layer or its viewer sets one; the
  // previous declaration stays while the old files do.
  struct CodePageKeep {
    std::int32_t& value;
    std::int32_t previous;
    bool placed = false;
    ~CodePageKeep() {
      if (!placed) value = previous;
    }
  } codePageKeep{fileCodePage_, fileCodePage_};
  if (source != this) fileCodePage_ = source->GetCodePage();
  const std::string cpgTemp = GisTempFileName(CpgPath());

  // The spatial index goes last: a fresh one beside the new files when the
  // source searches through one, so that it matches them from the start.
  const std::string targets[4] = {Path(), ShxPath(), DbfPath(), GetRTreePath()};
  std::string temps[4];
  for (int i = 0; i < 4; ++i) temps[i] = GisTempFileName(targets[i]);
  std::unique_ptr<TGIS_RTree> rtree;
  bool rtreeWritten = false;
  auto dropTemps = [&temps, &rtree, &cpgTemp] {
    rtree.reset();
    for (const std::string& t : temps) RemoveFile(t);
    RemoveFile(cpgTemp);
  };

  // A save walks its own records so that null records keep their place.
  const bool walkOwn = source == this && GisIsWorldExtent(extent) && query.empty() && !clip;
  // The shapes hold X and Y only. A save over a file whose records carry Z
  // or M values writes records of the file's own type, each point with the
  // values of its stored record (MatchMeasures); other writes are 2-D.
  const TGIS_SHPMeasures measures = walkOwn && shp_ ? TGIS_FileSHPInternal::MeasuresOfCode(shp_->Header.ShapeTypeCode)
                                                    : TGIS_SHPMeasures::None;
  const TGIS_ShapeType measuredKind = measures == TGIS_SHPMeasures::None
                                          ? gisShapeTypeUnknown
                                          : TGIS_FileSHPInternal::ShapeTypeOfCode(shp_->Header.ShapeTypeCode);
  TGIS_SHPMeasureRanges measureRanges;
  // Whether the stored records of a Z file carry M values: new shapes then
  // carry them too.
  bool storedCarryM = false;

  bool nothingWritten = true;
  bool geometryWritten = false;
  bool abort = false;
  TGIS_ShapeType fileType = type;
  {
    std::unique_ptr<TGIS_FileSHP> shp;
    std::unique_ptr<TGIS_FileSHX> shx;
    std::unique_ptr<TGIS_FileDBF> dbf;
    const std::string savedScope = source->Scope;
    try {
      shp = std::make_unique<TGIS_FileSHP>(temps[0], true);
      shx = std::make_unique<TGIS_FileSHX>(temps[1], true);
      dbf = std::make_unique<TGIS_FileDBF>(temps[2], true, this);
      const TGIS_Extent sourceExtent = source->Extent;
      shp->Header.Box = GisIsWorldExtent(extent) ? sourceExtent : GisExtentIntersection(sourceExtent, extent);
      shp->Header.ShapeTypeCode = TGIS_FileSHPInternal::ShapeTypeCode(type);
      shp->WriteHeader();
      shx->Header = shp->Header;
      shx->WriteHeader();
      WriteCpgFile(cpgTemp, GetCodePage());
      if (self) source->Scope.clear();
      // The source's text fields are as wide as its values in its own code
      // page; in another one they may take more bytes (UTF-8 against a
      // single-byte page), so the fields are fitted to the values first.
      if (!walkOwn && source->GetCodePage() != GetCodePage()) {
        for (TGIS_Shape* s = source->FindFirstSequential(extent, query, nullptr, std::string(), true); s != nullptr;
             s = source->FindNextSequential())
          if (!s->IsDeleted) dbf->FitTextFields(s);
      }
      dbf->WriteHeader();
      dbf->WriteFields();
      if (source->GetUseRTree()) {
        RemoveFile(temps[3]);
        try {
          rtree = std::make_unique<TGIS_RTree>(temps[3]);
          // Packed and written when it is closed below.
          rtree->BeginBulk(static_cast<std::size_t>(std::max(source->GetLastUid(), 0)));
        } catch (const EGIS_Exception&) {
          // No index can be written there: the files go out without one.
          rtree.reset();
          RemoveFile(temps[3]);
        }
      }

      std::int32_t recordNumber = 1;
      std::int32_t count = 0;
      TGIS_Extent box = GisEmptyExtent();

      auto writeNull = [&](TGIS_Shape* shape, std::int32_t uid) {
        shx->WriteEntry(shp->Position(), 2);
        shp->WriteBigEndian(recordNumber);
        shp->WriteBigEndian(2);
        shp->WriteInteger(0);
        if (shape != nullptr) {
          dbf->AppendRecord(shape);
        } else {
          dbf->AppendStoredRecord(uid);
        }
        nothingWritten = false;
        ++recordNumber;
      };
      auto measureBlocks = [&](const TGIS_Shape& shape, const TGIS_SHPMeasuredPoints* stored,
                               const std::vector<std::size_t>& order) {
        const bool storedHolds = stored != nullptr && !stored->Points.empty();
        const bool withM = measures == TGIS_SHPMeasures::M || (storedHolds ? !stored->M.empty() : storedCarryM);
        std::vector<double> z;
        std::vector<double> m;
        TGIS_FileSHPInternal::MatchMeasures(StoredPoints(shape), storedHolds ? stored : nullptr, withM, z, m);
        if (!order.empty()) {  // rings the writer turns round take their values along
          const std::vector<double> zs = z;
          const std::vector<double> ms = m;
          for (std::size_t k = 0; k < order.size(); ++k) {
            z[k] = zs[order[k]];
            if (!m.empty()) m[k] = ms[order[k]];
          }
        }
        if (measures == TGIS_SHPMeasures::M) z.clear();
        measureRanges.Add(z, m);
        return TGIS_FileSHPInternal::MeasureBlocks(TGIS_FileSHPInternal::ShapeTypeCode(measuredKind, measures),
                                                   shape.PointsSize() / 16, z, m);
      };
      auto writeShape = [&](TGIS_Shape* written, TGIS_Shape* attributes,
                            const TGIS_SHPMeasuredPoints* stored = nullptr) {
        if (written->IsEmpty()) {
          writeNull(attributes, attributes->Uid());
          return;
        }
        if (fileType == gisShapeTypeUnknown) fileType = written->ShapeType();
        const TGIS_Extent ext = written->GetExtent();
        box = geometryWritten ? GisExtentUnion(box, ext) : ext;
        const bool measured = measures != TGIS_SHPMeasures::None && written->ShapeType() == measuredKind;
        std::vector<std::uint8_t> oriented;
        std::vector<std::size_t> order;
        if (written->ShapeType() == gisShapeTypePolygon)
          oriented = OrientedPolygonPoints(*written, measured ? &order : nullptr);
        std::vector<std::uint8_t> zm;
        if (measured) zm = measureBlocks(*written, stored, order);
        const std::int32_t length =
            TGIS_FileSHPInternal::ContentLength(written->HeaderSize(), written->PointsSize() + zm.size());
        shx->WriteEntry(shp->Position(), length);
        shp->WriteRecordHeader(recordNumber, length, written->ShapeType(),
                               measured ? measures : TGIS_SHPMeasures::None);
        if (oriented.empty()) {
          shp->WriteShape(*written);
        } else {
          shp->WriteShapeBlocks(written->HeaderBuffer(), written->HeaderSize(), oriented.data(), oriented.size());
        }
        shp->WriteMeasureBlocks(zm);
        if (rtree) rtree->Insert(ext, recordNumber);
        dbf->AppendRecord(attributes);
        geometryWritten = true;
        nothingWritten = false;
        ++recordNumber;
      };
      // Shapes of another kind than the file's are counted, not written.
      auto writeMatching = [&](TGIS_Shape* written, TGIS_Shape* attributes,
                               const TGIS_SHPMeasuredPoints* stored = nullptr) {
        if (fileType == gisShapeTypeUnknown || written->IsEmpty() || written->ShapeType() == fileType) {
          writeShape(written, attributes, stored);
        } else {
          ++skippedShapes_;
        }
      };
      auto progress = [&](std::int32_t uid) {
        ++count;
        if (count % 100 == 1 && viewer != nullptr) viewer->BusyShake(source, uid, total, abort);
      };

      if (walkOwn) {
        // Stored records in file order (edited versions in their place),
        // then the new shapes; deleted ones are left out and the rest
        // renumbered from 1.
        if (shp_) shp_->ReadHeader();
        for (std::int32_t n = 1; !abort && SeekRecord(n); ++n) {
          TGIS_Shape* s = ReadRecord(n);
          // The record as stored, whatever version of its shape is written.
          TGIS_SHPMeasuredPoints stored;
          if (measures != TGIS_SHPMeasures::None) {
            stored = TGIS_FileSHPInternal::ReadMeasuredPoints(shp_->RecordHeader().ShapeTypeCode,
                                                              shp_->RecordBuffer(), shp_->RecordSize());
            storedCarryM = storedCarryM || !stored.M.empty();
          }
          if (s == nullptr) {
            if (!IsRowDeleted(n)) writeNull(nullptr, n);
          } else if (!s->IsDeleted) {
            writeMatching(s, s, &stored);
          }
          progress(n);
        }
        for (std::size_t i = 0; !abort && i < Shapes.size(); ++i) {
          TGIS_Shape* s = Shapes[i].get();
          if (!s->IsNewShape) continue;
          if (!s->IsDeleted) writeMatching(s, s);
          progress(s->Uid());
        }
      } else {
        for (TGIS_Shape* s = source->FindFirstSequential(extent, query, nullptr, std::string(), true);
             s != nullptr && !abort; s = source->FindNextSequential()) {
          TGIS_Shape* candidate = s;
          std::unique_ptr<TGIS_Shape> clipped;
          if (clip) {
            candidate = s->CopyIfInside(extent);
            if (candidate != s) clipped.reset(candidate);
          }
          if (candidate != nullptr && !candidate->IsDeleted) writeMatching(candidate, s);
          progress(s->Uid());
        }
      }
      source->Scope = savedScope;

      if (abort) {
        shp.reset();
        shx.reset();
        dbf.reset();
        dropTemps();
        return;
      }

      if (!geometryWritten && shp_) {
        shp->Header.Box = shp_->Header.Box;
        shp->Header.ShapeTypeCode = shp_->Header.ShapeTypeCode;
      } else {
        if (geometryWritten) shp->Header.Box = box;
        shp->Header.ShapeTypeCode = TGIS_FileSHPInternal::ShapeTypeCode(fileType);
      }
      if (geometryWritten && measures != TGIS_SHPMeasures::None && fileType == measuredKind) {
        shp->Header.ShapeTypeCode = TGIS_FileSHPInternal::ShapeTypeCode(fileType, measures);
        shp->Header.SetMeasureRanges(measureRanges);
      }
      shp->WriteHeader();
      shp->Close();
      shx->Header.Box = shp->Header.Box;
      shx->Header.ShapeTypeCode = shp->Header.ShapeTypeCode;
      shx->Header.ZMWords = shp->Header.ZMWords;
      shx->WriteHeader();
      shx->Close();
      dbf->WriteHeader();
      dbf->Close();
      if (rtree) {
        rtree->SetClosedState(true);
        rtree.reset();
        rtreeWritten = true;
      }
    } catch (...) {
      source->Scope = savedScope;
      shp.reset();
      shx.reset();
      dbf.reset();
      dropTemps();
      throw;
    }
  }

  if (nothingWritten && !self) {
    dropTemps();
    return;
  }

  if (self) {
    try {
      CheckFilesUnchanged();
    } catch (...) {
      dropTemps();
      throw;
    }
  }
  // The old files stay open (and whole) until the new ones are in place, so
  // that a failed replacement leaves the layer reading what it read. The
  // flushes and the journal before the renames take long on a busy disk:
  // the files are looked at once more right before the first rename.
  try {
    ReplaceFiles(temps, targets, rtreeWritten ? 4 : 3, cpgTemp,
                 self ? std::function<void()>([this] { CheckFilesUnchanged(); }) : std::function<void()>());
  } catch (...) {
    StampPendingFiles(temps, cpgTemp);
    throw;
  }
  codePageKeep.placed = true;
  // The layer's own files now (re-read below when it wrote into itself).
  if (!self) RecordFiles();

  if (self) {
    current_ = nullptr;
    SetCurrentShape(nullptr);
    CloseFiles();
    IsModified = false;
    const bool useRTree = GetUseRTree();
    SetUseRTree(false);
    Shapes.clear();
    Fields.clear();
    Setup();
    SetUseRTree(useRTree);
    if (Viewer != nullptr) Viewer->InvalidateExtent(GetProjectedExtent(), true);
  }
}
