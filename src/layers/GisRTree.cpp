#include "GisRTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "Assert.h"
#include "BesideFile.h"
#include "ByteSource.h"
#include "Clock.h"
#include "FileOwnership.h"
#include "FolderWalk.h"
#include "GisResource.h"
#include "HeldFolder.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "Variant.h"
#include "WhoseFile.h"

static_assert(std::endian::native == std::endian::little, "pages are stored little-endian as they are in memory");

namespace {

constexpr int kPage = TGIS_RTreePage::kSize;

// Header fields.
constexpr int kOffMagic = 0;
constexpr int kOffVersion = 4;
constexpr int kOffSubVersion = 8;
constexpr int kOffSignature = 12;
constexpr int kOffState = 268;
constexpr int kOffPages = 272;
constexpr int kOffEntries = 276;
constexpr int kOffFree = 280;
constexpr int kOffRoot = 284;

// Deeper than any tree whose page numbers fit 32 bits can grow (a new level
// needs at least twice the pages of the one below): only a damaged file.
constexpr std::size_t kMaxDepth = 40;

// Pages kept in memory at most (a power of two): 8 MiB, enough for the inner
// nodes of an index of millions of shapes.
constexpr std::size_t kMaxCacheSlots = 16384;

std::int32_t GetInt(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutInt(std::uint8_t* p, std::int32_t v) { std::memcpy(p, &v, 4); }

// The tiny margin a box coordinate is moved outwards by on insertion.
double Margin(double v) { return std::fabs(std::min(1e-12, v * 1e-12)); }

TGIS_Extent Inflated(const TGIS_Extent& e) {
  return GisMakeExtent(e.XMin - Margin(e.XMin), e.YMin - Margin(e.YMin), e.XMax + Margin(e.XMax),
                       e.YMax + Margin(e.YMax));
}

// Touching counts; a NaN coordinate never touches.
bool Touches(const TGIS_Extent& a, const TGIS_Extent& b) {
  return a.XMin <= b.XMax && b.XMin <= a.XMax && a.YMin <= b.YMax && b.YMin <= a.YMax;
}

bool Contains(const TGIS_Extent& outer, const TGIS_Extent& inner) {
  return outer.XMin <= inner.XMin && outer.YMin <= inner.YMin && outer.XMax >= inner.XMax && outer.YMax >= inner.YMax;
}

// A NaN coordinate (a shape read from a damaged file) never widens a cover:
// a cover turned NaN would hide every entry beneath it from searches.
double Lo(double a, double b) { return std::isnan(a) ? b : (b < a ? b : a); }
double Hi(double a, double b) { return std::isnan(a) ? b : (b > a ? b : a); }

TGIS_Extent Union(const TGIS_Extent& a, const TGIS_Extent& b) {
  return GisMakeExtent(Lo(a.XMin, b.XMin), Lo(a.YMin, b.YMin), Hi(a.XMax, b.XMax), Hi(a.YMax, b.YMax));
}

double Area(const TGIS_Extent& e) { return (e.XMax - e.XMin) * (e.YMax - e.YMin); }

bool SameBox(const TGIS_Extent& a, const TGIS_Extent& b) {
  return a.XMin == b.XMin && a.YMin == b.YMin && a.XMax == b.XMax && a.YMax == b.YMax;
}

// The pages of an index in memory, read like any other source.
class MemoryPages : public TByteSource {
 public:
  explicit MemoryPages(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t got = std::min<std::uint64_t>(n, bytes_.size() - offset);
    std::memcpy(buf, bytes_.data() + offset, got);
    return got;
  }
  const std::string& Name() const override { return name_; }

 private:
  const std::string& bytes_;
  std::string name_ = "memory";
};

// An old or unclosed index: Open makes a fresh one for the layer to fill.
struct RebuildNeeded {};

double NowSerial() { return DateTimeSerial(LocalTimeOf(static_cast<std::int64_t>(std::time(nullptr)))); }

}  // namespace

// ---------------------------------------------------------------------------
// Entries collected for a bulk load

namespace {

using BulkEntry = TGIS_RTree::BulkEntry;
static_assert(sizeof(BulkEntry) == TGIS_RTreePage::kEntrySize, "collected entries are page entries");

BulkEntry EntryOf(const TGIS_Extent& box, std::int32_t value) {
  BulkEntry e;
  const double v[4] = {box.XMin, box.YMin, box.XMax, box.YMax};
  std::memcpy(e.image, v, sizeof v);
  PutInt(e.image + 32, value);
  return e;
}

// Coordinate K (XMin, YMin, XMax, YMax) of an entry.
inline double Coord(const BulkEntry& e, int k) {
  double v;
  std::memcpy(&v, e.image + 8 * k, 8);
  return v;
}

inline std::int32_t ValueOf(const BulkEntry& e) { return GetInt(e.image + 32); }

inline TGIS_Extent BoxOf(const BulkEntry& e) {
  return GisMakeExtent(Coord(e, 0), Coord(e, 1), Coord(e, 2), Coord(e, 3));
}

// By the centres along an axis (doubled: no halving needed to compare), NaN
// centres last, then by value: a total order, so entries merged from sorted
// runs come in exactly the order one sort of them all gives, and a load
// spilled to disk packs the same tree as one held in memory. (An object, so
// that sorts inline it.)
template <int Axis>
struct CentreBefore {
  bool operator()(const BulkEntry& a, const BulkEntry& b) const {
    const double ca = Coord(a, Axis) + Coord(a, Axis + 2), cb = Coord(b, Axis) + Coord(b, Axis + 2);
    if (ca < cb) return true;
    if (cb < ca) return false;
    const bool nanA = std::isnan(ca), nanB = std::isnan(cb);
    if (nanA != nanB) return nanB;
    return ValueOf(a) < ValueOf(b);
  }
};
using XBefore = CentreBefore<0>;
using YBefore = CentreBefore<1>;

// A name in the system's temporary folder (only its folder counts).
std::string InTempFolder() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  return (folder / "rtree").string();
}

// Where runs are set aside: beside the index (whose disk is to take as much
// again), or in the system's temporary folder for an index in memory.
std::string SpillBeside(const std::string& indexPath) { return indexPath.empty() ? InTempFolder() : indexPath; }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A temporary file of sorted runs of entries, written once and read back in
// pieces. It is made without a name where the file system allows, else its
// name is removed as soon as it is open (its descriptors keep it), so it
// goes whatever happens next, a kill included; a removal that fails is tried
// again on closing. Its writes pass the platform's file-change checkpoint
// like every other write.
class RunFile {
 public:
  explicit RunFile(const std::string& beside) {
    // Unnamed: its path only names it in messages and at the checkpoint.
    const std::string folder = FolderOf(beside);
    path_ = folder + "~orvrun.tmp";
    if (const int err = CheckFileChange(TFileChange::Create, path_)) Fail(GIS_RS_ERR_FILEWRITE, err);
    writeFd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (writeFd_ >= 0) {
      readFd_ = ::fcntl(writeFd_, F_DUPFD_CLOEXEC, 0);
      if (readFd_ < 0) {
        const int err = errno;
        Close();
        Fail(GIS_RS_ERR_FILEREAD, err);
      }
      return;
    }
    // Named for a moment where the file system makes no unnamed files: made
    // only where nothing stands, readable by this program's user alone, and
    // opened again as itself, never through a link put at its name.
    writeFd_ = CreateTempFileBeside(beside, path_, 0600);
    if (writeFd_ < 0) Fail(GIS_RS_ERR_FILEWRITE, errno);
    named_ = true;
    readFd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const int openError = errno;
    if (RemoveFileChecked(path_) == 0) named_ = false;
    if (readFd_ < 0) {
      Close();
      Fail(GIS_RS_ERR_FILEREAD, openError);
    }
  }
  ~RunFile() { Close(); }
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  // Entries written so far.
  std::uint64_t Size() const { return size_; }

