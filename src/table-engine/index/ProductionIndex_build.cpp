// Building production index files: the file header, each tag's tree filled
// bottom-up from one pass over the table (keys sorted in runs, merged through
// a temporary file when there are several, pages written as they fill),
// Reindex and the tag list of a file.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "FileOwnership.h"
#include "HeldFolder.h"
#include "NewFiles.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "index/ProductionIndex_internal.h"
#include "index/IndexKeys.h"
#include "expressions/Expressions.h"
#include "base/Utilities.h"
#include "base/Dates.h"
#include "base/WorkFilesMade.h"

namespace ProductionIndex {

namespace {

std::function<void()> progressCallback;
int progressSteps = 0;

// Calls the progress callback `steps` times over `total` units of work.
class TProgress {
 public:
  // report false: no calls (work that is no build of the caller's).
  explicit TProgress(std::int64_t total, bool report = true) {
    if (!report || !progressCallback || progressSteps <= 0) return;
    interval_ = std::max<std::int64_t>(2 * (total / progressSteps), 2);
  }
  void Step() {
    if (interval_ == 0) return;
    if (++count_ % interval_ == 0 && calls_ < progressSteps) Call();
  }
  void Finish() {
    while (interval_ != 0 && calls_ < progressSteps) Call();
  }

 private:
  void Call() {
    ++calls_;
    progressCallback();
  }
  std::int64_t interval_ = 0, count_ = 0;
  int calls_ = 0;
};

std::size_t runItems = kBuildRunItems;

// The bytes the merge gives the buffers of all runs together; each run gets
// at least one item.
constexpr std::size_t kMergeBytes = std::size_t{4} << 20;
// Pages are written in chunks of this many bytes.
constexpr std::size_t kPageChunk = 64512;

// Sorted items become pages: full leaves, each recorded in the level above
// (a full branch page goes out with its last entry as the pointer after its
// keys), written at the end of the index file as the chunk fills.
class TPageWriter {
 public:
  TPageWriter(TTag& t, TIndexFile& f, std::uint64_t start, TProgress& progress)
      : t_(t), f_(f), start_(start), progress_(progress), firstBlock_(static_cast<std::uint32_t>(start / MdxBlockSize)) {
    out_.reserve(kPageChunk);
    previous_.resize(t.KeyLen);
    levels_.emplace_back(t);
  }

  bool Add(const std::uint8_t* key, std::int32_t record) {
    progress_.Step();
    if (t_.Unique && havePrevious_ && t_.Compare(previous_.data(), key) == 0) return true;
    std::memcpy(previous_.data(), key, t_.KeyLen);
    havePrevious_ = true;
    if (levels_[0].Count == t_.KeysPerPage) {
      const std::uint32_t block = WritePage(0, levels_[0].Count, 0);
      std::memcpy(maxKey_.data(), levels_[0].KeyAt(levels_[0].Count - 1), t_.KeyLen);
      levels_[0].Count = 0;
      if (!AddUpper(1, block)) return false;
    }
    levels_[0].Push(static_cast<std::uint32_t>(record), key);
    return ok_;
  }

  // The last leaf, then each upper level holding a key, with the page
  // written just before as the pointer after its keys; the last is the root.
  bool Finish(std::uint32_t& root) {
    WritePage(0, levels_[0].Count, 0);
    for (std::size_t level = 1; level < levels_.size(); ++level) {
      if (levels_[level].Count != 0) WritePage(level, levels_[level].Count, lastWritten_);
    }
    root = lastWritten_;
    return Flush();
  }

  // Blocks of all pages written.
  std::uint32_t Blocks() const { return static_cast<std::uint32_t>(pages_ * (MdxPageSize / MdxBlockSize)); }

 private:
  struct TLevel {
    explicit TLevel(const TTag& t)
        : KeyLen(t.KeyLen), Pointers(t.KeysPerPage), Keys(std::size_t{t.KeysPerPage} * t.KeyLen) {}
    const std::uint8_t* KeyAt(std::size_t i) const { return Keys.data() + i * KeyLen; }
    void Push(std::uint32_t pointer, const std::uint8_t* key) {
      Pointers[Count] = pointer;
      std::memcpy(Keys.data() + Count * KeyLen, key, KeyLen);
      ++Count;
    }
    std::size_t KeyLen;
    std::vector<std::uint32_t> Pointers;
    std::vector<std::uint8_t> Keys;
    std::size_t Count = 0;
  };

  // Adds (pointer, the key in maxKey_) to branch level `level`.
  bool AddUpper(std::size_t level, std::uint32_t pointer) {
    if (level == levels_.size()) levels_.emplace_back(t_);
    if (levels_[level].Count == t_.KeysPerPage) {
      const std::array<std::uint8_t, MaxCharKeySize> key = maxKey_;
      TLevel& full = levels_[level];
      const std::uint32_t block = WritePage(level, full.Count - 1, full.Pointers[full.Count - 1]);
      std::memcpy(maxKey_.data(), full.KeyAt(full.Count - 1), t_.KeyLen);
      full.Count = 0;
      if (!AddUpper(level + 1, block)) return false;
      levels_[level].Push(pointer, key.data());
      return ok_;
    }
    levels_[level].Push(pointer, maxKey_.data());
    return ok_;
  }

