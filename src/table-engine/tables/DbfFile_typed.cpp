// Typed records: the current record's values in native form, one packed slot
// per field, converted from and to the stored record image.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "PlainDecimal.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "base/Utilities.h"
#include "base/Dates.h"

namespace {


bool IsNumeric(const TFieldRecord& f) { return f.Type == 'N' || f.Type == 'F'; }
bool HasWideIntSlot(const TFieldRecord& f) {
  return IsNumeric(f) && f.Decimals == 0 && f.Length > TypedWidestInt32Field;
}

// Copies and fills of a field's bytes (at most 255), written out in words:
// the compiler would otherwise turn a copy of a size it knows to be so small
// into a string instruction whose start costs more than the copy itself.
void CopyFieldBytes(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, sizeof w);
    std::memcpy(d + i, &w, sizeof w);
  }
  for (; i < n; ++i) d[i] = s[i];
}

void FillFieldBytes(void* to, unsigned char c, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const std::uint64_t w = 0x0101010101010101ull * c;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) std::memcpy(d + i, &w, sizeof w);
  for (; i < n; ++i) d[i] = c;
}

// Room for the text of any field (lengths are single bytes).
using TFieldPad = std::array<char, 256>;

// The field's bytes in the record image, in place; an image shorter than
// the field table claims (a damaged header) reads as blanks beyond its end,
// copied into `pad`.
std::string_view FieldText(const TDbfFileState& dbf, const TFieldRecord& f, TFieldPad& pad) {
  if (std::size_t{f.Offset} + f.Length <= dbf.Record.size()) {
    return std::string_view(dbf.Record.data() + f.Offset, f.Length);
  }
  std::memset(pad.data(), ' ', f.Length);
  if (f.Offset < dbf.Record.size()) {
    std::memcpy(pad.data(), dbf.Record.data() + f.Offset, dbf.Record.size() - f.Offset);
  }
  return std::string_view(pad.data(), f.Length);
}

void PutFieldText(TDbfFileState& dbf, const TFieldRecord& f, std::string_view text) {
  if (f.Offset >= dbf.Record.size()) return;
  const std::size_t room = std::min<std::size_t>(f.Length, dbf.Record.size() - f.Offset);
  const std::size_t n = std::min(room, text.size());
  CopyFieldBytes(dbf.Record.data() + f.Offset, text.data(), n);
  FillFieldBytes(dbf.Record.data() + f.Offset + n, ' ', room - n);
}

// The text trimmed of blanks and control characters, with a leading "+" dropped.
std::string_view NumberText(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) < 33) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 33) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return s;
}

// A whole decimal number with "." as the point; 0 when it is empty or not a number.
double ReadFloat(std::string_view s) {
  // A number as tables store it, right-aligned after blanks: read at once.
  std::size_t blanks = 0;
  while (blanks < s.size() && s[blanks] == ' ') ++blanks;
  if (double quick = 0; ReadPlainDecimal(s.data() + blanks, s.data() + s.size(), quick)) return quick;
  s = NumberText(s);
  if (s.empty()) return 0;
  const char c = s.front() == '-' && s.size() > 1 ? s[1] : s.front();
  if (!(c == '.' || (c >= '0' && c <= '9'))) return 0;  // no "inf" or "nan"
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return (ec == std::errc() && end == s.data() + s.size()) ? v : 0;
}

// A whole integer; 0 when it is empty, not an integer or out of range.
std::int64_t ReadInt(std::string_view s) {
  // Plain digits between blanks, with a sign (the common case), are read in
  // one pass: at most 18 digits cannot overflow, and give what the general
  // parse below gives. Anything else takes that parse.
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end && static_cast<unsigned char>(*p) < 33) ++p;
  if (p < end && *p == '+') ++p;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* const first = p;
  std::uint64_t sum = 0;
  while (p < end && p - first < 18 && static_cast<unsigned char>(*p - '0') < 10) {
    sum = sum * 10 + static_cast<unsigned>(*p++ - '0');
  }
  const char* const last = p;
  while (p < end && static_cast<unsigned char>(*p) < 33) ++p;
  if (p == end && last > first) {
    const auto v = static_cast<std::int64_t>(sum);
    return negative ? -v : v;
  }
  s = NumberText(s);
  std::int64_t v = 0;
  const auto [stop, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return (ec == std::errc() && stop == s.data() + s.size()) ? v : 0;
}

// Number text right-aligned in the field; a text longer than the field, or a
// value that is no number at all, fills the field with "*". Written straight
// into the record image.
void PutFittedNumber(TDbfFileState& dbf, const TFieldRecord& f, const char* text, std::size_t n) {
  TFieldPad fitted;
  const std::size_t width = f.Length;
  if (n > width) {
    FillFieldBytes(fitted.data(), '*', width);
  } else {
    FillFieldBytes(fitted.data(), ' ', width - n);
    CopyFieldBytes(fitted.data() + (width - n), text, n);
  }
  PutFieldText(dbf, f, std::string_view(fitted.data(), width));
}