  void Append(const BulkEntry* entries, std::size_t count) {
    if (const int err = CheckFileChange(TFileChange::Write, path_)) Fail(GIS_RS_ERR_FILEWRITE, err);
    const auto* p = reinterpret_cast<const std::uint8_t*>(entries);
    std::size_t left = count * sizeof(BulkEntry);
    std::uint64_t at = size_ * sizeof(BulkEntry);
    while (left > 0) {
      const ssize_t w = ::pwrite(writeFd_, p, left, static_cast<off_t>(at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) Fail(GIS_RS_ERR_FILEWRITE, w < 0 ? errno : ENOSPC);
      p += w;
      at += static_cast<std::uint64_t>(w);
      left -= static_cast<std::size_t>(w);
    }
    size_ += count;
  }

  void Read(std::uint64_t first, BulkEntry* out, std::size_t count) {
    auto* p = reinterpret_cast<std::uint8_t*>(out);
    std::size_t left = count * sizeof(BulkEntry);
    std::uint64_t at = first * sizeof(BulkEntry);
    while (left > 0) {
      const ssize_t r = ::pread(readFd_, p, left, static_cast<off_t>(at));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) Fail(GIS_RS_ERR_FILEREAD, r < 0 ? errno : EIO);
      p += r;
      at += static_cast<std::uint64_t>(r);
      left -= static_cast<std::size_t>(r);
    }
  }

 private:
  void Close() {
    if (writeFd_ >= 0) ::close(writeFd_);
    if (readFd_ >= 0) ::close(readFd_);
    writeFd_ = readFd_ = -1;
    if (named_ && RemoveFileChecked(path_) == 0) named_ = false;
  }
  [[noreturn]] void Fail(const std::string& what, int err) const {
    throw EGIS_Exception(what, path_, IoCodeFromErrno(err));
  }

  std::string path_;
  int writeFd_ = -1;
  int readFd_ = -1;
  bool named_ = false;
  std::uint64_t size_ = 0;
};

// The run file beside the index; where that folder takes no new file (an
// index that may be written in a folder that may not), in the system's
// temporary folder, the first failure raised when neither can.
std::unique_ptr<RunFile> CreateRunFile(const std::string& beside) {
  try {
    return std::make_unique<RunFile>(beside);
  } catch (const EGIS_Exception&) {
    const std::string elsewhere = InTempFolder();
    if (FolderOf(elsewhere) == FolderOf(beside)) throw;
    const std::exception_ptr first = std::current_exception();
    try {
      return std::make_unique<RunFile>(elsewhere);
    } catch (const EGIS_Exception&) {
      std::rethrow_exception(first);
    }
  }
}

// Entries a spilled run is read back by at most (72 KiB).
constexpr std::size_t kReadChunk = 2048;
// The smallest budget taken, in entries.
constexpr std::size_t kMinBudget = 2 * TGIS_RTreePage::kMaxStored;

}  // namespace

// The entries of one level of a packed tree, handed out in the order of
// their x centres. They stay in memory while they fit the budget; past it,
// each full buffer is sorted and spilled as a run to a temporary file, and
// the runs are merged as they are read (the budget then buys their read
// buffers).
class TGIS_RTreeBulkLevel {
 public:
  TGIS_RTreeBulkLevel(std::size_t budgetEntries, std::string spillBeside, std::size_t expected)
      : budget_(std::max(budgetEntries, kMinBudget)), beside_(std::move(spillBeside)) {
    buffer_.reserve(std::min(expected, budget_));
  }

  void Add(const BulkEntry& e) {
    buffer_.push_back(e);
    if (buffer_.size() >= budget_) Spill();
  }
  std::size_t Size() const { return static_cast<std::size_t>(spilled_) + buffer_.size(); }
  std::size_t Budget() const { return budget_; }
  const std::string& SpillBeside() const { return beside_; }

  // Ends the collection: from here on Take hands the entries out.
  void StartReading() {
    if (!file_) {
      std::sort(buffer_.begin(), buffer_.end(), XBefore());
      return;
    }
    if (!buffer_.empty()) Spill();
    // Read back in pieces from here on: the buffer's memory goes.
    std::vector<BulkEntry>().swap(buffer_);
    const std::size_t share = budget_ / (2 * runs_.size());
    chunk_ = std::clamp<std::size_t>(share, 1, kReadChunk);
    for (std::size_t r = 0; r < runs_.size(); ++r) {
      if (Refill(runs_[r])) heap_.push_back(r);
    }
    std::make_heap(heap_.begin(), heap_.end(), [this](std::size_t a, std::size_t b) { return After(a, b); });
  }

  // The next Count entries in x order into out (fewer at the end); false
  // when none is left.
  bool Take(std::size_t count, std::vector<BulkEntry>& out) {
    out.clear();
    if (!file_) {
      const std::size_t n = std::min(count, buffer_.size() - read_);
      out.insert(out.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(read_),
                 buffer_.begin() + static_cast<std::ptrdiff_t>(read_ + n));
      read_ += n;
    } else {
      while (out.size() < count && !heap_.empty()) out.push_back(PopSmallest());
    }
    return !out.empty();
  }

 private:
  struct Run {
    std::uint64_t next = 0;  // in the file, the first entry not yet read
    std::uint64_t end = 0;
    std::vector<BulkEntry> chunk;
    std::size_t pos = 0;
  };

  // The buffer sorted and written as one run.
  void Spill() {
    if (!file_) file_ = CreateRunFile(beside_);
    std::sort(buffer_.begin(), buffer_.end(), XBefore());
    Run run;
    run.next = file_->Size();
    file_->Append(buffer_.data(), buffer_.size());
    run.end = file_->Size();
    runs_.push_back(std::move(run));
    spilled_ += buffer_.size();
    buffer_.clear();
  }

