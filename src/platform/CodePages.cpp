/*
 * Holds the engine's fixed 8-bit text tables and the UTF-8 border. One Tables object is built on
 * first use from two arrays that give the Unicode code point of each high byte (0x80–0xFF) of the
 * two pages. From them it derives the ANSI/OEM byte maps, the 1252 case maps and the letter flags.
 * Each byte and buffer function reads those tables through tables(). AnsiToUtf8 and Utf8ToAnsi use
 * the same 1252 array, together with the hand-written UTF-8 encoder and decoder at the end.
 */
#include "CodePages.h"

#include <array>

namespace {

// Entry i is the code point of OEM byte 0x80 + i; Cp437ToUnicode and the pairing loops read it
// that way.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Entry i is the code point of ANSI byte 0x80 + i, read by Cp1252ToUnicode, by the pairing loops
// and by the reverse search in Utf8ToAnsi.
constexpr std::array<char16_t, 128> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF};

// All five tables are indexed by an unsigned byte, so any char, once cast, is a valid index.
struct Tables {
  std::array<unsigned char, 256> toOem{};
  std::array<unsigned char, 256> toAnsi{};
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  std::array<bool, 256> alpha{};

  Tables() {
    // The lower half is the same in both pages.
    std::array<bool, 256> oemUsed{};
    // oemUsed marks OEM positions already claimed and ansiDone marks ANSI bytes already mapped;
    // the lower half is marked at once, so both later loops deal only with bytes 0x80–0xFF.
    std::array<bool, 256> ansiDone{};
    for (int b = 0; b < 128; ++b) {
      toOem[b] = toAnsi[b] = static_cast<unsigned char>(b);
      oemUsed[b] = ansiDone[b] = true;
    }
    // Characters both pages hold map to each other.
    for (int a = 128; a < 256; ++a) {
      // For each ANSI byte, the first still-unclaimed OEM byte with the same code point is taken.
      // The oemUsed test stops one OEM byte from being paired with two ANSI bytes.
      for (int o = 128; o < 256; ++o) {
        if (!oemUsed[o] && kCp1252High[a - 128] == kCp437High[o - 128]) {
          toOem[a] = static_cast<unsigned char>(o);
          toAnsi[o] = static_cast<unsigned char>(a);
          oemUsed[o] = ansiDone[a] = true;
          break;
        }
      }
    }
    // The rest pair up in ascending order, which keeps the mapping a bijection.
    int o = 128;
    // After matching, the number of unmapped ANSI bytes equals the number of unclaimed OEM bytes,
    // so o only moves forward and the while never runs past 255. Example: the first unmapped ANSI
    // byte takes the lowest free OEM byte, the next one takes the next free OEM byte, and so on.
    for (int a = 128; a < 256; ++a) {
      if (ansiDone[a]) continue;
      while (oemUsed[o]) ++o;
      toOem[a] = static_cast<unsigned char>(o);
      toAnsi[o] = static_cast<unsigned char>(a);
      oemUsed[o] = true;
    }

    // The maps start as identity, so digits, punctuation and any byte not paired below keep their
    // own value in either case.
    for (int b = 0; b < 256; ++b) {
      upper[b] = lower[b] = static_cast<unsigned char>(b);
    }
    // A pair sets both directions and marks both bytes as letters; lower[low] and upper[up] stay
    // as the byte itself.
    auto pair = [&](int up, int low) {
      upper[low] = static_cast<unsigned char>(up);
      lower[up] = static_cast<unsigned char>(low);
      alpha[up] = alpha[low] = true;
    };
    for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
    // 0xC0–0xDE pair with 0xE0–0xFE, 32 higher. 0xD7 is skipped, so neither it nor 0xF7 gets a
    // case partner or the letter flag.
    for (int c = 0xC0; c <= 0xDE; ++c) {
      if (c != 0xD7) pair(c, c + 32);
    }
    pair(0x8A, 0x9A);  // S caron
    pair(0x8C, 0x9C);  // OE
    pair(0x8E, 0x9E);  // Z caron
    pair(0x9F, 0xFF);  // Y diaeresis
    // These bytes become letters without a case partner, so AnsiUpperChar and AnsiLowerChar return
    // them unchanged.
    for (int c : {0x83, 0xAA, 0xB5, 0xBA, 0xDF}) alpha[c] = true;
  }
};

