#include "GisLayerSHP.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unordered_set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BesideFile.h"
#include "ByteSource.h"
#include "Clock.h"
#include "FileOwnership.h"
#include "FolderWalk.h"
#include "GisFileDBF.h"
#include "GisFileSHP.h"
#include "GisFileWords.h"
#include "GisLayerViewer.h"
#include "GisRTree.h"
#include "GisResource.h"
#include "Dialogs.h"
#include "FileSet.h"
#include "FileSetLock.h"
#include "FileSetWrite.h"
#include "HeldFolder.h"
#include "InOutError.h"
#include "LeftAloneFiles.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "Variant.h"
#include "WhoseFile.h"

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

// ---- One writer of the files at a time ----

const std::string kAnotherProgramSavingWhileOpened =
    "The file \"%s\" could not be opened: another program is saving this layer, and it did not finish within 10 "
    "seconds.";

const std::string kAnotherProgramSaving =
    "The file \"%s\" could not be written: another program is saving this layer, and it did not finish within "
    "10 seconds. Nothing was written; the layer's edits stay in the map and can be saved to another file (Export "
    "Layer).";

// Holds the files for a write (TFileSetWrite::Hold), waiting for another
// program's write; raises when that one does not end within the wait, and
// EGIS_SaveStopped (naming the layer) when the user stopped the wait.
void HoldForWrite(TFileSetWrite& write, const std::string& layerName, const std::function<bool()>& stop) {
  switch (write.Hold(stop)) {
    case TFileSetWrite::THold::Busy:
      throw EGIS_Exception(kAnotherProgramSaving, write.Key());
    case TFileSetWrite::THold::Stopped:
      throw EGIS_SaveStopped(layerName);
    case TFileSetWrite::THold::Held:
    case TFileSetWrite::THold::Unlockable:
      break;
  }
}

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
// exists but one in the other case does, that one is used. exists, when
// given, tells whether a file is at the name given (from the same look).
std::string CompanionPath(const std::string& shpPath, const std::string& lowerExt, bool* exists = nullptr) {
  const std::string base = GisPathNoExt(shpPath);
  const std::string ext = shpPath.substr(base.size());
  const bool upper = !ext.empty() && std::none_of(ext.begin(), ext.end(), [](unsigned char c) {
    return std::islower(c) != 0;
  });
  std::string upperExt = lowerExt;
  for (char& c : upperExt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string preferred = base + (upper ? upperExt : lowerExt);
  const std::string other = base + (upper ? lowerExt : upperExt);
  if (FileExists(preferred)) {
    if (exists != nullptr) *exists = true;
    return preferred;
  }
  const bool otherThere = FileExists(other);
  if (exists != nullptr) *exists = otherThere;
  return otherThere ? other : preferred;
}

// Why the file at a member's name beside the main file at main (ms: its
// stat, null where it could not be looked at) is not read as the layer's:
// another user's file put there (AnothersFileAtMemberName, judged in
// folderFd, the folder the member's name is in). Another user's link there
// is judged for the file it leads to, as that file standing at the name
// is: that user could have put the file itself there as well. The running
// user's own link (and the superuser's) is the user's own way to a file.
// Empty where it is read, or is not there.
std::string ForeignMemberWords(const std::string& path, const std::string& main, const struct stat* ms,
                               int folderFd, int openedFd = -1) {
  struct stat st {};
  if (ms == nullptr) return {};
  const std::string name = NameOfPath(path);
  const bool there = folderFd >= 0 ? ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                                   : ::lstat(path.c_str(), &st) == 0;
  if (!there || (S_ISLNK(st.st_mode) && !AnothersLink(st))) return {};
  // The file read is the one judged (openedFd), whatever stood at its name
  // when it was opened; where none was, the file the link leads to now.
  if (openedFd >= 0) {
    if (::fstat(openedFd, &st) != 0) return {};
  } else if (S_ISLNK(st.st_mode) &&
             (folderFd >= 0 ? ::fstatat(folderFd, name.c_str(), &st, 0) : ::stat(path.c_str(), &st)) != 0) {
    return {};
  }
  if (!AnothersFileAtMemberName(folderFd, static_cast<unsigned>(st.st_uid), static_cast<unsigned>(ms->st_uid)))
    return {};
  return ForeignFileWords(path, static_cast<unsigned>(st.st_uid), main, "the layer's",
                          TeamUnshownWords(folderFd, static_cast<unsigned>(st.st_uid)));
}

// As above, for a member judged outside an open: the main file and the
// member's folder looked at for it.
std::string ForeignMemberWords(const std::string& path, const std::string& main) {
  struct stat ms {};
  if (::stat(main.c_str(), &ms) != 0) return {};
  const THeldFolder folder(FolderOfPath(path));
  return ForeignMemberWords(path, main, &ms, folder.Fd());
}

// The code page a ".cpg" file beside the main file at main names (its first
// line); 0 when there is none or it names none this system converts.
// Another user's file or link at its name in a folder others may write,
// and a file longer than a code page file ever is, are not read: 0, and
// unread gets why, in words. folderFd as ReadFileBeside's.
std::int32_t CodePageOfCpgFile(const std::string& path, const std::string& main,
                               std::unique_ptr<TByteSource>& opened, std::string& unread, int folderFd) {
  const TBesideFile cpg = ReadFileBeside(path, main, kCodePageFileLongest, "the layer's", &opened, folderFd);
  unread = cpg.unread;
  // Unreadable: no declaration.
  if (!cpg.read) return 0;
  return GisCodePageOfCpg(cpg.text.substr(0, cpg.text.find_first_of("\r\n")));
}

// A member beside the main file at main (ms: its stat), opened for reading
// as OpenFileSourceBeside opens it and judged on the file opened
// (ForeignMemberWords, folderFd as there): another user's file is closed
// unread (null), and foreign gets why. One that cannot be opened is judged
// at its name, so that another user's file this user may not read is told
// as another user's; else its failure is raised as OpenFileSourceBeside's.
std::unique_ptr<TByteSource> OpenMemberForReading(const std::string& path, const std::string& main,
                                                  const struct stat* ms, int folderFd, std::string& foreign) {
  std::unique_ptr<TByteSource> source;
  try {
    source = OpenFileSourceBeside(path);
  } catch (const EByteSourceError&) {
    foreign = ForeignMemberWords(path, main, ms, folderFd);
    if (!foreign.empty()) return nullptr;
    throw;
  }
  foreign = ForeignMemberWords(path, main, ms, folderFd, source->Descriptor());
  if (!foreign.empty()) source.reset();
  return source;
}

// A ".cpg" file naming the code page; empty for a code page without a name
// (other readers then take the text's bytes as they are).
void WriteCpgFile(TNewFile&& newFile, std::int32_t codePage) {
  const std::string text = GisCpgOfCodePage(codePage);
  const std::string path = newFile.Path();
  PlatformFile file;
  int rc = file.Adopt(std::move(newFile));
  if (rc == ioOk) rc = file.Write(text.data(), text.size());
  const int closeRc = file.Close();
  if (rc == ioOk) rc = closeRc;
  if (rc != ioOk) throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, path, rc);
}

// The temporary names the layer's writers use beside members, its files as
// MemberFiles names them: main, index, attribute, R-tree (beside the main
// file's name) and ".cpg" files, "~tmp" appended (a write's own names
// carry a suffix of its own after them, and lie beside the files the links
// of these names lead to).
std::vector<std::string> TempFilesOf(const std::vector<std::string>& members) {
  return {GisTempFileName(members[0]), GisTempFileName(members[1]), GisTempFileName(members[2]),
          GisTempFileName(members[0] + ".rtree"), GisTempFileName(members[4])};
}

}  // namespace

std::string TGIS_LayerSHP::DbfPath() const { return CompanionPath(Path(), ".dbf"); }
std::string TGIS_LayerSHP::ShxPath() const { return CompanionPath(Path(), ".shx"); }
std::string TGIS_LayerSHP::CpgPath() const { return CompanionPath(Path(), ".cpg"); }
std::string TGIS_LayerSHP::GetRTreePath() { return RTreePath(); }