  // The run's next piece read; false when the run is used up.
  bool Refill(Run& run) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, run.end - run.next));
    run.pos = 0;
    if (n == 0) {
      std::vector<BulkEntry>().swap(run.chunk);
      return false;
    }
    run.chunk.resize(n);
    file_->Read(run.next, run.chunk.data(), n);
    run.next += n;
    return true;
  }

  const BulkEntry& Head(std::size_t r) const { return runs_[r].chunk[runs_[r].pos]; }
  // Heap order: the run with the smallest head on top (the earlier run of
  // equal ones, though the order of entries leaves none equal).
  bool After(std::size_t a, std::size_t b) const {
    if (XBefore()(Head(b), Head(a))) return true;
    return !XBefore()(Head(a), Head(b)) && b < a;
  }

  // The smallest head taken; its run's next entry sifted down in its place.
  BulkEntry PopSmallest() {
    const std::size_t r = heap_.front();
    Run& run = runs_[r];
    const BulkEntry e = run.chunk[run.pos++];
    if (run.pos == run.chunk.size() && !Refill(run)) {
      heap_.front() = heap_.back();
      heap_.pop_back();
    }
    SiftDown();
    return e;
  }

  void SiftDown() {
    const std::size_t n = heap_.size();
    std::size_t i = 0;
    for (;;) {
      std::size_t top = i;
      const std::size_t l = 2 * i + 1, r = l + 1;
      if (l < n && After(heap_[top], heap_[l])) top = l;
      if (r < n && After(heap_[top], heap_[r])) top = r;
      if (top == i) return;
      std::swap(heap_[i], heap_[top]);
      i = top;
    }
  }

  std::size_t budget_;
  std::string beside_;
  // Entries not yet spilled; once reading in memory, all of them, sorted.
  std::vector<BulkEntry> buffer_;
  std::size_t read_ = 0;
  std::unique_ptr<RunFile> file_;
  std::uint64_t spilled_ = 0;
  std::vector<Run> runs_;
  std::size_t chunk_ = kReadChunk;
  std::vector<std::size_t> heap_;
};

// ---------------------------------------------------------------------------
// One page

TGIS_RTreePage::TGIS_RTreePage() { Clear(kLeaf); }

std::int32_t TGIS_RTreePage::Kind() const { return GetInt(Image.data()); }
void TGIS_RTreePage::SetKind(std::int32_t kind) { PutInt(Image.data(), kind); }
std::int32_t TGIS_RTreePage::Count() const { return GetInt(Image.data() + 4); }
void TGIS_RTreePage::SetCount(std::int32_t count) { PutInt(Image.data() + 4, count); }

TGIS_Extent TGIS_RTreePage::Box(std::int32_t i) const {
  double v[4];
  std::memcpy(v, Image.data() + 8 + i * kEntrySize, sizeof v);
  return GisMakeExtent(v[0], v[1], v[2], v[3]);
}

std::int32_t TGIS_RTreePage::Value(std::int32_t i) const { return GetInt(Image.data() + 8 + i * kEntrySize + 32); }

void TGIS_RTreePage::SetBox(std::int32_t i, const TGIS_Extent& box) {
  const double v[4] = {box.XMin, box.YMin, box.XMax, box.YMax};
  std::memcpy(Image.data() + 8 + i * kEntrySize, v, sizeof v);
}

void TGIS_RTreePage::SetEntry(std::int32_t i, const TGIS_Extent& box, std::int32_t value) {
  SetBox(i, box);
  PutInt(Image.data() + 8 + i * kEntrySize + 32, value);
}

void TGIS_RTreePage::InsertAt(std::int32_t pos, const TGIS_Extent& box, std::int32_t value) {
  const std::int32_t count = Count();
  ORV_ASSERT(count >= 0 && count <= kMaxStored && pos >= 0 && pos <= count, "Assertion failure");
  std::uint8_t* base = Image.data() + 8;
  std::memmove(base + (pos + 1) * kEntrySize, base + pos * kEntrySize,
               static_cast<std::size_t>(count - pos) * kEntrySize);
  SetEntry(pos, box, value);
  SetCount(count + 1);
}

void TGIS_RTreePage::InsertSorted(const TGIS_Extent& box, std::int32_t value) {
  const std::int32_t count = Count();
  std::int32_t pos = 0;
  while (pos < count && !Contains(Box(pos), box)) ++pos;
  InsertAt(pos, box, value);
}

void TGIS_RTreePage::DeleteAt(std::int32_t pos) {
  const std::int32_t count = Count();
  ORV_ASSERT(count <= kSlots && pos >= 0 && pos < count, "Assertion failure");
  std::uint8_t* base = Image.data() + 8;
  std::memmove(base + pos * kEntrySize, base + (pos + 1) * kEntrySize,
               static_cast<std::size_t>(count - pos - 1) * kEntrySize);
  std::memset(base + (count - 1) * kEntrySize, 0, kEntrySize);
  SetCount(count - 1);
}

std::int32_t TGIS_RTreePage::FindValue(std::int32_t value) const {
  const std::int32_t count = Count();
  for (std::int32_t i = 0; i < count; ++i)
    if (Value(i) == value) return i;
  return -1;
}

std::int32_t TGIS_RTreePage::LeastEnlargement(const TGIS_Extent& box) const {
  const std::int32_t count = Count();
  std::int32_t best = 0;
  double bestGrowth = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const TGIS_Extent b = Box(i);
    const double growth = Area(Union(b, box)) - Area(b);
    if (i == 0 || growth < bestGrowth) {
      best = i;
      bestGrowth = growth;
    }
  }
  return best;
}

TGIS_Extent TGIS_RTreePage::Cover() const {
  const std::int32_t count = Count();
  ORV_ASSERT(count >= 1 && count <= kSlots, "Assertion failure");
  TGIS_Extent cover = Box(0);
  for (std::int32_t i = 1; i < count; ++i) cover = Union(cover, Box(i));
  return cover;
}

void TGIS_RTreePage::Clear(std::int32_t kind) {
  Image.fill(0);
  SetKind(kind);
}

// ---------------------------------------------------------------------------
// Life

TGIS_RTree::TGIS_RTree(const std::string& path) : path_(path) { Open(); }

TGIS_RTree::TGIS_RTree(TNewFile&& file) : path_(file.Path()) {
  try {
    TakeNewFile(std::move(file));
    ReadHeader();
  } catch (...) {
    CloseStream();
    throw;
  }
}

TGIS_RTree::~TGIS_RTree() {
  // Entries still being collected are let go: the header already says the
  // index is being changed, so it is rebuilt on its next use.
  collected_.reset();
  if (!readOnly_ && (file_ || inMemory_)) {
    try {
      Flush();
      WriteHeader();
    } catch (...) {
      // A header that cannot be written leaves the file as it was: in the
      // changed state, so it is rebuilt on its next use.
    }
  }
  CloseStream();
}

void TGIS_RTree::CloseStream() {
  source_.reset();
  if (file_) file_->Close();
  file_.reset();
  if (readOnlyFd_ >= 0) ::close(readOnlyFd_);
  readOnlyFd_ = -1;
  memory_.clear();
  cache_.clear();
  streamPages_ = 0;
}

void TGIS_RTree::Open() {
  CloseStream();
  collected_.reset();
  found_.clear();
  foundPos_ = 0;
  readOnly_ = false;
  inMemory_ = path_.empty();
  try {
    if (inMemory_) {
      fileDate_.reset();
      source_ = std::make_unique<MemoryPages>(memory_);
      FreshHeader();
    } else {
      OpenFile();
    }
    try {
      ReadHeader();
    } catch (const RebuildNeeded&) {
      fileDate_ = inMemory_ ? std::optional<double>() : std::optional<double>(NowSerial());
      readOnly_ = false;
      FreshHeader();
      ReadHeader();
    }
  } catch (const RebuildNeeded&) {
    CloseStream();
    throw EGIS_Exception(GIS_RS_ERR_FILEBADFORMAT, path_);
  } catch (...) {
    CloseStream();
    throw;
  }
}

