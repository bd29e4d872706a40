#pragma once
// The two geometry files of a shapefile: the main file (.shp, one record per
// shape) and the index file (.shx, one 8-byte entry per record), both behind
// the same 100-byte header. These classes know nothing of layers: the
// shapefile layer decides what to read and write, and the shapes hold a
// record's content in exactly the file's layout, so a shape read here can
// borrow the record buffer and a shape is written back without conversion.
//
// Byte orders are the format's: the file code, the file length, record
// numbers, content lengths and index entries are big-endian 32-bit words;
// the version, every shape type code, the boxes and the coordinates are
// little-endian. The Z and M ranges of the header (bytes 68-99) are kept as
// eight raw words, read and written the same way, so their bytes pass through
// unchanged.
//
// Reading goes through a TByteSource, so a file, a buffer and a zip member
// read alike. Every length and offset taken from the input is checked against
// what the source holds before anything is allocated or read: a header, a
// record header, a record content or an index entry that the source does not
// hold raises "0034 File ... has wrong format or was corrupted" with the
// source's name, as does a record whose content size is negative or 32 MiB or
// more. Reads never go past the source's end.
//
// Writing goes to a real file through a buffer. A failure to create or to
// write raises EInOutError with the path; the buffer is flushed by WriteHeader
// (which callers write last) and by Close, so both report what the disk
// refused. Destroying a writer flushes what is left but cannot report it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GisDefs.h"
#include "GisShape.h"
#include "NewFiles.h"
#include "PlatformFile.h"

class TByteSource;

// Besides X and Y, a record of a Z type (11, 13, 15, 18) carries a Z value
// per point and may carry an M value per point; one of an M type (21, 23,
// 25, 28) carries an M value per point. The shapes hold X and Y only: these
// values are kept apart, for a save over a file whose records carry them.
enum class TGIS_SHPMeasures : std::uint8_t { None, Z, M };

// The points of a stored record with their Z and M values; Z or M is empty
// when the record does not carry it (or its block is cut short).
struct TGIS_SHPMeasuredPoints {
  std::vector<TGIS_Point> Points;
  // Where each part begins among Points (a point or a multipoint is one
  // part from 0).
  std::vector<std::size_t> Parts;
  std::vector<double> Z;
  std::vector<double> M;
};

// The least and greatest Z and M values of the records written, for the
// header's ranges.
struct TGIS_SHPMeasureRanges {
  bool HasZ = false;
  bool HasM = false;
  double ZMin = 0, ZMax = 0, MMin = 0, MMax = 0;
  void Add(const std::vector<double>& z, const std::vector<double>& m);
};

// The 100 bytes that begin both files, as last read or about to be written.
struct TGIS_SHPHeader {
  // Bytes 0-23: the file code (always written 9994) and five reserved words
  // (kept; 0 in a new file).
  std::array<std::int32_t, 6> Words{};
  // Bytes 24-27 as read, in bytes (the file keeps 16-bit words); not
  // validated. WriteHeader writes the file's real size instead.
  std::uint64_t FileLength = 0;
  // Bytes 28-31 as read; always written 1000.
  std::int32_t Version = 0;
  // Bytes 32-35: the raw shape type code of the file.
  std::int32_t ShapeTypeCode = 0;
  // Bytes 36-67: XMin, YMin, XMax, YMax.
  TGIS_Extent Box{};
  // Bytes 68-99: the Z and M ranges, uninterpreted.
  std::array<std::uint32_t, 8> ZMWords{};
  // Sets bytes 68-99 to ZMin, ZMax, MMin, MMax as little-endian doubles (0
  // for a range without values).
  void SetMeasureRanges(const TGIS_SHPMeasureRanges& ranges);
};

class TGIS_FileSHPInternal {
 public:
  static constexpr std::uint64_t kHeaderSize = 100;
  static constexpr std::int32_t kFileCode = 9994;
  static constexpr std::int32_t kVersion = 1000;

  // Write mode creates (or empties) the file at path; read mode opens it for
  // reading, shared with any other reader or writer. A failure raises
  // EInOutError naming the path.
  TGIS_FileSHPInternal(const std::string& path, bool writeMode);
  // Write mode on a new file a write has just made (TFileSetWrite::NewFile):
  // written through the descriptor it was made with, never opened by name.
  explicit TGIS_FileSHPInternal(TNewFile&& file);
  // Reads from a source (a buffer, a zip member); Path() is its name.
  explicit TGIS_FileSHPInternal(std::unique_ptr<TByteSource> source);
  // The file at path opened for reading as read mode opens it, for a caller
  // that keeps hold of the source it gives the reader; a failure raises
  // EInOutError naming the path.
  static std::unique_ptr<TByteSource> OpenForReading(const std::string& path);
  virtual ~TGIS_FileSHPInternal();
  TGIS_FileSHPInternal(const TGIS_FileSHPInternal&) = delete;
  TGIS_FileSHPInternal& operator=(const TGIS_FileSHPInternal&) = delete;

