#include "GisFileSHP.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <unordered_map>

#include "Assert.h"
#include "ByteSource.h"
#include "GisFileWords.h"
#include "GisResource.h"
#include "InOutError.h"
#include "NewFiles.h"

namespace {

// "1 byte", "12 bytes".
std::string Bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Writes are gathered up to this many bytes before they go to the file.
constexpr std::size_t kWriteChunk = 64 * 1024;

std::uint32_t LoadBE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t LoadLE32(const std::uint8_t* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}
double LoadLEDouble(const std::uint8_t* p) {
  const std::uint64_t v = (std::uint64_t{LoadLE32(p + 4)} << 32) | LoadLE32(p);
  return std::bit_cast<double>(v);
}
void StoreBE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
void StoreLE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
void StoreLEDouble(std::uint8_t* p, double d) {
  const auto v = std::bit_cast<std::uint64_t>(d);
  StoreLE32(p, static_cast<std::uint32_t>(v));
  StoreLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Positions and lengths are kept in the files as signed 32-bit counts of
// 16-bit words, so nothing past this many bytes can be written.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{std::numeric_limits<std::int32_t>::max()} * 2;

}  // namespace

// ---------------------------------------------------------------------------
// Z and M ranges

void TGIS_SHPMeasureRanges::Add(const std::vector<double>& z, const std::vector<double>& m) {
  auto widen = [](const std::vector<double>& values, bool& has, double& lo, double& hi) {
    for (double v : values) {
      lo = has ? std::min(lo, v) : v;
      hi = has ? std::max(hi, v) : v;
      has = true;
    }
  };
  widen(z, HasZ, ZMin, ZMax);
  widen(m, HasM, MMin, MMax);
}

void TGIS_SHPHeader::SetMeasureRanges(const TGIS_SHPMeasureRanges& ranges) {
  // The words are written most significant byte first, so each holds four
  // bytes of the little-endian doubles in their file order.
  std::uint8_t b[32];
  StoreLEDouble(b, ranges.HasZ ? ranges.ZMin : 0.0);
  StoreLEDouble(b + 8, ranges.HasZ ? ranges.ZMax : 0.0);
  StoreLEDouble(b + 16, ranges.HasM ? ranges.MMin : 0.0);
  StoreLEDouble(b + 24, ranges.HasM ? ranges.MMax : 0.0);
  for (std::size_t i = 0; i < ZMWords.size(); ++i) ZMWords[i] = LoadBE32(b + 4 * i);
}

// ---------------------------------------------------------------------------
// TGIS_FileSHPInternal

TGIS_FileSHPInternal::TGIS_FileSHPInternal(const std::string& path, bool writeMode)
    : path_(path), writeMode_(writeMode) {
  if (writeMode) {
    if (const int rc = file_.Create(path, fmOpenReadWrite | fmShareDenyWrite); rc != ioOk) {
      throw EInOutError(rc, "Cannot create \"" + path + "\" (I/O error " + std::to_string(rc) + ")");
    }
    return;
  }
  source_ = OpenForReading(path);
  openSize_ = source_->Size();
}

TGIS_FileSHPInternal::TGIS_FileSHPInternal(TNewFile&& file) : path_(file.Path()), writeMode_(true) {
  if (const int rc = file_.Adopt(std::move(file), fmOpenReadWrite | fmShareDenyWrite); rc != ioOk) {
    throw EInOutError(rc, "Cannot create \"" + path_ + "\" (I/O error " + std::to_string(rc) + ")");
  }
}

std::unique_ptr<TByteSource> TGIS_FileSHPInternal::OpenForReading(const std::string& path) {
  try {
    return OpenFileSource(path);
  } catch (const EByteSourceError& e) {
    throw EInOutError(IoCodeFromErrno(e.Errno() != 0 ? e.Errno() : EIO), e.what());
  }
}

TGIS_FileSHPInternal::TGIS_FileSHPInternal(std::unique_ptr<TByteSource> source)
    : path_(source->Name()), source_(std::move(source)) {
  openSize_ = source_->Size();
}

TGIS_FileSHPInternal::~TGIS_FileSHPInternal() {
  // The failure path: Close (or WriteHeader) is where errors are reported.
  try {
    Close();
  } catch (...) {
  }
}

std::uint64_t TGIS_FileSHPInternal::FileSize() const { return writeMode_ ? end_ : openSize_; }

void TGIS_FileSHPInternal::RaiseWriteError(int code) const {
  throw EInOutError(code, "Cannot write \"" + path_ + "\" (I/O error " + std::to_string(code) + ")");
}

bool TGIS_FileSHPInternal::SourceHolds(std::uint64_t n) const {
  ORV_ASSERT(source_ != nullptr, "Reading a shapefile that is not open for reading");
  return source_->Holds(pos_, n);
}

void TGIS_FileSHPInternal::ReadBytes(void* buffer, std::size_t n) {
  const auto cut = [&] {
    throw GisBadFormatWithWords(path_, Bytes(n) + " are read at byte " + std::to_string(pos_) +
                                           ", but the file ends at byte " + std::to_string(FileSize()));
  };
  if (!SourceHolds(n)) cut();
  if (n == 0) return;
  // The file may have shrunk since it was opened: what is missing is as bad.
  if (source_->ReadAt(pos_, buffer, n) != n) cut();
  pos_ += n;
}

void TGIS_FileSHPInternal::WriteBytes(const void* data, std::size_t n) {
  ORV_ASSERT(writeMode_ && !closed_, "Writing a shapefile not open for writing");
  if (n == 0) return;
  if (pending_.empty()) {
    pendingStart_ = pos_;
  } else if (pendingStart_ + pending_.size() != pos_) {
    Flush();
    pendingStart_ = pos_;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  pending_.insert(pending_.end(), bytes, bytes + n);
  pos_ += n;
  end_ = std::max(end_, pos_);
  if (pending_.size() >= kWriteChunk) Flush();
}

void TGIS_FileSHPInternal::Flush() {
  if (pending_.empty()) return;
  int rc = file_.Seek(pendingStart_);
  if (rc == ioOk) rc = file_.Write(pending_.data(), pending_.size());
  pending_.clear();
  if (rc != ioOk) RaiseWriteError(rc);
}

void TGIS_FileSHPInternal::Close() {
  if (closed_) return;
  closed_ = true;
  if (!writeMode_) {
    source_.reset();
    return;
  }
  try {
    Flush();
  } catch (...) {
    file_.Close();
    throw;
  }
  if (const int rc = file_.Close(); rc != ioOk) RaiseWriteError(rc);
}

std::int32_t TGIS_FileSHPInternal::ReadBigEndian() {
  std::uint8_t b[4];
  ReadBytes(b, 4);
  return static_cast<std::int32_t>(LoadBE32(b));
}

void TGIS_FileSHPInternal::WriteBigEndian(std::int32_t value) {
  std::uint8_t b[4];
  StoreBE32(b, static_cast<std::uint32_t>(value));
  WriteBytes(b, 4);
}

std::int32_t TGIS_FileSHPInternal::ReadInteger() {
  std::uint8_t b[4];
  ReadBytes(b, 4);
  return static_cast<std::int32_t>(LoadLE32(b));
}

void TGIS_FileSHPInternal::WriteInteger(std::int32_t value) {
  std::uint8_t b[4];
  StoreLE32(b, static_cast<std::uint32_t>(value));
  WriteBytes(b, 4);
}

TGIS_Extent TGIS_FileSHPInternal::ReadBox() {
  std::uint8_t b[32];
  ReadBytes(b, 32);
  return GisMakeExtent(LoadLEDouble(b), LoadLEDouble(b + 8), LoadLEDouble(b + 16), LoadLEDouble(b + 24));
}

void TGIS_FileSHPInternal::WriteBox(const TGIS_Extent& box) {
  std::uint8_t b[32];
  StoreLEDouble(b, box.XMin);
  StoreLEDouble(b + 8, box.YMin);
  StoreLEDouble(b + 16, box.XMax);
  StoreLEDouble(b + 24, box.YMax);
  WriteBytes(b, 32);
}

void TGIS_FileSHPInternal::ReadHeader() {
  // One check for the whole header, so that a short file fails before any
  // field changes.
  Seek(0);
  if (!SourceHolds(kHeaderSize))
    throw GisBadFormatWithWords(path_, "its header needs " + Bytes(kHeaderSize) + ", but the file ends at byte " +
                                           std::to_string(FileSize()));
  TGIS_SHPHeader h;
  for (std::int32_t& w : h.Words) w = ReadBigEndian();
  h.FileLength = std::uint64_t{static_cast<std::uint32_t>(ReadBigEndian())} * 2;
  h.Version = ReadInteger();
  h.ShapeTypeCode = ReadInteger();
  h.Box = ReadBox();
  for (std::uint32_t& w : h.ZMWords) w = static_cast<std::uint32_t>(ReadBigEndian());
  Header = h;
}

void TGIS_FileSHPInternal::WriteHeader() {
  const std::uint64_t size = std::max(end_, kHeaderSize);
  if (size > kMaxFileBytes) throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, path_, EFBIG);
  Seek(0);
  WriteBigEndian(kFileCode);
  for (std::size_t i = 1; i < Header.Words.size(); ++i) WriteBigEndian(Header.Words[i]);
  WriteBigEndian(static_cast<std::int32_t>(size / 2));
  WriteInteger(kVersion);
  WriteInteger(Header.ShapeTypeCode);
  WriteBox(Header.Box);
  for (std::uint32_t w : Header.ZMWords) WriteBigEndian(static_cast<std::int32_t>(w));
  Flush();
}

std::int32_t TGIS_FileSHPInternal::ShapeTypeCode(TGIS_ShapeType type) {
  switch (type) {
    case gisShapeTypeMultiPoint:
      return 8;
    case gisShapeTypeArc:
      return 3;
    case gisShapeTypePolygon:
      return 5;
    default:
      return 1;
  }
}

std::int32_t TGIS_FileSHPInternal::ShapeTypeCode(TGIS_ShapeType type, TGIS_SHPMeasures measures) {
  const std::int32_t code = ShapeTypeCode(type);
  const bool kind = type == gisShapeTypePoint || type == gisShapeTypeMultiPoint || type == gisShapeTypeArc ||
                    type == gisShapeTypePolygon;
  if (!kind || measures == TGIS_SHPMeasures::None) return code;
  return code + (measures == TGIS_SHPMeasures::Z ? 10 : 20);
}

TGIS_SHPMeasures TGIS_FileSHPInternal::MeasuresOfCode(std::int32_t code) {
  switch (code) {
    case 11:
    case 13:
    case 15:
    case 18:
      return TGIS_SHPMeasures::Z;
    case 21:
    case 23:
    case 25:
    case 28:
      return TGIS_SHPMeasures::M;
    default:
      return TGIS_SHPMeasures::None;
  }
}

bool TGIS_FileSHPInternal::IsUnshownCode(std::int32_t code) {
  return code != 0 && ShapeTypeOfCode(code) == gisShapeTypeUnknown;
}

TGIS_SHPMeasuredPoints TGIS_FileSHPInternal::ReadMeasuredPoints(std::int32_t code, const std::uint8_t* content,
                                                                std::size_t size) {
  TGIS_SHPMeasuredPoints out;
  // A MultiPatch is laid out as a polygon with Z, each part's start followed
  // by a second word (its kind of surface).
  const bool multiPatch = code == kMultiPatchCode;
  const TGIS_ShapeType kind = multiPatch ? gisShapeTypePolygon : ShapeTypeOfCode(code);
  std::size_t n = 0;
  std::size_t at = 0;  // where the points begin
  std::size_t parts = 0;
  switch (kind) {
    case gisShapeTypePoint:
      n = 1;
      break;
    case gisShapeTypeMultiPoint:
      if (size < 36) return out;
      n = LoadLE32(content + 32);
      at = 36;
      break;
    case gisShapeTypeArc:
    case gisShapeTypePolygon: {
      if (size < 40) return out;
      const std::size_t perPart = multiPatch ? 8 : 4;
      parts = LoadLE32(content + 32);
      n = LoadLE32(content + 36);
      if (parts > (size - 40) / perPart) return out;
      at = 40 + perPart * parts;
      break;
    }
    default:
      return out;
  }
  if (at > size || n > (size - at) / 16) return out;
  out.Points.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = content + at + 16 * i;
    out.Points.push_back(GisMakePoint(LoadLEDouble(p), LoadLEDouble(p + 8)));
  }
  out.Parts.assign(1, 0);
  if (parts > 0) {
    out.Parts.resize(parts);
    for (std::size_t i = 0; i < parts; ++i) out.Parts[i] = LoadLE32(content + 40 + 4 * i);
  }
  std::size_t pos = at + 16 * n;
  // A point's values follow it bare; other kinds give a range first.
  const std::size_t range = kind == gisShapeTypePoint ? 0 : 16;
  auto block = [&](std::vector<double>& values) {
    if (size - pos < range || (size - pos - range) / 8 < n) return false;
    pos += range;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) values.push_back(LoadLEDouble(content + pos + 8 * i));
    pos += 8 * n;
    return true;
  };
  switch (multiPatch ? TGIS_SHPMeasures::Z : MeasuresOfCode(code)) {
    case TGIS_SHPMeasures::Z:
      if (block(out.Z)) block(out.M);
      break;
    case TGIS_SHPMeasures::M:
      block(out.M);
      break;
    case TGIS_SHPMeasures::None:
      break;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Matching the points written in a stored record's place to its points

namespace {

constexpr std::size_t kUnmatched = std::numeric_limits<std::size_t>::max();

// A point as the matching compares it: its coordinates' bits, 0.0 and -0.0
// as one.
struct PointKey {
  std::uint64_t x, y;
  bool operator==(const PointKey&) const = default;
};
struct PointKeyHash {
  std::size_t operator()(const PointKey& k) const {
    return std::hash<std::uint64_t>()(k.x * 0x9E3779B97F4A7C15ull ^ k.y);
  }
};
PointKey KeyOf(const TGIS_Point& p) {
  return PointKey{std::bit_cast<std::uint64_t>(p.X + 0.0), std::bit_cast<std::uint64_t>(p.Y + 0.0)};
}
bool SamePoint(const TGIS_Point& a, const TGIS_Point& b) { return KeyOf(a) == KeyOf(b); }

// Points [From, To) of an array.
struct TSpan {
  std::size_t From = 0, To = 0;
  std::size_t Size() const { return To - From; }
  bool operator==(const TSpan&) const = default;
};

// The parts of n points from their starts: each from its start to the next
// one's (or the end); starts that go back or past the end are taken as
// where the previous part ends.
std::vector<TSpan> PartSpans(const std::vector<std::size_t>& starts, std::size_t n) {
  std::vector<TSpan> spans;
  std::size_t at = 0;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t from = std::clamp(starts[i], at, n);
    const std::size_t to = i + 1 < starts.size() ? std::clamp(starts[i + 1], from, n) : n;
    spans.push_back({from, to});
    at = to;
  }
  if (spans.empty()) spans.push_back({0, n});
  return spans;
}

// Stored points as an alignment reads them: in their order, or backwards
// (the last first) without a copy.
class TStoredPoints {
 public:
  TStoredPoints(const std::vector<TGIS_Point>& points, bool backwards) : points_(points), backwards_(backwards) {}
  const TGIS_Point& operator[](std::size_t j) const { return points_[backwards_ ? points_.size() - 1 - j : j]; }

 private:
  const std::vector<TGIS_Point>& points_;
  bool backwards_;
};

// The alignment of points a[sa] (written) against b[sb] (stored, as read):
// for each written point, match[i] receives the index of the stored point
// it still is, as read. Points both keep in order are matched, as a diff
// matches lines: an inserted or moved point matches nothing, and a point
// that repeats keeps its own place.
class TPointAlignment {
 public:
  // More edits than a count: those of an alignment made past the budget.
  static constexpr std::size_t kManyEdits = std::numeric_limits<std::size_t>::max();

  TPointAlignment(const std::vector<TGIS_Point>& a, TStoredPoints b, std::vector<std::size_t>& match)
      : a_(a), b_(b), match_(match) {}

  // The number of edits (points inserted and removed) the alignment takes,
  // the fewest there are. Where more are needed than the budget or maxEdits
  // allows, kManyEdits is returned, and the points between the unchanged
  // ends are matched by anchored runs when anchored, else not at all.
  std::size_t Align(TSpan sa, TSpan sb, std::size_t maxEdits = kManyEdits, bool anchored = true) {
    // What is unchanged at both ends, first: all of it where nothing changed.
    while (sa.From < sa.To && sb.From < sb.To && SamePoint(a_[sa.From], b_[sb.From])) match_[sa.From++] = sb.From++;
    while (sa.From < sa.To && sb.From < sb.To && SamePoint(a_[sa.To - 1], b_[sb.To - 1])) match_[--sa.To] = --sb.To;
    if (sa.Size() == 0 || sb.Size() == 0) return sa.Size() + sb.Size() <= maxEdits ? sa.Size() + sb.Size() : kManyEdits;
    const std::size_t edits = ShortestEdits(sa, sb, maxEdits);
    if (edits == kManyEdits && anchored) AnchoredRuns(sa, sb);
    return edits;
  }

 private:
  // Enough for any edit a user makes by hand on a part of a few thousand
  // points; a larger part gets fewer, so that a save stays linear in the
  // points it writes.
  static constexpr std::size_t kWorkBudget = std::size_t{1} << 22;
  static constexpr std::size_t kMinEdits = 16;
  static constexpr std::size_t kMaxEdits = 1024;

  // The fewest insertions and removals that turn b into a (Myers' greedy
  // walk over the diagonals k = x - y, each step's furthest x kept for the
  // way back), and their number; kManyEdits, matching nothing, when more
  // edits than the budget or maxEdits allows would be needed.
  std::size_t ShortestEdits(TSpan sa, TSpan sb, std::size_t maxEdits) {
    const auto n = static_cast<std::ptrdiff_t>(sa.Size());
    const auto m = static_cast<std::ptrdiff_t>(sb.Size());
    const std::size_t total = sa.Size() + sb.Size();
    const auto limit = static_cast<std::ptrdiff_t>(
        std::min({total, std::clamp(kWorkBudget / total, kMinEdits, kMaxEdits), maxEdits}));
    const auto same = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
      return SamePoint(a_[sa.From + static_cast<std::size_t>(x)], b_[sb.From + static_cast<std::size_t>(y)]);
    };
    // After d edits, the furthest x on diagonal k (-d .. d), or -1 where
    // none lies within the points.
    std::vector<std::ptrdiff_t> trace;
    const auto furthest = [&](std::ptrdiff_t d, std::ptrdiff_t k) {
      return k < -d || k > d ? std::ptrdiff_t{-1} : trace[static_cast<std::size_t>(d * d + d + k)];
    };
    // Where the d-th edit on diagonal k comes from: a stored point removed
    // (down from k + 1) or a written point inserted (across from k - 1);
    // the x it leads to, -1 when neither lies within the points.
    const auto step = [&](std::ptrdiff_t d, std::ptrdiff_t k, bool& removed) {
      const std::ptrdiff_t down = furthest(d - 1, k + 1);
      const std::ptrdiff_t across = furthest(d - 1, k - 1);
      const std::ptrdiff_t viaDown = down >= 0 && down - (k + 1) < m ? down : -1;
      const std::ptrdiff_t viaAcross = across >= 0 && across < n ? across + 1 : -1;
      removed = viaDown >= viaAcross;
      return removed ? viaDown : viaAcross;
    };
    std::ptrdiff_t end = -1;
    for (std::ptrdiff_t d = 0; d <= limit && end < 0; ++d) {
      trace.resize(static_cast<std::size_t>((d + 1) * (d + 1)), -1);
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        bool removed = false;
        std::ptrdiff_t x = d == 0 ? 0 : step(d, k, removed);
        if (x < 0) continue;
        std::ptrdiff_t y = x - k;
        while (x < n && y < m && same(x, y)) ++x, ++y;
        trace[static_cast<std::size_t>(d * d + d + k)] = x;
        if (x == n && y == m) end = d;
      }
    }
    if (end < 0) return kManyEdits;
    std::ptrdiff_t x = n;
    std::ptrdiff_t y = m;
    for (std::ptrdiff_t d = end; d >= 0; --d) {
      std::ptrdiff_t fromX = 0;
      std::ptrdiff_t fromY = 0;
      if (d > 0) {
        bool removed = false;
        step(d, x - y, removed);
        const std::ptrdiff_t fromK = removed ? x - y + 1 : x - y - 1;
        fromX = furthest(d - 1, fromK);
        fromY = fromX - fromK;
      }
      while (x > fromX && y > fromY) {
        --x, --y;
        match_[sa.From + static_cast<std::size_t>(x)] = sb.From + static_cast<std::size_t>(y);
      }
      x = fromX;
      y = fromY;
    }
    return static_cast<std::size_t>(end);
  }

  // Past the budget (a part largely rewritten): the points found once in
  // each side pair up, the longest chain of pairs in the order of both
  // anchors the alignment, and from each anchor the points beside it are
  // matched while they are the same. Linear but for the chain's n log n.
  void AnchoredRuns(TSpan sa, TSpan sb) {
    // How often each point occurs on either side, and where in b.
    struct Seen {
      std::size_t inA = 0, inB = 0;
      std::size_t atB = 0;
    };
    std::unordered_map<PointKey, Seen, PointKeyHash> seen;
    seen.reserve(sa.Size() + sb.Size());
    for (std::size_t i = sa.From; i < sa.To; ++i) ++seen[KeyOf(a_[i])].inA;
    for (std::size_t j = sb.From; j < sb.To; ++j) {
      const auto found = seen.find(KeyOf(b_[j]));
      if (found == seen.end()) continue;  // not in a: never a pair
      ++found->second.inB;
      found->second.atB = j;
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // in the order of a
    for (std::size_t i = sa.From; i < sa.To; ++i) {
      const Seen& s = seen[KeyOf(a_[i])];
      if (s.inA == 1 && s.inB == 1) pairs.emplace_back(i, s.atB);
    }
    // The longest chain rising in b too (patience sorting).
    std::vector<std::size_t> tails;  // index into pairs of the chain of each length's lowest end
    std::vector<std::size_t> before(pairs.size(), kUnmatched);
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const auto at = std::lower_bound(tails.begin(), tails.end(), pairs[p].second,
                                       [&](std::size_t t, std::size_t value) { return pairs[t].second < value; });
      if (at != tails.begin()) before[p] = *(at - 1);
      if (at == tails.end()) {
        tails.push_back(p);
      } else {
        *at = p;
      }
    }
    std::vector<std::pair<std::size_t, std::size_t>> anchors;
    for (std::size_t p = tails.empty() ? kUnmatched : tails.back(); p != kUnmatched; p = before[p])
      anchors.push_back(pairs[p]);
    std::reverse(anchors.begin(), anchors.end());
    // Each anchor's run, forward to the next anchor and back to the previous.
    std::size_t lowA = sa.From;
    std::size_t lowB = sb.From;
    for (std::size_t k = 0; k < anchors.size(); ++k) {
      const auto [i, j] = anchors[k];
      const std::size_t highA = k + 1 < anchors.size() ? anchors[k + 1].first : sa.To;
      const std::size_t highB = k + 1 < anchors.size() ? anchors[k + 1].second : sb.To;
      match_[i] = j;
      for (std::size_t bi = i, bj = j; bi > lowA && bj > lowB && match_[bi - 1] == kUnmatched &&
                                       SamePoint(a_[bi - 1], b_[bj - 1]);)
        match_[--bi] = --bj;
      std::size_t fi = i + 1;
      std::size_t fj = j + 1;
      for (; fi < highA && fj < highB && SamePoint(a_[fi], b_[fj]); ++fi, ++fj) match_[fi] = fj;
      lowA = fi;
      lowB = fj;
    }
  }

  const std::vector<TGIS_Point>& a_;
  TStoredPoints b_;
  std::vector<std::size_t>& match_;
};

