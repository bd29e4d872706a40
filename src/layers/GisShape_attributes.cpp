// A shape's own styling, its attribute values by field name and the text of
// its label.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisShape.h"
#include "Regional.h"

namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The bytes a text takes in the table it is written to: a text field's width
// counts bytes of the table's code page, which for UTF-8 are more than the
// characters (in a single-byte code page they are as many).
std::int32_t TableByteCount(const TGIS_LayerVector& layer, const std::string& text) {
  const std::int32_t table = layer.GetCodePage();
  const std::int32_t out = layer.GetOutCodePage();
  const std::size_t bytes = table == out ? text.size() : GisConvertCodePage(text, out, table).size();
  return static_cast<std::int32_t>(std::min<std::size_t>(bytes, INT32_MAX));
}

// The value of a virtual field, or false for another name.
bool VirtualField(TGIS_Shape& shape, const std::string& name, Variant& value) {
  if (SameNoCase(name, "gis_uid")) {
    value = Variant(static_cast<int>(shape.Uid()));
  } else if (SameNoCase(name, "gis_selected")) {
    value = Variant(shape.IsSelected);
  } else if (SameNoCase(name, "gis_area")) {
    value = Variant(shape.Area());
  } else if (SameNoCase(name, "gis_length")) {
    value = Variant(shape.Length());
  } else {
    return false;
  }
  return true;
}

// A number read from a text (either decimal separator) or taken from another
// kind; raises 0070 with the value as text.
double NumberOf(const Variant& value) {
  try {
    if (value.IsText()) return GisStrToFloat(value.ToString());
    return value.ToDouble();
  } catch (const EConvertError&) {
  } catch (const EVariantError&) {
  }
  throw EGIS_Exception(GIS_RS_ERR_WRONGFLOAT, value.ToString());
}

Variant ConvertForField(const TGIS_FieldInfo& field, const Variant& value) {
  switch (field.FieldType) {
    case gisFieldTypeString:
      return value;
    case gisFieldTypeNumber: {
      std::int64_t whole = 0;
      if (field.NewDecimal == 0 && GisWideInteger(value, whole)) return Variant::FromInt64(whole);
      const double d = NumberOf(value);
      if (field.NewDecimal != 0) return Variant(d);
      const double r = std::nearbyint(d);
      if (r >= -2147483648.0 && r <= 2147483647.0) return Variant(static_cast<int>(r));
      return Variant(d);
    }
    case gisFieldTypeFloat:
      return Variant(NumberOf(value));
    case gisFieldTypeBoolean: {
      if (value.IsText()) {
        const std::string text = value.ToString();
        const char c = text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (c == 'T' || c == 'Y' || c == '1') return Variant(true);
        if (c == 'F' || c == 'N' || c == '0') return Variant(false);
        throw EGIS_Exception(GIS_RS_ERR_WRONGBOOLEAN, text);
      }
      try {
        return Variant(value.ToBoolean());
      } catch (const EVariantError&) {
        throw EGIS_Exception(GIS_RS_ERR_WRONGBOOLEAN, value.ToString());
      }
    }
    case gisFieldTypeDate: {
      if (!value.IsText()) return value;
      double serial = 0;
      if (!TextToDate(value.ToString(), serial)) throw EGIS_Exception(GIS_RS_ERR_WRONGDATE, value.ToString());
      return Variant::FromDate(serial);
    }
  }
  return value;
}


// ---- The platform's Format and FormatDateTime for one label value ----

// The shortest round-trip digits of |V| and the power of ten of the first one.
void DecimalDigits(double v, std::string& digits, int& exponent) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = s.find('e');
  digits.clear();
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// Keeps Keep digits, rounding half away from zero on the decimal digits;
// a carry may add a digit in front (the exponent grows).
void RoundDigits(std::string& digits, int& exponent, int keep) {
  if (keep < 0) {
    digits = "0";
    return;
  }
  if (static_cast<std::size_t>(keep) >= digits.size()) {
    digits.append(static_cast<std::size_t>(keep) - digits.size(), '0');
    return;
  }
  const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
  digits.resize(static_cast<std::size_t>(keep));
  if (!up) return;
  int i = keep - 1;
  for (; i >= 0; --i) {
    char& d = digits[static_cast<std::size_t>(i)];
    if (d == '9') {
      d = '0';
    } else {
      ++d;
      break;
    }
  }
  if (i < 0) {
    digits.insert(digits.begin(), '1');
    ++exponent;
  }
}

std::string GroupThousands(const std::string& integer) {
  std::string out;
  const std::size_t n = integer.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += integer[i];
  }
  return out;
}