// The file at path_ is opened as itself, never through a link standing at
// its name: the layer gives the file its links lead to where that lies
// among its files, so a link here is one another user put in a folder
// others may write, leading to a file of someone else's or nowhere. Its
// folder is walked to once (as OpenFolderNoLink walks it) and the index
// looked at, opened or made by its name there, never waited on; a file
// opened is judged by the member rule before a byte of it is read or
// written (another user's file put beside the layer's main file is none of
// its files, and gets nothing of this index).
void TGIS_RTree::OpenFile() {
  const THeldFolder folder(FolderOfPath(path_));
  if (folder.Fd() < 0) {
    if (FolderWalkRefused(folder.Error(), folder.Refused()))
      throw EWriteRefused(path_, FolderWalkFailureText(folder.Error(), folder.Refused()), folder.Error());
    throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, path_, IoCodeFromErrno(folder.Error()));
  }
  const std::string name = NameOfPath(path_);
  // The layer's main file ("roads.shp" beside "roads.shp.rtree"), whose
  // owner may put the index beside it and whose ownership a new one takes.
  std::string mainName;
  if (constexpr std::string_view ending = ".rtree";
      name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
    mainName = name.substr(0, name.size() - ending.size());
  // Twice at most: a file made at the name meanwhile is opened the second time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st {};
    if (::fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) RefuseLink(folder.Fd());
      fileDate_ = DateTimeSerial(LocalTimeOf(static_cast<std::int64_t>(st.st_mtime)));
      OpenExistingFile(folder.Fd(), mainName);
      return;
    }
    // A new index is as private as the layer's main file, from before its
    // first byte: its owner, group and bits.
    const TFileOwnership like = mainName.empty() ? TFileOwnership{} : FileOwnershipAt(folder.Fd(), mainName);
    const int fd = CreateNewFileAt(folder.Fd(), name, path_, like);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, path_, IoCodeFromErrno(errno));
    }
    TakeNewFile(TNewFile(path_, fd));
    return;
  }
  RefuseLink(folder.Fd());
}

void TGIS_RTree::TakeNewFile(TNewFile&& file) {
  file_ = std::make_unique<PlatformFile>();
  if (const int rc = file_->Adopt(std::move(file), fmOpenReadWrite | fmShareDenyWrite); rc != ioOk) {
    file_.reset();
    throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, path_, rc);
  }
  source_ = DescriptorSource(file_->Handle(), path_);
  fileDate_ = NowSerial();
  FreshHeader();
}

void TGIS_RTree::JudgeOpened(int fd, int folderFd, const std::string& mainName) const {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    throw EGIS_Exception(GIS_RS_ERR_FILEBADFORMAT, path_);
  }
  struct stat main {};
  const unsigned mainOwner =
      !mainName.empty() && ::fstatat(folderFd, mainName.c_str(), &main, 0) == 0 ? static_cast<unsigned>(main.st_uid)
                                                                              : kNoFileOwner;
  if (AnothersFileAtMemberName(folderFd, static_cast<unsigned>(st.st_uid), mainOwner)) {
    ::close(fd);
    throw EWriteRefused(path_,
                        ForeignFileWords(path_, static_cast<unsigned>(st.st_uid), FolderOfPath(path_) + mainName,
                                         "the layer's", TeamUnshownWords(folderFd, static_cast<unsigned>(st.st_uid))),
                        EACCES);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EGIS_Exception(GIS_RS_ERR_FILEBADFORMAT, path_);
  }
}

void TGIS_RTree::OpenExistingFile(int folderFd, const std::string& mainName) {
  const std::string name = NameOfPath(path_);
  const int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno == ELOOP) RefuseLink(folderFd);
  if (fd >= 0) {
    JudgeOpened(fd, folderFd, mainName);
    file_ = std::make_unique<PlatformFile>();
    if (file_->Adopt(TNewFile(path_, fd), fmOpenReadWrite | fmShareDenyWrite) == ioOk) {
      source_ = DescriptorSource(file_->Handle(), path_);
      return;
    }
    file_.reset();
  }
  // Another program writes it (or it may not be written): it is read,
  // shared with everybody, and never changed.
  const int readFd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (readFd < 0 && errno == ELOOP) RefuseLink(folderFd);
  if (readFd < 0) throw EGIS_Exception(GIS_RS_ERR_FILEREAD, path_, IoCodeFromErrno(errno));
  JudgeOpened(readFd, folderFd, mainName);
  readOnlyFd_ = readFd;
  readOnly_ = true;
  source_ = DescriptorSource(readOnlyFd_, path_);
}

void TGIS_RTree::RefuseLink(int folderFd) const {
  struct stat st {};
  const bool leadsSomewhere = ::fstatat(folderFd, NameOfPath(path_).c_str(), &st, 0) == 0;
  throw EWriteRefused(path_,
                      leadsSomewhere ? "it is a link that leads away from the layer's files; an index file is "
                                       "never written through such a link"
                                     : "it is a link that leads nowhere; an index file is never made where "
                                       "such a link points",
                      ELOOP);
}

void TGIS_RTree::Reset() {
  if (IsEmpty() || readOnly_) return;
  collected_.reset();
  SetClosedState(true);
  found_.clear();
  foundPos_ = 0;
  if (!inMemory_) {
    // Emptied where it lies, through the descriptor it is open by: its name
    // is not looked up again, so nothing put at it meanwhile is followed or
    // made, a link to the file stays a link to it, and the file keeps its
    // owner, group and bits.
    try {
      if (TruncateStream()) {
        fileDate_ = NowSerial();
        FreshHeader();
        ReadHeader();
        return;
      }
    } catch (const EGIS_Exception&) {
    }
    // An index that cannot be emptied continues in memory.
    path_.clear();
  }
  CloseStream();
  Open();
}

// ---------------------------------------------------------------------------
// Header

std::int32_t TGIS_RTree::HeaderInt(int offset) const { return GetInt(header_.data() + offset); }
void TGIS_RTree::SetHeaderInt(int offset, std::int32_t value) { PutInt(header_.data() + offset, value); }

std::int32_t TGIS_RTree::Count() const {
  return HeaderInt(kOffEntries) + (collected_ ? static_cast<std::int32_t>(collected_->Size()) : 0);
}
std::int32_t TGIS_RTree::State() const { return HeaderInt(kOffState); }
std::int32_t TGIS_RTree::PagesInUse() const { return HeaderInt(kOffPages); }
std::int32_t TGIS_RTree::FirstFreePage() const { return HeaderInt(kOffFree); }
std::int32_t TGIS_RTree::RootPage() const { return HeaderInt(kOffRoot); }

void TGIS_RTree::Damaged() const { throw EGIS_Exception(GIS_RS_ERR_FILEBADFORMAT, path_); }
void TGIS_RTree::ShortIo() const { throw EGIS_Exception("RTIndex:%s", path_); }

std::uint64_t TGIS_RTree::StreamSize() const {
  try {
    return source_->Size();
  } catch (const EByteSourceError&) {
    ShortIo();
  }
}

bool TGIS_RTree::TruncateStream() {
  cache_.clear();
  if (inMemory_) {
    memory_.clear();
    streamPages_ = 0;
    return true;
  }
  if (!file_ || file_->Truncate(0) != ioOk) return false;
  streamPages_ = 0;
  return true;
}

