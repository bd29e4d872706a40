#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Canvas.h"
#include "GisDefs.h"
#include "GisSymbol.h"  // the symbols, and GIS_RENDER_COLOR

// ===========================================================================
// Configuration value vocabularies
//
// Project and layer configuration files store every styling value as a word
// or a number. For each vocabulary a parser ParamToX(text, Default) gives the
// value, or Default whenever the text says nothing usable (parsers never
// raise for bad text), and a writer XToParam(value) gives the text to store.
//
// - The text "nil" (exactly these three lower-case letters) means no value:
//   every parser returns Default for it. The words themselves are read in any
//   ASCII letter case and written in upper case; sets join their words with ":".
// - The renderer markers: the colour $8000000D and the size $F0000001 mean
//   that the thematic renderer supplies the value per feature; both are
//   written "RENDER" where their vocabulary has the word.
// - Writers of the closed word lists fail the assertion "Unsupported Case"
//   for a value outside their list.
// ===========================================================================

// The size that the thematic renderer fills in per feature (the colour is
// GIS_RENDER_COLOR).
inline constexpr std::int32_t GIS_RENDER_SIZE = static_cast<std::int32_t>(0xF0000001u);

enum TGIS_MarkerStyle : std::uint8_t {
  gisMarkerStyleBox = 0,
  gisMarkerStyleCircle,
  gisMarkerStyleCross,
  gisMarkerStyleDiagCross,
  gisMarkerStyleTriangleUp,
  gisMarkerStyleTriangleDown,
  gisMarkerStyleTriangleLeft,
  gisMarkerStyleTriangleRight,
};

enum TGIS_LabelAlignment : std::uint8_t {
  gisLabelAlignmentSingle = 0,     // one line
  gisLabelAlignmentLeftJustify,    // wrapped, lines left-aligned
  gisLabelAlignmentCenter,         // wrapped, lines centred
  gisLabelAlignmentRightJustify,   // wrapped, lines right-aligned
  gisLabelAlignmentFollow,         // one unbounded line along an arc
};

enum TGIS_ChartStyle : std::uint8_t {
  gisChartStylePie = 0,
  gisChartStyleBar,
};

// When a layer outside the visible extent may release its resources.
enum TGIS_LayerDormantMode : std::uint8_t {
  gisDormantOff = 0,
  gisDormantStandard,
  gisDormantAgressive,
};

// Candidate label positions around the label point, as bit numbers of the set
// TGIS_LabelPositions.
enum TGIS_LabelPosition : std::uint8_t {
  gisLabelPositionUpLeft = 0,
  gisLabelPositionUpCenter,
  gisLabelPositionUpRight,
  gisLabelPositionMiddleLeft,
  gisLabelPositionMiddleCenter,
  gisLabelPositionMiddleRight,
  gisLabelPositionDownLeft,
  gisLabelPositionDownCenter,
  gisLabelPositionDownRight,
  gisLabelPositionFlow,
};
using TGIS_LabelPositions = std::uint16_t;
// "ANY": every position but UpLeft and Flow (510).
inline constexpr TGIS_LabelPositions GIS_LABEL_POSITIONS_ANY = 510;

// "YES", "TRUE", "1" / "NO", "FALSE", "0"; written "YES" or "NO".
bool ParamToBoolean(std::string_view text, bool Default);
std::string BooleanToParam(bool value);

// Sizes and integer keys: decimal (optional sign) or hexadecimal after "$";
// "RENDER" is GIS_RENDER_SIZE; "" and unconvertible text give Default.
// Written as decimal (the render size as -268435455).
std::int32_t ParamToSize(std::string_view text, std::int32_t Default);
std::string SizeToParam(std::int32_t value);

// "." or "," as decimal separator (the one that last worked tried first);
// written with ".".
double ParamToFloat(std::string_view text, double Default);
std::string FloatToParam(double value);

// Escaped text: "\n" is a line break (CR LF), "\\" a backslash; any other
// "\x" and a final "\" stay as they are. "" gives Default. The writer turns CR
// into "\n", drops LF and doubles backslashes.
std::string ParamToText(std::string_view text, std::string_view Default);
std::string TextToParam(std::string_view text);

// A colour word ("RED", "RENDER"...), a number (decimal or "$" hexadecimal),
// or red:green:blue; the result passes the non-black rule (0 is stored as
// $010101). Written as the word of the exact colour, else "$" and upper-case
// hexadecimal.
TColor ParamToColor(std::string_view text, TColor Default);
std::string ColorToParam(TColor value);

// "SOLID" "DASH" "DOT" "DASHDOT" "DASHDOTDOT" "CLEAR" = psSolid..psClear;
// psInsideFrame has no word.
TPenStyle ParamToPenStyle(std::string_view text, TPenStyle Default);
std::string PenStyleToParam(TPenStyle value);

