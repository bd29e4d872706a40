// The configuration value vocabularies: words and numbers to and from the
// styling values they stand for.
#include <cstdint>
#include <string>
#include <string_view>

#include "Assert.h"
#include "GisDefs.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisSymbol.h"
#include "Variant.h"

namespace {

// The word meaning "keep the default" for the readers below; it is compared exactly, so "NIL" is
// ordinary text.
constexpr std::string_view kNil = "nil";

// ASCII only: bytes outside a to z pass through unchanged.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares with an upper-case word, ignoring the ASCII letter case of Text.
bool IsWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (UpperAscii(text[i]) != word[i]) return false;
  return true;
}

// Raised when a value has no entry in its word table.
[[noreturn]] void UnsupportedCase() { RaiseAssertion("Unsupported Case", "GisParams", __LINE__); }

// The platform's integer conversion: leading blanks, an optional sign, then
// decimal digits (within the 32-bit range) or "$" and up to eight significant
// hexadecimal digits (taken as the 32-bit pattern); nothing may follow.
bool ToInt32(std::string_view text, std::int32_t& out) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A lone sign, or blanks only, is rejected.
  if (i >= text.size()) return false;
  std::uint64_t value = 0;
  if (text[i] == '$') {
    if (++i >= text.size()) return false;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return false;
      value = value * 16 + static_cast<std::uint64_t>(digit);
      // Checked after every digit, so only values fitting 32 bits survive; "$FFFFFFFF" becomes -1
      // once cast.
      if (value > 0xFFFFFFFFu) return false;
    }
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    // The minus negates the bit pattern modulo 2^32, so "-$1" also gives -1.
    if (negative) bits = 0u - bits;
    out = static_cast<std::int32_t>(bits);
    return true;
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // Any other character, a trailing blank included, fails: "12 " is rejected.
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // 2147483648 is let through here only so that "-2147483648" fits; the next check rejects it
    // without a minus.
    if (value > 2147483648u) return false;
  }
  if (!negative && value > 2147483647u) return false;
  out = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
  return true;
}

// Everything at or below the space code, tabs and line ends included, is cut from both ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// A closed list of words numbered from 0.
template <std::size_t N>
int FindWord(const std::string_view (&words)[N], std::string_view text) {
  // The first matching word wins; -1 means no word matched.
  for (std::size_t i = 0; i < N; ++i)
    if (IsWord(text, words[i])) return static_cast<int>(i);
  return -1;
}

template <std::size_t N>
std::string WordOf(const std::string_view (&words)[N], unsigned value) {
  // A value past the table raises the assertion instead of reading out of range.
  if (value >= N) UnsupportedCase();
  return std::string(words[value]);
}

// A word's position in each table is the numeric value of the enumeration member or bit it names,
// so the order must not change.
constexpr std::string_view kPenStyles[] = {"SOLID", "DASH", "DOT", "DASHDOT", "DASHDOTDOT", "CLEAR"};
constexpr std::string_view kPatterns[] = {"SOLID", "TRANSPARENT", "HORIZONTAL", "VERTICAL",
                                          "FDIAGONAL", "BDIAGONAL", "CROSS", "DIAGCROSS"};
constexpr std::string_view kMarkerStyles[] = {"BOX", "CIRCLE", "CROSS", "DIAGCROSS",
                                              "TRIANGLEUP", "TRIANGLEDOWN", "TRIANGLELEFT", "TRIANGLERIGHT"};
constexpr std::string_view kAlignments[] = {"SINGLE", "LEFTJUSTIFY", "CENTER", "RIGHTJUSTIFY", "FOLLOW"};
constexpr std::string_view kChartStyles[] = {"PIE", "BAR"};
constexpr std::string_view kDormantModes[] = {"OFF", "STANDARD", "AGRESSIVE"};
constexpr std::string_view kFontStyles[] = {"BOLD", "ITALIC", "UNDERLINE", "STRIKEOUT"};
constexpr std::string_view kLabelPositions[] = {"UPLEFT", "UPCENTER", "UPRIGHT", "MIDDLELEFT", "MIDDLECENTER",
                                                "MIDDLERIGHT", "DOWNLEFT", "DOWNCENTER", "DOWNRIGHT", "FLOW"};

