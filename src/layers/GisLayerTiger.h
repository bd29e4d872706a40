#pragma once
// The layer over a set of Census TIGER/Line record files: one arc per
// complete chain (record type 1, the .rt1 file), its shape points (type 2,
// .rt2), the names of the places on its two sides (type C, .rtc) and the
// ZIP+4 codes of its address ranges (type Z, .rtz) joined in. All four files
// must exist beside each other; their extensions take the letter case of the
// .rt1 file's (TGR06001.RT1 goes with TGR06001.RT2, as the Census writes them).
//
// Everything is read into in-memory shapes when the layer opens; no file
// stays open. The version in the first .rt1 record decides the record family,
// and with it the field layout of every file.
//
// A read that cannot finish (a record that cannot be read, an unknown
// version, shape points of an unknown chain, or the user stopping it) raises,
// so a part of the files is never shown as the whole layer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "GisLayerVector.h"

class TByteSource;

// ---------------------------------------------------------------------------
// The record readers (one line of a record file at a time)

// The lines of one record file, read through a byte source: CR LF, LF and CR
// each end a line; a last line without an end still counts. Characters past
// kMaxLineLength are dropped (no record reaches that far).
class T_tigerFile {
 public:
  static constexpr std::size_t kMaxLineLength = 1024;
  explicit T_tigerFile(TByteSource& source) : source_(source) {}
  // The next line into Line; false at the end of the file.
  bool ReadLine(std::string& line);
  // Bytes read so far, and how many lines.
  std::uint64_t Position() const { return position_; }
  std::int32_t LinesRead() const { return lines_; }
  TByteSource& Source() const { return source_; }

 private:
  bool Fill();
  TByteSource& source_;
  std::uint64_t position_ = 0;  // of the next unread byte
  std::int32_t lines_ = 0;
  std::string buffer_;
  std::size_t bufferPos_ = 0;
  std::uint64_t bufferStart_ = 0;
};

// The base of the readers: the record family, the current line and a column
// cursor that every field read moves on by its width. A field that lies past
// the end of the line reads as described at each reader; numbers that cannot
// be converted raise EConvertError (the layer reports it as a file error).
class T_record {
 public:
  virtual ~T_record() = default;
  // The next line, cursor at column 1; false at the end of the file.
  virtual bool ReadLine(T_tigerFile& file);
  // Nothing here; see the children.
  virtual void Apply(TGIS_Shape* /*shape*/) {}
  // The family of a version as it stands in columns 2-5 of the first .rt1
  // record (MMYY); raises the file-structure error 0090 naming
  // "unsupported TIGER file version" and the characters for a version no
  // family takes.
  void SetVersion(std::string_view versionChars);
  static int FamilyOfVersion(std::string_view versionChars);

  int Family = 0;
  std::string Line;

  // ---- Field reads (cursor moves on by the width) ----
  // One character as text; "" past the end.
  std::string ReadChar();
  // The characters with blanks trimmed at both ends; "" past the end.
  std::string ReadText(std::size_t width);
  // Trimmed, "" as 0, else optional sign and digits.
  std::int32_t ReadInteger(std::size_t width);
  // One character, blank as 0, else a digit; past the end it raises.
  std::int32_t ReadFlag();
  // Ten (longitude) or nine (latitude) characters as millionths of a degree;
  // a field not wholly on the line, or not a number, raises.
  double ReadLongitude() { return ReadCoordinate(10); }
  double ReadLatitude() { return ReadCoordinate(9); }
  void Skip(std::size_t width) { column_ += width; }
  std::size_t Column() const { return column_ + 1; }

 protected:
  double ReadCoordinate(std::size_t width);
  std::string_view Take(std::size_t width);
  std::size_t column_ = 0;  // 0-based
};

// Record type 1: a complete chain.
class T_recordRT1 : public T_record {
 public:
  bool ReadLine(T_tigerFile& file) override;
  // The fields (in the layer's order) and the two end points, the arc
  // locked at level 2 with one part.
  void Apply(TGIS_Shape* shape) override;

  std::string RecordType;
  std::int32_t Version = 0;
  std::string TLID;
  std::int32_t SIDE1 = 0;
  std::string SOURCE, FEDIRP, FENAME, FETYPE, FEDIRS, CFCC;
  std::string FRADDL, TOADDL, FRADDR, TOADDR;
  std::int32_t FRIADDL = 0, TOIADDL = 0, FRIADDR = 0, TOIADDR = 0;
  std::string ZIPL, ZIPR;
  // AIANHHFPL/R in families 3 and 5, AIANHHL/R in the others.
  std::int32_t AIANHHL = 0, AIANHHR = 0;
  std::string AIHHTLIL, AIHHTLIR, CENSUS1, CENSUS2;
  std::int32_t STATEL = 0, STATER = 0, COUNTYL = 0, COUNTYR = 0;
  std::string COUSUBL, COUSUBR;
  std::int32_t SUBMCDL = 0, SUBMCDR = 0;
  std::string PLACEL, PLACER;
  std::int32_t TRACTL = 0, TRACTR = 0;
  std::string BLOCKL, BLOCKR;
  double FRLONG = 0, FRLAT = 0, TOLONG = 0, TOLAT = 0;
  // Joined in by the layer before Apply.
  std::string NAMEL, NAMER, ZIP4L, ZIP4R;
};

// Record type 2: up to ten shape points of a chain.
class T_recordRT2 : public T_record {
 public:
  bool ReadLine(T_tigerFile& file) override;
  // Appends the points up to the first whose longitude is 0.
  void Apply(TGIS_Shape* shape) override;

  std::string RecordType;
  std::int32_t Version = 0;
  std::string TLID;
  std::int32_t RTSQ = 0;
  double Longitudes[10] = {};
  double Latitudes[10] = {};
};

// Record type C: a geographic entity name (used: places). Families other
// than 1, 3 and 5 read no fields.
class T_recordRTC : public T_record {
 public:
  bool ReadLine(T_tigerFile& file) override;

  std::string DATAYR, FIPS, ENTITY, NAME;
};

// Record type Z: the ZIP+4 codes of a chain.
class T_recordRTZ : public T_record {
 public:
  bool ReadLine(T_tigerFile& file) override;

  std::string TLID;
  std::int32_t RTSQ = 0;
  std::int32_t ZIP4L = 0, ZIP4R = 0;
};

// ---------------------------------------------------------------------------

class TGIS_LayerTiger : public TGIS_LayerVector {
 public:
  // Capabilities gets bits 0 and 2.
  TGIS_LayerTiger();

  // Reads the four files into arcs (see the file comment). A missing file
  // raises "0030 Error during mapping file ..." with its path and the
  // system's error code; a read that fails raises "0090 File structure error
  // in file ... as line ..." with the file being read and its records read
  // so far; a read the user stops raises the interruption error.
  void Setup() override;

  // The same reading over four sources (their names serve the messages);
  // progress goes to the viewer when the layer is in one.
  void ReadRecords(TByteSource& rt1, TByteSource& rt2, TByteSource& rtc, TByteSource& rtz);

  // The record files are only read: the layer has no writer, so an edit of
  // its arcs would last only until the files are read again.
  bool CanSaveData() const override { return false; }

  // The companion of the .rt1 path with the extension (".rt2", ".rtc",
  // ".rtz"; the .rt1 itself for ".rt1") in the letter case of the path's own.
  std::string CompanionPath(std::string_view lowerExtension) const;
};

// The text of the error raised when the user stops the read ("%s" the file,
// "%d" its records read so far).
extern const char* const GIS_TIGER_READ_INTERRUPTED;