// Whether points a[sa] and b[sb] are the same, point for point.
bool SameRun(const std::vector<TGIS_Point>& a, TSpan sa, const std::vector<TGIS_Point>& b, TSpan sb) {
  if (sa.Size() != sb.Size()) return false;
  for (std::size_t i = 0; i < sa.Size(); ++i)
    if (!SamePoint(a[sa.From + i], b[sb.From + i])) return false;
  return true;
}

// Whether points a[sa] are b[sb] read backwards, point for point.
bool SameRunReversed(const std::vector<TGIS_Point>& a, TSpan sa, const std::vector<TGIS_Point>& b, TSpan sb) {
  if (sa.Size() != sb.Size()) return false;
  for (std::size_t i = 0; i < sa.Size(); ++i)
    if (!SamePoint(a[sa.From + i], b[sb.To - 1 - i])) return false;
  return true;
}

// Written points a (in parts aParts) aligned against stored points b: each
// written part takes the stored points it keeps in their order, or, where
// that leaves some of its points unmatched and b read backwards matches more
// of them (a line redrawn from its other end), those. A stored point goes to
// one written point only. Each way is linear: where one finds its fewest
// edits within the budget, the other looks only for fewer, which costs next
// to nothing when there are none (a vertex moved or added on a long line);
// where neither does (a part largely rewritten), both are aligned by
// anchored runs.
std::vector<std::size_t> AlignEitherWay(const std::vector<TGIS_Point>& a, const std::vector<TSpan>& aParts,
                                        const std::vector<TGIS_Point>& b) {
  constexpr std::size_t kMany = TPointAlignment::kManyEdits;
  const TSpan sa{0, a.size()};
  const TSpan sb{0, b.size()};
  std::vector<std::size_t> match(a.size(), kUnmatched);
  TPointAlignment forward(a, TStoredPoints(b, false), match);
  const std::size_t edits = forward.Align(sa, sb, kMany, false);
  // No way takes fewer edits than the points added or removed.
  if (edits == std::max(a.size(), b.size()) - std::min(a.size(), b.size())) return match;
  std::vector<std::size_t> back(a.size(), kUnmatched);
  TPointAlignment backward(a, TStoredPoints(b, true), back);
  if (edits != kMany) {
    backward.Align(sa, sb, edits - 1, false);
  } else if (backward.Align(sa, sb, kMany, false) == kMany) {
    forward.Align(sa, sb);
    backward.Align(sa, sb);
  }
  const auto matched = [](const std::vector<std::size_t>& m, TSpan s) {
    return std::count_if(m.begin() + static_cast<std::ptrdiff_t>(s.From), m.begin() + static_cast<std::ptrdiff_t>(s.To),
                         [](std::size_t j) { return j != kUnmatched; });
  };
  bool anyBack = false;
  for (const TSpan& s : aParts) {
    if (matched(back, s) <= matched(match, s)) continue;
    anyBack = true;
    for (std::size_t i = s.From; i < s.To; ++i) match[i] = back[i] == kUnmatched ? kUnmatched : b.size() - 1 - back[i];
  }
  if (!anyBack) return match;
  // A stored point taken by a part kept forward and by one read backwards
  // stays with the first.
  std::vector<bool> used(b.size(), false);
  for (std::size_t& j : match) {
    if (j == kUnmatched) continue;
    if (used[j]) {
      j = kUnmatched;
    } else {
      used[j] = true;
    }
  }
  return match;
}