// "SOLID" "TRANSPARENT" "HORIZONTAL" "VERTICAL" "FDIAGONAL" "BDIAGONAL"
// "CROSS" "DIAGCROSS" = bsSolid..bsDiagCross ("TRANSPARENT" is bsClear).
TBrushStyle ParamToPattern(std::string_view text, TBrushStyle Default);
std::string PatternToParam(TBrushStyle value);

TGIS_MarkerStyle ParamToMarkerStyle(std::string_view text, TGIS_MarkerStyle Default);
std::string MarkerStyleToParam(TGIS_MarkerStyle value);

TGIS_LabelAlignment ParamToLabelAlignment(std::string_view text, TGIS_LabelAlignment Default);
std::string LabelAlignmentToParam(TGIS_LabelAlignment value);

TGIS_ChartStyle ParamToChartStyle(std::string_view text, TGIS_ChartStyle Default);
std::string ChartStyleToParam(TGIS_ChartStyle value);

// "OFF" "STANDARD" "AGRESSIVE" (so spelled) = 0..2.
TGIS_LayerDormantMode ParamToDormantMode(std::string_view text, TGIS_LayerDormantMode Default);
std::string DormantModeToParam(TGIS_LayerDormantMode value);

// Words joined by ":": "NORMAL" empties the set, "BOLD" "ITALIC" "UNDERLINE"
// "STRIKEOUT" add their style, any other word (the empty one too, as after a
// final ":") replaces the set by Default and the later words still apply.
// Written in that order; the empty set as "NORMAL".
TFontStyles ParamToFontStyle(std::string_view text, TFontStyles Default);
std::string FontStyleToParam(TFontStyles value);

// Words joined by ":" from "UPLEFT" (bit 0) to "FLOW" (bit 9); "ANY" (read,
// never written) replaces the set by 510; other words as for font styles.
// The empty set is written as the empty text.
TGIS_LabelPositions ParamToLabelPosition(std::string_view text, TGIS_LabelPositions Default);
std::string LabelPositionToParam(TGIS_LabelPositions value);

// A charset word ("RUSSIAN") or its decimal number ("204") as a whole text;
// anything else gives Default. Read only.
int ParamToCharset(std::string_view text, int Default);
// The font charset named by GIS_RS_CHARSET (default 1).
int GisResourceCharset();

// Changes Units in place and returns it: a unit word sets that type; a
// positive number makes linear units with that many metres per unit, a
// negative one angular units with its absolute value in radians per unit;
// "nil", 0 and other texts change nothing. A missing Units fails the assertion.
TGIS_Units* ParamToUnits(std::string_view text, TGIS_Units* units);
// The word of a named unit type, the factor for linear units, the negated
// factor for angular ones, "" for undefined units.
std::string UnitsToParam(const TGIS_Units& units);

// "nil" and "" give a copy of Default (none when Default is none); any other
// text a bitmap loaded from that file, or a copy of Default when it cannot be
// loaded. Written by the configuration file's path writer.
std::unique_ptr<TGIS_Bitmap> ParamToBitmap(std::string_view path, const TGIS_Bitmap* Default);

// "nil" gives Default; any other text the shared symbol of that name, found or
// created (none for "" and for a name no symbol can be made from).
TGIS_SymbolAbstract* ParamToSymbol(std::string_view name, TGIS_SymbolAbstract* Default);


// ===========================================================================
// Rendering parameters
//
// How a layer's features are drawn. A vector layer owns a TGIS_ParamsList of
// sections (TGIS_ParamsSectionVector): section 0 is the default, further
// sections apply to another style name, zoom or scale range, or to the
// features an attribute query selects. Each section holds, created on first
// request, one object of each of the six vector kinds: render (the thematic
// renderer), line, area, marker, label and chart.
//
// - Every object counts its changes (ChangeCount, 1 after construction, only
//   growing). A setter stores and counts only a value that differs (texts
//   exactly, floats by exact value, bitmaps and symbols by identity).
// - Copy-on-write for single shapes: a section carries the shape on whose
//   behalf it is being used (Shape). A setter of a vector kind reached through
//   a section tagged with a shape changes that shape's own section, which is
//   made as a copy of the layer's section (without its query and renderer) on
//   the first change and handed to the shape. The layer's own section and the
//   list's GetItem clear the tag, so changes made for the whole layer land in
//   the layer.
// - Configuration files: each object reads and writes its keys in the file's
//   current parameter section (TGIS_Ini), in a fixed order, with the words
//   above; every value read goes through its setter. A missing key, "nil" and
//   a value that does not parse keep the current value.
// ===========================================================================

#include <array>
#include <functional>
#include <vector>

#include "GisSqlQuery.h"

class TGIS_Ini;
class IGIS_Shape;
class TGIS_ParamsSectionVector;

// The colour to draw a feature with: a held renderer marker (GIS_RENDER_COLOR)
// is replaced by the colour the thematic renderer found for the feature. That
// colour is kept non-black, because class colours are stored as given (a black
// start colour is 0) while drawing takes 0 for no colour.
TColor GisRenderedColor(TColor held, TColor rendered);