  std::uint32_t WritePage(std::size_t level, std::size_t keyed, std::uint32_t trailing) {
    const TLevel& l = levels_[level];
    const std::size_t at = out_.size();
    out_.resize(at + MdxPageSize, 0);
    std::uint8_t* p = out_.data() + at;
    Put16(p, static_cast<std::uint16_t>(keyed));
    for (std::size_t i = 0; i < keyed; ++i) {
      std::uint8_t* item = p + 8 + i * t_.ItemLen;
      Put32(item, l.Pointers[i]);
      std::memcpy(item + 4, l.KeyAt(i), t_.KeyLen);
    }
    Put32(p + 8 + keyed * t_.ItemLen, trailing);
    lastWritten_ = firstBlock_ + static_cast<std::uint32_t>(pages_ * (MdxPageSize / MdxBlockSize));
    ++pages_;
    if (out_.size() + MdxPageSize > kPageChunk) Flush();
    return lastWritten_;
  }

  bool Flush() {
    if (!ok_) return false;
    if (out_.empty()) return true;
    int rc = f_.File.Seek(start_ + written_);
    if (rc == ioOk) rc = f_.File.Write(out_.data(), out_.size());
    if (rc != ioOk) {
      SetError(static_cast<std::uint16_t>(rc), "Error writing index file: " + f_.FileName + " [MakeIndex]");
      ok_ = false;
      return false;
    }
    written_ += out_.size();
    out_.clear();
    return true;
  }

  TTag& t_;
  TIndexFile& f_;
  std::uint64_t start_;
  TProgress& progress_;
  std::uint32_t firstBlock_;
  std::vector<TLevel> levels_;
  std::vector<std::uint8_t> out_;
  std::uint64_t written_ = 0, pages_ = 0;
  std::uint32_t lastWritten_ = 0;
  std::vector<std::uint8_t> previous_;
  bool havePrevious_ = false;
  std::array<std::uint8_t, MaxCharKeySize> maxKey_{};
  bool ok_ = true;
};

// The keys of a tag in sorted runs of at most runItems items: the current
// run in memory; full runs, sorted, in a temporary file (key bytes and the
// record number, little-endian, per item) that is erased at the end. The
// items of all runs come out in order through a merge.
class TRunStore {
 public:
  TRunStore(TTag& t, const std::string& indexName)
      : t_(t), indexName_(indexName), itemSize_(std::size_t{t.KeyLen} + 4), capacity_(std::max<std::size_t>(runItems, 1)) {
    keys_.resize(capacity_ * t.KeyLen);
    items_.reserve(capacity_);
  }
  ~TRunStore() {
    if (file_.IsOpen()) file_.Close();
    RemoveName();
  }
  TRunStore(const TRunStore&) = delete;
  TRunStore& operator=(const TRunStore&) = delete;

  bool Add(const std::uint8_t* key, std::int32_t record) {
    if (items_.size() == capacity_ && !Spill()) return false;
    const std::uint64_t offset = KeyStoreOffset(items_.size(), t_.KeyLen);
    std::memcpy(keys_.data() + offset, key, t_.KeyLen);
    items_.push_back({offset, record});
    return true;
  }

  // Every item in order into the pages.
  bool Drain(TPageWriter& pages) {
    if (runs_ == 0) {
      Sort();
      for (const TSortItem& item : items_) {
        if (!pages.Add(keys_.data() + item.Offset, item.Record)) return false;
      }
      return true;
    }
    if (!items_.empty() && !Spill()) return false;
    // The run buffers take the memory of the keys, which the merge no longer needs.
    std::vector<std::uint8_t>().swap(keys_);
    std::vector<TSortItem>().swap(items_);
    return Merge(pages);
  }

 private:
  void Sort() {
    const std::uint8_t* base = keys_.data();
    std::sort(items_.begin(), items_.end(), [base, this](const TSortItem& x, const TSortItem& y) {
      const int c = Compare(base + x.Offset, base + y.Offset);
      return c != 0 ? c < 0 : x.Record < y.Record;
    });
  }

  bool Fail(int rc) {
    SetError(static_cast<std::uint16_t>(rc != ioOk ? rc : ioWriteError),
             "Error writing temporary file " + fileName_ + " for " + indexName_ + " [MakeIndex]");
    return false;
  }