// For each written point, the stored point it still is (kUnmatched for
// none). Where a record has more than one part, each written part first
// takes a stored part it equals point for point (the one after the last
// taken, where parts repeat), so that a part removed or parts put in another
// order move nothing; then, among the parts left, a stored part it equals
// read backwards (a part redrawn from its other end). The parts left on both
// sides are then aligned as one sequence each, in order (AlignEitherWay).
std::vector<std::size_t> MatchStoredPoints(const std::vector<TGIS_Point>& now, const std::vector<TSpan>& nowParts,
                                           const std::vector<TGIS_Point>& old, const std::vector<TSpan>& oldParts) {
  std::vector<std::size_t> match(now.size(), kUnmatched);
  std::vector<bool> oldTaken(oldParts.size(), false);
  std::vector<bool> nowTaken(nowParts.size(), false);
  bool anyTaken = false;
  if (nowParts.size() > 1 || oldParts.size() > 1) {
    // A run's hash, its points read backwards when backwards: a part and a
    // stored part it equals read backwards then hash alike.
    const auto hashOf = [](const std::vector<TGIS_Point>& pts, TSpan s, bool backwards) {
      std::uint64_t h = s.Size();
      for (std::size_t n = 0; n < s.Size(); ++n) {
        const PointKey k = KeyOf(pts[backwards ? s.To - 1 - n : s.From + n]);
        h = (h ^ k.x) * 0x100000001B3ull;
        h = (h ^ k.y) * 0x100000001B3ull;
      }
      return h;
    };
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> oldByHash;
    for (std::size_t q = 0; q < oldParts.size(); ++q) oldByHash[hashOf(old, oldParts[q], false)].push_back(q);
    for (const bool backwards : {false, true}) {
      std::size_t after = 0;  // parts from here on keep the order of those taken
      // Read backwards, the written parts are taken from the last: a shape
      // redrawn from its other end as a whole has its parts in reverse
      // order too, and each of parts that repeat then takes its own values.
      for (std::size_t n = 0; n < nowParts.size(); ++n) {
        const std::size_t p = backwards ? nowParts.size() - 1 - n : n;
        if (nowTaken[p]) continue;
        const auto found = oldByHash.find(hashOf(now, nowParts[p], backwards));
        if (found == oldByHash.end()) continue;
        // The first equal part not taken after the last one taken, else before it.
        const std::vector<std::size_t>& alike = found->second;
        const auto first = [&](auto from, auto to) {
          for (auto q = from; q != to; ++q)
            if (!oldTaken[*q] && (backwards ? SameRunReversed(now, nowParts[p], old, oldParts[*q])
                                            : SameRun(now, nowParts[p], old, oldParts[*q])))
              return *q;
          return kUnmatched;
        };
        const auto split = std::lower_bound(alike.begin(), alike.end(), after);
        std::size_t chosen = first(split, alike.end());
        if (chosen == kUnmatched) chosen = first(alike.begin(), split);
        if (chosen == kUnmatched) continue;
        oldTaken[chosen] = nowTaken[p] = anyTaken = true;
        after = chosen + 1;
        for (std::size_t i = 0; i < nowParts[p].Size(); ++i)
          match[nowParts[p].From + i] = backwards ? oldParts[chosen].To - 1 - i : oldParts[chosen].From + i;
      }
    }
  }
  if (!anyTaken) return AlignEitherWay(now, nowParts, old);
  // The parts left, each side's in order, aligned as one sequence.
  std::vector<TGIS_Point> a, b;
  std::vector<std::size_t> aAt, bAt;
  std::vector<TSpan> aParts;
  for (std::size_t p = 0; p < nowParts.size(); ++p) {
    if (nowTaken[p]) continue;
    const std::size_t from = a.size();
    for (std::size_t i = nowParts[p].From; i < nowParts[p].To; ++i) a.push_back(now[i]), aAt.push_back(i);
    aParts.push_back({from, a.size()});
  }
  for (std::size_t q = 0; q < oldParts.size(); ++q)
    if (!oldTaken[q])
      for (std::size_t i = oldParts[q].From; i < oldParts[q].To; ++i) b.push_back(old[i]), bAt.push_back(i);
  if (a.empty() || b.empty()) return match;
  const std::vector<std::size_t> left = AlignEitherWay(a, aParts, b);
  for (std::size_t i = 0; i < a.size(); ++i)
    if (left[i] != kUnmatched) match[aAt[i]] = bAt[left[i]];
  return match;
}

}  // namespace