// Reads or writes the keys of one parameter object in the configuration file's
// current section, so that each class names its keys once, in file order.
// Saving writes Value under the key; loading reads the key with Value as the
// default and hands the result to Set.
class TGIS_ParamsKeys {
 public:
  // Keys are Prefix, ".", then the name; without a prefix the name alone.
  TGIS_ParamsKeys(TGIS_Ini& ini, bool saving, std::string_view prefix);
  bool Saving() const { return saving_; }

  void Boolean(std::string_view name, bool value, const std::function<void(bool)>& set);
  // Sizes and integers ("RENDER" reads as GIS_RENDER_SIZE).
  void Integer(std::string_view name, std::int32_t value, const std::function<void(std::int32_t)>& set);
  void Float(std::string_view name, double value, const std::function<void(double)>& set);
  void Text(std::string_view name, const std::string& value, const std::function<void(const std::string&)>& set);
  void Color(std::string_view name, TColor value, const std::function<void(TColor)>& set);
  void PenStyle(std::string_view name, TPenStyle value, const std::function<void(TPenStyle)>& set);
  void Pattern(std::string_view name, TBrushStyle value, const std::function<void(TBrushStyle)>& set);
  void MarkerStyle(std::string_view name, TGIS_MarkerStyle value, const std::function<void(TGIS_MarkerStyle)>& set);
  void FontStyle(std::string_view name, TFontStyles value, const std::function<void(TFontStyles)>& set);
  void LabelPosition(std::string_view name, TGIS_LabelPositions value,
                     const std::function<void(TGIS_LabelPositions)>& set);
  void Alignment(std::string_view name, TGIS_LabelAlignment value,
                 const std::function<void(TGIS_LabelAlignment)>& set);
  void ChartStyle(std::string_view name, TGIS_ChartStyle value, const std::function<void(TGIS_ChartStyle)>& set);
  // Set receives a bitmap the reader owns (loaded from the file, or a copy of
  // Value); it must copy what it keeps.
  void Bitmap(std::string_view name, const TGIS_Bitmap* value, const std::function<void(const TGIS_Bitmap*)>& set);
  void Symbol(std::string_view name, TGIS_SymbolAbstract* value,
              const std::function<void(TGIS_SymbolAbstract*)>& set);

 private:
  std::string Key(std::string_view name) const;
  TGIS_Ini& ini_;
  bool saving_;
  std::string prefix_;
};

// ---------------------------------------------------------------------------
// Base classes

class TGIS_ParamsAbstract {
 public:
  TGIS_ParamsAbstract() = default;
  virtual ~TGIS_ParamsAbstract() = default;
  TGIS_ParamsAbstract(const TGIS_ParamsAbstract&) = delete;
  TGIS_ParamsAbstract& operator=(const TGIS_ParamsAbstract&) = delete;

  // 1 after construction, raised by one on every change.
  std::int32_t ChangeCount() const { return changeCount_; }
  void Change() { ++changeCount_; }

  // Copies from another object; this base version only counts one change.
  // Source may gain parameter objects that it lacked (sections create them).
  virtual void Assign(TGIS_ParamsAbstract& source);
  // A new object of exactly this class, with its defaults.
  virtual std::unique_ptr<TGIS_ParamsAbstract> Create() const = 0;
  // A new object of this class that Assign made equal to this one; the caller owns it.
  std::unique_ptr<TGIS_ParamsAbstract> CreateCopy();
  template <class T>
  std::unique_ptr<T> CreateCopyAs() {
    return std::unique_ptr<T>(static_cast<T*>(CreateCopy().release()));
  }

  // The object's keys in the configuration file's current parameter section.
  virtual void LoadFromIni(TGIS_Ini& ini) = 0;
  virtual void SaveToIni(TGIS_Ini& ini) = 0;

 private:
  std::int32_t changeCount_ = 1;
};

class TGIS_ParamsSpecific : public TGIS_ParamsAbstract {
 public:
  // The section that holds this object (not owned); none for a free-standing one.
  TGIS_ParamsSectionVector* Section = nullptr;

  // Key=value lines without a section header, read as one parameter section.
  virtual void LoadFromStrings(const std::vector<std::string>& list);
  // Appends the object's key=value lines and one empty line.
  virtual void SaveToStrings(std::vector<std::string>& list);
};

// The six kinds a vector section holds, as the index of their slot.
enum TGIS_ParamsKind : std::uint8_t {
  gisParamsRender = 0, gisParamsLine, gisParamsArea, gisParamsMarker, gisParamsLabel, gisParamsChart,
};

class TGIS_ParamsVector : public TGIS_ParamsSpecific {
 public:
  // The slot of the section that holds objects of this kind.
  virtual TGIS_ParamsKind Kind() const = 0;