void TGIS_RTree::FreshHeader() {
  header_.fill(0);
  cache_.clear();
  // Page 0, then the root: an empty leaf at page 1.
  TGIS_RTreePage empty;
  RawWrite(0, empty.Image.data());
  streamPages_ = std::max<std::int64_t>(streamPages_, 1);
  SetHeaderInt(kOffMagic, static_cast<std::int32_t>(kMagic));
  SetHeaderInt(kOffVersion, kVersion);
  SetHeaderInt(kOffSubVersion, kSubVersion);
  std::memcpy(header_.data() + kOffSignature, kSignature, std::strlen(kSignature));
  SetHeaderInt(kOffState, 0);
  SetHeaderInt(kOffPages, 1);
  SetHeaderInt(kOffEntries, 0);
  SetHeaderInt(kOffFree, 0);
  empty.PageNo = AllocatePage(true);
  // Whatever a longer stream held there, the root starts empty.
  WritePage(empty);
  SetClosedState(true);
}

void TGIS_RTree::ReadHeader() {
  std::size_t got = 0;
  try {
    got = source_->ReadAt(0, header_.data(), kPage);
  } catch (const EByteSourceError&) {
    ShortIo();
  }
  if (got < static_cast<std::size_t>(kPage)) ShortIo();
  const std::uint64_t size = StreamSize();
  if (static_cast<std::uint32_t>(HeaderInt(kOffMagic)) != kMagic || size < 2 * kPage || size % kPage != 0) Damaged();
  if (size / kPage > static_cast<std::uint64_t>(INT32_MAX)) Damaged();
  streamPages_ = static_cast<std::int64_t>(size / kPage);
  if (HeaderInt(kOffVersion) >= kVersion + 1) throw EGIS_Exception(GIS_RS_ERR_FILENEWERVERSION, path_);
  if (HeaderInt(kOffVersion) < kVersion || HeaderInt(kOffSubVersion) < kSubVersion) {
    TruncateStream();
    throw RebuildNeeded{};
  }
  if (State() == 0) {
    if (readOnly_ || !TruncateStream()) throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, path_, ioAccessDenied);
    throw RebuildNeeded{};
  }
  CheckStructure();
  std::size_t slots = 64;
  while (slots < kMaxCacheSlots && static_cast<std::int64_t>(slots) < streamPages_) slots *= 2;
  if (!inMemory_) cache_.assign(slots, CacheSlot{});
}

// Every page is read once, in file order: the free list must be a chain
// without cycles, every node must have its kind and a count inside its
// slots, every child a page of the tree, and every node but the root must be
// the child of exactly one node. The tree's walks can then trust what they
// read.
void TGIS_RTree::CheckStructure() {
  const std::int64_t n = streamPages_;
  const std::int64_t pages = PagesInUse();
  const std::int64_t root = RootPage();
  const std::int64_t entries = Count();
  std::int64_t next = FirstFreePage();
  if (pages < 2 || pages > n || root < 1 || root >= n || next < 0 || next >= n || entries < 0) Damaged();
  std::vector<std::uint8_t> isFree(static_cast<std::size_t>(n), 0);
  std::int64_t freeCount = 0;
  std::int64_t maxFree = 0;
  std::uint8_t word[4];
  while (next != 0) {
    if (next < 1 || next >= n || isFree[static_cast<std::size_t>(next)]) Damaged();
    isFree[static_cast<std::size_t>(next)] = 1;
    ++freeCount;
    maxFree = std::max(maxFree, next);
    std::size_t got = 0;
    try {
      got = source_->ReadAt(static_cast<std::uint64_t>(next) * kPage, word, 4);
    } catch (const EByteSourceError&) {
      ShortIo();
    }
    if (got != 4) ShortIo();
    next = GetInt(word);
  }
  // The pages the header accounts for: those in use and the free ones.
  const std::int64_t m = pages + freeCount;
  if (m > n || maxFree >= m || root >= m || isFree[static_cast<std::size_t>(root)]) Damaged();
  std::vector<std::uint8_t> refs(static_cast<std::size_t>(m), 0);
  std::int64_t leafEntries = 0;
  constexpr std::int64_t kChunk = 256;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(kChunk * kPage));
  for (std::int64_t first = 1; first < m; first += kChunk) {
    const std::int64_t count = std::min(kChunk, m - first);
    const std::size_t want = static_cast<std::size_t>(count * kPage);
    std::size_t got = 0;
    try {
      got = source_->ReadAt(static_cast<std::uint64_t>(first) * kPage, buf.data(), want);
    } catch (const EByteSourceError&) {
      ShortIo();
    }
    if (got != want) ShortIo();
    for (std::int64_t k = 0; k < count; ++k) {
      if (isFree[static_cast<std::size_t>(first + k)]) continue;
      const std::uint8_t* p = buf.data() + k * kPage;
      const std::int32_t kind = GetInt(p);
      const std::int32_t entriesInPage = GetInt(p + 4);
      if (entriesInPage < 0 || entriesInPage > TGIS_RTreePage::kMaxStored) Damaged();
      if (kind == TGIS_RTreePage::kLeaf) {
        leafEntries += entriesInPage;
      } else if (kind == TGIS_RTreePage::kInternal) {
        if (entriesInPage < 1) Damaged();
        for (std::int32_t e = 0; e < entriesInPage; ++e) {
          const std::int64_t child = GetInt(p + 8 + e * TGIS_RTreePage::kEntrySize + 32);
          if (child < 1 || child >= m || isFree[static_cast<std::size_t>(child)]) Damaged();
          std::uint8_t& r = refs[static_cast<std::size_t>(child)];
          if (r < 2) ++r;
        }
      } else {
        Damaged();
      }
    }
  }
  for (std::int64_t p = 1; p < m; ++p) {
    if (isFree[static_cast<std::size_t>(p)]) continue;
    if (refs[static_cast<std::size_t>(p)] != (p == root ? 0 : 1)) Damaged();
  }
  if (leafEntries != entries) Damaged();
}

void TGIS_RTree::WriteHeader() {
  if (inMemory_) {
    if (memory_.size() < static_cast<std::size_t>(kPage)) memory_.resize(kPage, '\0');
    std::memcpy(memory_.data(), header_.data(), kPage);
    return;
  }
  if (!file_ || file_->Seek(0) != ioOk || file_->Write(header_.data(), kPage) != ioOk) ShortIo();
}

void TGIS_RTree::SetClosedState(bool closed) {
  // A header marked closed vouches for every entry, collected ones included.
  if (closed) EndBulk();
  const std::int32_t want = closed ? kStateClosed : 0;
  if (State() == want) return;
  // Every page first: a header marked closed vouches for them.
  if (closed && !readOnly_) Flush();
  SetHeaderInt(kOffState, want);
  if (readOnly_) return;
  WriteHeader();
}

void TGIS_RTree::MarkChanging() { SetClosedState(false); }

// ---------------------------------------------------------------------------
// Pages

void TGIS_RTree::RawRead(std::int32_t page, std::uint8_t* out) {
  std::size_t got = 0;
  try {
    got = source_->ReadAt(static_cast<std::uint64_t>(page) * kPage, out, kPage);
  } catch (const EByteSourceError&) {
    ShortIo();
  }
  if (got != static_cast<std::size_t>(kPage)) ShortIo();
}

