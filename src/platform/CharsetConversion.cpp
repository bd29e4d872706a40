#include "CharsetConversion.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "CodePages.h"

namespace {

struct CodePageName {
  int codePage;
  const char* name;
};

constexpr CodePageName kNames[] = {
    {0, "UTF-8"},          {1, "CP437"},          {2, "MACINTOSH"},     {3, "UTF-8"},
    {37, "IBM037"},        {437, "CP437"},        {500, "IBM500"},      {737, "CP737"},
    {775, "CP775"},        {850, "CP850"},        {852, "CP852"},       {855, "CP855"},
    {857, "CP857"},        {858, "CP858"},        {860, "CP860"},       {861, "CP861"},
    {862, "CP862"},        {863, "CP863"},        {864, "CP864"},       {865, "CP865"},
    {866, "CP866"},        {869, "CP869"},        {874, "CP874"},       {932, "CP932"},
    {936, "CP936"},        {949, "CP949"},        {950, "CP950"},       {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},    {1250, "CP1250"},      {1251, "CP1251"},     {1252, "CP1252"},
    {1253, "CP1253"},      {1254, "CP1254"},      {1255, "CP1255"},     {1256, "CP1256"},
    {1257, "CP1257"},      {1258, "CP1258"},      {1361, "CP1361"},     {10000, "MACINTOSH"},
    {10007, "MAC-CYRILLIC"}, {12000, "UTF-32LE"}, {12001, "UTF-32BE"},  {20127, "ASCII"},
    {20866, "KOI8-R"},     {21866, "KOI8-U"},     {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"}, {28594, "ISO-8859-4"}, {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"}, {28598, "ISO-8859-8"}, {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"}, {50220, "ISO-2022-JP"}, {51932, "EUC-JP"},  {51936, "EUC-CN"},
    {51949, "EUC-KR"},     {54936, "GB18030"},    {65000, "UTF-7"},     {65001, "UTF-8"},
};

// One open conversion descriptor, closed with its owner.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  void reset() const { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// A descriptor holds conversion state, so no two conversions may share one.
// Opened descriptors are kept per thread for reuse; a conversion takes one out
// of the idle set for as long as it runs and gives it back at the end, so a
// nested or re-entered conversion gets a descriptor of its own.
class ConverterLease {
 public:
  ConverterLease(const std::string& to, const std::string& from) : key_(to, from) {
    auto& idle = Idle()[key_];
    if (idle.empty()) {
      cv_ = std::make_unique<Converter>(to, from);
    } else {
      cv_ = std::move(idle.back());
      idle.pop_back();
    }
  }
  ~ConverterLease() {
    try {
      Idle()[key_].push_back(std::move(cv_));
    } catch (const std::bad_alloc&) {
      // Not kept for reuse: the descriptor is closed with cv_.
    }
  }
  ConverterLease(const ConverterLease&) = delete;
  ConverterLease& operator=(const ConverterLease&) = delete;

  const Converter& operator*() const { return *cv_; }
  const Converter* operator->() const { return cv_.get(); }

 private:
  using Key = std::pair<std::string, std::string>;
  static std::map<Key, std::vector<std::unique_ptr<Converter>>>& Idle() {
    thread_local std::map<Key, std::vector<std::unique_ptr<Converter>>> idle;
    return idle;
  }

  Key key_;
  std::unique_ptr<Converter> cv_;
};

std::string NameOrThrow(int codePage) {
  std::string name = IconvNameOfCodePage(codePage);
  if (name.empty() || !ConverterLease("UTF-8", name)->ok())
    throw ECodePageError("Unsupported code page " + std::to_string(codePage));
  return name;
}

// Length of the UTF-8 character at s[0]; 1 for a byte that starts none.
std::size_t Utf8Length(std::string_view s) {
  std::size_t pos = 0;
  const char32_t cp = DecodeUtf8(s, pos);
  if (cp == 0xFFFD && !(s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF &&
                        static_cast<unsigned char>(s[1]) == 0xBF && static_cast<unsigned char>(s[2]) == 0xBD))
    return 1;
  return pos == 0 ? 1 : pos;
}

// Bytes per unit of a source encoding: a bad unit of a wide encoding is
// skipped whole, so the units after it stay aligned.
std::size_t UnitSize(const std::string& name) {
  if (name.rfind("UTF-16", 0) == 0) return 2;
  if (name.rfind("UTF-32", 0) == 0) return 4;
  return 1;
}

// What a conversion does with input its converter refuses before it falls back
// to the replacement: writes the output for the start of `rest` and gives the
// number of bytes it took, or gives 0 to leave them to the replacement.
using Fallback = std::size_t (*)(std::string_view rest, std::string& out);

// Windows-1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined; iconv refuses
// them. The engine's tables (CodePages) pair each with the C1 control of its
// value, so that engine text meeting the map side keeps every byte; the same
// rule holds here, both ways.
bool IsHoleOf1252(char32_t c) { return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D; }

std::size_t HoleOf1252ToUtf8(std::string_view rest, std::string& out) {
  const auto b = static_cast<unsigned char>(rest[0]);
  if (!IsHoleOf1252(b)) return 0;
  AppendUtf8(out, b);
  return 1;
}

std::size_t Utf8ToHoleOf1252(std::string_view rest, std::string& out) {
  std::size_t pos = 0;
  const char32_t cp = DecodeUtf8(rest, pos);
  if (!IsHoleOf1252(cp)) return 0;
  out += static_cast<char>(cp);
  return pos;
}

// Runs one conversion; a byte (a unit of a wide source; with UTF-8 input, a
// character) that cannot be converted is replaced by `replacement` and skipped,
// unless `fallback` takes it.
std::string Run(const Converter& cv, std::string_view in, bool utf8Input, const std::string& replacement,
                std::size_t unit = 1, Fallback fallback = nullptr) {
  cv.reset();
  std::string out;
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  std::size_t used = 0;
  // Writes the shift back to the initial state of a stateful target (and
  // resets the conversion state).
  auto flushShift = [&] {
    for (;;) {
      char* dst = out.data() + used;
      std::size_t dstLeft = out.size() - used;
      const std::size_t rc = iconv(cv.get(), nullptr, nullptr, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (rc == static_cast<std::size_t>(-1) && errno == E2BIG) {
        out.resize(out.size() * 2 + 16);
        continue;
      }
      break;
    }
  };
  while (srcLeft > 0) {
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    const std::size_t rc = iconv(cv.get(), &src, &srcLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    // EILSEQ (not a character here) or EINVAL (incomplete at the end).
    if (errno == EILSEQ && fallback) {
      std::string taken;
      if (const std::size_t n = fallback(std::string_view(src, srcLeft), taken); n > 0) {
        flushShift();
        if (out.size() - used < taken.size()) out.resize(out.size() * 2 + taken.size());
        out.replace(used, taken.size(), taken);
        used += taken.size();
        src += n;
        srcLeft -= n;
        continue;
      }
    }
    std::size_t skip = std::min(unit, srcLeft);
    if (errno == EILSEQ && utf8Input) skip = Utf8Length(std::string_view(src, srcLeft));
    if (errno == EINVAL) skip = srcLeft;
    // The replacement is written in the target's initial state.
    flushShift();
    if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
    out.replace(used, replacement.size(), replacement);
    used += replacement.size();
    src += skip;
    srcLeft -= skip;
  }
  flushShift();
  out.resize(used);
  return out;
}

// "?" in the given code page.
std::string Replacement(const std::string& name) {
  const ConverterLease cv(name, "UTF-8");
  if (!cv->ok()) return "?";
  std::string r = Run(*cv, "?", true, "");
  return r.empty() ? "?" : r;
}

}  // namespace

std::string IconvNameOfCodePage(int codePage) {
  for (const auto& n : kNames)
    if (n.codePage == codePage) return n.name;
  return {};
}

bool IsCodePageSupported(int codePage) {
  const std::string name = IconvNameOfCodePage(codePage);
  return !name.empty() && ConverterLease("UTF-8", name)->ok() && ConverterLease(name, "UTF-8")->ok();
}

std::string CodePageToUtf8(std::string_view text, int codePage) {
  const std::string name = NameOrThrow(codePage);
  if (text.empty()) return {};
  return Run(*ConverterLease("UTF-8", name), text, name == "UTF-8", "?", UnitSize(name),
             name == "CP1252" ? HoleOf1252ToUtf8 : nullptr);
}

std::string Utf8ToCodePage(std::string_view text, int codePage) {
  const std::string name = NameOrThrow(codePage);
  if (text.empty()) return {};
  const std::string replacement = Replacement(name);
  const ConverterLease cv(name, "UTF-8");
  if (!cv->ok()) throw ECodePageError("Unsupported code page " + std::to_string(codePage));
  return Run(*cv, text, true, replacement, 1, name == "CP1252" ? Utf8ToHoleOf1252 : nullptr);
}

namespace {

// Through the converter itself: the source page into UTF-8, then UTF-8 into
// the target page.
std::string ConvertThroughConverter(std::string_view text, int fromCodePage, int toCodePage) {
  if (fromCodePage == toCodePage) return std::string(text);
  NameOrThrow(fromCodePage);
  NameOrThrow(toCodePage);
  if (text.empty()) return {};
  return Utf8ToCodePage(CodePageToUtf8(text, fromCodePage), toCodePage);
}

// Single-byte pages without state: the converter turns each byte into one
// character whatever stands around it, and each character into bytes on its
// own, so a text converts as its bytes (or characters) do one by one. Pages
// that combine characters across bytes (1255, 1258), multi-byte, wide and
// stateful pages are not among them.
bool IsPlainSingleBytePage(const std::string& name) {
  static constexpr const char* kPages[] = {
      "CP437",  "CP737",  "CP775",  "CP850",  "CP852",  "CP855",  "CP857",  "CP858",  "CP860",  "CP861",
      "CP862",  "CP863",  "CP864",  "CP865",  "CP866",  "CP869",  "CP874",  "CP1250", "CP1251", "CP1252",
      "CP1253", "CP1254", "CP1256", "CP1257", "IBM037", "IBM500", "MACINTOSH", "MAC-CYRILLIC", "ASCII",
      "KOI8-R", "KOI8-U", "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5",
      "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "ISO-8859-13", "ISO-8859-15"};
  for (const char* p : kPages)
    if (name == p) return true;
  return false;
}

// The one code point a text holds, or U+FFFD when it holds another number of
// them or no valid UTF-8.
char32_t SingleCodePoint(std::string_view utf8) {
  if (utf8.empty()) return 0xFFFD;
  std::size_t pos = 0;
  const char32_t cp = DecodeUtf8(utf8, pos);
  return pos == utf8.size() ? cp : 0xFFFD;
}

}  // namespace

TCodePageConversion::TCodePageConversion(int fromCodePage, int toCodePage) : from_(fromCodePage), to_(toCodePage) {
  if (from_ == to_) {
    mode_ = Mode::identity;
    return;
  }
  const std::string from = NameOrThrow(from_);
  const std::string to = NameOrThrow(to_);
  const bool fromUtf8 = from == "UTF-8";
  const bool toUtf8 = to == "UTF-8";
  if (fromUtf8 && toUtf8) {
    mode_ = Mode::utf8ToUtf8;
    asciiKept_ = true;
    return;
  }
  if (IsPlainSingleBytePage(from) && (toUtf8 || IsPlainSingleBytePage(to))) {
    // Each byte as the converter turns it; a byte that does not stand for one
    // character leaves the tables unused.
    bool ok = true;
    asciiKept_ = true;
    for (int b = 0; b < 256 && ok; ++b) {
      const std::string in(1, static_cast<char>(b));
      const std::string utf8 = CodePageToUtf8(in, from_);
      ok = SingleCodePoint(utf8) != 0xFFFD || utf8 == "\xEF\xBF\xBD";
      bytes_[static_cast<std::size_t>(b)] = ConvertThroughConverter(in, from_, to_);
      if (b < 128 && bytes_[static_cast<std::size_t>(b)] != in) asciiKept_ = false;
    }
    mode_ = ok ? Mode::byteTable : Mode::converter;
    if (!ok) asciiKept_ = false;
    return;
  }
  if (fromUtf8 && IsPlainSingleBytePage(to)) {
    // The characters the target page holds (and ASCII), each as the converter
    // writes it; any other character sends the text through the converter.
    asciiKept_ = true;
    for (char32_t cp = 0; cp < 128; ++cp) {
      const std::string in(1, static_cast<char>(cp));
      std::string out = ConvertThroughConverter(in, from_, to_);
      if (out != in) asciiKept_ = false;
      characters_.emplace(cp, std::move(out));
    }
    for (int b = 128; b < 256; ++b) {
      const std::string utf8 = CodePageToUtf8(std::string(1, static_cast<char>(b)), to_);
      const char32_t cp = SingleCodePoint(utf8);
      if (cp == 0xFFFD || characters_.count(cp) != 0) continue;
      characters_.emplace(cp, ConvertThroughConverter(utf8, from_, to_));
    }
    mode_ = Mode::fromUtf8;
    return;
  }
  mode_ = Mode::converter;
}

std::string TCodePageConversion::Slow(std::string_view text) const {
  return ConvertThroughConverter(text, from_, to_);
}

std::string TCodePageConversion::Convert(std::string_view text) const {
  if (mode_ == Mode::identity || text.empty()) return std::string(text);
  if (asciiKept_) {
    bool ascii = true;
    for (const char c : text)
      if (static_cast<unsigned char>(c) >= 0x80) {
        ascii = false;
        break;
      }
    if (ascii) return std::string(text);
  }
  switch (mode_) {
    case Mode::byteTable: {
      std::string out;
      out.reserve(text.size() * 2);
      for (const char c : text) out += bytes_[static_cast<unsigned char>(c)];
      return out;
    }
    case Mode::fromUtf8: {
      std::string out;
      out.reserve(text.size());
      for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = DecodeUtf8(text, pos);
        if (cp == 0xFFFD) return Slow(text);  // not UTF-8 (or a replacement already): as the converter does
        const auto it = characters_.find(cp);
        if (it == characters_.end()) return Slow(text);
        out += it->second;
      }
      return out;
    }
    case Mode::utf8ToUtf8:
      for (std::size_t pos = 0; pos < text.size();)
        if (DecodeUtf8(text, pos) == 0xFFFD) return Slow(text);
      return std::string(text);
    default:
      return Slow(text);
  }
}

std::shared_ptr<const TCodePageConversion> CodePageConversionOf(int fromCodePage, int toCodePage) {
  // Made once per pair and never changed: only the map of them is guarded.
  static std::mutex guard;
  static std::map<std::pair<int, int>, std::shared_ptr<const TCodePageConversion>> made;
  const std::lock_guard<std::mutex> lock(guard);
  auto& slot = made[{fromCodePage, toCodePage}];
  if (!slot) {
    try {
      slot = std::make_shared<const TCodePageConversion>(fromCodePage, toCodePage);
    } catch (...) {
      made.erase({fromCodePage, toCodePage});
      throw;
    }
  }
  return slot;
}

std::string ConvertCodePage(std::string_view text, int fromCodePage, int toCodePage) {
  if (fromCodePage == toCodePage) return std::string(text);
  return CodePageConversionOf(fromCodePage, toCodePage)->Convert(text);
}

std::string Utf16ToCodePage(std::u16string_view text, int codePage) {
  std::string utf8;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      utf8 += '?';
      continue;
    }
    AppendUtf8(utf8, c);
  }
  return Utf8ToCodePage(utf8, codePage);
}
