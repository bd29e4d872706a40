// Text rules of attribute queries: case folding, comparison without regard to
// case, and LIKE patterns. Texts are UTF-8 and are handled per character; a
// byte that starts no valid sequence counts as one character of its own
// (U+DC80 + its low bits, a code point that valid UTF-8 never yields), so
// malformed text still compares and matches deterministically.
#include <cstdint>

#include "GisSqlQuery.h"

namespace {

// Decodes the character at byte I and sets Len to its length in bytes.
char32_t DecodeAt(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  const std::size_t rest = s.size() - i;
  auto cont = [&](std::size_t k) { return k < rest && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto bits = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    len = 2;
    return (static_cast<char32_t>(b0 & 0x1F) << 6) | bits(1);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2);
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      len = 3;
      return c;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      len = 4;
      return c;
    }
  }
  return 0xDC00 + b0;  // b0 >= 0x80: U+DC80..U+DCFF
}

inline char32_t FoldAt(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b >= 'A' && b <= 'Z' ? static_cast<char32_t>(b + 32) : b;
  }
  return GisSqlFoldChar(DecodeAt(s, i, len));
}

}  // namespace

char32_t GisSqlFoldChar(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  if (c < 0x100) {
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0xB5) return 0x3BC;  // micro sign folds to Greek mu
    return c;
  }
  if (c <= 0x17F) {  // Latin Extended-A
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';
    if ((c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return c;  // U+0130, U+0131, U+0138, U+0149 have no simple folding
  }
  if (c >= 0x370 && c <= 0x3FF) {  // Greek
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 32;
    if (c == 0x3C2) return 0x3C3;
    return c;
  }
  if (c >= 0x400 && c <= 0x42F) return c < 0x410 ? c + 80 : c + 32;  // Cyrillic
  if (c == 0x1E9E) return 0xDF;                                       // capital sharp s
  return c;
}

std::string GisSqlQuotedText(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

int GisSqlCompareTextNoCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t la = 0, lb = 0;
    const char32_t x = FoldAt(a, i, la);
    const char32_t y = FoldAt(b, j, lb);
    if (x != y) return x < y ? -1 : 1;
    i += la;
    j += lb;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// ---------------------------------------------------------------------------
// LIKE

T_LikeParser::T_LikeParser(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size();) {
    std::size_t len = 0;
    char32_t c = FoldAt(pattern, i, len);
    i += len;
    if (c == '%') {
      if (!pattern_.empty() && pattern_.back() == kAnyRun) continue;  // "%%" is "%"
      c = kAnyRun;
    } else if (c == '_') {
      c = kAnyOne;
    }
    pattern_.push_back(c);
  }
}

// Matching with "%" as a run of any characters and "_" as one character: the
// usual wildcard walk that, on a mismatch, lets the last "%" take one more
// character. It never backtracks further than that last "%", so its cost is
// bounded by the product of the two lengths.
bool T_LikeParser::Match(std::string_view text) const {
  if (text.empty()) return false;
  const std::size_t n = text.size(), m = pattern_.size();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t i = 0, j = 0, star = kNone, mark = 0;
  while (i < n) {
    if (j < m && pattern_[j] != kAnyRun) {
      std::size_t len = 0;
      const char32_t c = FoldAt(text, i, len);
      if (pattern_[j] == kAnyOne || pattern_[j] == c) {
        i += len;
        ++j;
        continue;
      }
    } else if (j < m) {
      if (j + 1 == m) return true;  // a final "%" takes the rest
      star = j++;
      mark = i;
      continue;
    }
    if (star == kNone) return false;
    std::size_t len = 0;
    FoldAt(text, mark, len);
    mark += len;
    i = mark;
    j = star + 1;
  }
  while (j < m && pattern_[j] == kAnyRun) ++j;
  return j == m;
}