void TGIS_FileSHPInternal::MatchMeasures(const std::vector<TGIS_Point>& points, const TGIS_SHPMeasuredPoints* stored,
                                         bool withM, std::vector<double>& z, std::vector<double>& m) {
  MatchMeasures(points, {}, stored, withM, z, m);
}

void TGIS_FileSHPInternal::MatchMeasures(const std::vector<TGIS_Point>& points, const std::vector<std::size_t>& parts,
                                         const TGIS_SHPMeasuredPoints* stored, bool withM, std::vector<double>& z,
                                         std::vector<double>& m) {
  z.assign(points.size(), 0.0);
  m.clear();
  if (withM) m.assign(points.size(), kNoDataM);
  if (stored == nullptr) return;
  const std::vector<TSpan> nowParts = PartSpans(parts, points.size());
  const std::vector<TSpan> oldParts = PartSpans(stored->Parts, stored->Points.size());
  const auto take = [&](std::size_t j, std::size_t k) {
    if (k < stored->Z.size()) z[j] = stored->Z[k];
    if (withM && k < stored->M.size()) m[j] = stored->M[k];
  };
  // A record written as it is stored (the most of a save's): each point is
  // its own.
  if (nowParts == oldParts && SameRun(points, {0, points.size()}, stored->Points, {0, stored->Points.size()})) {
    for (std::size_t j = 0; j < points.size(); ++j) take(j, j);
    return;
  }
  const std::vector<std::size_t> match = MatchStoredPoints(points, nowParts, stored->Points, oldParts);
  for (std::size_t j = 0; j < points.size(); ++j)
    if (match[j] != kUnmatched) take(j, match[j]);
}