void TGIS_RTree::RawWrite(std::int32_t page, const std::uint8_t* image) {
  const std::uint64_t at = static_cast<std::uint64_t>(page) * kPage;
  if (inMemory_) {
    if (memory_.size() < at + kPage) memory_.resize(at + kPage, '\0');
    std::memcpy(memory_.data() + at, image, kPage);
    return;
  }
  if (!file_ || file_->Seek(at) != ioOk || file_->Write(image, kPage) != ioOk) ShortIo();
}

void TGIS_RTree::Flush() {
  for (CacheSlot& slot : cache_) {
    if (!slot.dirty) continue;
    RawWrite(slot.page, slot.image.data());
    slot.dirty = false;
  }
}

void TGIS_RTree::ReadPage(std::int32_t page, TGIS_RTreePage& into) {
  ORV_ASSERT(page > 0, "Assertion failure");
  if (page >= streamPages_) Damaged();
  if (cache_.empty()) {
    RawRead(page, into.Image.data());
  } else {
    CacheSlot& slot = cache_[static_cast<std::size_t>(page) & (cache_.size() - 1)];
    if (slot.page != page) {
      if (slot.dirty) RawWrite(slot.page, slot.image.data());
      slot.dirty = false;
      slot.page = -1;
      RawRead(page, slot.image.data());
      slot.page = page;
    }
    into.Image = slot.image;
  }
  into.PageNo = page;
  // A file shared with a writer may change under a read-only index: what
  // each walk relies on is checked again.
  const std::int32_t kind = into.Kind();
  const std::int32_t count = into.Count();
  if ((kind != TGIS_RTreePage::kLeaf && kind != TGIS_RTreePage::kInternal) || count < 0 ||
      count > TGIS_RTreePage::kMaxStored || (kind == TGIS_RTreePage::kInternal && count < 1))
    Damaged();
}

void TGIS_RTree::WritePage(const TGIS_RTreePage& page) {
  ORV_ASSERT(page.PageNo > 0, "Assertion failure");
  if (cache_.empty()) {
    RawWrite(page.PageNo, page.Image.data());
    return;
  }
  CacheSlot& slot = cache_[static_cast<std::size_t>(page.PageNo) & (cache_.size() - 1)];
  if (slot.page != page.PageNo && slot.dirty) RawWrite(slot.page, slot.image.data());
  slot.page = page.PageNo;
  slot.image = page.Image;
  slot.dirty = true;
}

std::int32_t TGIS_RTree::AllocatePage(bool asRoot) {
  MarkChanging();
  const std::int32_t pages = PagesInUse() + 1;
  SetHeaderInt(kOffPages, pages);
  std::int32_t result = 0;
  const std::int32_t head = FirstFreePage();
  if (head != 0) {
    if (head < 1 || head >= streamPages_) Damaged();
    std::uint8_t image[kPage];
    CacheSlot* slot = cache_.empty() ? nullptr : &cache_[static_cast<std::size_t>(head) & (cache_.size() - 1)];
    if (slot != nullptr && slot->page == head) {
      std::memcpy(image, slot->image.data(), kPage);
    } else {
      RawRead(head, image);
    }
    const std::int32_t next = GetInt(image);
    if (next < 0 || next >= streamPages_ || next == head) Damaged();
    SetHeaderInt(kOffFree, next);
    result = head;
  } else {
    result = pages - 1;
    if (result >= streamPages_) {
      TGIS_RTreePage empty;
      empty.PageNo = result;
      streamPages_ = result + 1;
      if (!cache_.empty() && cache_.size() < kMaxCacheSlots &&
          static_cast<std::int64_t>(cache_.size()) < streamPages_) {
        // A growing index gets a larger cache (the old one written first).
        Flush();
        cache_.assign(cache_.size() * 2, CacheSlot{});
      }
      WritePage(empty);
    }
  }
  if (asRoot) SetHeaderInt(kOffRoot, result);
  return result;
}

void TGIS_RTree::FreePage(std::int32_t page) {
  TGIS_RTreePage freed;
  freed.Image.fill(0);
  PutInt(freed.Image.data(), FirstFreePage());
  freed.PageNo = page;
  WritePage(freed);
  SetHeaderInt(kOffFree, page);
  SetHeaderInt(kOffPages, PagesInUse() - 1);
}

// ---------------------------------------------------------------------------
// Insert and delete

void TGIS_RTree::Insert(const TGIS_Extent& extent, std::int32_t uid) {
  if (readOnly_) return;
  const TGIS_Extent box = Inflated(extent);
  if (collected_) {
    if (collected_->Size() == 0) MarkChanging();
    try {
      collected_->Add(EntryOf(box, uid));
    } catch (...) {
      // Entries that could not be set aside are lost: the collection goes,
      // and the header still says the index is being changed.
      collected_.reset();
      throw;
    }
    return;
  }
  InsertInflated(box, uid);
}

void TGIS_RTree::InsertInflated(const TGIS_Extent& box, std::int32_t uid) {
  MarkChanging();
  work_.Path.clear();
  ReadPage(RootPage(), work_);
  while (!work_.IsLeaf()) {
    if (work_.Path.size() >= kMaxDepth) Damaged();
    const std::int32_t child = work_.Value(work_.LeastEnlargement(box));
    work_.Path.push_back(work_.PageNo);
    ReadPage(child, work_);
  }
  work_.InsertSorted(box, uid);
  if (work_.Count() == TGIS_RTreePage::kSlots) {
    Split(work_);
  } else {
    WritePage(work_);
    AdjustBoxes(work_);
  }
  SetHeaderInt(kOffEntries, Count() + 1);
}

// Orders a full page's entries so that its first and second halves lie
// apart: by the centres of their boxes along the axis whose halves have the
// smaller perimeters (x when equal), keeping the order of equal centres. A
// split by insertion order alone gives halves that overlap wherever shapes
// come unsorted (random points: every node would cover the whole layer, and
// a small window would read every page).
static void SortForSplit(TGIS_RTreePage& p) {
  struct Entry {
    TGIS_Extent box;
    std::int32_t value;
  };
  const std::int32_t count = p.Count();
  const std::int32_t half = count / 2;
  std::vector<Entry> byX, byY;
  for (std::int32_t i = 0; i < count; ++i) byX.push_back({p.Box(i), p.Value(i)});
  byY = byX;
  auto centreX = [](const Entry& e) { return e.box.XMin + e.box.XMax; };
  auto centreY = [](const Entry& e) { return e.box.YMin + e.box.YMax; };
  // NaN centres go last, so that the order stays a strict weak one.
  auto before = [](double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); };
  std::stable_sort(byX.begin(), byX.end(),
                   [&](const Entry& a, const Entry& b) { return before(centreX(a), centreX(b)); });
  std::stable_sort(byY.begin(), byY.end(),
                   [&](const Entry& a, const Entry& b) { return before(centreY(a), centreY(b)); });
  auto margin = [&](const std::vector<Entry>& v) {
    TGIS_Extent a = v[0].box, b = v[static_cast<std::size_t>(half)].box;
    for (std::int32_t i = 1; i < half; ++i) a = Union(a, v[static_cast<std::size_t>(i)].box);
    for (std::int32_t i = half + 1; i < count; ++i) b = Union(b, v[static_cast<std::size_t>(i)].box);
    return (a.XMax - a.XMin) + (a.YMax - a.YMin) + (b.XMax - b.XMin) + (b.YMax - b.YMin);
  };
  const std::vector<Entry>& chosen = margin(byY) < margin(byX) ? byY : byX;
  const std::int32_t kind = p.Kind();
  p.Clear(kind);
  for (const Entry& e : chosen) p.InsertAt(p.Count(), e.box, e.value);
}

