#include "GisFileSHP.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

#include "Assert.h"
#include "ByteSource.h"
#include "GisResource.h"
#include "InOutError.h"

namespace {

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
// TGIS_FileSHPInternal

TGIS_FileSHPInternal::TGIS_FileSHPInternal(const std::string& path, bool writeMode)
    : path_(path), writeMode_(writeMode) {
  if (writeMode) {
    if (const int rc = file_.Create(path, fmOpenReadWrite | fmShareDenyWrite); rc != ioOk) {
      throw EInOutError(rc, "Cannot create \"" + path + "\" (I/O error " + std::to_string(rc) + ")");
    }
    return;
  }
  try {
    source_ = OpenFileSource(path);
  } catch (const EByteSourceError& e) {
    throw EInOutError(IoCodeFromErrno(e.Errno() != 0 ? e.Errno() : EIO), e.what());
  }
  openSize_ = source_->Size();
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

void TGIS_FileSHPInternal::RaiseBadFormat() const { throw EGIS_Exception(GIS_RS_ERR_FILEBADFORMAT, path_); }

void TGIS_FileSHPInternal::RaiseWriteError(int code) const {
  throw EInOutError(code, "Cannot write \"" + path_ + "\" (I/O error " + std::to_string(code) + ")");
}

bool TGIS_FileSHPInternal::SourceHolds(std::uint64_t n) const {
  ORV_ASSERT(source_ != nullptr, "Reading a shapefile that is not open for reading");
  return source_->Holds(pos_, n);
}

void TGIS_FileSHPInternal::ReadBytes(void* buffer, std::size_t n) {
  if (!SourceHolds(n)) RaiseBadFormat();
  if (n == 0) return;
  // The file may have shrunk since it was opened: what is missing is as bad.
  if (source_->ReadAt(pos_, buffer, n) != n) RaiseBadFormat();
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
  if (!SourceHolds(kHeaderSize)) RaiseBadFormat();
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
                                             TGIS_ShapeType type) {
  WriteBigEndian(recordNumber);
  WriteBigEndian(contentLength);
  WriteInteger(ShapeTypeCode(type));
}

void TGIS_FileSHPInternal::WriteShape(const TGIS_Shape& shape) {
  WriteShapeBlocks(shape.HeaderBuffer(), shape.HeaderSize(), shape.PointsBuffer(), shape.PointsSize());
}

void TGIS_FileSHPInternal::WriteShapeBlocks(const std::uint8_t* header, std::size_t headerSize,
                                            const std::uint8_t* points, std::size_t pointsSize) {
  WriteBytes(header, headerSize);
  WriteBytes(points, pointsSize);
}

// ---------------------------------------------------------------------------
// TGIS_FileSHP

const TGIS_SHPRecordHeader& TGIS_FileSHP::ReadRecordHeader() {
  std::uint8_t b[12];
  ReadBytes(b, sizeof b);
  record_.RecordNumber = static_cast<std::int32_t>(LoadBE32(b));
  record_.ContentLength = static_cast<std::int32_t>(LoadBE32(b + 4));
  record_.ShapeTypeCode = static_cast<std::int32_t>(LoadLE32(b + 8));
  record_.ShapeType = ShapeTypeOfCode(record_.ShapeTypeCode);
  return record_;
}

const std::uint8_t* TGIS_FileSHP::ReadRecordContent() {
  const std::int64_t size = std::int64_t{record_.ContentLength} * 2 - 4;
  if (size < 0 || size >= kMaxContentSize) {
    buffer_.reset();
    capacity_ = 0;
    recordSize_ = 0;
    RaiseBadFormat();
  }
  const auto n = static_cast<std::size_t>(size);
  recordSize_ = 0;
  // Checked before the buffer grows, so a lying length allocates nothing.
  if (!SourceHolds(n)) RaiseBadFormat();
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