std::vector<std::uint8_t> TGIS_FileSHPInternal::MeasureBlocks(std::int32_t code, std::size_t numPoints,
                                                              const std::vector<double>& z,
                                                              const std::vector<double>& m) {
  std::vector<std::uint8_t> bytes;
  const bool ranged = ShapeTypeOfCode(code) != gisShapeTypePoint;
  auto put = [&](double d) {
    std::uint8_t b[8];
    StoreLEDouble(b, d);
    bytes.insert(bytes.end(), b, b + 8);
  };
  auto block = [&](const std::vector<double>& values, double fill) {
    auto at = [&](std::size_t i) { return i < values.size() ? values[i] : fill; };
    if (ranged) {
      double lo = at(0);
      double hi = lo;
      for (std::size_t i = 1; i < numPoints; ++i) {
        lo = std::min(lo, at(i));
        hi = std::max(hi, at(i));
      }
      put(lo);
      put(hi);
    }
    for (std::size_t i = 0; i < numPoints; ++i) put(at(i));
  };
  switch (MeasuresOfCode(code)) {
    case TGIS_SHPMeasures::Z:
      block(z, 0.0);
      if (!m.empty()) block(m, kNoDataM);
      break;
    case TGIS_SHPMeasures::M:
      block(m, kNoDataM);
      break;
    case TGIS_SHPMeasures::None:
      break;
  }
  return bytes;
}