  // The current run, sorted, to the end of the temporary file.
  bool Spill() {
    if (!file_.IsOpen()) {
      // Made where nothing stood (mkstemp), it is used through the
      // descriptor it was made with, never opened again by its name (in a
      // temporary folder others may write, another file may stand there
      // by then).
      const int fd = UniqueFileOpen(fileName_);
      if (fd < 0) return false;
      made_ = FileIdentityOfDescriptor(fd);
      named_ = made_.exists;
      const int rc = file_.Adopt(TNewFile(fileName_, fd), fmOpenReadWrite | fmShareExclusive);
      // The runs need the handle only: without its name the file goes with
      // the handle, however the build ends (a kill included), and leaves
      // nothing in the temporary folder. A removal that fails is tried again
      // at the end.
      RemoveName();
      if (rc != ioOk) return Fail(rc);
    }
    Sort();
    std::vector<std::uint8_t> bytes(items_.size() * itemSize_);
    std::uint8_t* p = bytes.data();
    for (const TSortItem& item : items_) {
      std::memcpy(p, keys_.data() + item.Offset, t_.KeyLen);
      Put32(p + t_.KeyLen, static_cast<std::uint32_t>(item.Record));
      p += itemSize_;
    }
    int rc = file_.Seek(RunFileOffset(runs_, capacity_, itemSize_));
    if (rc == ioOk) rc = file_.Write(bytes.data(), bytes.size());
    if (rc != ioOk) return Fail(rc);
    runLengths_.push_back(items_.size());
    ++runs_;
    items_.clear();
    return true;
  }

  struct TRun {
    std::uint64_t Next = 0;     // file offset of the first item not yet read
    std::uint64_t Left = 0;     // items of the run not yet read
    std::size_t Begin = 0;      // the run's buffer: items [Begin, Begin + Size) of the merge buffer
    std::size_t Size = 0;
    std::size_t At = 0, Filled = 0;  // current and loaded items of the buffer
  };

  bool Merge(TPageWriter& pages) {
    const std::size_t n = runs_;
    const std::size_t perRun = std::max<std::size_t>(1, kMergeBytes / (n * itemSize_));
    std::vector<TRun> runs(n);
    std::size_t total = 0;
    for (std::size_t k = 0; k < n; ++k) {
      runs[k].Next = RunFileOffset(k, capacity_, itemSize_);
      runs[k].Left = runLengths_[k];
      runs[k].Begin = total;
      runs[k].Size = static_cast<std::size_t>(std::min<std::uint64_t>(perRun, runLengths_[k]));
      total += runs[k].Size;
    }
    std::vector<std::uint8_t> buffer(total * itemSize_);
    const std::uint8_t* base = buffer.data();
    auto item = [&](std::size_t k) { return base + (runs[k].Begin + runs[k].At) * itemSize_; };
    auto record = [&](const std::uint8_t* it) { return static_cast<std::int32_t>(Get32(it + t_.KeyLen)); };
    auto fill = [&](std::size_t k) {
      TRun& r = runs[k];
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(r.Size, r.Left));
      std::size_t got = 0;
      int rc = file_.Seek(r.Next);
      if (rc == ioOk) rc = file_.Read(buffer.data() + r.Begin * itemSize_, count * itemSize_, got);
      if (rc != ioOk || got != count * itemSize_) {
        SetError(static_cast<std::uint16_t>(rc != ioOk ? rc : ioReadError),
                 "Error reading temporary file " + fileName_ + " for " + indexName_ + " [MakeIndex]");
        return false;
      }
      r.Next += got;
      r.Left -= count;
      r.At = 0;
      r.Filled = count;
      return true;
    };
    // x before y: by key, then by record number; a run that is used up
    // comes after every other
    auto before = [&](std::size_t x, std::size_t y) {
      const bool xDone = runs[x].At == runs[x].Filled, yDone = runs[y].At == runs[y].Filled;
      if (xDone || yDone) return !xDone;
      const std::uint8_t* a = item(x);
      const std::uint8_t* b = item(y);
      const int c = Compare(a, b);
      return c != 0 ? c < 0 : record(a) < record(b);
    };
    for (std::size_t k = 0; k < n; ++k) {
      if (runs[k].Left != 0 && !fill(k)) return false;
    }
    // A tree of losers over the runs: each inner node holds the run that lost
    // the match there, node 0 the overall winner, so the next item costs one
    // match per level.
    std::vector<std::size_t> tree(std::max<std::size_t>(n, 1));
    const std::function<std::size_t(std::size_t)> play = [&](std::size_t node) -> std::size_t {
      if (node >= n) return node - n;
      const std::size_t a = play(2 * node), b = play(2 * node + 1);
      const bool aWins = before(a, b);
      tree[node] = aWins ? b : a;
      return aWins ? a : b;
    };
    tree[0] = play(1);
    for (;;) {
      const std::size_t k = tree[0];
      TRun& r = runs[k];
      if (r.At == r.Filled) break;  // the winner is used up: so is every run
      const std::uint8_t* it = item(k);
      if (!pages.Add(it, record(it))) return false;
      if (++r.At == r.Filled && r.Left != 0 && !fill(k)) return false;
      std::size_t winner = k;
      for (std::size_t node = (k + n) / 2; node >= 1; node /= 2) {
        if (before(tree[node], winner)) std::swap(tree[node], winner);
      }
      tree[0] = winner;
    }
    return true;
  }