void TGIS_RTree::Split(TGIS_RTreePage& p) {
  SortForSplit(p);
  TGIS_RTreePage q;
  q.Clear(p.Kind());
  q.Path = p.Path;
  q.PageNo = AllocatePage(false);
  const std::int32_t count = p.Count();
  const std::int32_t half = count / 2;
  for (std::int32_t i = half; i < count; ++i) q.InsertAt(q.Count(), p.Box(i), p.Value(i));
  while (p.Count() > half) p.DeleteAt(p.Count() - 1);
  WritePage(p);
  WritePage(q);
  const TGIS_Extent coverP = p.Cover();
  const TGIS_Extent coverQ = q.Cover();
  if (p.PageNo == RootPage()) {
    TGIS_RTreePage root;
    root.Clear(TGIS_RTreePage::kInternal);
    root.PageNo = AllocatePage(true);
    root.InsertAt(0, coverP, p.PageNo);
    root.InsertAt(1, coverQ, q.PageNo);
    WritePage(root);
    return;
  }
  if (p.Path.empty()) Damaged();
  TGIS_RTreePage parent;
  parent.Path.assign(p.Path.begin(), p.Path.end() - 1);
  ReadPage(p.Path.back(), parent);
  if (parent.IsLeaf()) Damaged();
  const std::int32_t pos = parent.FindValue(p.PageNo);
  if (pos < 0) Damaged();
  parent.DeleteAt(pos);
  parent.InsertAt(pos, coverP, p.PageNo);
  parent.InsertAt(pos + 1, coverQ, q.PageNo);
  if (parent.Count() == TGIS_RTreePage::kSlots) {
    Split(parent);
  } else {
    WritePage(parent);
    AdjustBoxes(parent);
  }
}

void TGIS_RTree::AdjustBoxes(TGIS_RTreePage& start) {
  TGIS_RTreePage p = start;
  TGIS_RTreePage parent;
  while (p.PageNo != RootPage()) {
    if (p.Path.empty()) Damaged();
    const TGIS_Extent cover = p.Cover();
    ReadPage(p.Path.back(), parent);
    parent.Path.assign(p.Path.begin(), p.Path.end() - 1);
    const std::int32_t pos = parent.FindValue(p.PageNo);
    if (pos < 0 || parent.IsLeaf()) Damaged();
    // Boxes above an unchanged one are unchanged too.
    if (SameBox(parent.Box(pos), cover)) return;
    parent.SetBox(pos, cover);
    WritePage(parent);
    std::swap(p, parent);
  }
}

// Depth first over the pages whose boxes touch the window, in page order:
// Visit(page, i, path) is called for every touching entry of a leaf (path:
// the pages from the root down to the leaf's parent) until it returns true,
// which ends the walk with true.
template <class Visit>
bool TGIS_RTree::WalkTouching(const TGIS_Extent& extent, Visit&& visit) {
  struct Frame {
    TGIS_RTreePage page;
    std::int32_t next = 0;
  };
  std::vector<Frame> stack;
  stack.reserve(8);
  stack.emplace_back();
  ReadPage(RootPage(), stack.back().page);
  std::int64_t visits = 1;
  // The page numbers of every frame below the top one, kept as the walk
  // descends and climbs, so a leaf's path costs nothing to hand over.
  std::vector<std::int32_t> path;
  const auto climb = [&] {
    stack.pop_back();
    if (!path.empty()) path.pop_back();
  };
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::int32_t count = f.page.Count();
    if (f.page.IsLeaf()) {
      for (std::int32_t i = 0; i < count; ++i) {
        if (Touches(f.page.Box(i), extent) && visit(f.page, i, path)) return true;
      }
      climb();
      continue;
    }
    bool descended = false;
    while (f.next < count) {
      const std::int32_t i = f.next++;
      if (!Touches(f.page.Box(i), extent)) continue;
      // Every page is visited at most once in a sound tree: more visits, or
      // a deeper path than any tree can have, mean a damaged file.
      if (stack.size() >= kMaxDepth || ++visits > streamPages_) Damaged();
      const std::int32_t child = f.page.Value(i);
      path.push_back(f.page.PageNo);
      stack.emplace_back();
      ReadPage(child, stack.back().page);
      descended = true;
      break;
    }
    if (!descended) climb();
  }
  return false;
}

bool TGIS_RTree::FindLeaf(const TGIS_Extent& extent, std::int32_t uid, TGIS_RTreePage& leaf) {
  return WalkTouching(extent, [&](const TGIS_RTreePage& page, std::int32_t i, const std::vector<std::int32_t>& path) {
    if (page.Value(i) != uid) return false;
    leaf = page;
    leaf.Path = path;
    // The found entry first, so that Condense removes this one.
    if (i != 0) {
      const TGIS_Extent b = leaf.Box(i);
      leaf.DeleteAt(i);
      leaf.InsertAt(0, b, uid);
    }
    return true;
  });
}

std::int32_t TGIS_RTree::Delete(const TGIS_Extent& extent, std::int32_t uid) {
  if (readOnly_) return 0;
  EndBulk();
  if (!FindLeaf(extent, uid, work_)) return 0;
  MarkChanging();
  Condense(work_);
  SetHeaderInt(kOffEntries, Count() - 1);
  return 1;
}

void TGIS_RTree::Condense(TGIS_RTreePage& p) {
  // The entry to remove is the leaf's first (FindLeaf put it there).
  p.DeleteAt(0);
  WritePage(p);
  for (;;) {
    if (p.Count() > 0) {
      AdjustBoxes(p);
      return;
    }
    if (p.PageNo == RootPage()) {
      p.Clear(TGIS_RTreePage::kLeaf);
      WritePage(p);
      return;
    }
    if (p.Path.empty()) Damaged();
    TGIS_RTreePage parent;
    parent.Path.assign(p.Path.begin(), p.Path.end() - 1);
    ReadPage(p.Path.back(), parent);
    const std::int32_t pos = parent.FindValue(p.PageNo);
    if (pos < 0 || parent.IsLeaf()) Damaged();
    FreePage(p.PageNo);
    parent.DeleteAt(pos);
    WritePage(parent);
    p = parent;
  }
}

// ---------------------------------------------------------------------------
// Search

std::int32_t TGIS_RTree::SearchFirst(const TGIS_Extent& extent, std::int32_t uid) {
  EndBulk();
  found_.clear();
  foundPos_ = 0;
  // An empty window touches nothing.
  if (!(extent.XMax >= extent.XMin && extent.YMax >= extent.YMin)) return -1;
  WalkTouching(extent, [&](const TGIS_RTreePage& page, std::int32_t i, const std::vector<std::int32_t>&) {
    const std::int32_t value = page.Value(i);
    if (uid == -1 || value == uid) found_.push_back(value);
    return false;
  });
  return SearchNext();
}