TGIS_ShapeType TGIS_FileSHPInternal::ShapeTypeOfCode(std::int32_t code) {
  switch (code) {
    case 1:
    case 11:
    case 21:
      return gisShapeTypePoint;
    case 3:
    case 13:
    case 23:
      return gisShapeTypeArc;
    case 5:
    case 15:
    case 25:
      return gisShapeTypePolygon;
    case 8:
    case 18:
    case 28:
      return gisShapeTypeMultiPoint;
    default:
      return gisShapeTypeUnknown;
  }
}

std::int32_t TGIS_FileSHPInternal::ContentLength(std::size_t headerSize, std::size_t pointsSize) {
  const std::uint64_t bytes = std::uint64_t{headerSize} + pointsSize + 4;
  ORV_ASSERT(bytes / 2 <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()),
             "Shape too large for a shapefile record");
  return static_cast<std::int32_t>(bytes / 2);
}

std::int32_t TGIS_FileSHPInternal::ContentLength(const TGIS_Shape& shape) {
  return ContentLength(shape.HeaderSize(), shape.PointsSize());
}

void TGIS_FileSHPInternal::WriteRecordHeader(std::int32_t recordNumber, std::int32_t contentLength,
                                             TGIS_ShapeType type, TGIS_SHPMeasures measures) {
  WriteBigEndian(recordNumber);
  WriteBigEndian(contentLength);
  WriteInteger(ShapeTypeCode(type, measures));
}

