// Tokenizer, point and variant lists, stacks, field default values.
#include <algorithm>
#include <cstdint>

#include "GisDefs.h"

namespace {

// The cast to unsigned char keeps bytes of 0x80 and above, such as UTF-8 continuation bytes, from
// counting as blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
  return s;
}

// Codes 1 to 32 (not 0); TAB stays when it is the separator.
bool IsSkippable(char c, char separator) {
  const auto u = static_cast<unsigned char>(c);
  if (u < 1 || u > 32) return false;
  return !(separator == '\t' && c == '\t');
}

}  // namespace

// ---------------------------------------------------------------------------
// Tokenizer

std::string TGIS_Tokenizer::Unquote(std::string_view token) {
  std::string_view t = Trim(token);
  // Quotes are removed only when the first and last characters match. A lone quote character
  // strips to the empty string.
  if (t.empty() || t.front() != t.back()) return std::string(t);
  auto strip = [&t] { t = t.size() >= 2 ? t.substr(1, t.size() - 2) : std::string_view(); };
  if (t.front() == '\'') strip();
  // Strips one pair of single quotes, then one pair of double quotes inside them.
  if (!t.empty() && t.front() == '"') strip();
  return std::string(t);
}

// Leading and trailing blanks of the whole text are trimmed first. A leading separator yields an
// empty first token (",a" gives "", "a"), while runs of separators collapse ("a,,b" gives a, b)
// and a trailing separator adds nothing.
void TGIS_Tokenizer::SplitBySet(std::string_view text, std::string_view separators, bool quoteMode) {
  Result.clear();
  const std::string_view t = Trim(text);
  std::size_t start = 0, length = 0;
  bool previousWasSeparator = false;
  bool inQuotes = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    // In quote mode, separators between double quotes are ordinary characters. The quotes stay in
    // the token until Unquote removes them where they wrap it.
    if (quoteMode && c == '"') inQuotes = !inQuotes;
    const bool isSeparator = separators.find(c) != std::string_view::npos && !(quoteMode && inQuotes);
    if (isSeparator) {
      if (previousWasSeparator) continue;  // a run counts as one
      // When the token starts at a separator, start is still 0 and length 0, so an empty string is
      // pushed.
      Result.push_back(Unquote(t.substr(start, length)));
      length = 0;
      previousWasSeparator = true;
      continue;
    }
    if (length == 0) start = i;
    ++length;
    previousWasSeparator = false;
  }
  if (length > 0) Result.push_back(Unquote(t.substr(start, length)));
}

void TGIS_Tokenizer::SplitByChar(std::string_view text, char separator, char quote) {
  Result.clear();
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < n && IsSkippable(text[i], separator)) ++i;
  };
  while (i < n && IsSkippable(text[i], '\0')) ++i;
  while (i < n) {
    std::string_view token;
    // A quoted token runs to the next quote with no escape handling; an unclosed quote takes the
    // rest of the text.
    if (text[i] == quote) {
      const std::size_t close = text.find(quote, i + 1);
      if (close == std::string_view::npos) {
        token = text.substr(i + 1);
        i = n;
      } else {
        token = text.substr(i + 1, close - i - 1);
        i = close + 1;
      }
    } else {
      const std::size_t sep = text.find(separator, i);
      const std::size_t end = sep == std::string_view::npos ? n : sep;
      // An unquoted token keeps any blanks before the separator.
      token = text.substr(i, end - i);
      i = end;
    }
    Result.emplace_back(token);
    skipBlanks();
    if (i < n && text[i] == separator) {
      // A separator as the very last character adds a final empty token: "a,b," gives a, b, "".
      if (i == n - 1) Result.emplace_back();
      ++i;
      skipBlanks();
    }
  }
}

// ---------------------------------------------------------------------------
// Lists

void TGIS_PointList::Add(const TGIS_Point& point) { items_.push_back({point}); }

void TGIS_VariantList::Add(const Variant& value) { items_.push_back({value}); }

// at() throws std::out_of_range for a bad index; a negative index becomes a huge size_t and throws
// too.
Variant TGIS_VariantList::GetValue(int index) const { return items_.at(static_cast<std::size_t>(index)).Value; }

void TGIS_VariantList::SetValue(int index, const Variant& value) {
  items_.at(static_cast<std::size_t>(index)).Value = value;
}

namespace {

// The kind order used when two values cannot be compared.
int KindRank(const Variant& v) {
  if (v.IsNull()) return 0;
  if (v.IsText()) return 2;
  return 1;
}

bool VariantLess(const Variant& a, const Variant& b) {
  try {
    return VarCompare(a, b) == VarCompareResult::Less;
  } catch (const EVariantError&) {
    // When VarCompare cannot compare two values, null sorts before non-text and non-text before
    // text.
    return KindRank(a) < KindRank(b);
  }
}

}  // namespace

void TGIS_VariantList::Sort() {
  // The stable sort keeps items that compare equal in their original order.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const T_Variant& a, const T_Variant& b) { return VariantLess(a.Value, b.Value); });
}

// ---------------------------------------------------------------------------
// Stacks

void* TGIS_Stack::Pop() {
  // An empty stack gives nullptr, which cannot be told apart from a pushed nullptr;
  // TGIS_StackInteger::Pop therefore returns 0.
  if (items_.empty()) return nullptr;
  void* top = items_.back();
  items_.pop_back();
  return top;
}

void TGIS_Stack::Assign(const TGIS_Stack& other) {
  if (&other == this) return;
  items_ = other.items_;
}

void TGIS_StackInteger::Push(std::int32_t value) {
  // The integer is stored in the pointer bits through intptr_t, and Peek and Pop cast it back, so
  // every int32 value round-trips.
  TGIS_Stack::Push(reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
}

std::int32_t TGIS_StackInteger::Peek() const {
  return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(TGIS_Stack::Peek()));
}

std::int32_t TGIS_StackInteger::Pop() {
  return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(TGIS_Stack::Pop()));
}

// ---------------------------------------------------------------------------
// Field default values

void GisFieldDefaultValue(std::uint8_t fieldType, Variant& value) {
  // The top bit is masked off, so a flagged type gets the same default as its plain type. Unknown
  // types leave value untouched.
  switch (fieldType & 0x7F) {
    case gisFieldTypeString:
      value = Variant(std::string());
      break;
    case gisFieldTypeNumber:
    case gisFieldTypeFloat:
      value = Variant(0.0);
      break;
    case gisFieldTypeBoolean:
      value = Variant(false);
      break;
    case gisFieldTypeDate:
      value = Variant::FromDate(EncodeDateSerial(1900, 1, 1));
      break;
    default:
      break;
  }
}