  // The object a setter must change: this one, unless its section is tagged
  // with a shape; then the object of this kind in the shape's own section
  // (made on the first change), created there as a copy of this one when that
  // section lacks it.
  virtual TGIS_ParamsVector* GetWritable();
  // The tagged shape's own section, made from this object's section and handed
  // to the shape when the shape has none; none when the section is untagged.
  TGIS_ParamsSectionVector* GetShapeSection();

  // A plain copy into this very object (no copy-on-write): each kind copies
  // its own fields when Source is of its kind, then one change is counted.
  virtual void AssignValues(TGIS_ParamsAbstract& source);
  // AssignValues on GetWritable's object.
  void Assign(TGIS_ParamsAbstract& source) override;

  // Every kind reads and writes its keys through one list of them (Keys), so
  // both directions keep the same keys in the same order.
  void LoadFromIni(TGIS_Ini& ini) override;
  void SaveToIni(TGIS_Ini& ini) override;

 protected:
  // The first part of the kind's keys ("Line" for "Line.Width").
  virtual const char* KeyPrefix() const = 0;
  // Reads (or writes) every key of the kind, in the order of the files.
  virtual void Keys(TGIS_ParamsKeys& keys) = 0;

  // The setter pattern: compare with the writable object's value, store and
  // count there when it differs.
  template <class K, class V>
  void StoreValue(V K::*field, const V& value) {
    K* w = static_cast<K*>(GetWritable());
    if (w->*field == value) return;
    w->*field = value;
    w->Change();
  }
};

// ---------------------------------------------------------------------------
// Feature parameters: lines, areas, markers, labels, charts
//
// Colours are 24-bit, red in the low byte; SetColor and SetOutlineColor keep
// them non-black. Sizes are twips when positive, pixels when negative.
// GIS_RENDER_SIZE and GIS_RENDER_COLOR mark values the thematic renderer fills
// per feature. Angles are radians.

class TGIS_ParamsFeature : public TGIS_ParamsVector {
 public:
  ~TGIS_ParamsFeature() override;

  bool ShowLegend() const { return showLegend_; }
  std::int32_t SmartSize() const { return smartSize_; }
  const std::string& SmartSizeField() const { return smartSizeField_; }
  TColor Color() const { return color_; }
  // The held bitmap of this very object, or none.
  TGIS_Bitmap* GetBitmap() const { return bitmap_.get(); }
  TBrushStyle Pattern() const { return pattern_; }
  TPenStyle OutlineStyle() const { return outlineStyle_; }
  std::int32_t OutlineWidth() const { return outlineWidth_; }
  TColor OutlineColor() const { return outlineColor_; }
  TGIS_Bitmap* GetOutlineBitmap() const { return outlineBitmap_.get(); }
  TBrushStyle OutlinePattern() const { return outlinePattern_; }

  void SetShowLegend(bool value);
  void SetSmartSize(std::int32_t value);
  void SetSmartSizeField(const std::string& value);
  void SetColor(TColor value);
  // Nothing for the held object itself; otherwise the held bitmap is replaced
  // by a copy of Value (the caller keeps Value) or removed for none.
  void SetBitmap(const TGIS_Bitmap* value);
  void SetPattern(TBrushStyle value);
  void SetOutlineStyle(TPenStyle value);
  void SetOutlineWidth(std::int32_t value);
  void SetOutlineColor(TColor value);
  void SetOutlineBitmap(const TGIS_Bitmap* value);
  void SetOutlinePattern(TBrushStyle value);

  // From any feature kind: the fields above (bitmaps by content).
  void AssignValues(TGIS_ParamsAbstract& source) override;

 protected:
  void ReplaceBitmap(std::unique_ptr<TGIS_Bitmap> TGIS_ParamsFeature::*field, const TGIS_Bitmap* value);

  bool showLegend_ = false;
  std::int32_t smartSize_ = 0;
  std::string smartSizeField_;
  TColor color_ = 0;
  std::unique_ptr<TGIS_Bitmap> bitmap_;
  TBrushStyle pattern_ = bsSolid;
  TPenStyle outlineStyle_ = psSolid;
  std::int32_t outlineWidth_ = 0;
  TColor outlineColor_ = 0;
  std::unique_ptr<TGIS_Bitmap> outlineBitmap_;
  TBrushStyle outlinePattern_ = bsSolid;
};

// Arcs. Keys "Line.*".
class TGIS_ParamsLine : public TGIS_ParamsFeature {
 public:
  TGIS_ParamsLine();
  TGIS_ParamsKind Kind() const override { return gisParamsLine; }
  std::unique_ptr<TGIS_ParamsAbstract> Create() const override;

  TPenStyle Style() const { return style_; }
  // Drawn repeatedly along the line; from the shared symbol list, not owned.
  TGIS_SymbolAbstract* Symbol() const { return symbol_; }
  std::int32_t Width() const { return width_; }
  std::int32_t SymbolGap() const { return symbolGap_; }
  double SymbolRotate() const { return symbolRotate_; }

  void SetStyle(TPenStyle value);
  void SetSymbol(TGIS_SymbolAbstract* value);
  void SetWidth(std::int32_t value);
  void SetSymbolGap(std::int32_t value);
  void SetSymbolRotate(double value);