  const std::string& Path() const { return path_; }
  bool IsWriteMode() const { return writeMode_; }
  // Read mode: the size when the file was opened. Write mode: the end of
  // what has been written so far.
  std::uint64_t FileSize() const;
  std::uint64_t Position() const { return pos_; }
  // Any position; reads check what lies there, writes may leave a gap.
  void Seek(std::uint64_t position) { pos_ = position; }

  // Four bytes, most significant first.
  std::int32_t ReadBigEndian();
  void WriteBigEndian(std::int32_t value);
  // Four bytes, least significant first.
  std::int32_t ReadInteger();
  void WriteInteger(std::int32_t value);
  // Four little-endian doubles: XMin, YMin, XMax, YMax.
  TGIS_Extent ReadBox();
  void WriteBox(const TGIS_Extent& box);

  // Seeks to 0 and reads the header into Header; the position is left at
  // byte 100. A source shorter than the header raises 0034.
  virtual void ReadHeader();
  // Seeks to 0 and writes Header with file code 9994, version 1000 and the
  // file's total size (at least the header's 100 bytes) as its length, then
  // flushes; the position is left at byte 100. Callers write it after the
  // records, so that the length is final.
  void WriteHeader();

  // Kind -> written code: point 1, multipoint 8, arc 3, polygon 5, any other
  // kind 1.
  static std::int32_t ShapeTypeCode(TGIS_ShapeType type);
  // The code of the kind's Z or M variant (point 11 or 21, multipoint 18 or
  // 28, arc 13 or 23, polygon 15 or 25); ShapeTypeCode for None.
  static std::int32_t ShapeTypeCode(TGIS_ShapeType type, TGIS_SHPMeasures measures);
  // What records of a type code carry besides X and Y.
  static TGIS_SHPMeasures MeasuresOfCode(std::int32_t code);
  // An M below -1e38 is no data; other programs write (and read as no
  // measure) the lowest double.
  static constexpr double kNoDataM = -1.7976931348623157e308;
  // The MultiPatch: surfaces of triangle strips, fans and rings, with Z
  // values (and M values) per point; a kind the shapes cannot hold.
  static constexpr std::int32_t kMultiPatchCode = 31;
  // Whether a record of the code holds a shape no kind of this system can
  // show (a MultiPatch, or a code of no known type); 0, the null shape, is
  // none. A layer reads such a record as no shape, and its save writes it
  // back as it is stored.
  static bool IsUnshownCode(std::int32_t code);
  // The points of a record's content (after its type code) with the Z and M
  // values its type carries, and its parts; nothing for a null record, a
  // code of no known type or a content too short for its counts.
  static TGIS_SHPMeasuredPoints ReadMeasuredPoints(std::int32_t code, const std::uint8_t* content,
                                                   std::size_t size);
  // The Z and M values of points written in place of a stored record (parts
  // starting at parts, none for one part): a point takes the stored values of
  // the stored point it still is, else Z 0 and no-data M. Each written part
  // first takes a stored part it equals point for point, so that parts
  // removed or put in another order leave the others' values where they
  // are; within the parts left, the written points are aligned against the
  // stored ones in their order (the fewest insertions and removals), so that
  // a point whose X,Y repeats keeps the values of its own place. A part
  // redrawn from its other end (its points in reverse order, some perhaps
  // added or removed) is aligned against the stored points read backwards,
  // each point keeping its values. M values are given only when withM.
  static void MatchMeasures(const std::vector<TGIS_Point>& points, const TGIS_SHPMeasuredPoints* stored, bool withM,
                            std::vector<double>& z, std::vector<double>& m);
  static void MatchMeasures(const std::vector<TGIS_Point>& points, const std::vector<std::size_t>& parts,
                            const TGIS_SHPMeasuredPoints* stored, bool withM, std::vector<double>& z,
                            std::vector<double>& m);
  // The bytes that follow the points in a record of the code: for a Z type
  // the Z range and values, then, when m is given, the M range and values;
  // for an M type the M range and values (no-data when m is empty). Points
  // carry their values without ranges. Nothing for other codes.
  static std::vector<std::uint8_t> MeasureBlocks(std::int32_t code, std::size_t numPoints,
                                                 const std::vector<double>& z, const std::vector<double>& m);
  // Read code -> kind: 1, 11, 21 point; 3, 13, 23 arc; 5, 15, 25 polygon;
  // 8, 18, 28 multipoint; any other code (0 the null shape) unknown (0). Z and
  // M variants so read as their X and Y only.
  static TGIS_ShapeType ShapeTypeOfCode(std::int32_t code);
  // Content length in 16-bit words of a record whose geometry has a header
  // block of headerSize and a points block of pointsSize bytes (the 4 is the
  // type code).
  static std::int32_t ContentLength(std::size_t headerSize, std::size_t pointsSize);
  static std::int32_t ContentLength(const TGIS_Shape& shape);