// |V| with Decimals digits after the separator.
std::string FixedText(double v, int decimals, bool thousands) {
  std::string digits;
  int exponent = 0;
  DecimalDigits(v, digits, exponent);
  if (v == 0) {
    digits = "0";
    exponent = 0;
  }
  RoundDigits(digits, exponent, exponent + 1 + decimals);
  if (digits == "0" || digits.empty()) {
    digits = std::string(static_cast<std::size_t>(decimals) + 1, '0');
    exponent = 0;
  }
  std::string integer;
  std::string fraction;
  const int intDigits = exponent + 1;
  if (intDigits <= 0) {
    integer = "0";
    fraction = std::string(static_cast<std::size_t>(-intDigits), '0') + digits;
  } else {
    integer = digits.substr(0, static_cast<std::size_t>(intDigits));
    fraction = digits.substr(static_cast<std::size_t>(intDigits));
  }
  fraction.resize(static_cast<std::size_t>(decimals), '0');
  if (integer.empty()) integer = "0";
  std::string out = thousands ? GroupThousands(integer) : integer;
  if (decimals > 0) out += Regional().decimalSeparator + fraction;
  return out;
}

// "d.ddd" with Precision significant digits, "E", sign and at least three exponent digits.
std::string ScientificText(double v, int precision) {
  std::string digits;
  int exponent = 0;
  DecimalDigits(v, digits, exponent);
  if (v == 0) exponent = 0;
  RoundDigits(digits, exponent, precision);
  std::string out(1, digits[0]);
  if (precision > 1) out += Regional().decimalSeparator + digits.substr(1);
  char e[16];
  std::snprintf(e, sizeof e, "E%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + e;
}

std::string FloatSpecifier(char type, int precision, double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  const bool negative = std::signbit(v) && v != 0;
  std::string body;
  switch (type) {
    case 'E':
      body = ScientificText(v, precision < 0 ? 15 : std::max(1, std::min(precision, 18)));
      break;
    case 'F':
      body = FixedText(v, precision < 0 ? 2 : std::min(precision, 18), false);
      break;
    case 'N':
      body = FixedText(v, precision < 0 ? 2 : std::min(precision, 18), true);
      break;
    case 'M': {
      std::string money = "$" + FixedText(v, precision < 0 ? 2 : std::min(precision, 18), true);
      return negative ? "(" + money + ")" : money;
    }
    default: {  // 'G'
      return FloatToTextGeneral(v, Regional().decimalSeparator, precision < 0 ? 15 : std::max(1, precision));
    }
  }
  // A value that rounds to zero keeps no sign.
  const bool allZero = body.find_first_of("123456789") == std::string::npos ||
                       (type == 'E' && body[0] == '0');
  return negative && !allZero ? "-" + body : body;
}

std::string IntegerSpecifier(char type, int precision, std::int64_t v, bool fits32) {
  std::string digits;
  bool negative = false;
  if (type == 'D') {
    negative = v < 0;
    std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    digits = std::to_string(m);
  } else {
    // Unsigned and hexadecimal show a negative value in two's complement of its width.
    std::uint64_t m = fits32 ? static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) : static_cast<std::uint64_t>(v);
    if (type == 'U') {
      digits = std::to_string(m);
    } else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(m));
      digits = buf;
    }
  }
  if (precision > 0 && static_cast<int>(digits.size()) < precision)
    digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// Format('%' + Format, [Value]) with one argument; false where the platform