  void AssignValues(TGIS_ParamsAbstract& source) override;

 private:
  const char* KeyPrefix() const override { return "Line"; }
  void Keys(TGIS_ParamsKeys& keys) override;
  TPenStyle style_ = psSolid;
  TGIS_SymbolAbstract* symbol_ = nullptr;
  std::int32_t width_ = 1;
  std::int32_t symbolGap_ = 0;
  double symbolRotate_ = 0;
};

// Polygon fills and outlines. Keys "Area.*".
class TGIS_ParamsArea : public TGIS_ParamsFeature {
 public:
  TGIS_ParamsArea();
  TGIS_ParamsKind Kind() const override { return gisParamsArea; }
  std::unique_ptr<TGIS_ParamsAbstract> Create() const override;

  TGIS_SymbolAbstract* Symbol() const { return symbol_; }
  std::int32_t SymbolSize() const { return symbolSize_; }
  double SymbolRotate() const { return symbolRotate_; }
  std::int32_t SymbolGap() const { return symbolGap_; }
  TGIS_SymbolAbstract* OutlineSymbol() const { return outlineSymbol_; }
  std::int32_t OutlineGap() const { return outlineGap_; }
  double OutlineRotate() const { return outlineRotate_; }

  void SetSymbol(TGIS_SymbolAbstract* value);
  void SetSymbolSize(std::int32_t value);
  void SetSymbolRotate(double value);
  void SetSymbolGap(std::int32_t value);
  void SetOutlineSymbol(TGIS_SymbolAbstract* value);
  void SetOutlineGap(std::int32_t value);
  void SetOutlineRotate(double value);

  void AssignValues(TGIS_ParamsAbstract& source) override;

 private:
  const char* KeyPrefix() const override { return "Area"; }
  void Keys(TGIS_ParamsKeys& keys) override;
  TGIS_SymbolAbstract* symbol_ = nullptr;
  std::int32_t symbolSize_ = 120;
  double symbolRotate_ = 0;
  std::int32_t symbolGap_ = 120;
  TGIS_SymbolAbstract* outlineSymbol_ = nullptr;
  std::int32_t outlineGap_ = 0;
  double outlineRotate_ = 0;
};

// Points and multipoints. Keys "Marker.*"; markers have no key for
// OutlineStyle, which keeps its value across reading and writing.
class TGIS_ParamsMarker : public TGIS_ParamsFeature {
 public:
  TGIS_ParamsMarker();
  TGIS_ParamsKind Kind() const override { return gisParamsMarker; }
  std::unique_ptr<TGIS_ParamsAbstract> Create() const override;

  TGIS_MarkerStyle Style() const { return style_; }
  // Drawn instead of the style; not owned.
  TGIS_SymbolAbstract* Symbol() const { return symbol_; }
  double SymbolRotate() const { return symbolRotate_; }
  std::int32_t Size() const { return size_; }

  void SetStyle(TGIS_MarkerStyle value);
  void SetSymbol(TGIS_SymbolAbstract* value);
  void SetSymbolRotate(double value);
  void SetSize(std::int32_t value);

  void AssignValues(TGIS_ParamsAbstract& source) override;

 private:
  const char* KeyPrefix() const override { return "Marker"; }
  void Keys(TGIS_ParamsKeys& keys) override;
  TGIS_MarkerStyle style_ = gisMarkerStyleBox;
  TGIS_SymbolAbstract* symbol_ = nullptr;
  double symbolRotate_ = 0;
  std::int32_t size_ = 100;
};

// Labels: text source, font, box, candidate positions, alignment, rotation;
// the common Color and Pattern are the box background. Keys "Label.*".
class TGIS_ParamsLabel : public TGIS_ParamsFeature {
 public:
  TGIS_ParamsLabel();
  TGIS_ParamsKind Kind() const override { return gisParamsLabel; }
  std::unique_ptr<TGIS_ParamsAbstract> Create() const override;

  // Rotate and Font have no setters: callers change them on the object in
  // hand, with no copy-on-write and no change counted (reading does the same).
  double Rotate = 0;  // radians
  TFont Font;         // "Arial", 8 points, no style, colour $010101

  bool Visible() const { return visible_; }
  // Placed through the layer's shared label area, which refuses overlaps.
  bool Allocator() const { return allocator_; }
  bool Duplicates() const { return duplicates_; }
  // The field whose value is the label text when Value is empty.
  const std::string& Field() const { return field_; }
  // The label text; a template with field references when it begins with ":".
  const std::string& Value() const { return value_; }
  TGIS_LabelAlignment Alignment() const { return alignment_; }
  TGIS_LabelPositions Position() const { return position_; }
  std::int32_t Height() const { return height_; }
  std::int32_t Width() const { return width_; }