struct ColorWord {
  std::string_view word;
  // Red sits in the low byte, so RED is 0x0000FF and BLUE 0xFF0000, the same packing ParamToColor
  // builds from red:green:blue.
  TColor color;
};
// Writing takes the first word of a colour.
constexpr ColorWord kColors[] = {
    {"AQUA", 0xFFFF00},   {"GRAY", 0x808080},   {"NAVY", 0x800000},    {"SILVER", 0xC0C0C0},
    {"BLACK", 0x000000},  {"GREEN", 0x008000},  {"OLIVE", 0x008080},   {"TEAL", 0x808000},
    {"LIME", 0x00FF00},   {"PURPLE", 0x800080}, {"WHITE", 0xFFFFFF},   {"FUCHSIA", 0xFF00FF},
    {"MAROON", 0x000080}, {"RED", 0x0000FF},    {"YELLOW", 0x00FFFF},  {"BLUE", 0xFF0000},
    {"RENDER", GIS_RENDER_COLOR},
};

struct CharsetWord {
  std::string_view word;
  std::string_view number;
  // A charset matches by name, ignoring case, or by its exact decimal text, so " 204" or "0204"
  // match nothing.
  int charset;
};
constexpr CharsetWord kCharsets[] = {
    {"ANSI", "0", 0},           {"DEFAULT", "1", 1},       {"SYMBOL", "2", 2},       {"MAC", "77", 77},
    {"SHIFTJIS", "128", 128},   {"HANGEUL", "129", 129},   {"JOHAB", "130", 130},    {"GB2312", "134", 134},
    {"CHINESEBIG5", "136", 136}, {"GREEK", "161", 161},    {"TURKISH", "162", 162},  {"VIETNAMESE", "163", 163},
    {"HEBREW", "177", 177},     {"ARABIC", "178", 178},    {"BALTIC", "186", 186},   {"RUSSIAN", "204", 204},
    {"THAI", "222", 222},       {"EASTEUROPE", "238", 238}, {"OEM", "255", 255},
};

struct UnitsWord {
  std::string_view word;
  TGIS_UnitsType type;
};
// Reading and writing both scan in this order; writing takes the first word listed for a type.
constexpr UnitsWord kUnits[] = {
    {"METER", gisUnitsTypeMeter},
    {"KILOMETER", gisUnitsTypeKilometer},
    {"FOOT", gisUnitsTypeFoot},
    {"FOOTUS", gisUnitsTypeFootUS},
    {"FOOTMODIFIEDAMERICAN", gisUnitsTypeFootModifiedAmerican},
    {"FOOTCLARKES", gisUnitsTypeFootClarkes},
    {"FOOTINDIAN", gisUnitsTypeFootIndian},
    {"LINK", gisUnitsTypeLink},
    {"LINKBENOIT", gisUnitsTypeLinkBenoit},
    {"LINKSERAS", gisUnitsTypeLinkSears},  // so spelled in stored files
    {"CHAINBENOIT", gisUnitsTypeChainBenoit},
    {"CHAINSEARS", gisUnitsTypeChainSears},
    {"YARDINDIAN", gisUnitsTypeYardIndian},
    {"YARDSEARS", gisUnitsTypeYardSears},
    {"FATHOM", gisUnitsTypeFathom},
    {"MILENAUTICAL", gisUnitsTypeMileNautical},
    {"RADIAN", gisUnitsTypeRadian},
    {"DEGREEDECIMAL", gisUnitsTypeDegreeDecimal},
    {"MINUTEDECIMAL", gisUnitsTypeMinuteDecimal},
    {"SECONDDECIMAL", gisUnitsTypeSecondDecimal},
    {"GON", gisUnitsTypeGon},
    {"GRAD", gisUnitsTypeGrad},
};