  // The 12 bytes of a record header: number and content length big-endian,
  // the kind's code (ShapeTypeCode) little-endian.
  void WriteRecordHeader(std::int32_t recordNumber, std::int32_t contentLength, TGIS_ShapeType type,
                         TGIS_SHPMeasures measures = TGIS_SHPMeasures::None);
  // The shape's header block, then its points block, as the shape holds them.
  void WriteShape(const TGIS_Shape& shape);
  void WriteShapeBlocks(const std::uint8_t* header, std::size_t headerSize, const std::uint8_t* points,
                        std::size_t pointsSize);
  // The Z and M blocks of a record, after its points (MeasureBlocks).
  void WriteMeasureBlocks(const std::vector<std::uint8_t>& blocks);
  // A whole record as another program stored it: its number, then its type
  // code and content unchanged.
  void WriteStoredRecord(std::int32_t recordNumber, std::int32_t code, const std::uint8_t* content, std::size_t size);

  // Write mode: flushes and closes the file, raising EInOutError when the
  // system refuses. Nothing in read mode; later calls do nothing.
  void Close();

  TGIS_SHPHeader Header;

 protected:
  // n bytes at the position, which then advances; 0034 when the source does
  // not hold them, with words of where and how many.
  void ReadBytes(void* buffer, std::size_t n);
  // Whether the source holds n bytes from the position (read mode only).
  bool SourceHolds(std::uint64_t n) const;
  void WriteBytes(const void* data, std::size_t n);

 private:
  void Flush();
  [[noreturn]] void RaiseWriteError(int code) const;

  std::string path_;
  bool writeMode_ = false;
  std::uint64_t pos_ = 0;
  std::unique_ptr<TByteSource> source_;  // read mode
  std::uint64_t openSize_ = 0;           // read mode: the size at open
  PlatformFile file_;                    // write mode
  std::uint64_t end_ = 0;                // write mode: the end of what is written
  std::vector<std::uint8_t> pending_;    // write mode: bytes not yet on the file
  std::uint64_t pendingStart_ = 0;       // where pending_ goes in the file
  bool closed_ = false;
};

// The record header of the main file as last read.
struct TGIS_SHPRecordHeader {
  std::int32_t RecordNumber = 0;
  // In 16-bit words, the 4-byte shape type code included.
  std::int32_t ContentLength = 0;
  std::int32_t ShapeTypeCode = 0;
  TGIS_ShapeType ShapeType = gisShapeTypeUnknown;
};

class TGIS_FileSHP : public TGIS_FileSHPInternal {
 public:
  // Content sizes from this on are refused as corrupt.
  static constexpr std::int64_t kMaxContentSize = std::int64_t{32} << 20;
  // The record buffer grows in steps of this.
  static constexpr std::size_t kBufferStep = 65536;

  using TGIS_FileSHPInternal::TGIS_FileSHPInternal;

  // The 12 bytes at the position: record number, content length, the type
  // code and its kind. 0034 when the source does not hold them.
  const TGIS_SHPRecordHeader& ReadRecordHeader();
  const TGIS_SHPRecordHeader& RecordHeader() const { return record_; }
  // The content after the type code (content length × 2 - 4 bytes) read into
  // the record buffer, which grows to the next multiple of 64 KiB above it
  // and never shrinks. A size that is negative or 32 MiB or more releases the
  // buffer and raises 0034, as does a content that runs past the source's
  // end. Returns the buffer (RecordSize() bytes are the record's); it stays
  // valid until the next read.
  const std::uint8_t* ReadRecordContent();
  const std::uint8_t* RecordBuffer() const { return buffer_.get(); }
  std::size_t RecordSize() const { return recordSize_; }
  std::size_t BufferCapacity() const { return capacity_; }

 private:
  TGIS_SHPRecordHeader record_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t recordSize_ = 0;
};

// One index entry: where record n begins in the main file and its content
// length.
struct TGIS_SHXEntry {
  std::uint64_t Offset = 0;  // in bytes (the file keeps 16-bit words)
  std::int32_t ContentLength = 0;  // in 16-bit words
};

class TGIS_FileSHX : public TGIS_FileSHPInternal {
 public:
  static constexpr std::uint64_t kEntrySize = 8;

  using TGIS_FileSHPInternal::TGIS_FileSHPInternal;

  // The header; the entries begin where it ends (byte 100) and their number
  // is (size - 100) / 8, so a cut last entry does not count.
  void ReadHeader() override;
  std::uint64_t EntriesStart() const { return entriesStart_; }
  std::int64_t EntryCount() const { return entryCount_; }

  // Entry n (from 1), the offset doubled to bytes. A number below 1 fails the
  // assertion "Assertion failure"; an entry the source does not hold raises
  // 0034.
  const TGIS_SHXEntry& GetRecordOffset(std::int32_t recordNumber);
  const TGIS_SHXEntry& LastEntry() const { return entry_; }
  // Appends an entry at the position: the record's byte position in the main
  // file halved, then its content length, both big-endian. A position beyond
  // what the 32-bit entry can hold raises 0032.
  void WriteEntry(std::uint64_t recordPosition, std::int32_t contentLength);

 private:
  std::uint64_t entriesStart_ = kHeaderSize;
  std::int64_t entryCount_ = 0;
  TGIS_SHXEntry entry_;
};