void TGIS_FileSHPInternal::WriteShape(const TGIS_Shape& shape) {
  WriteShapeBlocks(shape.HeaderBuffer(), shape.HeaderSize(), shape.PointsBuffer(), shape.PointsSize());
}

void TGIS_FileSHPInternal::WriteShapeBlocks(const std::uint8_t* header, std::size_t headerSize,
                                            const std::uint8_t* points, std::size_t pointsSize) {
  WriteBytes(header, headerSize);
  WriteBytes(points, pointsSize);
}

void TGIS_FileSHPInternal::WriteMeasureBlocks(const std::vector<std::uint8_t>& blocks) {
  WriteBytes(blocks.data(), blocks.size());
}

void TGIS_FileSHPInternal::WriteStoredRecord(std::int32_t recordNumber, std::int32_t code,
                                             const std::uint8_t* content, std::size_t size) {
  WriteBigEndian(recordNumber);
  WriteBigEndian(ContentLength(0, size));
  WriteInteger(code);
  WriteBytes(content, size);
}

// ---------------------------------------------------------------------------
// TGIS_FileSHP

const TGIS_SHPRecordHeader& TGIS_FileSHP::ReadRecordHeader() {
  std::uint8_t b[12];
  if (!SourceHolds(sizeof b))
    throw GisBadFormatWithWords(Path(), "a record at byte " + std::to_string(Position()) + " needs a header of " +
                                            Bytes(sizeof b) + ", but the file ends at byte " +
                                            std::to_string(FileSize()));
  ReadBytes(b, sizeof b);
  record_.RecordNumber = static_cast<std::int32_t>(LoadBE32(b));
  record_.ContentLength = static_cast<std::int32_t>(LoadBE32(b + 4));
  record_.ShapeTypeCode = static_cast<std::int32_t>(LoadLE32(b + 8));
  record_.ShapeType = ShapeTypeOfCode(record_.ShapeTypeCode);
  return record_;
}

