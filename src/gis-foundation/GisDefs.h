#pragma once
// The shared types and helpers of the map subsystems: points, 3-D points and
// extents with their operations, numeric and colour helpers, units of measure,
// the tokenizer, the point and variant lists and the stacks, text, number,
// path and code-page helpers, and the bitmap and metafile wrappers that
// remember their files.
//
// Text is UTF-8 (the system ANSI code page of the map side is 65001). Paths
// are the file system's bytes; paths read from project and layer files may use
// "\" as a separator, and every path these helpers build uses "/".
//
// No Qt header is included here: the bitmap and metafile hold their Qt objects
// behind a pimpl, and drawing code (which includes Qt in its .cpp files) reaches
// them through the forward-declared classes below.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Variant.h"

class QImage;
class QPainter;
class QPicture;

// ---------------------------------------------------------------------------
// Points, extents, numbers and colours

// Colours: red in the low byte, then green, then blue; the high byte 0 for plain colours.
using TColor = std::uint32_t;

struct TGIS_Point {
  double X = 0;
  double Y = 0;
};

struct TGIS_Point3D {
  double X = 0;
  double Y = 0;
  double Z = 0;
  double M = 0;  // a measure carried along with the point
};

// Never normalised: an extent is empty unless XMax >= XMin and YMax >= YMin.
struct TGIS_Extent {
  double XMin = 0;
  double YMin = 0;
  double XMax = 0;
  double YMax = 0;
};

TGIS_Point GisMakePoint(double x, double y);
TGIS_Point3D GisPointTo3D(const TGIS_Point& p);
TGIS_Point GisPointCopy(const TGIS_Point3D& p);
TGIS_Extent GisMakeExtent(double xmin, double ymin, double xmax, double ymax);
// (1, 1, -1, -1)
TGIS_Extent GisEmptyExtent();
// (-8.5e307, -8.5e307, 8.5e307, 8.5e307)
TGIS_Extent GisWorldExtent();
bool GisExtentIsEmpty(const TGIS_Extent& e);
// All four values beyond a tenth of the world constant, strictly.
bool GisIsWorldExtent(const TGIS_Extent& e);
bool GisPointsEqual(const TGIS_Point& a, const TGIS_Point& b);
bool GisExtentsEqual(const TGIS_Extent& a, const TGIS_Extent& b);
// (XMax - XMin) * (YMax - YMin), whether empty or not.
double GisExtentArea(const TGIS_Extent& e);
TGIS_Point GisExtentCenter(const TGIS_Extent& e);

// The smallest extent holding both; an empty A gives B, else an empty B gives A.
TGIS_Extent GisExtentUnion(const TGIS_Extent& a, const TGIS_Extent& b);
// Intersect or touch (edges count); emptiness is not tested.
bool GisExtentsOverlap(const TGIS_Extent& a, const TGIS_Extent& b);
// A lies within B, edges included.
bool GisExtentInside(const TGIS_Extent& a, const TGIS_Extent& b);
// The common part, or (0, 0, 0, 0) when they do not overlap.
TGIS_Extent GisExtentIntersection(const TGIS_Extent& a, const TGIS_Extent& b);

double GisPointDistance(const TGIS_Point& a, const TGIS_Point& b);
double GisPointDistanceTwin(const TGIS_Point& a, const TGIS_Point& b);
// Not implemented: fails the assertion with GIS_RS_NOT_IMPLEMENTED.
double GisPointDistance3D(const TGIS_Point3D& a, const TGIS_Point3D& b);
double GisPointToSegmentDistance(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& p);
// The smallest distance of an end point of one segment to the other segment
// (crossing segments are not detected).
double GisSegmentsDistance(const TGIS_Point& a1, const TGIS_Point& a2, const TGIS_Point& b1, const TGIS_Point& b2);
TGIS_Point GisNearestPointOnSegment(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& p);
TGIS_Point GisPointAdd(const TGIS_Point& a, const TGIS_Point& b);
// P turned about C by an angle in radians, counter-clockwise in map axes.
TGIS_Point GisRotatePoint(const TGIS_Point& c, const TGIS_Point& p, double angle);