// Splits at every ":" and hands each word to Apply, the piece after the last
// ":" included even when it is empty.
template <class F>
void ForEachWord(std::string_view text, F apply) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) {
      // The rest after the last colon is always handed over, so "BOLD::" yields "BOLD", "" and "".
      apply(text.substr(start));
      return;
    }
    apply(text.substr(start, colon - start));
    start = colon + 1;
  }
}

// A set read from words: NORMAL-like reset word (may be empty), the bit words, and
// an optional word that replaces the set by a fixed value.
template <std::size_t N>
unsigned ParseWordSet(std::string_view text, unsigned Default, const std::string_view (&bits)[N],
                      std::string_view resetWord, std::string_view allWord, unsigned allValue) {
  unsigned set = 0;
  ForEachWord(text, [&](std::string_view word) {
    const int bit = FindWord(bits, word);
    if (bit >= 0) set |= 1u << bit;
    else if (!resetWord.empty() && IsWord(word, resetWord)) set = 0;
    else if (!allWord.empty() && IsWord(word, allWord)) set = allValue;
    else set = Default;
  });
  return set;
}

template <std::size_t N>
std::string WriteWordSet(unsigned value, const std::string_view (&bits)[N]) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) {
    if (!(value & (1u << i))) continue;
    if (!out.empty()) out += ':';
    out += bits[i];
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------

bool ParamToBoolean(std::string_view text, bool Default) {
  // Only "1" and "0" are taken as digits, so "01" and any unknown word give Default.
  if (text == kNil) return Default;
  if (IsWord(text, "YES") || IsWord(text, "TRUE") || text == "1") return true;
  if (IsWord(text, "NO") || IsWord(text, "FALSE") || text == "0") return false;
  return Default;
}

std::string BooleanToParam(bool value) { return value ? "YES" : "NO"; }

// Empty text also gives Default, RENDER gives GIS_RENDER_SIZE, and anything else goes through
// ToInt32, so "$10" reads as 16.
std::int32_t ParamToSize(std::string_view text, std::int32_t Default) {
  if (text == kNil || text.empty()) return Default;
  if (IsWord(text, "RENDER")) return GIS_RENDER_SIZE;
  std::int32_t value;
  return ToInt32(text, value) ? value : Default;
}

// Always decimal; GIS_RENDER_SIZE is written as its number, which reads back as the same value.
std::string SizeToParam(std::int32_t value) { return std::to_string(value); }

// Only a failure reported as EConvertError falls back to Default; any other exception passes
// through.
double ParamToFloat(std::string_view text, double Default) {
  if (text == kNil || text.empty()) return Default;
  try {
    return GisStrToFloat(text);
  } catch (const EConvertError&) {
    return Default;
  }
}

std::string FloatToParam(double value) { return GisFloatToStr(value); }

// Reverses TextToParam: "\n" becomes CR LF and "\\" one backslash, any other escape keeps its
// backslash, and a backslash at the very end stays. "a\nb" reads as "a", CR, LF, "b".
std::string ParamToText(std::string_view text, std::string_view Default) {
  if (text == kNil || text.empty()) return std::string(Default);
  std::string out;
  out.reserve(text.size());
  bool escaped = false;
  for (const char c : text) {
    if (!escaped) {
      if (c == '\\') escaped = true;
      else out += c;
      continue;
    }
    escaped = false;
    if (c == 'n') out += "\r\n";
    else if (c == '\\') out += '\\';
    else {
      out += '\\';
      out += c;
    }
  }
  if (escaped) out += '\\';
  return out;
}

// CR is written as "\n" and LF dropped, so a CR LF pair round-trips through ParamToText while a
// lone LF is lost.
std::string TextToParam(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\r') out += "\\n";
    else if (c == '\n') continue;
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// Tried in order: nil, a colour word, a single number, then red:green:blue; every result but nil
// passes through GisNonBlackColor.
TColor ParamToColor(std::string_view text, TColor Default) {
  if (text == kNil) return Default;
  for (const ColorWord& w : kColors)
    if (IsWord(text, w.word)) return GisNonBlackColor(w.color);

  std::int32_t number;
  // Text holding ":" never takes the number path, and blanks around a number are allowed here
  // only.
  if (text.find(':') == std::string_view::npos && ToInt32(Trim(text), number)) {
    TColor c = static_cast<TColor>(number);
    // A system colour number whose index is 13 is the renderer's marker.
    if ((c >> 24) != 0 && (c & 0xFFFFFFu) == 13) c = GIS_RENDER_COLOR;
    return GisNonBlackColor(c);
  }

  // red:green:blue; a third ":" ends the scan.
  std::string_view parts[3];
  int count = 0;
  std::size_t start = 0;
  while (count < 3) {
    const std::size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) {
      parts[count++] = text.substr(start);
      break;
    }
    parts[count++] = text.substr(start, colon - start);
    start = colon + 1;
  }
  TColor rgb[3] = {0, 0, 0};
  // Fewer than three parts fails, so "255:0" gives Default.
  bool ok = count == 3;
  for (int i = 0; ok && i < 3; ++i) {
    std::int32_t v;
    ok = ToInt32(parts[i], v);
    // Each part keeps only its low byte: "256:0:0" gives red 0.
    if (ok) rgb[i] = static_cast<TColor>(v) & 0xFFu;
  }
  if (!ok) return GisNonBlackColor(Default);
  // "255:128:0" packs as 255 + 128 * 256 = 33023.
  return GisNonBlackColor(rgb[0] + rgb[1] * 256u + rgb[2] * 65536u);
}

// An exact table value gives its word; any other is "$" and upper-case hexadecimal without leading
// zeros, which ParamToColor reads back through ToInt32, so 33023 gives "$80FF".
std::string ColorToParam(TColor value) {
  for (const ColorWord& w : kColors)
    if (w.color == value) return std::string(w.word);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[value & 0xFu]);
    value >>= 4;
  } while (value != 0);
  return "$" + digits;
}