// raises (a specifier that does not fit the value, a second specifier).
bool FormatOne(const std::string& format, const Variant& value, std::string& out) {
  out.clear();
  bool used = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    ++i;
    if (i < format.size() && format[i] == '%') {
      out += '%';
      continue;
    }
    // [index ":"] ["-"] [width] ["." precision] type
    std::size_t j = i;
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
    if (j < format.size() && format[j] == ':') {
      if (std::atoi(format.substr(i, j - i).c_str()) != 0) return false;
      i = j + 1;
      used = false;
    }
    if (used) return false;
    bool left = false;
    if (i < format.size() && format[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
      width = std::min(width * 10 + (format[i++] - '0'), 1000);
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      precision = 0;
      while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
        precision = std::min(precision * 10 + (format[i++] - '0'), 1000);
    }
    if (i >= format.size()) return false;
    const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(format[i])));
    std::string piece;
    if (value.IsOrdinal() && value.Type() != VarType::Boolean && (type == 'D' || type == 'U' || type == 'X')) {
      const std::int64_t v = value.ToInt64();
      piece = IntegerSpecifier(type, precision, v, value.Type() != VarType::Int64);
    } else if (value.IsFloat() && (type == 'E' || type == 'F' || type == 'G' || type == 'N' || type == 'M')) {
      piece = FloatSpecifier(type, precision, value.ToDouble());
    } else if (value.IsText() && type == 'S') {
      piece = value.ToString();
      if (precision >= 0 && static_cast<std::size_t>(precision) < piece.size())
        piece.resize(static_cast<std::size_t>(precision));
    } else {
      return false;
    }
    used = true;
    if (static_cast<int>(piece.size()) < width) {
      const std::string pad(static_cast<std::size_t>(width) - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return true;
}

// FormatDateTime with the common picture letters: d dd ddd dddd, m mm mmm
// mmmm (minutes after an hour), yy yyyy, h hh, n nn, s ss, am/pm, "/" the
// date separator, quoted text as it stands.
std::string FormatDate(const std::string& picture, double serial) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                          "Saturday"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  int year = 0, month = 0, day = 0;
  DecodeDateSerial(serial, year, month, day);
  const double dayPart = std::floor(serial);
  long secs = std::lround(std::fabs(serial - dayPart) * 86400.0) % 86400;
  const int hour = static_cast<int>(secs / 3600);
  const int minute = static_cast<int>(secs / 60 % 60);
  const int second = static_cast<int>(secs % 60);
  // 1899-12-30 (serial 0) was a Saturday.
  const int weekday = static_cast<int>(((static_cast<long long>(dayPart) % 7) + 7 + 6) % 7);
  const bool twelveHour = picture.find("am/pm") != std::string::npos || picture.find("AM/PM") != std::string::npos;

  std::string out;
  bool afterHour = false;
  auto two = [](int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return std::string(b);
  };
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t run = 1;
    while (i + run < picture.size() &&
           std::tolower(static_cast<unsigned char>(picture[i + run])) == static_cast<unsigned char>(lc))
      ++run;
    if (c == '\'' || c == '"') {
      const std::size_t end = picture.find(c, i + 1);
      out += picture.substr(i + 1, (end == std::string::npos ? picture.size() : end) - i - 1);
      i = end == std::string::npos ? picture.size() : end + 1;
      continue;
    }
    if (picture.compare(i, 5, "am/pm") == 0 || picture.compare(i, 5, "AM/PM") == 0) {
      const bool upper = c == 'A';
      out += hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    switch (lc) {
      case 'd':
        if (run == 1) out += std::to_string(day);
        else if (run == 2) out += two(day);
        else if (run == 3) out += kDays[weekday];
        else out += kLongDays[weekday];
        break;
      case 'm':
        if (afterHour && run <= 2) {
          out += run == 1 ? std::to_string(minute) : two(minute);
        } else if (run == 1) {
          out += std::to_string(month);
        } else if (run == 2) {
          out += two(month);
        } else if (run == 3) {
          out += kMonths[month - 1];
        } else {
          out += kLongMonths[month - 1];
        }
        break;
      case 'y':
        if (run <= 2) out += two(year % 100);
        else out += std::to_string(year);
        break;
      case 'h': {
        int h = hour;
        if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
        out += run == 1 ? std::to_string(h) : two(h);
        break;
      }
      case 'n':
        out += run == 1 ? std::to_string(minute) : two(minute);
        break;
      case 's':
        out += run == 1 ? std::to_string(second) : two(second);
        break;
      case '/':
        out.append(run, Regional().dateSeparator);
        break;
      default:
        out.append(picture, i, run);
        break;
    }
    if (lc == 'h') afterHour = true;
    else if (std::isalpha(static_cast<unsigned char>(lc)) != 0) afterHour = false;
    i += run;
  }
  return out;
}

// One field value for a label tag: nothing for Null and Empty or when the
// format does not fit the value; a Boolean as its text whatever the format.
std::string GisFormatLabelValue(const std::string& format, const Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return std::string();
  if (format.empty() || value.Type() == VarType::Boolean) return value.ToString();
  try {
    if (value.Type() == VarType::Date) return FormatDate(format, value.ToDate());
    std::string out;
    if (FormatOne("%" + format, value, out)) return out;
  } catch (...) {
    // A formatting failure appends nothing.
  }
  return std::string();
}
}  // namespace

bool GisWideInteger(const Variant& value, std::int64_t& whole) {
  // Beyond this a double no longer holds every integer: its reading would
  // give other digits, or more of them than the field holds.
  constexpr std::int64_t kExactInDouble = std::int64_t{1} << 53;
  if (value.IsText()) {
    const std::string typed = value.ToString();
    std::string_view text = typed;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  } else if (value.IsOrdinal() && value.Type() != VarType::Boolean) {
    whole = value.ToInt64();
  } else {
    return false;
  }
  return whole > kExactInDouble || whole < -kExactInDouble;
}

// ---------------------------------------------------------------------------
// Params

void TGIS_Shape::SetUseOwnParams(bool on) {
  if (on && !ownParams_) {
    auto section = std::make_unique<TGIS_ParamsSectionVector>();
    if (layer_ != nullptr) {
      TGIS_ParamsSectionVector* from = layer_->GetParams();
      if (from != nullptr) section->AssignValues(*from);
    }
    section->Shape = this;
    ownParams_ = std::move(section);
    return;
  }
  ownParams_.reset();
}