// The smaller (larger); the first argument when they are equal.
double GisMinDouble(double a, double b);
double GisMaxDouble(double a, double b);
// 1 above 0, 0 for 0 (also -0), -1 otherwise.
int GisSign(double value);
// Nearest integer, ties to even, kept within +-INT32_MAX so that negating the
// result never overflows; NaN gives 0. For device coordinates computed from
// file or attribute data, where an absurd value must not become an undefined
// conversion.
std::int32_t GisRoundClamped(double value);
// The part of the segment from (x, y) by (dx, dy) that lies in the box, as
// parameters 0 <= t0 <= t1 <= 1 along it; false when no part does.
bool GisClipSegment(double x, double y, double dx, double dy, double left, double top, double right, double bottom,
                    double& t0, double& t1);
TColor GisRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// Pure black (0) is stored as 65793 (1 in each channel).
TColor GisNonBlackColor(TColor color);

// ---------------------------------------------------------------------------
// Units of measure

enum TGIS_UnitsType : std::uint8_t {
  gisUnitsTypeUndefined = 0,
  gisUnitsTypeLinear,
  gisUnitsTypeMeter,
  gisUnitsTypeKilometer,
  gisUnitsTypeFoot,
  gisUnitsTypeFootUS,
  gisUnitsTypeFootModifiedAmerican,
  gisUnitsTypeFootClarkes,
  gisUnitsTypeFootIndian,
  gisUnitsTypeLink,
  gisUnitsTypeLinkBenoit,
  gisUnitsTypeLinkSears,
  gisUnitsTypeChainBenoit,
  gisUnitsTypeChainSears,
  gisUnitsTypeYardIndian,
  gisUnitsTypeYardSears,
  gisUnitsTypeFathom,
  gisUnitsTypeMileNautical,
  gisUnitsTypeAngular,
  gisUnitsTypeRadian,
  gisUnitsTypeDegreeDecimal,
  gisUnitsTypeMinuteDecimal,
  gisUnitsTypeSecondDecimal,
  gisUnitsTypeGon,
  gisUnitsTypeGrad,
};

// A unit and its factor: metres per unit for linear units (0 to 17), radians
// per unit for angular ones (18 to 24). The factor is never 0.
class TGIS_Units {
 public:
  // Linear and Angular take the factor given; every other type its own.
  explicit TGIS_Units(TGIS_UnitsType type = gisUnitsTypeUndefined, long double factor = 1);

  // The type and its factor (1 for Linear and Angular); a type beyond the
  // last keeps the current factor.
  void SetType(TGIS_UnitsType type);
  // Both as given; a factor of 0 fails the assertion and stores nothing.
  void SetFactor(TGIS_UnitsType type, long double factor);
  void Assign(const TGIS_Units& source);

  TGIS_UnitsType UnitsType() const { return type_; }
  long double Factor() const { return factor_; }

 private:
  TGIS_UnitsType type_ = gisUnitsTypeUndefined;
  long double factor_ = 1;
};

// ---------------------------------------------------------------------------
// Tokenizer, lists and stacks

class TGIS_Tokenizer {
 public:
  // Cleared and refilled by each split.
  std::vector<std::string> Result;

  // Splits a trimmed text at any character of Separators (inside double
  // quotes too unless QuoteMode); a run of separators counts as one, a leading
  // one gives an empty first token, a trailing one nothing. Tokens are unquoted.
  void SplitBySet(std::string_view text, std::string_view separators, bool quoteMode);
  // Comma-separated-value splitting: a token starting with Quote runs to the
  // next Quote; other tokens run to the next Separator; tokens are kept as
  // they are and empty fields stay.
  void SplitByChar(std::string_view text, char separator, char quote);
  // Trimmed; when first and last characters are equal, an outer pair of
  // apostrophes and then an outer pair of double quotes are removed.
  static std::string Unquote(std::string_view token);
};

struct T_Point {
  TGIS_Point Point;
};

class TGIS_PointList {
 public:
  void Add(const TGIS_Point& point);
  int Count() const { return static_cast<int>(items_.size()); }
  TGIS_Point& operator[](int index) { return items_.at(static_cast<std::size_t>(index)).Point; }
  const TGIS_Point& operator[](int index) const { return items_.at(static_cast<std::size_t>(index)).Point; }
  void Clear() { items_.clear(); }

 private:
  std::vector<T_Point> items_;
};

struct T_Variant {
  Variant Value;
};

class TGIS_VariantList {
 public:
  void Add(const Variant& value);
  Variant GetValue(int index) const;
  void SetValue(int index, const Variant& value);
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }
  // Ascending by the variant comparison (numbers by value, texts as texts).
  // Values the comparison cannot bring together (a text that is no number
  // against a number) are ordered by kind: null, then numbers and dates, then texts.
  void Sort();

 private:
  std::vector<T_Variant> items_;
};