namespace {

// The value of an enumeration written as one of its words: the word's
// position; Default for "nil" and for a word not in the list.
template <class E, class Words>
E WordToEnum(const Words& words, std::string_view text, E Default) {
  // nil is checked first so it is never looked up as a word.
  const int i = text == kNil ? -1 : FindWord(words, text);
  return i < 0 ? Default : static_cast<E>(i);
}

}  // namespace

TPenStyle ParamToPenStyle(std::string_view text, TPenStyle Default) { return WordToEnum(kPenStyles, text, Default); }
std::string PenStyleToParam(TPenStyle value) { return WordOf(kPenStyles, value); }

TBrushStyle ParamToPattern(std::string_view text, TBrushStyle Default) { return WordToEnum(kPatterns, text, Default); }
std::string PatternToParam(TBrushStyle value) { return WordOf(kPatterns, value); }

TGIS_MarkerStyle ParamToMarkerStyle(std::string_view text, TGIS_MarkerStyle Default) { return WordToEnum(kMarkerStyles, text, Default); }
std::string MarkerStyleToParam(TGIS_MarkerStyle value) { return WordOf(kMarkerStyles, value); }

TGIS_LabelAlignment ParamToLabelAlignment(std::string_view text, TGIS_LabelAlignment Default) { return WordToEnum(kAlignments, text, Default); }
std::string LabelAlignmentToParam(TGIS_LabelAlignment value) { return WordOf(kAlignments, value); }

TGIS_ChartStyle ParamToChartStyle(std::string_view text, TGIS_ChartStyle Default) { return WordToEnum(kChartStyles, text, Default); }
std::string ChartStyleToParam(TGIS_ChartStyle value) { return WordOf(kChartStyles, value); }

TGIS_LayerDormantMode ParamToDormantMode(std::string_view text, TGIS_LayerDormantMode Default) { return WordToEnum(kDormantModes, text, Default); }
std::string DormantModeToParam(TGIS_LayerDormantMode value) { return WordOf(kDormantModes, value); }

// Empty text splits into one empty word and so gives Default; NORMAL clears the bits gathered
// before it.
TFontStyles ParamToFontStyle(std::string_view text, TFontStyles Default) {
  if (text == kNil) return Default;
  return static_cast<TFontStyles>(ParseWordSet(text, Default, kFontStyles, "NORMAL", {}, 0));
}