const Tables& tables() {
  // A function-local static is built once, on the first call, and C++11 makes that first
  // initialisation safe when several threads call at once.
  static const Tables t;
  return t;
}

}  // namespace

unsigned char AnsiToOemChar(unsigned char c) { return tables().toOem[c]; }
unsigned char OemToAnsiChar(unsigned char c) { return tables().toAnsi[c]; }

void AnsiToOemBuffer(char* buf, std::size_t n) {
  const auto& t = tables().toOem;
  // Converts in place over exactly n bytes, so it needs no terminator and handles embedded NULs
  // like any other byte.
  for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(t[static_cast<unsigned char>(buf[i])]);
}

void OemToAnsiBuffer(char* buf, std::size_t n) {
  const auto& t = tables().toAnsi;
  for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(t[static_cast<unsigned char>(buf[i])]);
}

std::string AnsiToOem(std::string_view s) {
  // Works on a copy, so the input view is left as it was.
  std::string r(s);
  AnsiToOemBuffer(r.data(), r.size());
  return r;
}

std::string OemToAnsi(std::string_view s) {
  std::string r(s);
  OemToAnsiBuffer(r.data(), r.size());
  return r;
}

// Bytes below 128 are ASCII and give their own value; the arrays cover only the high half.
char32_t Cp1252ToUnicode(unsigned char c) { return c < 128 ? c : kCp1252High[c - 128]; }
char32_t Cp437ToUnicode(unsigned char c) { return c < 128 ? c : kCp437High[c - 128]; }

unsigned char AnsiUpperChar(unsigned char c) { return tables().upper[c]; }
unsigned char AnsiLowerChar(unsigned char c) { return tables().lower[c]; }
bool AnsiIsAlpha(unsigned char c) { return tables().alpha[c]; }

std::string AnsiUpper(std::string_view s) {
  std::string r(s);
  // Each byte is mapped on its own through the 1252 table, so UTF-8 input would have its bytes
  // changed one by one.
  for (auto& ch : r) ch = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(ch)));
  return r;
}

std::string AnsiLower(std::string_view s) {
  std::string r(s);
  for (auto& ch : r) ch = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(ch)));
  return r;
}

// The branch is chosen by the size of the code point. Example: U+00E9 is below 0x800, giving 0xC0
// | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The caller must make sure pos < s.size(). On success, pos moves past the whole sequence; on any
// error it moves by one byte, so a loop can never stall.
char32_t DecodeUtf8(std::string_view s, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  int len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    // The lead byte's pattern fixes the length, and its low bits start the code point: 0xC3 gives
    // len 2 and cp 3.
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // A sequence cut short by the end of the text is rejected before any byte past the end is read.
  if (pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    // A byte that is not a continuation (10xxxxxx) ends the sequence. Only the lead byte is
    // consumed, so the stray byte is decoded again on the next call.
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms (a "/" or a NUL in disguise), surrogates and code points
  // past U+10FFFF are malformed too.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // Example: 0xC0 0xAF decodes to 0x2F, which is below kLeast[2] = 0x80, so it is rejected; the
  // 0xAF that follows then gives a second U+FFFD on its own.
  if (cp < kLeast[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return cp;
}

std::string AnsiToUtf8(std::string_view s) {
  std::string out;
  // Every byte becomes at least one output byte, so the input size is a lower bound for the
  // output.
  out.reserve(s.size());
  for (unsigned char c : s) AppendUtf8(out, Cp1252ToUnicode(c));
  return out;
}

std::string Utf8ToAnsi(std::string_view s) {
  std::string out;
  // Each decode consumes at least one byte and appends exactly one, so the output is never longer
  // than the input.
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t cp = DecodeUtf8(s, pos);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    // A linear search of the 1252 array. U+FFFD from bad input is not in it, so bad input becomes
    // '?'; code points such as U+0081 that the array holds return to their byte.
    for (int b = 128; b < 256; ++b) {
      if (kCp1252High[b - 128] == cp) {
        mapped = static_cast<char>(b);
        break;
      }
    }
    out += mapped;
  }
  return out;
}