// A stack of pointers it does not own; the top is the last item.
class TGIS_Stack {
 public:
  void Push(void* item) { items_.push_back(item); }
  // The top item, or null when empty.
  void* Peek() const { return items_.empty() ? nullptr : items_.back(); }
  void* Pop();
  bool IsEmpty() const { return items_.empty(); }
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }
  // Becomes equal to Other (its items pushed from the bottom up).
  void Assign(const TGIS_Stack& other);

 protected:
  std::vector<void*> items_;
};

// The same with 32-bit integers; Peek and Pop give 0 when empty.
class TGIS_StackInteger : public TGIS_Stack {
 public:
  void Push(std::int32_t value);
  std::int32_t Peek() const;
  std::int32_t Pop();
};

enum TGIS_FieldType : std::uint8_t {
  gisFieldTypeString = 0,
  gisFieldTypeNumber = 1,
  gisFieldTypeFloat = 2,
  gisFieldTypeBoolean = 3,
  gisFieldTypeDate = 4,
};

// One attribute field of a vector layer: the stored description (Name, Width,
// Decimal) and the pending one (NewName, NewWidth, NewDecimal, Deleted) that
// takes effect when the data is rewritten.
class TGIS_FieldInfo {
 public:
  bool Deleted = false;
  // The field exists in the stored file.
  bool Saved = false;
  TGIS_FieldType FieldType = gisFieldTypeString;
  std::string Name;
  std::int32_t Width = 0;
  std::int32_t Decimal = 0;
  std::string NewName;
  std::int32_t NewWidth = 0;
  std::int32_t NewDecimal = 0;
  std::int32_t BinaryWidth = 0;
  std::string ExportName;
  // Left out of the listings (layer dialog, thematic wizard, attribute grid).
  bool Excluded = false;
  bool ReadOnly = false;
  bool Hidden = false;
};

// The zero value of a field type ("" / 0.0 / false / 1900-01-01); the high
// bit of the type is ignored, any other type leaves Value unchanged.
void GisFieldDefaultValue(std::uint8_t fieldType, Variant& value);

template <class T>
void GisFreeAndNil(T*& object) {
  T* o = object;
  object = nullptr;
  delete o;
}

// ---------------------------------------------------------------------------
// Code pages, numbers, time and paths

// Text from one code page to another (0 is the system ANSI code page, UTF-8
// here); the very text when both are equal or when either is unknown to this
// system. Characters the target lacks become "?".
std::string GisConvertCodePage(std::string_view text, int fromCodePage, int toCodePage);
// UTF-16 text into a code page; "?" for what it lacks.
std::string GisWideToAnsi(std::u16string_view text, int codePage);
// The system ANSI code page: 65001 (UTF-8).
int GisSystemCodePage();
// The font charset of a code page; 1 (the default charset) when none is known.
int GisCharsetOfCodePage(int codePage);

// What a shapefile's attribute table says of its text. A table names its code
// page in the ".cpg" file beside it or, failing that, in the language-driver
// byte of its header (byte 29); a table that does neither was written in the
// system ANSI code page of the writer's platform, Windows-1252.
constexpr int kGisUndeclaredTableCodePage = 1252;
// The code page a ".cpg" text names ("UTF-8", "ISO-8859-1", "88591", "1252",
// "CP1252", "windows-1252", "ANSI 1252", "OEM", "LDID/87"...); 0 when it
// names none this system can convert.
int GisCodePageOfCpg(std::string_view text);
// The code page of a language-driver byte; 0 for 0 and for bytes that name
// none this system can convert.
int GisCodePageOfLanguageDriver(std::uint8_t driver);
// The language-driver byte that names a code page; 0 when none does (UTF-8).
std::uint8_t GisLanguageDriverOfCodePage(int codePage);
// The ".cpg" text that names a code page ("UTF-8", "ISO-8859-1", "1252"...);
// empty for a code page this system does not know.
std::string GisCpgOfCodePage(int codePage);

// A number in either decimal separator, whatever the regional settings: tried
// first with the remembered separator, then with the other one ("." <-> ",").
// The separator in effect at the end is remembered. Raises EConvertError.
double GisStrToFloat(std::string_view text);
// "." as separator, at most 15 significant digits, no trailing zeros, the
// exponent form (1E20, 1.5E-7) outside 0.00001 .. 15 integer digits.
std::string GisFloatToStr(double value);
// The remembered decimal separator (initially the regional one).
char GisDecimalSeparator();
void GisSetDecimalSeparator(char separator);