  void SetVisible(bool value);
  void SetAllocator(bool value);
  void SetDuplicates(bool value);
  void SetField(const std::string& value);
  void SetValue(const std::string& value);
  void SetAlignment(TGIS_LabelAlignment value);
  void SetPosition(TGIS_LabelPositions value);
  void SetHeight(std::int32_t value);
  void SetWidth(std::int32_t value);

  void AssignValues(TGIS_ParamsAbstract& source) override;

 private:
  const char* KeyPrefix() const override { return "Label"; }
  void Keys(TGIS_ParamsKeys& keys) override;
  bool visible_ = true;
  bool allocator_ = true;
  bool duplicates_ = true;
  std::string field_;
  std::string value_;
  TGIS_LabelAlignment alignment_ = gisLabelAlignmentSingle;
  TGIS_LabelPositions position_ = 1u << gisLabelPositionUpRight;
  std::int32_t height_ = 1500;
  std::int32_t width_ = 1500;
};

// The value of a chart item that has none.
inline constexpr double GIS_CHART_NO_VALUE = 1.7e308;

// Pie and bar charts at features. Of the common fields charts use only
// ShowLegend. Keys "Chart.*".
class TGIS_ParamsChart : public TGIS_ParamsFeature {
 public:
  TGIS_ParamsChart() = default;
  TGIS_ParamsKind Kind() const override { return gisParamsChart; }
  std::unique_ptr<TGIS_ParamsAbstract> Create() const override;

  TGIS_ChartStyle Style() const { return style_; }
  std::int32_t Size() const { return size_; }
  // Captions of the values, separated by ":", in the order of Values.
  const std::string& Legend() const { return legend_; }
  // Item 0 the minimum, item 1 the maximum, then the charted values;
  // GIS_CHART_NO_VALUE marks an item without value. The renderer fills them
  // per feature.
  std::vector<double> Values;

  void SetStyle(TGIS_ChartStyle value);
  void SetSize(std::int32_t value);
  // The items as float text ("." as separator) joined by ":"; "" for none.
  std::string GetValues() const;
  // One float per ":"-separated item (a final ":" adds none): an empty item is
  // GIS_CHART_NO_VALUE, an unparsable one 0; emptied when no item from the
  // third on is a number. Nothing when Text equals GetValues.
  void SetValues(const std::string& text);
  // Kept only when an item from the third on is non-empty, else "".
  void SetLegend(const std::string& text);

  void AssignValues(TGIS_ParamsAbstract& source) override;

 private:
  const char* KeyPrefix() const override { return "Chart"; }
  void Keys(TGIS_ParamsKeys& keys) override;
  TGIS_ChartStyle style_ = gisChartStylePie;
  std::int32_t size_ = 250;
  std::string legend_;
};

// ---------------------------------------------------------------------------
// Thematic render parameters
//
// Expression is evaluated per feature; a value in the first range (MinVal to
// MaxVal, Zones classes, logarithmic when negative, unused when 0) gives a
// size from StartSize to EndSize and a colour from StartColor to EndColor; the
// second range ("Ex") likewise; others SizeDefault and ColorDefault. These
// replace the renderer markers of the section's feature params while the
// feature is drawn (use GisRenderedColor for colours). The chart queries give
// the chart values. Colours are stored as given (no non-black rule), except
// that colours read from files pass it. Keys "Render.*".

class TGIS_ParamsRender : public TGIS_ParamsVector {
 public:
  TGIS_ParamsRender() = default;
  ~TGIS_ParamsRender() override;
  TGIS_ParamsKind Kind() const override { return gisParamsRender; }
  std::unique_ptr<TGIS_ParamsAbstract> Create() const override;

  // The value expression (owned), or none.
  TGIS_SqlQuery* Expression() const { return expression_.get(); }
  // Its text, "" when there is none.
  std::string GetExpression() const;
  // Nothing when the expression's text equals Text; otherwise the expression
  // is replaced (by none for "") and one change counted, also for "" on a
  // render without expression. A text that does not compile is kept.
  void SetExpression(const std::string& text);

  // Chart expressions separated by ":".
  const std::string& Chart() const { return chart_; }
  // One compiled query per item of Chart (later empty items none); no list at
  // all (null) after an empty Chart.
  const std::vector<std::unique_ptr<TGIS_SqlQuery>>* ChartQueries() const { return chartQueries_.get(); }
  // Compiles the items; the first two (minimum and maximum) always get a query,
  // "0" for an empty item. Chart keeps Text only when an item is non-empty.
  void SetChart(const std::string& text);

  double MinVal() const { return minVal_; }
  double MaxVal() const { return maxVal_; }
  std::int32_t Zones() const { return zones_; }
  double MinValEx() const { return minValEx_; }
  double MaxValEx() const { return maxValEx_; }
  std::int32_t ZonesEx() const { return zonesEx_; }
  std::int32_t SizeDefault() const { return sizeDefault_; }
  TColor ColorDefault() const { return colorDefault_; }
  std::int32_t StartSize() const { return startSize_; }
  std::int32_t EndSize() const { return endSize_; }
  TColor StartColor() const { return startColor_; }
  TColor EndColor() const { return endColor_; }
  std::int32_t StartSizeEx() const { return startSizeEx_; }
  std::int32_t EndSizeEx() const { return endSizeEx_; }
  TColor StartColorEx() const { return startColorEx_; }
  TColor EndColorEx() const { return endColorEx_; }
  // Rounding of the class limits shown in the legend; 0: automatic.
  std::int32_t Round() const { return round_; }