std::string TGIS_LayerSHP::RTreePath() const {
  // Through links, the file they lead to; a new one beside the file the
  // main file's link leads to, with the other files of the set.
  const std::string beside = Path() + ".rtree";
  if (Path().empty()) return beside;
  // Where neither the main file's name nor the index's is a link, the
  // index is the name beside the main file, whatever the walk below would
  // find on the way: two looks, not a walk of the path each time the
  // layer names its files. (A path too long to look at in one call is
  // walked.)
  const auto noLink = [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? !S_ISLNK(st.st_mode) : errno != ENAMETOOLONG;
  };
  if (noLink(Path()) && noLink(beside)) return beside;
  try {
    const std::string real = FileSetMemberPath(Path(), beside);
    // A link that leads to no file is followed only where it leads to the
    // name the layer's own index has beside the main file (a layer of
    // links whose index a save set aside). Any other is the name itself,
    // which the index refuses to make or write through and a save leaves
    // as it is.
    struct stat st {};
    if (real != beside && ::lstat(real.c_str(), &st) != 0 && real != FileSetMainPath(Path()) + ".rtree")
      return beside;
    return real;
  } catch (const EInOutError&) {
    return beside;
  }
}

void TGIS_LayerSHP::SetUseRTree(bool on) {
  // Where the index would be opened (the base keeps none without a viewer).
  if (on && Viewer != nullptr && RTree() == nullptr) {
    if (const std::string foreign = ForeignMemberWords(RTreePath(), Path()); !foreign.empty()) {
      ShowMessageBox("The spatial index file \"" + RTreePath() + "\" of \"" + Path() + "\" was not read: " + foreign +
                         ". The layer's shapes are found without it.",
                     "Orvane", MsgIcon::Warning);
      on = false;
    }
  }
  TGIS_LayerVector::SetUseRTree(on);
}

void TGIS_LayerSHP::Setup() {
  TGIS_LayerVector::Setup();
  lastUid_ = -1;
  current_ = nullptr;
  CloseFiles();
  stamps_.clear();
  journalLook_ = {};
  RecoverBeforeOpen();
  // Another program whose save outlasted the wait above may put its new
  // files in place while these are opened: they are opened again until all
  // are of one set, the old or the new, never a mix.
  const auto end = std::chrono::steady_clock::now() + kFileSetWait;
  while (!OpenFiles()) {
    CloseFiles();
    if (std::chrono::steady_clock::now() >= end) throw EGIS_Exception(kAnotherProgramSavingWhileOpened, Path());
    HourglassShake();
    std::this_thread::sleep_for(kFileSetWaitPause);
  }
  // The layer is read without it: the code page file only names what the
  // table's own language byte may name as well.
  if (!unreadCpg_.empty())
    ShowMessageBox("The code page file \"" + CpgPath() + "\" of \"" + Path() + "\" was not read: " + unreadCpg_ +
                       ". The table's text is read in the code page the table itself declares.",
                   "Orvane", MsgIcon::Warning);
  if (!unreadShx_.empty())
    ShowMessageBox("The index file \"" + ShxPath() + "\" of \"" + Path() + "\" was not read: " + unreadShx_ +
                       ". The layer's records are read from the main file without it.",
                   "Orvane", MsgIcon::Warning);
  DataTime = FileModifiedSerial(Path());
  FileInfo = "Shapefiles (SHP)";
}

bool TGIS_LayerSHP::OpenFiles() {
  // A replacement under way shows as its journal, which is written before
  // the first file moves and removed after the last.
  // The set's folder is walked to once an open: the journal is looked for
  // from it, before the files are opened and after, and the members'
  // owners are judged in it (in the folder of the name the user chose,
  // where that is a link into another).
  std::string realMain;
  if (FollowLinks(Path(), realMain) != 0) realMain = Path();
  const THeldFolder setFolder(FolderOfPath(realMain));
  std::unique_ptr<THeldFolder> namedFolder;
  if (FolderOfPath(Path()) != FolderOfPath(realMain)) namedFolder = std::make_unique<THeldFolder>(FolderOfPath(Path()));
  const int memberFolder = namedFolder != nullptr ? namedFolder->Fd() : setFolder.Fd();
  if (FileSetReplacementUnderWay(Path(), {}, &journalLook_, setFolder.Fd())) return false;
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
  // The files beside the main file the user chose are read through a link
  // only where FollowLinks follows it: another user's link leading where
  // that user could not write refuses the open, or (the code page file) is
  // not read.
  std::unique_ptr<TGIS_FileSHX> shx;
  // The main file's owner, from the file opened.
  struct stat mainSt {};
  const bool mainSeen = (opened[0]->Descriptor() >= 0 && ::fstat(opened[0]->Descriptor(), &mainSt) == 0) ||
                        ::stat(Path().c_str(), &mainSt) == 0;
  const struct stat* const mainOwner = mainSeen ? &mainSt : nullptr;
  bool shxThere = false;
  const std::string shxPath = CompanionPath(Path(), ".shx", &shxThere);
  const std::string dbfPath = DbfPath();
  // Another user's file at a member's name, in a folder others may write,
  // is none of the layer's: the layer opens as where it is missing.
  unreadShx_.clear();
  std::unique_ptr<TByteSource> shxSource;
  if (shxThere) {
    try {
      shxSource = OpenMemberForReading(shxPath, Path(), mainOwner, memberFolder, unreadShx_);
    } catch (const EByteSourceError& e) {
      throw EInOutError(IoCodeFromErrno(e.Errno() != 0 ? e.Errno() : EIO), e.what());
    }
  }
  if (shxSource != nullptr) {
    opened[1] = shxSource.get();
    shx = std::make_unique<TGIS_FileSHX>(std::move(shxSource));
    shx->ReadHeader();
  }
  // The table's code page is known before its field names are read.
  std::string foreignDbf;
  std::unique_ptr<TByteSource> dbfSource = OpenMemberForReading(dbfPath, Path(), mainOwner, memberFolder, foreignDbf);
  if (!foreignDbf.empty()) throw EByteSourceError("Cannot open " + dbfPath + ": " + foreignDbf, EACCES);
  opened[2] = dbfSource.get();
  std::unique_ptr<TByteSource> cpgSource;
  const std::string cpgPath = CpgPath();
  fileCodePage_ = CodePageOfCpgFile(cpgPath, Path(), cpgSource, unreadCpg_, memberFolder);
  opened[3] = cpgSource.get();
  // Every file read is still the one its name gives, and no replacement
  // began meanwhile: they are of one set. (A file missing from the set, an
  // index or ".cpg", that a replacement brings comes with a new main and
  // attribute file, which those read are then not.)
  const std::string paths[4] = {Path(), shxPath, dbfPath, cpgPath};
  for (std::size_t i = 0; i < 4; ++i) {
    struct stat held {};
    if (opened[i] == nullptr || opened[i]->Descriptor() < 0 || ::fstat(opened[i]->Descriptor(), &held) != 0) continue;
    const FileIdentity named = FileIdentityOf(paths[i]);
    if (!named.exists || named.device != static_cast<std::uint64_t>(held.st_dev) ||
        named.inode != static_cast<std::uint64_t>(held.st_ino))
      return false;
  }
  if (FileSetReplacementUnderWay(Path(), {}, &journalLook_, setFolder.Fd())) return false;
  if (fileCodePage_ == 0) fileCodePage_ = TGIS_FileDBF::LanguageDriverCodePage(*dbfSource);
  if (fileCodePage_ == 0) fileCodePage_ = kGisUndeclaredTableCodePage;
  auto dbf = std::make_unique<TGIS_FileDBF>(std::move(dbfSource), this);
  shp_ = std::move(shp);
  shx_ = std::move(shx);
  dbf_ = std::move(dbf);
  // What was opened, as it was then (after any recovery above): a later
  // save writes over these files only while they are still these.
  RecordFiles(opened);
  return true;
}

std::string TGIS_LayerSHP::JournalPath() const {
  std::string main;
  if (FollowLinks(Path(), main) != 0) main = Path();
  return FileSetJournalPath(main);
}

std::vector<std::string> TGIS_LayerSHP::MemberFiles() const {
  return {Path(), ShxPath(), DbfPath(), RTreePath(), CpgPath()};
}