// Milliseconds modulo 2147483647: never negative.
std::uint32_t GisTickCount();

// The full path of Name: "" for "", unchanged when it holds "://"; resolved
// against Base when Base is an existing folder, else against the current
// folder (which is never changed). "\" counts as a separator, runs of
// separators count as one (so a path whose backslashes were doubled by
// escaping names the same file), "." and ".." are resolved by name as far
// as LengthReadByName lets them be: a ".." after a link, and what follows
// it, are left for the walk to read as the system reads them.
std::string GisExpandPath(std::string_view base, std::string_view name);
std::string GisExpandPath(std::string_view name);
// Path relative to the folder Base (ending with a separator), with "../" for
// each folder to climb; both are expanded first. Letter case counts, as it
// does in this file system.
std::string GisRelativePath(std::string_view base, std::string_view path);
// Trimmed and without the extension of its file name.
std::string GisPathNoExt(std::string_view path);
// Trimmed file name without folder ("/" or "\") and without extension.
std::string GisFileBaseName(std::string_view path);
// Name + "~"
std::string GisBackupFileName(std::string_view name);
// Name + "~tmp"
std::string GisTempFileName(std::string_view name);

// ---------------------------------------------------------------------------
// Bitmap and metafile

// A raster picture that remembers the file it was loaded from.
class TGIS_Bitmap {
 public:
  TGIS_Bitmap();
  ~TGIS_Bitmap();
  TGIS_Bitmap(const TGIS_Bitmap&) = delete;
  TGIS_Bitmap& operator=(const TGIS_Bitmap&) = delete;

  // The full path of the file last loaded; empty when the picture came from elsewhere.
  const std::string& Path() const { return path_; }

  // Copies the picture and the Path.
  void Assign(const TGIS_Bitmap& source);
  // A plain picture: Path becomes empty.
  void Assign(const QImage& source);
  // Any format the picture readers know (BMP, PNG, JPEG...). Raises EGIS_Exception.
  void LoadFromFile(std::string_view name);
  // These clear Path.
  void LoadFromStream(std::istream& stream);
  void LoadFromClipboard();
  // By extension (BMP when the extension names no known format); written
  // through a temporary file. Raises EGIS_Exception.
  void SaveToFile(std::string_view name) const;
  // As BMP.
  void SaveToStream(std::ostream& stream) const;

  int Width() const;
  int Height() const;
  bool Empty() const;
  void SetSize(int width, int height);

  QImage& Image();
  const QImage& Image() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
};

// A vector picture that remembers its file and gives a drawing canvas created
// on first use and closed before the picture is copied, resized or saved.
class TGIS_Metafile {
 public:
  TGIS_Metafile();
  ~TGIS_Metafile();
  TGIS_Metafile(const TGIS_Metafile&) = delete;
  TGIS_Metafile& operator=(const TGIS_Metafile&) = delete;

  const std::string& Path() const { return path_; }

  // The open canvas, created on first use with the pending size (which the
  // picture then takes); a new canvas starts a new drawing.
  QPainter* GetCanvas();
  // Completes the drawing into the picture.
  void CloseCanvas();
  bool HasCanvas() const;

  // The picture's size, as taken when its canvas was created (or loaded).
  int Width() const;
  int Height() const;
  // Close the canvas; the value waits for the next canvas.
  void SetWidth(int value);
  void SetHeight(int value);
  int PendingWidth() const { return pendingWidth_; }
  int PendingHeight() const { return pendingHeight_; }

  // Closes Source's canvas, copies its picture, Path and pending size.
  void Assign(TGIS_Metafile& source);
  // A plain picture: Path becomes empty.
  void Assign(const QPicture& source);
  // SVG, or a picture this class saved to a stream. Raises EGIS_Exception.
  void LoadFromFile(std::string_view name);
  // These clear Path.
  void LoadFromStream(std::istream& stream);
  void LoadFromClipboard();
  // Close the canvas first. A name ending in ".pdf" gives PDF, any other SVG;
  // written through a temporary file. Raises EGIS_Exception.
  void SaveToFile(std::string_view name);
  void SaveToStream(std::ostream& stream);
  void SaveToClipboard();

  QPicture& Picture();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
  int pendingWidth_ = 0;
  int pendingHeight_ = 0;
};