  void SetMinVal(double value);
  void SetMaxVal(double value);
  void SetZones(std::int32_t value);
  void SetMinValEx(double value);
  void SetMaxValEx(double value);
  void SetZonesEx(std::int32_t value);
  void SetSizeDefault(std::int32_t value);
  void SetColorDefault(TColor value);
  void SetStartSize(std::int32_t value);
  void SetEndSize(std::int32_t value);
  void SetStartColor(TColor value);
  void SetEndColor(TColor value);
  void SetStartSizeEx(std::int32_t value);
  void SetEndSizeEx(std::int32_t value);
  void SetStartColorEx(TColor value);
  void SetEndColorEx(TColor value);
  void SetRound(std::int32_t value);

  // Expression and Chart compile anew; the other fields are copied as they are.
  void AssignValues(TGIS_ParamsAbstract& source) override;

 private:
  const char* KeyPrefix() const override { return "Render"; }
  void Keys(TGIS_ParamsKeys& keys) override;
  // The setters' work on this very object.
  void StoreExpression(const std::string& text);
  void StoreChart(const std::string& text);

  std::unique_ptr<TGIS_SqlQuery> expression_;
  std::string chart_;
  std::unique_ptr<std::vector<std::unique_ptr<TGIS_SqlQuery>>> chartQueries_;
  double minVal_ = 0;
  double maxVal_ = 0;
  std::int32_t zones_ = 0;
  double minValEx_ = 0;
  double maxValEx_ = 0;
  std::int32_t zonesEx_ = 0;
  std::int32_t sizeDefault_ = 120;
  TColor colorDefault_ = 0x800000;
  std::int32_t startSize_ = 1;
  std::int32_t endSize_ = 480;
  TColor startColor_ = 0xFFFFFF;
  TColor endColor_ = 0x008000;
  std::int32_t startSizeEx_ = 1;
  std::int32_t endSizeEx_ = 480;
  TColor startColorEx_ = 0x0000FF;
  TColor endColorEx_ = 0xFFFFFF;
  std::int32_t round_ = 0;
};

// ---------------------------------------------------------------------------
// Sections and the section list

// No zoom or scale limit.
inline constexpr double GIS_PARAMS_NO_LIMIT = 1.7e308;

class TGIS_ParamsSection : public TGIS_ParamsAbstract {
 public:
  // The shape on whose behalf the section is being used (not owned); none
  // when it is used for the layer as a whole. Set by the shape's GetParams,
  // cleared by the layer's GetParams and by TGIS_ParamsList::GetItem.
  IGIS_Shape* Shape = nullptr;

  // The layer style the section applies to (compared ignoring case by layers).
  const std::string& Style() const { return style_; }
  // False: features that take this section are not drawn.
  bool Visible() const { return visible_; }
  // Zoom and scale limits. When MinScale is not 0 or MaxScale is at most
  // 8.5e307 the scale limits apply, else the zoom limits (a negative zoom
  // limit against the raw zoom by its absolute value).
  double MinZoom() const { return minZoom_; }
  double MaxZoom() const { return maxZoom_; }
  double MinScale() const { return minScale_; }
  double MaxScale() const { return maxScale_; }
  // The section's caption in the legend.
  const std::string& Legend() const { return legend_; }

  // The setter pattern on the section itself (no copy-on-write).
  void SetStyle(const std::string& value);
  void SetVisible(bool value);
  void SetMinZoom(double value);
  void SetMaxZoom(double value);
  void SetMinScale(double value);
  void SetMaxScale(double value);
  void SetLegend(const std::string& value);

  std::unique_ptr<TGIS_ParamsAbstract> Create() const override;
  // From a section: the fields above (not Shape), then one change.
  void Assign(TGIS_ParamsAbstract& source) override;
  // Keys "Style", "Visible", "MinZoom", "MaxZoom", "MinScale", "MaxScale",
  // "Legend"; after reading, a lower limit larger (by absolute value) than its
  // upper one is swapped with it.
  void LoadFromIni(TGIS_Ini& ini) override;
  void SaveToIni(TGIS_Ini& ini) override;

 protected:
  void SectionKeys(TGIS_ParamsKeys& keys);

 private:
  template <class V>
  void StoreValue(V TGIS_ParamsSection::*field, const V& value) {
    if (this->*field == value) return;
    this->*field = value;
    Change();
  }
  std::string style_;
  bool visible_ = true;
  double minZoom_ = 0;
  double maxZoom_ = GIS_PARAMS_NO_LIMIT;
  double minScale_ = 0;
  double maxScale_ = GIS_PARAMS_NO_LIMIT;
  std::string legend_;
};