void PutInteger(TDbfFileState& dbf, const TFieldRecord& f, std::int64_t v) {
  char text[kIntegerTextRoom];
  PutFittedNumber(dbf, f, text, IntegerText(v, text));
}

// Files always use "." whatever the decimal character of the user's texts.
void PutDecimal(TDbfFileState& dbf, const TFieldRecord& f, double v) {
  TFieldPad text;
  const std::size_t n =
      std::isfinite(v) ? DecimalText(v, f.Decimals, '.', text.data(), f.Length) : std::size_t{f.Length} + 1;
  PutFittedNumber(dbf, f, text.data(), n);
}

bool IsBlankText(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 33; });
}

// Stored YYYYMMDD -> the date text of the current picture, written to `out`
// (room for 10 characters); returns its length.
std::size_t DateTextOfStored(std::string_view ymd, char* out) {
  if (IsBlankText(ymd)) {
    const std::string blank = BlankDateText(DateFormat);
    const std::size_t n = std::min<std::size_t>(blank.size(), 10);
    std::memcpy(out, blank.data(), n);
    return n;
  }
  char s[8];
  std::memset(s, ' ', sizeof s);
  std::memcpy(s, ymd.data(), std::min<std::size_t>(ymd.size(), sizeof s));
  const std::string_view year = CenturyOn ? std::string_view(s, 4) : std::string_view(s + 2, 2);
  const std::string_view month(s + 4, 2), day(s + 6, 2);
  std::string_view parts[3] = {day, month, year};
  char separator = '.';
  switch (DateFormat) {
    case 0: parts[0] = month, parts[1] = day, separator = '/'; break;
    case 1: parts[0] = year, parts[2] = day; break;
    case 2: separator = '/'; break;
    case 3: separator = '-'; break;
    default: break;
  }
  std::size_t n = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) out[n++] = separator;
    std::memcpy(out + n, parts[i].data(), parts[i].size());
    n += parts[i].size();
  }
  return n;
}

bool IsBlankDateText(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) {
    return static_cast<unsigned char>(c) < 33 || c == '/' || c == '-' || c == '.';
  });
}

// A date text of the current picture -> the stored YYYYMMDD (8 blanks when blank).
std::string StoredOfDateText(std::string t) {
  const std::size_t normal = CenturyOn ? 10 : 8;
  if (!t.empty() && t.size() != normal) {
    // Checked with four-digit years, so that a century the text gives (a date
    // outside the two-digit year window) is kept rather than cut off.
    std::string checked = t;
    const bool century = CenturyOn;
    CenturyOn = true;
    const bool valid = ValidDateText(checked);
    CenturyOn = century;
    t = valid ? checked : std::string();
  }
  if (IsBlankDateText(t) || t.size() < 8) return std::string(8, ' ');
  const std::size_t yd = t.size() - 6;  // digits of the year
  std::string year, month, day;
  switch (DateFormat) {
    case 0: year = t.substr(6, yd); month = t.substr(0, 2); day = t.substr(3, 2); break;
    case 1: year = t.substr(0, yd); month = t.substr(yd + 1, 2); day = t.substr(yd + 4, 2); break;
    default: year = t.substr(6, yd); month = t.substr(3, 2); day = t.substr(0, 2); break;
  }
  if (year.size() == 2) year = CenturyDigits(year) + year;
  std::string out = (year + month + day).substr(0, 8);
  out.resize(8, ' ');
  return out;
}

template <typename T>
T LoadSlot(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void StoreSlot(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// A short-text slot: length byte, then room for `room` characters.
std::string LoadShortText(const std::uint8_t* p, std::size_t room) {
  const std::size_t n = std::min<std::size_t>(p[0], room);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

void StoreShortText(std::uint8_t* p, std::size_t room, std::string_view s) {
  const std::size_t n = std::min({s.size(), room, std::size_t{255}});
  p[0] = static_cast<std::uint8_t>(n);
  CopyFieldBytes(p + 1, s.data(), n);
  FillFieldBytes(p + 1 + n, ' ', room - n);
}

}  // namespace

std::size_t TypedRecordSize(const TDbfFileState& dbf) {
  std::size_t size = 1;
  for (const TFieldRecord& f : dbf.Fields) size += TypedSlotSize(f);
  return size;
}

namespace {

// One field's stored text into its slot (slot: its TypedSlotSize).
void UnpackField(const TFieldRecord& f, std::string_view text, std::uint8_t* p, std::size_t slot) {
  switch (f.Type) {
    case 'C': StoreShortText(p, f.Length, text); break;
    case 'D': {
      char date[10];
      StoreShortText(p, slot - 1, std::string_view(date, DateTextOfStored(text, date)));
      break;
    }
    case 'N':
    case 'F':
      if (f.Decimals > 0) StoreSlot<double>(p, ReadFloat(text));
      else if (HasWideIntSlot(f)) StoreSlot<std::int64_t>(p, ReadInt(text));
      else StoreSlot<std::int32_t>(p, static_cast<std::int32_t>(ReadInt(text)));
      break;
    case 'L': {
      const auto first = std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 33; });
      const char c = first == text.end() ? ' ' : *first;
      p[0] = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0;
      break;
    }
    case 'M': {
      const std::int64_t v = TextToInt(text);
      StoreSlot<std::int32_t>(p, static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)));
      break;
    }
    default: break;
  }
}