// ---------------------------------------------------------------------------
// Attribute values

void TGIS_Shape::GetField(const std::string& name, Variant& value) {
  value = Variant();
  if (VirtualField(*this, name, value)) return;
  if (layer_ == nullptr) return;
  const std::int32_t index = layer_->FindFieldIndex(name);
  // A name that is no field of the layer would go to a joined table; there is none.
  if (index < 0) return;
  if (editedValues_ && index < editedValues_->Count()) {
    Variant edited = editedValues_->GetValue(index);
    if (!edited.IsEmpty()) {
      value = edited;
      return;
    }
  }
  const TGIS_FieldInfo* info = layer_->FieldInfo(index);
  if (info == nullptr || !info->Saved) return;
  try {
    layer_->ReadFieldByUid(uid_, info->Name, value);
  } catch (...) {
    // A stored value that cannot be read is no value.
    value = Variant();
  }
}

void TGIS_Shape::GetFieldOrDefault(const std::string& name, Variant& value) {
  GetField(name, value);
  if (!value.IsEmpty() && !value.IsNull()) return;
  if (layer_ == nullptr) return;
  Variant probe;
  if (VirtualField(*this, name, probe)) return;
  const std::int32_t index = layer_->FindFieldIndex(name);
  const TGIS_FieldInfo* info = layer_->FieldInfo(index);
  if (info == nullptr) {
    value = Variant();
    return;
  }
  GisFieldDefaultValue(info->FieldType, value);
}

void TGIS_Shape::SetField(const std::string& name, const Variant& value) {
  const std::int32_t index = layer_ != nullptr ? layer_->FindFieldIndex(name) : -1;
  TGIS_FieldInfo* info = layer_ != nullptr ? layer_->FieldInfo(index) : nullptr;
  // A value for a deleted field would be dropped silently when the data is written.
  if (info == nullptr || info->Deleted) throw EGIS_Exception(GIS_RS_ERR_FIELDNOEXIST, name);
  if (info->Hidden || info->ReadOnly) throw EGIS_Exception(GIS_RS_ERR_FIELDREADONLY, name);

  StoreField(index, *info, value);
}

void TGIS_Shape::StoreField(std::int32_t index, TGIS_FieldInfo& info, const Variant& value) {
  Variant stored;
  if (value.IsEmpty() || value.IsNull() || (value.IsText() && value.ToString().empty())) {
    stored = Variant::Null();
  } else {
    // Converted before anything is stored, so a refused value leaves the edit as it was.
    stored = ConvertForField(info, value);
    if (info.FieldType == gisFieldTypeString) {
      const std::int32_t length = layer_ != nullptr ? TableByteCount(*layer_, stored.ToString())
                                                    : static_cast<std::int32_t>(stored.ToString().size());
      if (length > info.NewWidth) info.NewWidth = length;
    }
  }

  TGIS_VariantList& values = EnsureEditedValues();
  while (values.Count() <= index) values.Add(Variant());
  values.SetValue(index, stored);
  SetModified();
}

// ---------------------------------------------------------------------------
// Label text

std::string TGIS_Shape::GetLabelText() {
  TGIS_ParamsSectionVector* params = GetParams();
  if (params == nullptr) return std::string();
  TGIS_ParamsLabel* label = params->GetLabel();
  const std::string& labelValue = label->Value();
  if (!labelValue.empty() && labelValue[0] != ':') return labelValue;
  const std::string source = labelValue.empty() ? label->Field() : labelValue;
  if (source.empty()) return std::string();

  // A value the shape lacks labels as nothing, never as its type's default:
  // a county without data would be labelled 0 like one that holds a zero.
  Variant value;
  if (source[0] != ':') {
    GetField(source, value);
    return value.ToString();
  }

  // A template: text with "<format:FIELD>" tags after the colon.
  std::string text;
  std::string format;
  std::string field;
  enum { Outside, InFormat, InField } state = Outside;
  for (std::size_t i = 1; i < source.size(); ++i) {
    const char c = source[i];
    switch (state) {
      case Outside:
        if (c == '<') {
          state = InFormat;
          format.clear();
          field.clear();
        } else if (c == '\\' && i + 1 < source.size()) {
          ++i;
          text += source[i] == 'n' ? '\r' : source[i];
        } else {
          text += c;
        }
        break;
      case InFormat:
        if (c == ':') {
          state = InField;
        } else if (c == '>') {
          // A tag without a field: nothing, and its characters are dropped.
          state = Outside;
        } else {
          format += c;
        }
        break;
      case InField:
        if (c == '>') {
          GetField(field, value);
          text += GisFormatLabelValue(format, value);
          state = Outside;
        } else if (c != ' ') {
          field += c;
        }
        break;
    }
  }
  return text;
}