  // Takes the run file's name away while it still leads to the file made:
  // what another put at it since is not the build's to remove.
  void RemoveName() {
    if (named_ && (!NameLeadsToFile(fileName_, made_) || RemoveFileChecked(fileName_) == 0)) named_ = false;
  }

  // The tag's order; character keys compare as unsigned bytes.
  int Compare(const std::uint8_t* a, const std::uint8_t* b) const {
    if (t_.KeyType != 'C') return t_.Compare(a, b);
    return t_.Descending ? std::memcmp(b, a, t_.KeyLen) : std::memcmp(a, b, t_.KeyLen);
  }

  TTag& t_;
  std::string indexName_;
  std::size_t itemSize_, capacity_;
  std::vector<std::uint8_t> keys_;
  std::vector<TSortItem> items_;
  PlatformFile file_;
  std::string fileName_;
  bool named_ = false;  // the temporary file's name is still on the disk
  FileIdentity made_;   // the temporary file made
  std::uint64_t runs_ = 0;
  std::vector<std::uint64_t> runLengths_;
};

// One pass over the current area's table, deleted records included: the
// keys of tag t go into sorted runs (spilled to a temporary file once there
// is more than one), then into pages written after the end of f as they
// fill. Gives the root, the first block after the pages and whether a record
// met the FOR condition.
bool FillTree(TTag& t, TIndexFile& f, TProgress& progress, std::uint32_t& root, std::uint32_t& end, bool& matched) {
  TWorkArea& a = *Area();
  const std::int32_t count = a.Dbf.RecordCount;
  std::uint64_t size = FileSizeOf(f);
  size = (size + MdxBlockSize - 1) / MdxBlockSize * MdxBlockSize;
  TRunStore runs(t, f.FileName);
  TPageWriter pages(t, f, size, progress);
  matched = false;
  std::string key;
  for (std::int32_t r = 1; r <= count; ++r) {
    progress.Step();
    GoToRecordRaw(r);
    if (ErrorCode != 0) {
      SetError(ErrorCode, "Error reading " + a.Dbf.FileName + " [MakeIndex]");
      return false;
    }
    if (!MeetsFor(t)) continue;
    matched = true;
    if (!MakeKey(t, key)) return false;
    if (!runs.Add(reinterpret_cast<const std::uint8_t*>(key.data()), r)) return false;
  }
  if (!runs.Drain(pages) || !pages.Finish(root)) return false;
  progress.Finish();
  end = static_cast<std::uint32_t>(size / MdxBlockSize) + pages.Blocks();
  return true;
}

}  // namespace

std::uint64_t KeyStoreOffset(std::uint64_t item, std::uint16_t keyLen) { return item * keyLen; }

std::uint64_t RunFileOffset(std::uint64_t run, std::uint64_t runItems, std::uint64_t itemSize) {
  return run * runItems * itemSize;
}

std::size_t SetBuildRunItems(std::size_t n) {
  const std::size_t previous = runItems;
  runItems = n == 0 ? kBuildRunItems : n;
  return previous;
}