void TGIS_LayerSHP::RecoverBeforeOpen() {
  // A replacement of the files that was stopped half-way (a kill, a power
  // cut) is finished when the new set is whole, else the old set is put
  // back, and the user is told which happened.
  // A live save of another program is waited for (it finishes its own
  // set); one still saving at the end of the wait is left to do so.
  TFileSetRecovery outcome = TFileSetRecovery::Untouched;
  // The files left alone, each named once with its owner.
  std::vector<TFileLeftAlone> leftAlone;
  {
    TFileSetWrite write(Path());
    const TFileSetWrite::THold held = write.Hold([this] { return HourglassShake(); });
    if (held == TFileSetWrite::THold::Busy || held == TFileSetWrite::THold::Stopped) return;
    try {
      // What stands at the journal's name is judged as the recovery judges
      // it: anything that is no journal it acts on (another user's file,
      // pipe, folder or link, or bytes that read as no journal) is left
      // alone and told, and the files beside it are judged as without it.
      // Judged once: the recovery below takes this look at it, and the
      // member names resolved for it.
      TFileLeftAlone atJournal;
      const std::vector<std::string> members = MemberFiles();
      const TJournalAtName journal = write.JournalAt(members, &atJournal);
      if (journal == TJournalAtName::LeftAlone) leftAlone.push_back(atJournal);
      // One recovery of the set: a journal it acts on, else the files an
      // earlier build's save left without one, else the new files of saves
      // stopped before their journal.
      TUnjournaledSet earlier = UnjournaledSet(members);
      outcome = RecoverFiles(write, members, &earlier);
      journalLook_ = write.JournalLook();
      leftAlone.insert(leftAlone.end(), earlier.leftAlone.begin(), earlier.leftAlone.end());
      if (earlier.outcome == TFileSetRecovery::Untouched) {
        if (outcome == TFileSetRecovery::LeftAlone) leftAlone.push_back(write.LeftAlone());
        const std::vector<TFileLeftAlone>& leftovers = write.LeftoversLeftAlone();
        leftAlone.insert(leftAlone.end(), leftovers.begin(), leftovers.end());
      }
    } catch (const EFileSetWaitEnded&) {
      throw;
    } catch (const EInOutError& e) {
      // The moves cannot be finished (a folder that takes no change): what
      // the open then finds is reported as it is. Leftover temporaries that
      // cannot be removed harm nothing.
      if (FileSetJournalAt(Path()) == TJournalAtName::Acted)
        throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, Path(), e.ErrorCode());
      return;
    }
  }
  // The files are let go before the user is told: no other program waits
  // for them while the message is read.
  // Each is told once, by path; however many another user planted, a few
  // are named and the others counted.
  std::vector<TFileLeftAlone> untold;
  std::unordered_set<std::string> told(leftAloneTold_.begin(), leftAloneTold_.end());
  for (const TFileLeftAlone& left : leftAlone) {
    if (!told.insert(left.path).second) continue;
    leftAloneTold_.push_back(left.path);
    untold.push_back(left);
  }
  const std::string leftWords = LeftAloneListText(untold, "; ");
  if (outcome == TFileSetRecovery::Untouched && !leftWords.empty()) outcome = TFileSetRecovery::LeftAlone;
  if (outcome == TFileSetRecovery::LeftAlone && leftWords.empty()) return;
  switch (outcome) {
    case TFileSetRecovery::Completed:
      ShowMessageBox("The files of \"" + Path() +
                         "\" were found half-replaced by an interrupted save; the replacement was completed "
                         "and the layer holds the new data.",
                     "Orvane", MsgIcon::Warning);
      break;
    case TFileSetRecovery::Discarded:
      ShowMessageBox("An interrupted save of \"" + Path() +
                         "\" was found; its unfinished files were removed and the layer holds its previous data." +
                         (leftWords.empty() ? std::string() : " " + leftWords + "."),
                     "Orvane", MsgIcon::Warning);
      break;
    case TFileSetRecovery::LeftAlone:
      // Another user's journal, in a folder others may write: the files
      // stay as they are, and the user is told whose file was not obeyed.
      ShowMessageBox("The files of \"" + Path() + "\" were opened as they are: " + leftWords + ".",
                     "Orvane", MsgIcon::Warning);
      break;
    case TFileSetRecovery::Untouched:
      break;
  }
}