const std::uint8_t* TGIS_FileSHP::ReadRecordContent() {
  const std::int64_t size = std::int64_t{record_.ContentLength} * 2 - 4;
  // The record, by its number and where its header began, for the words.
  const auto record = [this] {
    return "record " + std::to_string(record_.RecordNumber) + " at byte " + std::to_string(Position() - 12);
  };
  if (size < 0 || size >= kMaxContentSize) {
    buffer_.reset();
    capacity_ = 0;
    recordSize_ = 0;
    throw GisBadFormatWithWords(Path(), record() + " gives a content length of " +
                                            std::to_string(record_.ContentLength) + " words, which no record has");
  }
  const auto n = static_cast<std::size_t>(size);
  recordSize_ = 0;
  // Checked before the buffer grows, so a lying length allocates nothing.
  if (!SourceHolds(n))
    throw GisBadFormatWithWords(Path(), record() + " is cut short: its content of " +
                                            Bytes(static_cast<std::uint64_t>(size) + 4) + " ends at byte " +
                                            std::to_string(Position() + static_cast<std::uint64_t>(size)) +
                                            ", but the file ends at byte " + std::to_string(FileSize()));
  if (n > capacity_) {
    buffer_.reset();
    capacity_ = 0;
    const std::size_t capacity = (n / kBufferStep + 1) * kBufferStep;
    buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    capacity_ = capacity;
  }
  ReadBytes(buffer_.get(), n);
  recordSize_ = n;
  return buffer_.get();
}

// ---------------------------------------------------------------------------
// TGIS_FileSHX

void TGIS_FileSHX::ReadHeader() {
  TGIS_FileSHPInternal::ReadHeader();
  entriesStart_ = Position();
  const std::uint64_t size = FileSize();
  entryCount_ = size > entriesStart_ ? static_cast<std::int64_t>((size - entriesStart_) / kEntrySize) : 0;
}

const TGIS_SHXEntry& TGIS_FileSHX::GetRecordOffset(std::int32_t recordNumber) {
  ORV_ASSERT(recordNumber >= 1, "Assertion failure");
  Seek(entriesStart_ + static_cast<std::uint64_t>(recordNumber - 1) * kEntrySize);
  // Both words in one read: a walk asks for every entry.
  std::uint8_t b[8];
  if (!SourceHolds(sizeof b))
    throw GisBadFormatWithWords(Path(), "the entry of record " + std::to_string(recordNumber) + " at byte " +
                                            std::to_string(Position()) + " needs " + Bytes(sizeof b) +
                                            ", but the file ends at byte " + std::to_string(FileSize()));
  ReadBytes(b, sizeof b);
  const std::uint32_t words = LoadBE32(b);
  entry_.ContentLength = static_cast<std::int32_t>(LoadBE32(b + 4));
  entry_.Offset = std::uint64_t{words} * 2;
  return entry_;
}

void TGIS_FileSHX::WriteEntry(std::uint64_t recordPosition, std::int32_t contentLength) {
  if (recordPosition > kMaxFileBytes) throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, Path(), EFBIG);
  WriteBigEndian(static_cast<std::int32_t>(recordPosition / 2));
  WriteBigEndian(contentLength);
}