std::uint16_t SetUpTag(TTag& t, const std::string& keyExpr, const std::string& forExpr, bool building,
                       std::string& why) {
  const std::string corrupt = "Invalid dBASE key expression or corrupted index file";
  const bool check = SetErrorCheck(false);
  t.KeyExpr = keyExpr.empty() ? nullptr : AssignExpr(keyExpr);
  std::uint16_t parseCode = ErrorCode;
  std::string parseText = ErrorDetail;
  if (t.KeyExpr && !forExpr.empty()) {
    t.ForExpr = AssignExpr(forExpr);
    if (t.ForExpr == nullptr) {
      parseCode = ErrorCode;
      parseText = "Invalid FOR expression";
    }
  }
  ErrorCode = 0;
  SetErrorCheck(check);
  if (t.KeyExpr == nullptr || (!forExpr.empty() && t.ForExpr == nullptr) ||
      (t.ForExpr && t.ForExpr->ResultType != 'L')) {
    why = building ? parseText : corrupt;
    return building ? (parseCode != 0 ? parseCode : 222) : 222;
  }
  const char type = t.KeyExpr->ResultType;
  if (type != 'C' && type != 'N' && type != 'D') {
    why = building ? "Wrong parser return type" : corrupt;
    return building ? 254 : 222;
  }
  t.KeyType = type;
  int keyLen = type == 'N' ? static_cast<int>(NumericKeySize) : type == 'D' ? static_cast<int>(DateKeySize) : 0;
  if (type == 'C') keyLen = CharKeyLength(t.KeyExpr);
  if (building) {
    if (keyLen < 1 || keyLen > static_cast<int>(MaxCharKeySize)) {
      why = "Incorrect key length: Must be 1 to 100.";
      return 266;
    }
    t.KeyLen = static_cast<std::uint16_t>(keyLen);
    t.ItemLen = ItemLengthFor(t.KeyLen);
    t.KeysPerPage = static_cast<std::uint16_t>(1012 / t.ItemLen);
    std::uint8_t* h = t.Header.data();
    h[8] = static_cast<std::uint8_t>(0x10 | (t.Descending ? 0x08 : 0) | (t.Unique ? 0x40 : 0));
    h[9] = static_cast<std::uint8_t>(type);
    Put16(h + 12, t.KeyLen);
    Put16(h + 14, t.KeysPerPage);
    Put16(h + 16, type == 'D' ? 1 : 0);
    Put16(h + 18, t.ItemLen);
    h[23] = t.Unique ? 1 : 0;
    std::memcpy(h + 24, keyExpr.data(), std::min<std::size_t>(keyExpr.size(), 220));
    h[245] = forExpr.empty() ? 0 : 1;
    std::memcpy(h + 762, forExpr.data(), std::min<std::size_t>(forExpr.size(), 220));
    return 0;
  }
  const std::uint8_t* h = t.Header.data();
  t.Descending = (h[8] & 0x08) != 0;
  t.Unique = (h[8] & 0x40) != 0 || h[23] != 0;
  t.KeyLen = Get16(h + 12);
  t.ItemLen = Get16(h + 18);
  t.KeysPerPage = Get16(h + 14);
  if (t.KeyLen < 1 || t.KeyLen > MaxCharKeySize) {
    why = "Incorrect key length: Must be 1 to 100.";
    return 266;
  }
  if (t.KeyLen != keyLen) {
    why = type == 'C' ? "Incorrect key length: Must be 1 to 100." : corrupt;
    return type == 'C' ? 266 : 222;
  }
  // Item length and page capacity decide where every byte of a page lies.
  if (t.ItemLen != ItemLengthFor(t.KeyLen) || t.KeysPerPage < 1 || t.KeysPerPage > 1012 / t.ItemLen) {
    why = corrupt;
    return 222;
  }
  return 0;
}

bool CreateMdxHeader(TIndexFile& f, const THeldFolder& folder, const std::string& name) {
  f.FileName = name;
  f.HeaderChanged = false;
  const std::string leaf = NameOfPath(name);
  if (FilePresentAt(folder, leaf)) {
    const std::uint8_t mode = fmOpenReadWrite | fmShareExclusive;
    // As the index is opened for use: another user's file or link at its
    // name, in a folder others may write, is not the table's.
    const TWorkArea& a = *Area();
    std::string why;
    const int rc = OpenTableMemberFile(f.File, name, mode, a.Dbf.File, a.Dbf.FileName, why);
    std::size_t got = 0;
    if (rc != ioOk || f.File.Read(f.Header.data(), MdxHeaderSize, got) != ioOk || got != MdxHeaderSize) {
      SetError(static_cast<std::uint16_t>(rc != ioOk ? rc : 222),
               "Unable to open index: " + name + (why.empty() ? "" : ": " + why) + " [MakeIndex]");
      return false;
    }
    return true;
  }
  f.Header.fill(0);
  std::uint8_t* h = f.Header.data();
  const TodayDate today = TodayParts();
  h[0] = 2;
  h[1] = static_cast<std::uint8_t>(today.year - 1900);
  h[2] = static_cast<std::uint8_t>(today.month);
  h[3] = static_cast<std::uint8_t>(today.day);
  const std::string table = FileBaseName(AreaFileName()).substr(0, 15);
  std::memcpy(h + 4, table.data(), table.size());
  Put16(h + 20, 2);
  Put16(h + 22, MdxPageSize);
  h[24] = 1;
  h[25] = 48;
  Put16(h + 26, 32);
  h[44] = h[1];
  h[45] = h[2];
  h[46] = h[3];
  // A new index beside a table is made only where nothing stands (a link
  // of any kind at its name is never followed: one another user put there
  // would have the index written into, or made at, the file it names), and
  // is as private as the table from before its first byte: it has the
  // table's owner, group and permissions.
  const int fd = CreateNewFileAt(folder.Fd(), leaf, name, FileOwnershipOfDescriptor(Area()->Dbf.File.Handle()));
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    const bool link = FileIdentityAt(folder.Fd(), leaf, &st).exists && S_ISLNK(st.st_mode);
    SetError(static_cast<std::uint16_t>(IoCodeFromErrno(err)),
             "Cannot make index file " + name + ": " +
                 (err != EEXIST ? std::string(std::strerror(err))
                  : link        ? std::string("a link stands at its name, and the index is not made where it leads")
                                : std::string("something else stands at its name")) +
                 " [MakeIndex]");
    return false;
  }
  // Opened again by its name (to be searched), it is this file or refused.
  RecordWorkFileMade(name, fd);
  int rc = f.File.Adopt(TNewFile(name, fd), fmOpenReadWrite | fmShareExclusive);
  if (rc == ioOk) rc = f.File.Write(h, MdxHeaderSize);
  if (rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), "Error writing index file: " + name + " [MakeIndex]");
    return false;
  }
  return true;
}