std::int32_t TGIS_RTree::SearchNext() {
  if (foundPos_ >= found_.size()) return -1;
  return found_[foundPos_++];
}

// ---------------------------------------------------------------------------
// Bulk loading

namespace {

// Entries per packed page: as many as a stored page holds.
constexpr std::size_t kPacked = TGIS_RTreePage::kMaxStored;
// Pages written by one call of the stream.
constexpr std::size_t kWriteBatch = 256;

// Packed pages gathered and written in batches, numbered in the order they
// come from page 1 (the empty root's) on.
class PageBatch {
 public:
  using Writer = std::function<void(std::int32_t first, const std::uint8_t* images, std::size_t count)>;
  explicit PageBatch(Writer write) : write_(std::move(write)) { images_.reserve(kWriteBatch * kPage); }

  // A page of the kind holding the entries; gives its entry for the level
  // above (its cover and its number).
  BulkEntry Add(std::int32_t kind, const BulkEntry* entries, std::size_t count) {
    const std::size_t at = images_.size();
    images_.resize(at + kPage, 0);
    std::uint8_t* image = images_.data() + at;
    PutInt(image, kind);
    PutInt(image + 4, static_cast<std::int32_t>(count));
    std::memcpy(image + 8, entries, count * sizeof(BulkEntry));
    TGIS_Extent cover = BoxOf(entries[0]);
    for (std::size_t i = 1; i < count; ++i) cover = Union(cover, BoxOf(entries[i]));
    const std::int32_t page = next_++;
    if (images_.size() >= kWriteBatch * kPage) Flush();
    return EntryOf(cover, page);
  }

  void Flush() {
    if (images_.empty()) return;
    const std::size_t count = images_.size() / kPage;
    write_(first_, images_.data(), count);
    first_ += static_cast<std::int32_t>(count);
    images_.clear();
  }

  // The last page given (after the top level: the root).
  std::int32_t Last() const { return next_ - 1; }

 private:
  Writer write_;
  std::vector<std::uint8_t> images_;
  std::int32_t first_ = 1;
  std::int32_t next_ = 1;
};

// Sort-tile-recursive packing of one level: its entries in x order cut into
// vertical slices of about √(pages) pages each (the sizes follow from the
// level's count alone, so entries streamed from disk are cut as those held
// in memory), every slice sorted by y and cut into pages of 13 entries. Only
// one slice is held at a time; the pages' entries make the level above.
std::unique_ptr<TGIS_RTreeBulkLevel> PackLevel(TGIS_RTreeBulkLevel& level, std::int32_t kind, PageBatch& pages) {
  const std::size_t n = level.Size();
  const std::size_t pageCount = (n + kPacked - 1) / kPacked;
  const std::size_t slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(pageCount))));
  const std::size_t sliceSize = ((pageCount + slices - 1) / slices) * kPacked;
  auto above = std::make_unique<TGIS_RTreeBulkLevel>(level.Budget(), level.SpillBeside(), pageCount);
  level.StartReading();
  std::vector<BulkEntry> slice;
  slice.reserve(sliceSize);
  while (level.Take(sliceSize, slice)) {
    std::sort(slice.begin(), slice.end(), YBefore());
    for (std::size_t p0 = 0; p0 < slice.size(); p0 += kPacked) {
      const std::size_t count = std::min(kPacked, slice.size() - p0);
      above->Add(pages.Add(kind, slice.data() + p0, count));
    }
  }
  return above;
}

}  // namespace

void TGIS_RTree::BeginBulk(std::size_t expected, std::size_t memoryBudget) {
  if (readOnly_ || collected_ || Count() != 0) return;
  collected_ =
      std::make_unique<TGIS_RTreeBulkLevel>(memoryBudget / sizeof(BulkEntry), SpillBeside(path_), expected);
}

void TGIS_RTree::EndBulk() {
  if (!collected_) return;
  // Held here from now on, so that its run file goes on every path.
  std::unique_ptr<TGIS_RTreeBulkLevel> level = std::move(collected_);
  if (level->Size() == 0) return;
  // Packing rewrites the pages from page 1 on: only an index that has never
  // held more than its empty root. One emptied by deletes keeps its pages and
  // free list, and takes the entries one at a time.
  const bool fresh =
      HeaderInt(kOffEntries) == 0 && PagesInUse() == 2 && FirstFreePage() == 0 && RootPage() == 1;
  if (!fresh) {
    InsertEach(*level);
    return;
  }
  WriteBulk(std::move(level));
}

// West to east, so that neighbours meet in the same leaves.
void TGIS_RTree::InsertEach(TGIS_RTreeBulkLevel& level) {
  level.StartReading();
  std::vector<BulkEntry> piece;
  while (level.Take(kReadChunk, piece)) {
    for (const BulkEntry& e : piece) InsertInflated(BoxOf(e), ValueOf(e));
  }
}

// The levels packed from the leaves up, each written as it is made, until
// one page, the root, remains.
void TGIS_RTree::WriteBulk(std::unique_ptr<TGIS_RTreeBulkLevel> level) {
  MarkChanging();
  Flush();
  const std::size_t entries = level->Size();
  // Fewer pages than entries then, so every page number fits too.
  if (entries > static_cast<std::size_t>(INT32_MAX)) Damaged();
  PageBatch pages([this](std::int32_t first, const std::uint8_t* images, std::size_t count) {
    AppendPagesAt(first, images, count);
  });
  std::int32_t kind = TGIS_RTreePage::kLeaf;
  for (;;) {
    std::unique_ptr<TGIS_RTreeBulkLevel> above = PackLevel(*level, kind, pages);
    // The level below is written: its memory and run file go before the next.
    level = std::move(above);
    if (level->Size() == 1) break;
    kind = TGIS_RTreePage::kInternal;
  }
  pages.Flush();
  SetHeaderInt(kOffRoot, pages.Last());
  SetHeaderInt(kOffPages, pages.Last() + 1);  // the header and every page written
  SetHeaderInt(kOffEntries, static_cast<std::int32_t>(entries));
  SetHeaderInt(kOffFree, 0);
  if (!cache_.empty()) {
    // The pages cached before are stale; the cache grows with the index.
    std::size_t slots = 64;
    while (slots < kMaxCacheSlots && static_cast<std::int64_t>(slots) < streamPages_) slots *= 2;
    cache_.assign(slots, CacheSlot{});
  }
}

// Writes Count pages from page First on in one call of the stream, which
// grows to hold them.
void TGIS_RTree::AppendPagesAt(std::int32_t first, const std::uint8_t* images, std::size_t count) {
  const std::uint64_t at = static_cast<std::uint64_t>(first) * kPage;
  const std::size_t bytes = count * kPage;
  if (inMemory_) {
    if (memory_.size() < at + bytes) memory_.resize(at + bytes, '\0');
    std::memcpy(memory_.data() + at, images, bytes);
  } else if (!file_ || file_->Seek(at) != ioOk || file_->Write(images, bytes) != ioOk) {
    ShortIo();
  }
  streamPages_ = std::max<std::int64_t>(streamPages_, first + static_cast<std::int64_t>(count));
}