// When the record image holds the record the typed record was read from, a
// date, number or logical slot that still holds exactly what its stored text
// reads as was not changed, and the stored text is kept: writing it again
// would move a date outside the two-digit year window into another century,
// turn an overflow mark or a value beyond the slot into 0, and a blank number
// or an unknown logical ('?', blank) into 0 or F, which other programs read
// as values where they read none. (A caller that sets such a blank to 0, or
// such a logical to false, changes nothing the engine reads back; one that
// means it marks the field written as set.)
bool UnchangedSince(const TDbfFileState& dbf, const TFieldRecord& f, const std::uint8_t* p) {
  if (f.Type != 'D' && f.Type != 'N' && f.Type != 'F' && f.Type != 'L') return false;
  TFieldPad pad;
  const std::string_view text = FieldText(dbf, f, pad);
  const std::size_t slot = TypedSlotSize(f);
  std::uint8_t stored[std::size_t{255} + 3];  // UnpackField writes the whole slot
  UnpackField(f, text, stored, slot);
  // A date slot is a short text: its length byte, then that many characters.
  return std::memcmp(stored, p, f.Type == 'D' ? std::size_t{1} + stored[0] : slot) == 0;
}

}  // namespace

void UnpackRecord(const TDbfFileState& dbf, std::uint8_t* typed) {
  typed[0] = (!dbf.Record.empty() && dbf.Record[0] == '*') ? 1 : 0;
  std::uint8_t* p = typed + 1;
  TFieldPad pad;
  for (const TFieldRecord& f : dbf.Fields) {
    const std::size_t slot = TypedSlotSize(f);
    UnpackField(f, FieldText(dbf, f, pad), p, slot);
    p += slot;
  }
}

void UnpackRecordField(const TDbfFileState& dbf, std::size_t field, std::uint8_t* slot) {
  const TFieldRecord& f = dbf.Fields[field];
  TFieldPad pad;
  UnpackField(f, FieldText(dbf, f, pad), slot, TypedSlotSize(f));
}

void PackRecord(TDbfFileState& dbf, const std::uint8_t* typed, bool keepUnchanged,
                const std::vector<bool>* writtenAsSet, const std::vector<bool>* writtenBlank) {
  if (!dbf.Record.empty()) dbf.Record[0] = typed[0] ? '*' : ' ';
  const std::uint8_t* p = typed + 1;
  std::size_t i = 0;
  for (const TFieldRecord& f : dbf.Fields) {
    const std::size_t slot = TypedSlotSize(f);
    const bool set = writtenAsSet != nullptr && i < writtenAsSet->size() && (*writtenAsSet)[i];
    const bool blank = writtenBlank != nullptr && i < writtenBlank->size() && (*writtenBlank)[i];
    ++i;
    if (blank) {
      PutFieldText(dbf, f, {});
      p += slot;
      continue;
    }
    if (keepUnchanged && !set && UnchangedSince(dbf, f, p)) {
      p += slot;
      continue;
    }
    switch (f.Type) {
      case 'C': PutFieldText(dbf, f, LoadShortText(p, f.Length)); break;
      case 'D': PutFieldText(dbf, f, StoredOfDateText(LoadShortText(p, slot - 1))); break;
      case 'N':
      case 'F':
        if (f.Decimals > 0) PutDecimal(dbf, f, LoadSlot<double>(p));
        else if (HasWideIntSlot(f)) PutInteger(dbf, f, LoadSlot<std::int64_t>(p));
        else PutInteger(dbf, f, LoadSlot<std::int32_t>(p));
        break;
      case 'L': PutFieldText(dbf, f, p[0] ? "T" : "F"); break;
      case 'M': {
        // No memo is stored as blanks, as dBASE writes it: readers that take
        // "0" for block 0 would show the memo file's header as the text.
        const std::int32_t block = LoadSlot<std::int32_t>(p);
        if (block == 0) PutFieldText(dbf, f, {});
        else PutInteger(dbf, f, block);
        break;
      }
      default: break;
    }
    p += slot;
  }
}