bool BuildTag(TIndexFile& f, const TTagDesc& desc) {
  TWorkArea& a = *Area();
  const std::string name = UpperStr(RTrimStr(desc.Name)).substr(0, 10);
  const std::string keyExpr = RTrimStr(desc.KeyExpr);
  const std::string forExpr = RTrimStr(desc.ForExpr);
  const std::string suffix = " [AddIndexTag()]";
  // The tag table ends at byte 2048: a 48th entry would land on page data.
  bool replaces = false;
  for (int n = 1; n <= std::min<int>(f.Header[28], MaxTags); ++n) {
    if (StrFromZ(reinterpret_cast<const char*>(f.Header.data()) + 512 + 32 * n + 4, 11) == name) replaces = true;
  }
  if (!replaces && f.Header[28] >= MaxTags) {
    SetError(220, "Index file holds 47 tags already: " + f.FileName + " (tag " + name + ")" + suffix);
    return false;
  }
  if (!forExpr.empty()) {
    std::string text = forExpr;
    const std::uint16_t code = CheckExpr(text, false);
    if (code != 0) {
      SetError(code, "Invalid FOR expression for " + name + suffix);
      return false;
    }
  }
  if (keyExpr.size() > MaxKeyExprText) {
    SetError(300, "Expression length exceeds 100 bytes" + suffix);
    return false;
  }
  TTag t;
  t.File = &f;
  t.Descending = desc.Descending;
  t.Unique = desc.Unique;
  std::string why;
  const std::uint16_t code = SetUpTag(t, keyExpr, forExpr, true, why);
  if (code != 0) {
    SetError(code, why + suffix);
    return false;
  }

  // Disk space: keys, then every level of pages.
  const std::int64_t count = a.Dbf.RecordCount;
  std::int64_t needed = count * (t.KeyLen + 4);
  std::int64_t perLevel = t.KeysPerPage;
  for (int level = 1; level <= MaxDepth && perLevel > 0; ++level) {
    needed += (count / perLevel) * MdxPageSize + MdxPageSize;
    if (count / perLevel == 0) break;
    perLevel *= t.KeysPerPage;
  }
  const std::int32_t freeKB = DiskFreeKB(SplitPath(f.FileName).folder);
  if (freeKB < needed / 1024) {
    SetError(227, "Available disk space: " + std::to_string(freeKB) + " KBytes;needed: " +
                      std::to_string(needed / 1024) + " KBytes [MakeIndex]");
    return false;
  }

  // The tree, then the tag header after its pages.
  TProgress progress(count);
  std::uint32_t root = 0, end = 0;
  bool matched = false;
  if (!FillTree(t, f, progress, root, end, matched)) return false;

  t.HeaderBlock = end;
  Put32(t.Header.data(), root);
  t.Header[246] = (matched && t.HasFor()) ? 1 : 0;
  int rc = f.File.Seek(std::uint64_t{t.HeaderBlock} * MdxBlockSize);
  if (rc == ioOk) rc = f.File.Write(t.Header.data(), MdxPageSize);
  if (rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), "Error writing index file: " + f.FileName + " [MakeIndex]");
    return false;
  }
  AddTagEntry(f, name, t.HeaderBlock, t.KeyType);
  Put32(f.Header.data() + 32, t.HeaderBlock);
  f.HeaderChanged = true;
  return true;
}

bool RebuildOpenTags(TIndexBlock& b) {
  TWorkArea& a = *Area();
  // The area's buffers hold what its caller works on (a record about to be
  // appended, say) and go back as they were; a record appended by the
  // program that ended counts, so a shared table's count is asked anew.
  const std::string record = a.Dbf.Record;
  const std::uint8_t* whole = DecodedTypedRecord(a);
  const std::vector<std::uint8_t> typed(whole, whole + a.TypedRecSize);
  const std::int32_t number = a.Dbf.RecordNumber;
  const bool eof = a.Dbf.Eof, bof = a.Dbf.Bof;
  const std::uint16_t code = ErrorCode;
  const std::string detail = ErrorDetail;
  const bool check = SetErrorCheck(false);
  if (!a.Exclusive) RefreshRecordCount(a);
  TProgress silent(0, false);
  bool ok = true;
  try {
    for (int n = 1; ok && n <= b.TagCount; ++n) {
      TTag* t = b.Tags[n].get();
      if (t == nullptr) continue;
      std::uint32_t root = 0, end = 0;
      bool matched = false;
      // The pages go to the file past the page store, which neither keeps
      // them nor follows the file's size: that is asked of the file.
      b.Index.KnownSize = 0;
      ok = FillTree(*t, b.Index, silent, root, end, matched);
      if (!ok) break;
      // The new tree takes the tag's place at the one write of its header;
      // the old pages stay in the file unreferenced.
      t->SetRoot(root);
      t->Header[246] = (matched && t->HasFor()) ? 1 : 0;
      t->Path.clear();
      ok = WriteAnchor(*t);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
    ErrorCode = 217;
    ErrorDetail = "Not enough memory to rebuild " + b.Index.FileName + " [RebuildTags]";
  }
  b.Index.Pages.clear();
  b.Index.KnownSize = 0;
  const std::uint16_t failed = ErrorCode;
  const std::string why = ErrorDetail;
  a.Dbf.Record = record;
  std::memcpy(a.TypedRec, typed.data(), typed.size());
  TypedRecordSetWhole(a);
  a.Dbf.RecordNumber = number;
  a.Dbf.Eof = eof;
  a.Dbf.Bof = bof;
  ErrorCode = code;
  ErrorDetail = detail;
  // A failure is left in the error state unchecked: the caller holds the
  // semaphore and lets it go before the error policy runs.
  if (!ok) SetError(failed != 0 ? failed : 254, why);
  SetErrorCheck(check);
  return ok;
}

}  // namespace ProductionIndex