namespace {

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

std::uint32_t Byte(const std::string& b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

// The length of the file open on fd (0 where it cannot be told).
std::uint64_t SizeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Whether a written main or index file, open on fd, is complete: its
// header, written last, gives its length.
bool WholeShapeFile(int fd) {
  const std::string h = HeadOf(DescriptorSource(fd, std::string()).get(), 100);
  if (h.size() < 100) return false;
  const std::uint64_t words = (Byte(h, 24) << 24) | (Byte(h, 25) << 16) | (Byte(h, 26) << 8) | Byte(h, 27);
  return words * 2 == SizeOf(fd);
}

// Whether a written attribute file, open on fd, is complete: its header,
// written last, counts the records that follow it.
bool WholeTableFile(int fd) {
  const std::string h = HeadOf(DescriptorSource(fd, std::string()).get(), 12);
  if (h.size() < 12) return false;
  const std::uint64_t count = Byte(h, 4) | (Byte(h, 5) << 8) | (Byte(h, 6) << 16) | (Byte(h, 7) << 24);
  const std::uint64_t header = Byte(h, 8) | (Byte(h, 9) << 8);
  const std::uint64_t record = Byte(h, 10) | (Byte(h, 11) << 8);
  const std::uint64_t size = SizeOf(fd);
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

// What a save refused in words adds: the edits are still the layer's.
const std::string kEditsKept =
    ". The layer's edits were not saved; they stay in the map and can be saved again, or saved to another file "
    "(Export Layer).";

// Whether a refusal is left as it is: one that says so already, and one
// the system gave in its own words ("Permission denied"), which reads as
// any other failed write does.
bool LeftAsRefused(const EWriteRefused& refused) {
  const std::string said = refused.what();
  if (said.size() >= kEditsKept.size() &&
      said.compare(said.size() - kEditsKept.size(), kEditsKept.size(), kEditsKept) == 0)
    return true;
  return refused.SystemError() != 0 &&
         said == "Cannot write \"" + refused.Path() + "\": " + std::strerror(refused.SystemError());
}

// A save's refusal (a link of another user's, a journal left alone, a file
// read-only) with the words that the edits stay.
[[noreturn]] void RaiseEditsKept(const EWriteRefused& refused) {
  if (dynamic_cast<const EReadOnlyFile*>(&refused) != nullptr)
    throw EReadOnlyFile(refused.Path(), refused.SystemError(), kEditsKept);
  // The reason as the refusal gave it, after "Cannot write "<file>": ".
  const std::string said = refused.what();
  const std::string head = "Cannot write \"" + refused.Path() + "\": ";
  const std::string reason = said.rfind(head, 0) == 0 ? said.substr(head.size()) : said;
  throw EWriteRefused(refused.Path(), reason + kEditsKept, refused.SystemError());
}

const std::string kChangedByAnotherProgram =
    "The file \"%s\" was changed by another program after this layer read it. The layer's edits were not "
    "saved, so that they do not write over that change; they stay in the map and can be saved to another "
    "file (Export Layer).";

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

}  // namespace

TUnjournaledSet TGIS_LayerSHP::UnjournaledSet(const std::vector<std::string>& members) const {
  // The main, index and attribute files were set aside as backups ("~"),
  // which tell such a save; every file's new one waited at its "~tmp"
  // name. The layer follows no link at its R-tree file's name: one there
  // stays.
  TUnjournaledSet set;
  const std::vector<std::string> temps = TempFilesOf(members);
  for (std::size_t i = 0; i < members.size(); ++i)
    set.members.push_back({members[i], temps[i], i < 3 ? GisBackupFileName(members[i]) : std::string(), i == 3});
  set.whole = [](std::size_t member, int fd) { return member == 2 ? WholeTableFile(fd) : WholeShapeFile(fd); };
  return set;
}

// ---------------------------------------------------------------------------
// What the layer read

// The stamp holds the file's identity (device and inode: a file put in its
// place by another program's save, or by a merge, is another inode while
// this layer holds the old one open), its size, its modification time to the
// nanosecond and its header (for a table: the date of last update, the
// record count and the lengths). Its status change time is not held: a
// change of permissions, owner or group, or a new name linked to the file,
// moves that time as a rewrite does, and is no change of what the file
// holds (a team's fix after a permissions problem must not cost the edits
// their save). A file stamped moments after it was written or changed is
// also hashed, unless it is large: see kRecentNs.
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
  const std::unique_ptr<TByteSource> source = StampedSource(path, fd);
  stamp.Head = HeadOf(source.get(), kStampedHead);
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // A recent status change may be a rewrite whose modification time was
  // set back: the hash tells it.
  const bool recent = std::max(stamp.ModifiedNs, Nanoseconds(st.st_ctim)) > Nanoseconds(now) - kRecentNs;
  if (recent && stamp.Size <= kHashedUpTo)
    stamp.Hashed = HashOf(source.get(), stamp.Size, stamp.Hash);
  return stamp;
}

bool TGIS_LayerSHP::StillStamped(const TFileStamp& stamp) {
  struct stat st {};
  if (::stat(stamp.Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return !stamp.Exists;
  if (!stamp.Exists) return false;
  if (static_cast<std::uint64_t>(st.st_dev) != stamp.Device || static_cast<std::uint64_t>(st.st_ino) != stamp.Inode ||
      static_cast<std::uint64_t>(st.st_size) != stamp.Size || Nanoseconds(st.st_mtim) != stamp.ModifiedNs)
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
  if (stamps_.size() != 4 || !FileExists(JournalPath())) return;
  const std::string pending[4] = {temps[0], temps[1], temps[2], cpgTemp};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string target = stamps_[i].Path;
    if (pending[i].empty() || !FileExists(pending[i])) {
      stamps_[i] = StampOf(target);
      continue;
    }
    stamps_[i] = StampOf(pending[i]);
    stamps_[i].Path = target;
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

namespace {

// Puts the main file at the record the index gives for recordNumber. An
// entry that lies past the main file's end is told as the index's.
void SeekIndexedRecord(TGIS_FileSHP& shp, TGIS_FileSHX& shx, std::int32_t recordNumber) {
  const std::uint64_t offset = shx.GetRecordOffset(recordNumber).Offset;
  if (offset >= shp.FileSize())
    throw GisBadFormatWithWords(shx.Path(), "its entry for record " + std::to_string(recordNumber) + " gives byte " +
                                                std::to_string(offset) + ", past the end of \"" + shp.Path() +
                                                "\", a file of " + std::to_string(shp.FileSize()) + " bytes");
  shp.Seek(offset);
}

}  // namespace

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
    SeekIndexedRecord(*shp_, *shx_, recordNumber);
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
      if (h.ContentLength < 2)
        throw GisBadFormatWithWords(shp_->Path(), "record " + std::to_string(h.RecordNumber) + " at byte " +
                                                      std::to_string(pos) + " gives a content length of " +
                                                      std::to_string(h.ContentLength) +
                                                      " words, too short for its shape type");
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
    SeekIndexedRecord(*shp_, *shx_, uid);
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
    // Every record counts, null ones too, and every row of the table (one
    // past the records has no shape), so that a new shape never takes the
    // uid of a record or the values of a row.
    std::int32_t last = std::max(StoredRecordCount(), dbf_ ? dbf_->RecordCount() : 0);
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

EGIS_SaveStopped::EGIS_SaveStopped(const std::string& layerName)
    : std::runtime_error("Saving the layer \"" + layerName +
                         "\" was stopped: its files are as they were, and its edits are kept, not saved."),
      layerName_(layerName) {}

void TGIS_LayerSHP::SaveData() {
  if (!MustSave()) return;
  try {
    ImportLayer(this, GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
  } catch (const EWriteRefused& refused) {
    if (LeftAsRefused(refused)) throw;
    RaiseEditsKept(refused);
  }
  // Returned without a word, a stopped save would pass for a saved one.
  if (writeStopped_) throw EGIS_SaveStopped(Name());
  if (skippedShapes_ > 0)
    ShowMessageBox("Not every shape of the layer \"" + Name() + "\" was saved: left out were " +
                       SkippedShapesText() + ".",
                   "Orvane", MsgIcon::Warning);
  if (const std::string lost = OwnershipChangesText(ownershipChanges_); !lost.empty())
    ShowMessageBox("The layer \"" + Name() + "\" was saved, but " + lost, "Orvane", MsgIcon::Warning);
  if (const std::string notKept = BackupsNotKeptText(); !notKept.empty())
    ShowMessageBox("The layer \"" + Name() + "\" was saved, but " + notKept, "Orvane", MsgIcon::Warning);
}

std::string TGIS_LayerSHP::BackupsNotKeptText() const {
  std::string text;
  for (const TFileLeftAlone& left : backupsNotKept_) text += (text.empty() ? "" : "\n") + LeftAloneText(left) + ".";
  return text;
}

std::string TGIS_LayerSHP::SkippedShapesText() const {
  if (skippedShapes_ <= 0) return std::string();
  return std::to_string(skippedShapes_) + (skippedShapes_ == 1 ? " shape" : " shapes") +
         " of another kind than the first one written, as a shapefile holds one kind of shape";
}

void TGIS_LayerSHP::Build(const std::string& path, const TGIS_Extent& extent, TGIS_ShapeType type) {
  TGIS_LayerVector::Build(path, extent, type);
  MakeExportFieldNames(11, false);
  TFileSetWrite write(Path());
  HoldForWrite(write, Name(), [this] { return HourglassShake(); });
  RecoverBeforeWrite(write);
  if (FileExists(Path())) throw EGIS_Exception(GIS_RS_ERR_FILEEXIST, Path());
  if (FileExists(DbfPath())) throw EGIS_Exception(GIS_RS_ERR_FILEEXIST, DbfPath());
  NamingOwnFile([&] { WriteEmptyFiles(write, extent, type); });
}

void TGIS_LayerSHP::BuildReplacing(const std::string& path, const TGIS_Extent& extent, TGIS_ShapeType type) {
  TGIS_LayerVector::Build(path, extent, type);
  MakeExportFieldNames(11, false);
  TFileSetWrite write(Path());
  if (newSet_) write.MakesANewSet();
  HoldForWrite(write, Name(), [this] { return HourglassShake(); });
  RecoverBeforeWrite(write);
  NamingOwnFile([&] { WriteEmptyFiles(write, extent, type); });
}

void TGIS_LayerSHP::RecoverBeforeWrite() {
  TFileSetWrite write(Path());
  HoldForWrite(write, Name(), [this] { return HourglassShake(); });
  RecoverBeforeWrite(write);
}

void TGIS_LayerSHP::RecoverBeforeWrite(TFileSetWrite& write) {
  // What an earlier write stopped half-way left beside the target is
  // finished or removed before this write begins.
  try {
    RecoverFiles(write, MemberFiles());
  } catch (const EFileSetWaitEnded&) {
    throw;
  } catch (const EInOutError& e) {
    throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, Path(), e.ErrorCode());
  }
}

std::vector<std::string> TGIS_LayerSHP::TempPrefixes() const {
  // The "~tmp" names beside the files as the layer names them (older
  // writes' leftovers) and beside the files their links lead to (a write's
  // own, with its suffix after them).
  const std::vector<std::string> members = MemberFiles();
  std::vector<std::string> prefixes = TempFilesOf(members);
  for (const std::string& member : members) {
    try {
      const std::string temp = GisTempFileName(FileSetMemberPath(Path(), member));
      if (std::find(prefixes.begin(), prefixes.end(), temp) == prefixes.end()) prefixes.push_back(temp);
    } catch (const EInOutError&) {
      // A member that cannot be followed has no file written beside it.
    }
  }
  return prefixes;
}

void TGIS_LayerSHP::NamingOwnFile(const std::function<void()>& write) {
  // The write's temporaries: the "~tmp" names, a suffix of the write's own
  // after them. Looked for only where the write failed: finding them
  // follows the links of every member's name.
  std::vector<std::string> temps;
  const auto isTemp = [&](const std::string& path) {
    return std::any_of(temps.begin(), temps.end(), [&](const std::string& t) { return path.rfind(t, 0) == 0; });
  };
  try {
    write();
  } catch (const EInOutError& e) {
    temps = TempPrefixes();
    const std::string message = e.what();
    if (std::none_of(temps.begin(), temps.end(),
                     [&](const std::string& t) { return message.find("\"" + t) != std::string::npos; }))
      throw;
    const int err = e.SystemError() != 0 ? e.SystemError() : SystemErrorBehind(e.ErrorCode());
    throw EInOutError(e.ErrorCode(), WriteFailureText(Path(), err, e.ErrorCode()), err);
  } catch (const EGIS_Exception& e) {
    temps = TempPrefixes();
    // The attribute file's writer tells an I/O failure in the numbered text,
    // a value it cannot hold with more words after it: that stays.
    if (!isTemp(e.Data) || std::string(e.what()) != EGIS_Exception(GIS_RS_ERR_FILEWRITE, e.Data, e.Value).what())
      throw;
    const int err = SystemErrorBehind(e.Value);
    throw EInOutError(e.Value, WriteFailureText(Path(), err, e.Value), err);
  }
}

void TGIS_LayerSHP::WriteEmptyFiles(TFileSetWrite& write, const TGIS_Extent& extent, TGIS_ShapeType type) {
  ownershipChanges_.clear();
  backupsNotKept_.clear();
  write.CheckReplaceable(MemberFiles());
  const std::string targets[3] = {Path(), ShxPath(), DbfPath()};
  // Each new file is made as a live write's; the write removes them however
  // it ends, unless they are put in place.
  TNewFile made[3] = {write.NewFile(targets[0]), write.NewFile(targets[1]), write.NewFile(targets[2])};
  const std::string temps[3] = {made[0].Path(), made[1].Path(), made[2].Path()};
  // The new table is written in the code page in force now (set here or by
  // the viewer, else the system's: what older files declared no longer
  // counts), and says so.
  fileCodePage_ = 0;
  fileCodePage_ = GetCodePage();
  TNewFile cpg = write.NewFile(CpgPath());
  const std::string cpgTemp = cpg.Path();
  {
    TGIS_FileSHP shp(std::move(made[0]));
    WriteCpgFile(std::move(cpg), GetCodePage());
    shp.Header.Box = extent;
    shp.Header.ShapeTypeCode = TGIS_FileSHPInternal::ShapeTypeCode(type);
    shp.WriteHeader();
    shp.Close();
    // An index without entries, so that tools which insist on one read the file.
    TGIS_FileSHX shx(std::move(made[1]));
    shx.Header = shp.Header;
    shx.WriteHeader();
    shx.Close();
    TGIS_FileDBF dbf(std::move(made[2]), this);
    dbf.WriteHeader();
    dbf.WriteFields();
    dbf.WriteHeader();
    dbf.Close();
  }
  ReplaceFiles(write, temps, targets, 3, cpgTemp);
  RecordFiles();
}

void TGIS_LayerSHP::ReplaceFiles(TFileSetWrite& write, const std::string* temps, const std::string* targets, int count,
                                 const std::string& cpgTemp, const std::function<void()>& lastCheck) {
  // The files come into place as one set: each new file is on the disk and
  // a journal names them all before the first old file is set aside (as its
  // backup "~", which stays), so that a stop at any point leaves the old set
  // or, once the next open has finished the moves, the new one. The ".cpg",
  // when given, is one more member, after the table it speaks for.
  write.KeepBackups(true);
  for (int i = 0; i < count; ++i) write.Place(temps[i], targets[i]);
  if (!cpgTemp.empty()) write.Place(cpgTemp, CpgPath());
  // The spatial index file of the old data would no longer match the new
  // data (unless a fresh one is among the files placed): it goes with the
  // old set, into its backup. Reached through a link, the file the link
  // leads to goes; a link that leads no such way stays, and so does
  // another user's file, which is none of the layer's (SetUseRTree).
  if (count < 4) {
    struct stat st {};
    if (const std::string rtree = RTreePath(); ::lstat(rtree.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                                                ForeignMemberWords(rtree, Path()).empty())
      write.Drop(rtree);
  }
  try {
    write.Commit(lastCheck);
    ownershipChanges_ = write.OwnershipChanges();
    backupsNotKept_ = write.BackupsNotKept();
  } catch (const EWriteRefused&) {
    throw;
  } catch (const EFileSetWaitEnded&) {
    throw;
  } catch (const EInOutError& e) {
    const bool lost = dynamic_cast<const EFileSetNewFileLost*>(&e) != nullptr;
    const bool replaced = dynamic_cast<const EFileSetNewFileReplaced*>(&e) != nullptr;
    bool putBack = !write.JournalWritten();
    if (write.JournalWritten()) {
      // The new set is whole on the disk: its moves are finished now when
      // the system allows (judged with the set's members, from the write's
      // folder, as the next open would), else at the next open; a set
      // whose new file was taken away gets its old files back.
      try {
        const TFileSetRecovery retried = write.Recover(MemberFiles());
        if (retried == TFileSetRecovery::Completed && !replaced && !lost) {
          ownershipChanges_ = write.OwnershipChanges();
          return;
        }
        putBack = retried == TFileSetRecovery::Discarded;
      } catch (const EInOutError&) {
      }
    }
    // The user's file and the reason in words, never a temporary's name.
    const std::string& target = write.FailedTarget().empty() ? Path() : write.FailedTarget();
    const int err = e.SystemError() != 0 ? e.SystemError() : SystemErrorBehind(e.ErrorCode());
    // What is on the disk (the files as they were, for a refusal before
    // the moves began).
    const std::string after = FileSetRefusalWords(!putBack, replaced || lost, write.NewInPlace(),
                                                  "the save's journal", "the next open of the layer");
    if (replaced || lost)
      throw EInOutError(e.ErrorCode(), "Cannot write \"" + target + "\": " + FileSetRefusalReason(e) + after, err);
    throw EInOutError(e.ErrorCode(),
                      WriteFailureText(target, err, e.ErrorCode()) + (write.MovesBegan() ? after : std::string()), err);
  }
}

TFileSetRecovery TGIS_LayerSHP::RecoverFiles(TFileSetWrite& write, const std::vector<std::string>& members,
                                            TUnjournaledSet* unjournaled) {
  if (Path().empty()) return TFileSetRecovery::Untouched;
  // The bare "~tmp" names are what older writes left; a write stopped
  // before its journal left its own, which the set's write finds (those a
  // live write holds are its own still), also those of the files an
  // archive brings with the shapefile.
  return write.Recover(members, TempFilesOf(members), unjournaled);
}

void TGIS_LayerSHP::ImportLayer(TGIS_LayerVector* source, const TGIS_Extent& extent, TGIS_ShapeType type,
                                const std::string& query, bool clip) {
  NamingOwnFile([&] { WriteFrom(source, extent, type, query, clip); });
}

// ---------------------------------------------------------------------------
// One write of the layer's files

namespace {

// The Z and M values a save keeps. Over a file whose records carry them,
// each shape of the file's kind is written with them: the values of the
// points it still has of the record in its place (MatchMeasures), Z 0 and
// no-data M for the others and for new shapes; the header gets the ranges
// of all written. Other writes are 2-D.
class TMeasuresKept {
 public:
  // The stored file's type code; 0 for a write that keeps no values.
  explicit TMeasuresKept(std::int32_t fileCode)
      : measures_(TGIS_FileSHPInternal::MeasuresOfCode(fileCode)),
        kind_(measures_ == TGIS_SHPMeasures::None ? gisShapeTypeUnknown
                                                  : TGIS_FileSHPInternal::ShapeTypeOfCode(fileCode)) {}

  bool Applies(const TGIS_Shape& shape) const { return kind_ != gisShapeTypeUnknown && shape.ShapeType() == kind_; }
  TGIS_SHPMeasures Measures() const { return measures_; }

  // The points and values of the record just read from the stored file.
  TGIS_SHPMeasuredPoints ReadStored(const TGIS_FileSHP& file) {
    if (measures_ == TGIS_SHPMeasures::None) return {};
    TGIS_SHPMeasuredPoints stored = TGIS_FileSHPInternal::ReadMeasuredPoints(
        file.RecordHeader().ShapeTypeCode, file.RecordBuffer(), file.RecordSize());
    // Whether the stored records of a Z file carry M values: new shapes then
    // carry them too.
    storedCarryM_ = storedCarryM_ || !stored.M.empty();
    return stored;
  }

  // The Z and M blocks of a shape written in place of stored (null for a
  // new shape); where the writer turns rings round, order gives for each
  // written point the shape's point written there.
  std::vector<std::uint8_t> Blocks(const TGIS_Shape& shape, const TGIS_SHPMeasuredPoints* stored,
                                   const std::vector<std::size_t>& order) {
    const bool storedHolds = stored != nullptr && !stored->Points.empty();
    const bool withM = measures_ == TGIS_SHPMeasures::M || (storedHolds ? !stored->M.empty() : storedCarryM_);
    std::vector<double> z;
    std::vector<double> m;
    TGIS_FileSHPInternal::MatchMeasures(StoredPoints(shape), StoredParts(shape), storedHolds ? stored : nullptr, withM,
                                        z, m);
    if (!order.empty()) {  // rings the writer turns round take their values along
      const std::vector<double> zs = z;
      const std::vector<double> ms = m;
      for (std::size_t k = 0; k < order.size(); ++k) {
        z[k] = zs[order[k]];
        if (!m.empty()) m[k] = ms[order[k]];
      }
    }
    if (measures_ == TGIS_SHPMeasures::M) z.clear();
    ranges_.Add(z, m);
    return TGIS_FileSHPInternal::MeasureBlocks(TGIS_FileSHPInternal::ShapeTypeCode(kind_, measures_),
                                               shape.PointsSize() / 16, z, m);
  }

  // The main header of a file whose shapes were of kind fileType: the Z or M
  // type and the ranges of the values written, when the file keeps them.
  void SetHeader(TGIS_SHPHeader& header, TGIS_ShapeType fileType) const {
    if (kind_ == gisShapeTypeUnknown || fileType != kind_) return;
    header.ShapeTypeCode = TGIS_FileSHPInternal::ShapeTypeCode(fileType, measures_);
    header.SetMeasureRanges(ranges_);
  }

 private:
  // The part starts of a shape as it holds them (one part for a point or a
  // multipoint).
  static std::vector<std::size_t> StoredParts(const TGIS_Shape& shape) {
    const std::uint8_t* header = shape.HeaderBuffer();
    if ((shape.ShapeType() != gisShapeTypeArc && shape.ShapeType() != gisShapeTypePolygon) || header == nullptr ||
        shape.HeaderSize() < 40)
      return {};
    const std::size_t parts = std::min<std::size_t>(static_cast<std::uint32_t>(LoadInt(header + 32)),
                                                    (shape.HeaderSize() - 40) / 4);
    std::vector<std::size_t> starts(parts);
    for (std::size_t i = 0; i < parts; ++i) starts[i] = static_cast<std::uint32_t>(LoadInt(header + 40 + 4 * i));
    return starts;
  }

  TGIS_SHPMeasures measures_;
  TGIS_ShapeType kind_;
  TGIS_SHPMeasureRanges ranges_;
  bool storedCarryM_ = false;
};

// A value put back when the scope it was changed for ends, unless kept.
template <typename T>
class TRestoredOnExit {
 public:
  TRestoredOnExit(T& value, T changed) : value_(value), previous_(value) { value_ = std::move(changed); }
  ~TRestoredOnExit() {
    if (!kept_) value_ = std::move(previous_);
  }
  TRestoredOnExit(const TRestoredOnExit&) = delete;
  TRestoredOnExit& operator=(const TRestoredOnExit&) = delete;
  void Keep() { kept_ = true; }

 private:
  T& value_;
  T previous_;
  bool kept_ = false;
};

}  // namespace

class TGIS_LayerSHP::TWriteProgress {
 public:
  // Prepared on the source's viewer now, released when the write ends,
  // however it ends.
  explicit TWriteProgress(TGIS_LayerVector& source)
      : source_(source), viewer_(source.Viewer), total_(source.GetLastUid()) {
    if (viewer_ != nullptr) viewer_->BusyPrepare(&source_);
  }
  ~TWriteProgress() {
    if (viewer_ != nullptr) viewer_->BusyRelease(&source_);
  }
  TWriteProgress(const TWriteProgress&) = delete;
  TWriteProgress& operator=(const TWriteProgress&) = delete;

  // One shape (or row) done: every 100th is shown, and may stop the write.
  void Step(std::int32_t uid) {
    ++count_;
    if (count_ % 100 == 1 && viewer_ != nullptr) viewer_->BusyShake(&source_, uid, total_, aborted_);
  }
  // While the write waits for another program's: shown as the write's
  // start, which the user may stop. Whether it was stopped.
  bool Wait() {
    if (viewer_ != nullptr) viewer_->BusyShake(&source_, 0, total_, aborted_);
    return aborted_;
  }
  bool Aborted() const { return aborted_; }

 private:
  TGIS_LayerVector& source_;
  IGIS_LayerViewer* viewer_;
  std::int32_t total_;
  std::int32_t count_ = 0;
  bool aborted_ = false;
};

// The "~tmp" files beside each target (main, index, attribute, ".cpg" and,
// when the source searches through one, a fresh spatial index), each name
// with the write's own suffix, and what goes into them. Each is held as a
// live write's from the moment it is made; the set's write removes them
// however the write ends, unless they were put in place (or a journal names
// them for the next open to place).
class TGIS_LayerSHP::TFilesWriter {
 public:
  // keptFrom: the stored file's type code whose Z and M values a save
  // keeps, 0 for none.
  TFilesWriter(TGIS_LayerSHP& target, TGIS_LayerVector& source, TGIS_ShapeType type, std::int32_t keptFrom,
               TFileSetWrite& write)
      : target_(target),
        source_(source),
        fileType_(type),
        measures_(keptFrom),
        write_(write),
        targets_{target.Path(), target.ShxPath(), target.DbfPath(), target.GetRTreePath()} {
    for (int i = 0; i < 3; ++i) {
      made_[i] = write.NewFile(targets_[i]);
      temps_[i] = made_[i].Path();
    }
    made_[3] = write.NewFile(target.CpgPath());
    cpgTemp_ = made_[3].Path();
  }
  TFilesWriter(const TFilesWriter&) = delete;
  TFilesWriter& operator=(const TFilesWriter&) = delete;

  // Creates the files: first headers (the box of the source's extent cut to
  // extent, replaced at the end), the ".cpg", the table's fields (text
  // fields first fitted to the bytes of the values the search on the source
  // finds, when fitTextFields), and a spatial index when the source uses
  // one.
  void Begin(const TGIS_Extent& extent, const std::string& query, bool fitTextFields) {
    // The new main file first: held, it becomes the set's lock once in place.
    shp_ = std::make_unique<TGIS_FileSHP>(std::move(made_[0]));
    shx_ = std::make_unique<TGIS_FileSHX>(std::move(made_[1]));
    dbf_ = std::make_unique<TGIS_FileDBF>(std::move(made_[2]), &target_);
    // A refused value names the user's table; a value nobody edited is
    // written as its stored text where its value would not give it back.
    dbf_->SetTargetPath(targets_[2]);
    if (auto* stored = dynamic_cast<TGIS_LayerSHP*>(&source_); stored != nullptr && stored->dbf_)
      dbf_->KeepStoredTextOf(stored->dbf_.get());
    const TGIS_Extent sourceExtent = source_.Extent;
    shp_->Header.Box = GisIsWorldExtent(extent) ? sourceExtent : GisExtentIntersection(sourceExtent, extent);
    shp_->Header.ShapeTypeCode = TGIS_FileSHPInternal::ShapeTypeCode(fileType_);
    shp_->WriteHeader();
    shx_->Header = shp_->Header;
    shx_->WriteHeader();
    WriteCpgFile(std::move(made_[3]), target_.GetCodePage());
    // The source's text fields are as wide as its values in its own code
    // page; in another one they may take more bytes (UTF-8 against a
    // single-byte page), so the fields are fitted to the values first.
    if (fitTextFields) {
      for (TGIS_Shape* s = source_.FindFirstSequential(extent, query, nullptr, std::string(), true); s != nullptr;
           s = source_.FindNextSequential())
        if (!s->IsDeleted) dbf_->FitTextFields(s);
    }
    dbf_->WriteHeader();
    dbf_->WriteFields();
    // A link at the index's name that the layer does not follow (one that
    // leads nowhere) is left as it is: the files go out without an index.
    struct stat st {};
    if (source_.GetUseRTree() && (::lstat(targets_[3].c_str(), &st) != 0 || !S_ISLNK(st.st_mode))) {
      try {
        TNewFile made = write_.NewFile(targets_[3]);
        temps_[3] = made.Path();
        rtree_ = std::make_unique<TGIS_RTree>(std::move(made));
        // Packed and written when it is closed at the end.
        rtree_->BeginBulk(static_cast<std::size_t>(std::max(source_.GetLastUid(), 0)));
      } catch (const EGIS_Exception&) {
        // No index can be written there: the files go out without one (the
        // set's write removes the file made for it).
        rtree_.reset();
      } catch (const EInOutError&) {
        rtree_.reset();
      }
    }
  }

  // A null record: with the shape's values, else (none given) with the
  // values stored for record uid.
  void WriteNull(TGIS_Shape* attributes, std::int32_t uid) {
    shx_->WriteEntry(shp_->Position(), 2);
    shp_->WriteBigEndian(recordNumber_);
    shp_->WriteBigEndian(2);
    shp_->WriteInteger(0);
    if (attributes != nullptr) {
      dbf_->AppendRecord(attributes);
    } else {
      dbf_->AppendStoredRecord(uid);
    }
    nothingWritten_ = false;
    ++recordNumber_;
  }

  // Shapes of another kind than the file's are counted, not written.
  void WriteMatching(TGIS_Shape* written, TGIS_Shape* attributes, const TGIS_SHPMeasuredPoints* stored = nullptr) {
    if (fileType_ == gisShapeTypeUnknown || written->IsEmpty() || written->ShapeType() == fileType_) {
      WriteShape(written, attributes, stored);
    } else {
      ++target_.skippedShapes_;
    }
  }

  // The record just read from file, of a kind no shape holds, as it is
  // stored, with the values stored for record uid; a MultiPatch widens the
  // box and the ranges.
  void WriteAsStored(const TGIS_FileSHP& file, std::int32_t uid) {
    const std::int32_t code = file.RecordHeader().ShapeTypeCode;
    const std::int32_t length = TGIS_FileSHPInternal::ContentLength(0, file.RecordSize());
    shx_->WriteEntry(shp_->Position(), length);
    shp_->WriteStoredRecord(recordNumber_, code, file.RecordBuffer(), file.RecordSize());
    dbf_->AppendStoredRecord(uid);
    storedWritten_ = true;
    if (code == TGIS_FileSHPInternal::kMultiPatchCode) {
      const TGIS_SHPMeasuredPoints patch =
          TGIS_FileSHPInternal::ReadMeasuredPoints(code, file.RecordBuffer(), file.RecordSize());
      for (const TGIS_Point& p : patch.Points) Widen(GisMakeExtent(p.X, p.Y, p.X, p.Y));
      storedRanges_.Add(patch.Z, patch.M);
    } else {
      storedUnknown_ = true;
    }
    nothingWritten_ = false;
    ++recordNumber_;
  }

  // A row of the table that has no shape, as it is stored (row uid), after
  // the records: the main file gets no record for it.
  void WriteRowOnly(std::int32_t uid) {
    dbf_->AppendStoredRecord(uid);
    nothingWritten_ = false;
  }

  // The headers, now that the records are written; the files closed.
  void Finish(const TGIS_FileSHP* stored) {
    SetMainHeader(shp_->Header, stored);
    shp_->WriteHeader();
    shp_->Close();
    shx_->Header.Box = shp_->Header.Box;
    shx_->Header.ShapeTypeCode = shp_->Header.ShapeTypeCode;
    shx_->Header.ZMWords = shp_->Header.ZMWords;
    shx_->WriteHeader();
    shx_->Close();
    dbf_->WriteHeader();
    dbf_->Close();
    if (rtree_) {
      rtree_->SetClosedState(true);
      rtree_.reset();
      rtreeWritten_ = true;
    }
  }

  bool NothingWritten() const { return nothingWritten_; }
  TMeasuresKept& Measures() { return measures_; }
  const std::string* Temps() const { return temps_; }
  const std::string* Targets() const { return targets_; }
  int Count() const { return rtreeWritten_ ? 4 : 3; }
  const std::string& CpgTemp() const { return cpgTemp_; }

 private:
  void WriteShape(TGIS_Shape* written, TGIS_Shape* attributes, const TGIS_SHPMeasuredPoints* stored) {
    if (written->IsEmpty()) {
      WriteNull(attributes, attributes->Uid());
      return;
    }
    // The first shape written fixes the kind of a file of no kind.
    if (fileType_ == gisShapeTypeUnknown) fileType_ = written->ShapeType();
    const TGIS_Extent ext = written->GetExtent();
    Widen(ext);
    const bool measured = measures_.Applies(*written);
    // Polygon rings go out in the format's order.
    std::vector<std::uint8_t> oriented;
    std::vector<std::size_t> order;
    if (written->ShapeType() == gisShapeTypePolygon)
      oriented = OrientedPolygonPoints(*written, measured ? &order : nullptr);
    std::vector<std::uint8_t> zm;
    if (measured) zm = measures_.Blocks(*written, stored, order);
    const std::int32_t length =
        TGIS_FileSHPInternal::ContentLength(written->HeaderSize(), written->PointsSize() + zm.size());
    shx_->WriteEntry(shp_->Position(), length);
    shp_->WriteRecordHeader(recordNumber_, length, written->ShapeType(),
                            measured ? measures_.Measures() : TGIS_SHPMeasures::None);
    if (oriented.empty()) {
      shp_->WriteShape(*written);
    } else {
      shp_->WriteShapeBlocks(written->HeaderBuffer(), written->HeaderSize(), oriented.data(), oriented.size());
    }
    shp_->WriteMeasureBlocks(zm);
    if (rtree_) rtree_->Insert(ext, recordNumber_);
    dbf_->AppendRecord(attributes);
    geometryWritten_ = true;
    nothingWritten_ = false;
    ++recordNumber_;
  }

  void Widen(const TGIS_Extent& ext) {
    box_ = boxed_ ? GisExtentUnion(box_, ext) : ext;
    boxed_ = true;
  }

  // The main header: the box of what was written and the kind of its shapes
  // (with the Z or M type and ranges a save keeps). Without a shape over a
  // stored file: its type; records kept as stored give their box and Z and M
  // ranges (the stored box and ranges where their layout is unknown); none at
  // all give a file with Z or M values the box and ranges 0, as other
  // programs write a file without records, and a plain file its stored box.
  void SetMainHeader(TGIS_SHPHeader& header, const TGIS_FileSHP* stored) const {
    if (geometryWritten_ || stored == nullptr) {
      if (boxed_) header.Box = box_;
      header.ShapeTypeCode = TGIS_FileSHPInternal::ShapeTypeCode(fileType_);
      measures_.SetHeader(header, fileType_);
      return;
    }
    header.ShapeTypeCode = stored->Header.ShapeTypeCode;
    header.Box = stored->Header.Box;
    if (storedWritten_ && storedUnknown_) {
      header.ZMWords = stored->Header.ZMWords;
    } else if (storedWritten_) {
      if (boxed_) header.Box = box_;
      header.SetMeasureRanges(storedRanges_);
    } else if (TGIS_FileSHPInternal::MeasuresOfCode(header.ShapeTypeCode) != TGIS_SHPMeasures::None ||
               header.ShapeTypeCode == TGIS_FileSHPInternal::kMultiPatchCode) {
      header.Box = GisMakeExtent(0, 0, 0, 0);
      header.ZMWords = {};
    }
  }

  TGIS_LayerSHP& target_;
  TGIS_LayerVector& source_;
  TGIS_ShapeType fileType_;
  TMeasuresKept measures_;
  TFileSetWrite& write_;
  // Main, index, attribute and spatial index files.
  std::string targets_[4];
  std::string temps_[4];
  std::string cpgTemp_;
  // The new main, index, attribute and ".cpg" files, made and not yet
  // written.
  TNewFile made_[4];
  std::unique_ptr<TGIS_FileSHP> shp_;
  std::unique_ptr<TGIS_FileSHX> shx_;
  std::unique_ptr<TGIS_FileDBF> dbf_;
  std::unique_ptr<TGIS_RTree> rtree_;
  bool rtreeWritten_ = false;
  std::int32_t recordNumber_ = 1;
  TGIS_Extent box_ = GisEmptyExtent();
  bool boxed_ = false;
  bool geometryWritten_ = false;
  bool nothingWritten_ = true;
  // Records written as stored (a kind no shape holds): their Z and M ranges,
  // and whether any was of a layout unknown here.
  bool storedWritten_ = false;
  bool storedUnknown_ = false;
  TGIS_SHPMeasureRanges storedRanges_;
};

bool TGIS_LayerSHP::WritesIntoItself(TGIS_LayerVector* source) const {
  return source == this || SameFile(GisExpandPath(source->Path()), GisExpandPath(Path()));
}

void TGIS_LayerSHP::WriteFrom(TGIS_LayerVector* source, const TGIS_Extent& extent, TGIS_ShapeType type,
                              const std::string& query, bool clip) {
  if (source == nullptr) return;
  writeStopped_ = false;
  ownershipChanges_.clear();
  backupsNotKept_.clear();
  TWriteProgress progress(*source);
  // One program writes the files at a time, from the look at what they hold
  // to the new ones in place: another program's write is waited for (the
  // wait shown as the write's progress, which may stop it), and is then
  // what the look below finds.
  TFileSetWrite write(Path());
  const TFileSetWrite::THold held = write.Hold([&] { return progress.Wait(); });
  if (progress.Aborted() || held == TFileSetWrite::THold::Stopped) {
    writeStopped_ = true;
    return;
  }
  if (held == TFileSetWrite::THold::Busy) throw EGIS_Exception(kAnotherProgramSaving, Path());
  RecoverBeforeWrite(write);
  skippedShapes_ = 0;
  const bool self = WritesIntoItself(source);
  if (newSet_ && !self) write.MakesANewSet();
  // A file this program may not write is not replaced through its folder,
  // nor one whose links lead apart from the others (told first: marking a
  // file read-only also moves its status time, which the look below sees).
  try {
    write.CheckReplaceable(MemberFiles());
  } catch (const EReadOnlyFile& e) {
    if (!self) throw;
    throw EReadOnlyFile(e.Path(), e.SystemError(), kEditsKept);
  }
  // A save into files another program changed since they were read would
  // put back what they held before: it stops here, and once more just
  // before the new files replace them.
  if (self) CheckFilesUnchanged();
  ImportStructure(*source);
  MakeExportFieldNames(11, false);
  // The table holds the source's text in the source's code page (a save
  // keeps its file's), unless this layer or its viewer sets one; the
  // previous declaration stays while the old files do.
  TRestoredOnExit<std::int32_t> codePage(fileCodePage_, source != this ? source->GetCodePage() : fileCodePage_);
  // A save walks its own records so that null records keep their place, and
  // keeps the Z and M values of the file's records.
  const bool walkOwn = source == this && GisIsWorldExtent(extent) && query.empty() && !clip;
  TFilesWriter files(*this, *source, type, walkOwn && shp_ ? shp_->Header.ShapeTypeCode : 0, write);
  {
    // A save writes every shape, whatever the source's Scope.
    TRestoredOnExit<std::string> scope(source->Scope, self ? std::string() : source->Scope);
    files.Begin(extent, query, !walkOwn && source->GetCodePage() != GetCodePage());
    if (walkOwn) {
      WriteOwnRecords(files, progress);
    } else {
      WriteSearchedShapes(files, *source, extent, query, clip, progress);
    }
  }
  // A stopped write leaves no file behind: the target is as it was (a save
  // keeps its files open and its edits).
  if (progress.Aborted()) {
    writeStopped_ = true;
    return;
  }
  files.Finish(shp_.get());
  // An export that found nothing creates no files.
  if (files.NothingWritten() && !self) return;
  PlaceWrittenFiles(files, self, write);
  // The new files are in place: the next writer may look at them.
  write.Release();
  codePage.Keep();
  if (self) {
    ReopenAfterSave();
  } else {
    RecordFiles();  // the layer's own files now
  }
}

void TGIS_LayerSHP::WriteOwnRecords(TFilesWriter& files, TWriteProgress& progress) {
  // Deleted shapes and rows are left out and the rest renumbered from 1.
  if (shp_) shp_->ReadHeader();
  std::int32_t n = 1;
  for (; !progress.Aborted() && SeekRecord(n); ++n) {
    TGIS_Shape* s = ReadRecord(n);
    // The record as stored, whatever version of its shape is written.
    const TGIS_SHPMeasuredPoints stored = files.Measures().ReadStored(*shp_);
    if (s != nullptr) {
      if (!s->IsDeleted) files.WriteMatching(s, s, &stored);
    } else if (!IsRowDeleted(n)) {
      // A null record keeps its place; one of a kind no shape holds (a
      // MultiPatch) goes back as it is stored.
      if (TGIS_FileSHPInternal::IsUnshownCode(shp_->RecordHeader().ShapeTypeCode)) {
        files.WriteAsStored(*shp_, n);
      } else {
        files.WriteNull(nullptr, n);
      }
    }
    progress.Step(n);
  }
  for (std::size_t i = 0; !progress.Aborted() && i < Shapes.size(); ++i) {
    TGIS_Shape* s = Shapes[i].get();
    if (!s->IsNewShape) continue;
    if (!s->IsDeleted) files.WriteMatching(s, s);
    progress.Step(s->Uid());
  }
  // Rows past the records, which other programs leave: kept after the
  // shapes' rows, so that each shape keeps its own.
  for (std::int32_t row = n; !progress.Aborted() && dbf_ && row <= dbf_->RecordCount(); ++row) {
    if (!IsRowDeleted(row)) files.WriteRowOnly(row);
    progress.Step(row);
  }
}

void TGIS_LayerSHP::WriteSearchedShapes(TFilesWriter& files, TGIS_LayerVector& source, const TGIS_Extent& extent,
                                        const std::string& query, bool clip, TWriteProgress& progress) {
  // A stop ends the walk after the search has advanced once more.
  for (TGIS_Shape* s = source.FindFirstSequential(extent, query, nullptr, std::string(), true);
       s != nullptr && !progress.Aborted(); s = source.FindNextSequential()) {
    TGIS_Shape* candidate = s;
    std::unique_ptr<TGIS_Shape> clipped;
    if (clip) {
      candidate = s->CopyIfInside(extent);
      if (candidate != s) clipped.reset(candidate);
    }
    if (candidate != nullptr && !candidate->IsDeleted) files.WriteMatching(candidate, s);
    progress.Step(s->Uid());
  }
}

void TGIS_LayerSHP::PlaceWrittenFiles(TFilesWriter& files, bool self, TFileSetWrite& write) {
  if (self) CheckFilesUnchanged();
  // The old files stay open (and whole) until the new ones are in place, so
  // that a failed replacement leaves the layer reading what it read. The
  // flushes and the journal before the renames take long on a busy disk:
  // the files are looked at once more right before the first rename.
  try {
    ReplaceFiles(write, files.Temps(), files.Targets(), files.Count(), files.CpgTemp(),
                 self ? std::function<void()>([this] { CheckFilesUnchanged(); }) : std::function<void()>());
  } catch (...) {
    StampPendingFiles(files.Temps(), files.CpgTemp());
    throw;
  }
}

void TGIS_LayerSHP::ReopenAfterSave() {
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
