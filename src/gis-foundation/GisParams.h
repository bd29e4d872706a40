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
// Rendering parameters follow below.
// ===========================================================================
