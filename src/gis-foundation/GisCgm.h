#pragma once
// The reader of small Computer Graphics Metafile drawings (binary and
// clear-text encodings) and the compact display list it builds: every
// supported primitive becomes a polyline or a polygon in whole VDC units with
// y turned downwards, so that a symbol drawn thousands of times replays the
// list and never parses again.
//
// The reader takes its bytes from a byte source (a file, memory or a zip
// member), reading through it from the first byte, so tests and fuzzing feed
// it buffers. A CGM file is outside input: every length is checked against
// what the source holds before it is read, truncated elements end the reading
// with what was read so far, unknown elements are skipped, absurd lengths
// never allocate, and malformed clear text raises EGIS_Exception.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "GisDefs.h"

class TByteSource;

// Kinds of display-list records.
constexpr std::int32_t GIS_CGM_RECORD_END = 0;
constexpr std::int32_t GIS_CGM_RECORD_POLYLINE = 1;
constexpr std::int32_t GIS_CGM_RECORD_POLYGON = 2;

// Interior styles and stroke styles of a record.
constexpr std::uint8_t GIS_CGM_INTERIOR_SOLID = 0;
constexpr std::uint8_t GIS_CGM_INTERIOR_HOLLOW = 1;
constexpr std::uint8_t GIS_CGM_STROKE_SOLID = 0;
constexpr std::uint8_t GIS_CGM_STROKE_NONE = 5;  // a polygon whose edge is invisible

// One record of the display list, decoded, with its own copy of its points:
// it stays valid when the list changes or goes.
struct TGIS_CgmPrimitive {
  std::int32_t Kind = GIS_CGM_RECORD_END;
  TColor FillColor = 0;
  std::uint8_t InteriorStyle = GIS_CGM_INTERIOR_HOLLOW;
  TColor StrokeColor = 0;     // line colour of a polyline, edge colour of a polygon
  std::int32_t StrokeWidth = 1;  // VDC units
  std::uint8_t StrokeStyle = GIS_CGM_STROKE_SOLID;
  std::int32_t Count = 0;     // number of points

  // Point I (0 <= I < Count), VDC units, y grows downwards.
  std::int32_t X(std::int32_t i) const { return Points[static_cast<std::size_t>(i) * 2]; }
  std::int32_t Y(std::int32_t i) const { return Points[static_cast<std::size_t>(i) * 2 + 1]; }

  // x and y of each point in turn (2 * Count values).
  std::vector<std::int32_t> Points;
};

// The display list: packed little-endian records of 22 bytes (kind, fill
// colour, interior style, stroke colour, stroke width, stroke style, point
// count) each followed by its points as pairs of signed 32-bit integers, and a
// record of kind 0 at the end.
class TGIS_CgmDisplayList {
 public:
  static constexpr std::size_t RecordSize = 22;

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  bool Empty() const { return bytes_.empty(); }
  void Clear() { bytes_.clear(); }

  // Walks the records: Position starts at 0; each call decodes the record
  // there into Record (reusing the room its points already have) and moves
  // past it. False at the end record or the end of the bytes.
  bool Next(std::size_t& position, TGIS_CgmPrimitive& record) const;
  // The records before the end record.
  std::vector<TGIS_CgmPrimitive> Records() const;

  // Building, for the reader.
  void BeginRecord(std::int32_t kind, TColor fill, std::uint8_t interior, TColor stroke, std::int32_t width,
                   std::uint8_t style);
  void AddPoint(std::int32_t x, std::int32_t y);
  void EndRecord();
  void Finish();  // appends the end record

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t recordPosition_ = 0;
  std::int32_t recordCount_ = 0;
};

// A drawing read from a file.
struct TGIS_CgmDrawing {
  bool ClearText = false;
  // The VDC extent as read (0, 0, 0, 0 when the file has none).
  std::int32_t X1 = 0;
  std::int32_t Y1 = 0;
  std::int32_t X2 = 0;
  std::int32_t Y2 = 0;
  // Twice the largest |y| of the extent, so that a drawing centred on the
  // origin becomes as high as the size asked for; 1 without an extent.
  double NativeSize = 1;
  TGIS_CgmDisplayList DisplayList;
};

// Reads the drawing the source holds; the source's name names it in error
// messages. Raises EGIS_Exception for a clear-text file that does not begin
// with "BEGMF" (any case), a token that is no number where one is expected, a
// negative line or edge width, an empty input, input larger than a symbol can
// sensibly be, a drawing of more points than a symbol can sensibly hold, or a
// source that cannot be read.
TGIS_CgmDrawing GisReadCgm(TByteSource& source);
// The same for bytes in memory; Name only names them in error messages.
TGIS_CgmDrawing GisReadCgm(std::span<const std::uint8_t> data, std::string_view name = "");
// The same for a file. Raises EGIS_Exception when it cannot be opened or read.
TGIS_CgmDrawing GisReadCgmFile(std::string_view path);