class TGIS_ParamsSectionVector : public TGIS_ParamsSection {
 public:
  TGIS_ParamsSectionVector() = default;
  ~TGIS_ParamsSectionVector() override;

  // Only features for which the query holds take this section; none: all.
  TGIS_SqlQuery* Query() const { return query_.get(); }
  // Its text, "" when there is none.
  std::string GetQuery() const;
  // Replaces the query (none for ""), counting one change whenever the text
  // changes. A text that does not compile is kept (so the user can see and
  // mend it); evaluating it gives the caller's default.
  void SetQuery(const std::string& text);

  // The params of each kind, created with their defaults on first request.
  TGIS_ParamsRender* GetRender();
  TGIS_ParamsLine* GetLine();
  TGIS_ParamsArea* GetArea();
  TGIS_ParamsMarker* GetMarker();
  TGIS_ParamsLabel* GetLabel();
  TGIS_ParamsChart* GetChart();
  // The object of a kind as held, none before its first request.
  TGIS_ParamsVector* Held(TGIS_ParamsKind kind) const { return params_[kind].get(); }
  // Stores an object of its kind in its slot (freeing any held one), links it
  // to this section and returns it.
  TGIS_ParamsVector* Adopt(std::unique_ptr<TGIS_ParamsVector> params);

  // The tagged shape's own section; when the shape has none, one is made as
  // an untagged-style copy of this section (section fields and the five
  // feature kinds, no query and no render params), tagged with the shape and
  // handed to it. None when this section is untagged.
  TGIS_ParamsSectionVector* ShapeSection();

  std::unique_ptr<TGIS_ParamsAbstract> Create() const override;
  // A plain copy into this section: query and render params only when this
  // section is untagged, then the five feature kinds, then the section fields;
  // missing params objects are created in both sections.
  void AssignValues(TGIS_ParamsAbstract& source);
  // AssignValues on the tagged shape's own section (made when missing), or on
  // this section when untagged.
  void Assign(TGIS_ParamsAbstract& source) override;
  // The section keys, "Query", then the render, line, area, marker, label and
  // chart keys (each params object created when missing).
  void LoadFromIni(TGIS_Ini& ini) override;
  void SaveToIni(TGIS_Ini& ini) override;

 private:
  template <class T>
  T* Get(TGIS_ParamsKind kind);
  std::unique_ptr<TGIS_SqlQuery> query_;
  std::array<std::unique_ptr<TGIS_ParamsVector>, 6> params_;
};

// A layer's sections; section 0, the default, always exists once filled.
class TGIS_ParamsList {
 public:
  // CurrentTarget: the owner's variable that receives the selected section
  // (none allowed).
  explicit TGIS_ParamsList(TGIS_ParamsSectionVector** currentTarget = nullptr);
  virtual ~TGIS_ParamsList();
  TGIS_ParamsList(const TGIS_ParamsList&) = delete;
  TGIS_ParamsList& operator=(const TGIS_ParamsList&) = delete;

  std::int32_t Selected() const { return selected_; }
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  // Selects a section and hands it to the owner's variable; an index outside
  // the list changes nothing. An empty list fails the assertion.
  void SetSelected(std::int32_t index);
  // The section at Index with its shape tag cleared. An empty list fails the
  // assertion; an index outside the list raises std::out_of_range.
  TGIS_ParamsSection* GetItem(std::int32_t index);
  // The same, as a vector section (none for a plain section).
  TGIS_ParamsSectionVector* GetVectorItem(std::int32_t index);
  // The sum of the sections' own change counts (their params not included).
  std::int32_t GetChangeCount() const;

  // Replaces every section by a copy of Source's and selects section 0.
  void Assign(TGIS_ParamsList& source);
  // Takes Section as section 0 of an empty list and selects it.
  void AddDefault(std::unique_ptr<TGIS_ParamsSection> section);
  // Drops every section but section 0 and selects it.
  void ResetToDefault();
  // Appends a copy of section 0 and selects it.
  void Add();
  // Drops the selected section unless it is section 0, and selects section 0.
  void DeleteSelected();

  // Per section "[" name "]", its key=value lines and one empty line, without
  // the first header, appended to List.
  virtual void SaveToStrings(std::vector<std::string>& list);
  // Section 0 from the file's parameter section 0; when the file holds further
  // parameter sections, the list's own extra sections are dropped and each
  // file section is read into a new copy of section 0 (the last one selected).
  void LoadFromIni(TGIS_Ini& ini);
  // Erases the file's extra parameter sections and writes every section.
  void SaveToIni(TGIS_Ini& ini);

 private:
  void AssertFilled() const;
  std::int32_t selected_ = 0;
  std::vector<std::unique_ptr<TGIS_ParamsSection>> items_;
  TGIS_ParamsSectionVector** currentTarget_;
};