using namespace ProductionIndex;

void SetIndexBuildProgress(std::function<void()> callback, int steps) {
  progressCallback = std::move(callback);
  progressSteps = progressCallback ? steps : 0;
}

bool MakeIndex(const std::vector<TTagDesc>& tags, const std::string& indexFile) {
  FileIdentity made;
  return MakeIndexGiving(tags, indexFile, made);
}

bool ProductionIndex::MakeIndexGiving(const std::vector<TTagDesc>& tags, const std::string& indexFile,
                                      FileIdentity& madeFile) {
  madeFile = {};
  ErrorCode = 0;
  if (CheckAreaInUse("MakeIndex")) return false;
  TWorkArea& a = *Area();
  const std::string file = ResolveIndexName(indexFile);
  // Every look and change is made from the index's folder, held by the
  // walk: a link of another user's on the way is refused before anything
  // is erased or made.
  const THeldFolder folder(FolderOfPath(file));
  if (folder.Fd() < 0) {
    std::string why;
    const int rc = EngineFolderRefusal(folder, &why);
    if (why.empty()) why = std::strerror(folder.Error());
    SetError(static_cast<std::uint16_t>(rc), "Cannot make index file " + file + ": " + why + " [MakeIndex]");
    return false;
  }
  const std::string leaf = NameOfPath(file);
  CloseIndex();
  bool reopened = false;
  if (!a.Exclusive && FilePresentAt(folder, leaf)) {
    const int rc = EraseFileAt(folder, leaf);
    if (rc == ioAccessDenied || rc == ioSharingViolation) {
      if (ReopenTable(true) != 0) {
        SetError(225, a.Dbf.FileName + " MakeIndex(" + file + ")");
        return false;
      }
      reopened = true;
    }
  }
  const std::int32_t here = a.Dbf.RecordNumber;
  // Nothing is reported from inside the build: an error raised there would
  // leave a table taken exclusively for it locked against every other
  // program. Its failure reaches the caller once the caller's hold is back.
  const bool check = SetErrorCheck(false);
  // The table goes back to the hold the caller had, with the caller's error
  // checking; a hold that cannot be given back is reported, never left so.
  const auto giveBack = [&]() -> bool {
    const std::uint16_t rc = reopened ? ReopenTable(false) : 0;
    SetErrorCheck(check);
    if (rc == 0) return true;
    SetError(rc, "Cannot_Reopen_Database_Sharable MakeIndex(" + file + ")");
    return false;
  };
  bool ok = true;
  std::uint16_t firstCode = 0;
  std::string firstDetail;
  // No index stays behind that its header does not describe, nor a table
  // header naming it as the table's production index: the next open builds
  // it afresh.
  const auto dropFile = [&](bool made) {
    if (made && FilePresentAt(folder, leaf)) EraseFileAt(folder, leaf);
    if (file == ResolveIndexName("")) SetMdxFlag(false);
  };
  const auto backToRecord = [&] {
    if (here >= 1 && here <= a.Dbf.RecordCount) GoToRecordRaw(here);
    else ClearRecordBuffers(a);
    ErrorCode = 0;
  };
  try {
    TIndexFile f;
    if (FilePresentAt(folder, leaf) && EraseFileAt(folder, leaf) != ioOk) {
      SetError(ioAccessDenied, "Cannot erase " + file + " [MakeIndex]");
      ok = false;
    }
    // Whether the file on disk may hold a header that does not describe it,
    // and whether this build made it.
    bool spoilt = false;
    bool made = true;
    if (ok && CreateMdxHeader(f, folder, file)) {
      madeFile = FileIdentityOfDescriptor(f.File.Handle());
      for (const TTagDesc& desc : tags) {
        if (RTrimStr(desc.Name).empty()) break;
        if (!BuildTag(f, desc)) {
          ok = false;
          if (firstCode == 0) {
            firstCode = ErrorCode;
            firstDetail = ErrorDetail;
          }
          ErrorCode = 0;
        }
      }
      // The header names the tags built: without it the file holds pages
      // nobody can find, so its failure is the build's, whatever a tag did.
      const bool written = WriteHeader(f);
      const int closed = f.File.Close();
      if (!written || closed != ioOk) {
        ok = false;
        spoilt = true;
        if (written) SetError(static_cast<std::uint16_t>(closed), "Error closing index file: " + file + " [MakeIndex]");
        firstCode = ErrorCode;
        firstDetail = ErrorDetail;
      }
    } else if (ok) {
      ok = false;
      spoilt = true;
      // What stands at the name where the file could not be made is not
      // this build's to take away.
      made = f.File.IsOpen();
      firstCode = ErrorCode;
      firstDetail = ErrorDetail;
      f.File.Close();
    } else {
      firstCode = ErrorCode;
      firstDetail = ErrorDetail;
    }
    if (spoilt) dropFile(made);
    backToRecord();
  } catch (const std::bad_alloc&) {
    // Memory ran out part way (the build's own buffers are freed by now): an
    // index lacking tags or keys would serve nobody, so none is left, and
    // the failure is reported as the build's other failures are.
    ok = false;
    dropFile(true);
    backToRecord();
    firstCode = 217;
    firstDetail = "Not enough memory to build " + file + " [MakeIndex]";
  } catch (...) {
    // Whatever else ends the build passes on with the table given back as well.
    giveBack();
    throw;
  }
  if (!giveBack()) return false;
  if (firstCode != 0) SetError(firstCode, firstDetail);
  return ok;
}