// An empty set is written as NORMAL, which reads back as the empty set.
std::string FontStyleToParam(TFontStyles value) {
  const std::string out = WriteWordSet(value, kFontStyles);
  return out.empty() ? "NORMAL" : out;
}

// ANY replaces the whole set with GIS_LABEL_POSITIONS_ANY; positions have no reset word.
TGIS_LabelPositions ParamToLabelPosition(std::string_view text, TGIS_LabelPositions Default) {
  if (text == kNil) return Default;
  return static_cast<TGIS_LabelPositions>(
      ParseWordSet(text, Default, kLabelPositions, {}, "ANY", GIS_LABEL_POSITIONS_ANY));
}

// ANY is never written; the set is spelled out bit by bit.
std::string LabelPositionToParam(TGIS_LabelPositions value) { return WriteWordSet(value, kLabelPositions); }

// No nil check here: "nil" matches no entry and so gives Default.
int ParamToCharset(std::string_view text, int Default) {
  for (const CharsetWord& c : kCharsets)
    if (IsWord(text, c.word) || text == c.number) return c.charset;
  return Default;
}

// The resource text is "DEFAULT" until localized, which gives 1; text matching no charset also
// gives 1.
int GisResourceCharset() { return ParamToCharset(GIS_RS_CHARSET, 1); }

// Units is changed in place and returned; a null pointer raises the assertion.
TGIS_Units* ParamToUnits(std::string_view text, TGIS_Units* units) {
  ORV_ASSERT(units != nullptr, "Assertion failure");
  if (text == kNil) return units;
  for (const UnitsWord& w : kUnits)
    if (IsWord(text, w.word)) {
      units->SetType(w.type);
      return units;
    }
  // A number sets a factor: positive as linear, negative as angular with the sign dropped, and
  // zero or unparsable text leaves Units unchanged. "0.3048" sets linear 0.3048; "-0.5" sets
  // angular 0.5.
  const double value = ParamToFloat(text, 0);
  if (value > 0) units->SetFactor(gisUnitsTypeLinear, value);
  else if (value < 0) units->SetFactor(gisUnitsTypeAngular, -value);
  return units;
}

// Mirrors ParamToUnits: a linear factor is written plain and an angular one negated so it reads
// back as angular; Undefined gives "", a named type its first word, and any other type asserts.
std::string UnitsToParam(const TGIS_Units& units) {
  switch (units.UnitsType()) {
    case gisUnitsTypeUndefined: return {};
    case gisUnitsTypeLinear: return FloatToParam(static_cast<double>(units.Factor()));
    case gisUnitsTypeAngular: return FloatToParam(-static_cast<double>(units.Factor()));
    default: break;
  }
  for (const UnitsWord& w : kUnits)
    if (w.type == units.UnitsType()) return std::string(w.word);
  UnsupportedCase();
}

// The caller owns the result. nil, empty text or a load that throws EGIS_Exception give a copy of
// Default, or null when there is no Default; other exceptions pass through.
std::unique_ptr<TGIS_Bitmap> ParamToBitmap(std::string_view path, const TGIS_Bitmap* Default) {
  const auto copyOfDefault = [&]() -> std::unique_ptr<TGIS_Bitmap> {
    if (!Default) return nullptr;
    auto copy = std::make_unique<TGIS_Bitmap>();
    copy->Assign(*Default);
    return copy;
  };
  if (path == kNil || path.empty()) return copyOfDefault();
  auto bitmap = std::make_unique<TGIS_Bitmap>();
  try {
    bitmap->LoadFromFile(path);
  } catch (const EGIS_Exception&) {  // missing, unreadable or not a picture
    return copyOfDefault();
  }
  return bitmap;
}


// nil gives Default; any other name, empty included, is looked up in or added to the global symbol
// list.
TGIS_SymbolAbstract* ParamToSymbol(std::string_view name, TGIS_SymbolAbstract* Default) {
  if (name == kNil) return Default;
  return GisSymbolList().FindOrCreate(std::string(name));
}