bool IndexOnOne(const std::string& keyExpr, const std::string& indexFile) {
  TTagDesc d;
  d.Name = "dummy_tag";
  d.KeyExpr = keyExpr;
  FileIdentity made;
  if (!MakeIndexGiving({d}, indexFile, made)) return false;
  return OpenMadeIndex(indexFile, made);
}

void Reindex() {
  ErrorCode = 0;
  if (CheckAreaInUse("Reindex")) return;
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr) return;
  std::vector<TTagDesc> tags;
  for (int n = 1; n <= b->TagCount; ++n) {
    const TTag& t = *b->Tags[n];
    TTagDesc d;
    d.Name = GetTagName(n);
    d.KeyExpr = StrFromZ(reinterpret_cast<const char*>(t.Header.data()) + 24, 220);
    if (t.Header[245]) d.ForExpr = StrFromZ(reinterpret_cast<const char*>(t.Header.data()) + 762, 220);
    d.Descending = (t.Header[8] & 0x08) != 0;
    d.Unique = (t.Header[8] & 0x40) != 0;
    tags.push_back(d);
  }
  const std::string controlling = GetTagName(0);
  const std::string file = b->Index.FileName;
  FileIdentity made;
  if (!MakeIndexGiving(tags, file, made)) return;
  if (!OpenMadeIndex(file, made)) return;
  if (!controlling.empty()) SetOrderToTag(controlling);
}

void ReadTagList(std::vector<std::string>& list, const std::string& indexFile) {
  const std::string file = ResolveIndexName(indexFile);
  PlatformFile f;
  if (OpenEngineFile(f, file, fmOpenRead | fmShareDenyNone) != ioOk) return;
  std::array<std::uint8_t, MdxHeaderSize> h{};
  std::size_t got = 0;
  if (f.Read(h.data(), MdxHeaderSize, got) != ioOk || got != MdxHeaderSize) return;
  std::uint64_t size = 0;
  f.Size(size);
  const int count = std::min<int>(h[28], MaxTags);
  for (int n = 1; n <= count; ++n) {
    const std::uint8_t* e = h.data() + 512 + 32 * n;
    const std::string name = StrFromZ(reinterpret_cast<const char*>(e) + 4, 11);
    const std::uint32_t block = Get32(e);
    std::array<std::uint8_t, TagHeaderUsed> th{};
    if (std::uint64_t{block} * MdxBlockSize + TagHeaderUsed > size || f.Seek(std::uint64_t{block} * MdxBlockSize) != ioOk ||
        f.Read(th.data(), TagHeaderUsed, got) != ioOk || got != TagHeaderUsed) {
      continue;
    }
    const std::string key = StrFromZ(reinterpret_cast<const char*>(th.data()) + 24, 220);
    if (name.empty() || key.empty()) continue;
    list.push_back(name + "," + ((th[8] & 0x08) ? "T" : "F") + "," + ((th[8] & 0x40) ? "T" : "F") + "," + key);
    list.push_back(th[245] ? StrFromZ(reinterpret_cast<const char*>(th.data()) + 762, 220) : std::string());
  }
}
