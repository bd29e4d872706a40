// Code-page, number, time and path helpers.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "CharsetConversion.h"
#include "Clock.h"
#include "GisDefs.h"
#include "PlatformFile.h"
#include "Regional.h"

// ---------------------------------------------------------------------------
// Code pages

std::string GisConvertCodePage(std::string_view text, int fromCodePage, int toCodePage) {
  if (fromCodePage == toCodePage || text.empty()) return std::string(text);
  try {
    return ConvertCodePage(text, fromCodePage, toCodePage);
  } catch (const ECodePageError&) {
    return std::string(text);  // a code page this system does not know: leave the text alone
  }
}

std::string GisWideToAnsi(std::u16string_view text, int codePage) {
  try {
    return Utf16ToCodePage(text, codePage);
  } catch (const ECodePageError&) {
    return Utf16ToCodePage(text, kUtf8CodePage);
  }
}

int GisSystemCodePage() { return kUtf8CodePage; }

int GisCharsetOfCodePage(int codePage) {
  struct Pair {
    int codePage;
    int charset;
  };
  // The font charsets of the ANSI code pages.
  static constexpr Pair kCharsets[] = {
      {1252, 0},   {932, 128},  {949, 129},  {1361, 130}, {936, 134},  {950, 136},  {1253, 161},
      {1254, 162}, {1258, 163}, {1255, 177}, {1256, 178}, {1257, 186}, {1251, 204}, {874, 222},
      {1250, 238},
  };
  for (const Pair& p : kCharsets)
    if (p.codePage == codePage) return p.charset;
  return 1;
}

// ---------------------------------------------------------------------------
// The code page of an attribute table

namespace {

struct DriverCodePage {
  std::uint8_t driver;
  int codePage;
};

// The language drivers of dBASE and its successors, as shapefile readers
// take them. 0x57 ("ANSI") is the byte of tables written on Windows in its
// ANSI code page; it is read as 1252, which holds every character of
// ISO-8859-1's printable range and the typographic ones Windows text has.
constexpr DriverCodePage kDrivers[] = {
    {0x01, 437},   {0x02, 850},   {0x03, 1252},  {0x04, 10000}, {0x08, 865},   {0x0A, 850},   {0x0B, 437},
    {0x0D, 437},   {0x0E, 850},   {0x0F, 437},   {0x10, 850},   {0x11, 437},   {0x12, 850},   {0x13, 932},
    {0x14, 850},   {0x15, 437},   {0x16, 850},   {0x17, 865},   {0x18, 437},   {0x19, 437},   {0x1A, 850},
    {0x1B, 437},   {0x1C, 863},   {0x1D, 850},   {0x1F, 852},   {0x22, 852},   {0x23, 852},   {0x24, 860},
    {0x25, 850},   {0x26, 866},   {0x37, 850},   {0x40, 852},   {0x4D, 936},   {0x4E, 949},   {0x4F, 950},
    {0x50, 874},   {0x57, 1252},  {0x58, 1252},  {0x59, 1252},  {0x64, 852},   {0x65, 866},   {0x66, 865},
    {0x67, 861},   {0x68, 895},   {0x69, 620},   {0x6A, 737},   {0x6B, 857},   {0x6C, 863},   {0x78, 950},
    {0x79, 949},   {0x7A, 936},   {0x7B, 932},   {0x7C, 874},   {0x86, 737},   {0x87, 852},   {0x88, 857},
    {0x96, 10007}, {0x97, 10029}, {0xC8, 1250},  {0xC9, 1251},  {0xCA, 1254},  {0xCB, 1253},  {0xCC, 1257},
};

constexpr int kIso8859Base = 28590;  // ISO-8859-n is code page 28590 + n (13 and 15 included)

int Supported(int codePage) { return codePage > 0 && IsCodePageSupported(codePage) ? codePage : 0; }

std::string UpperTrimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A whole decimal number of at most six digits; -1 otherwise.
int SmallNumber(std::string_view s) {
  if (s.empty() || s.size() > 6) return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// "8859-1", "8859_15", "8859 2", "88591": the part number; -1 when s is none.
int Iso8859Part(std::string_view s) {
  if (!s.starts_with("8859")) return -1;
  s.remove_prefix(4);
  if (!s.empty() && (s.front() == '-' || s.front() == '_' || s.front() == ' ')) s.remove_prefix(1);
  const int part = SmallNumber(s);
  return part >= 1 && part <= 16 ? part : -1;
}

}  // namespace

int GisCodePageOfCpg(std::string_view text) {
  // Some editors put a byte-order mark before the name.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string t = UpperTrimmed(text);
  if (t.empty()) return 0;
  if (t.starts_with("LDID/")) {
    const int driver = SmallNumber(std::string_view(t).substr(5));
    return driver > 0 && driver < 256 ? GisCodePageOfLanguageDriver(static_cast<std::uint8_t>(driver)) : 0;
  }
  if (t == "UTF-8" || t == "UTF8") return kUtf8CodePage;
  if (t == "ANSI") return 1252;
  if (t == "OEM") return 437;
  if (t == "LATIN1" || t == "LATIN-1") return kIso8859Base + 1;
  std::string_view v(t);
  if (v.starts_with("ISO")) {
    v.remove_prefix(3);
    if (!v.empty() && (v.front() == '-' || v.front() == '_' || v.front() == ' ')) v.remove_prefix(1);
  }
  if (const int part = Iso8859Part(v); part > 0) return Supported(kIso8859Base + part);
  for (std::string_view prefix : {"ANSI ", "OEM ", "WINDOWS-", "CP", "IBM"})
    if (v.starts_with(prefix)) {
      v.remove_prefix(prefix.size());
      break;
    }
  return Supported(SmallNumber(v));
}

int GisCodePageOfLanguageDriver(std::uint8_t driver) {
  for (const DriverCodePage& d : kDrivers)
    if (d.driver == driver) return Supported(d.codePage);
  return 0;
}

std::uint8_t GisLanguageDriverOfCodePage(int codePage) {
  if (codePage == kIso8859Base + 1) return 0x57;
  for (const DriverCodePage& d : kDrivers)
    if (d.codePage == codePage) return d.driver;
  return 0;
}

std::string GisCpgOfCodePage(int codePage) {
  if (codePage == kUtf8CodePage) return "UTF-8";
  const std::string name = IconvNameOfCodePage(codePage);
  if (codePage <= 0 || name.empty()) return std::string();
  // ISO-8859 pages by their names: readers know them so, not by number.
  if (name.starts_with("ISO-8859-")) return name;
  return std::to_string(codePage);
}

// ---------------------------------------------------------------------------
// Numbers

namespace {
char& RememberedSeparator() {
  static char separator = Regional().decimalSeparator;
  return separator;
}
// Taken from the regional settings when the program starts.
const char kSeparatorAtStart = RememberedSeparator();
}  // namespace

char GisDecimalSeparator() { return RememberedSeparator(); }
void GisSetDecimalSeparator(char separator) { RememberedSeparator() = separator; }

double GisStrToFloat(std::string_view text) {
  char& separator = RememberedSeparator();
  double value = 0;
  if (TextToFloat(text, separator, value)) return value;
  separator = separator == '.' ? ',' : '.';
  if (TextToFloat(text, separator, value)) return value;
  throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

std::string GisFloatToStr(double value) { return FloatToTextGeneral(value, '.', 15); }

// ---------------------------------------------------------------------------
// Time

std::uint32_t GisTickCount() { return static_cast<std::uint32_t>(CurrentClock().TickMs() % 2147483647u); }

// ---------------------------------------------------------------------------
// Paths

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CurrentFolder() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return buf.data();
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
}

// "\" as "/", runs of separators as one, "." and ".." resolved; a trailing
// separator is kept. Absolute paths stay at the root when ".." climbs past it.
std::string NormalizeByName(std::string_view path) {
  const bool absolute = !path.empty() && IsSeparator(path.front());
  const bool trailing = !path.empty() && IsSeparator(path.back());
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    const std::size_t start = i;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    const std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  if (trailing && !parts.empty()) out += '/';
  return out;
}

// NormalizeByName as far as LengthReadByName lets a path be read by name:
// a ".." after a link, and what follows it, are left for the walk.
std::string Normalize(std::string_view path) {
  if (path.find("..") == std::string_view::npos) return NormalizeByName(path);
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::size_t byName = LengthReadByName(slashed);
  if (byName == slashed.size()) return NormalizeByName(slashed);
  return NormalizeByName(std::string_view(slashed).substr(0, byName)) + slashed.substr(byName);
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string GisExpandPath(std::string_view base, std::string_view name) {
  if (name.empty()) return {};
  if (name.find("://") != std::string_view::npos) return std::string(name);
  if (IsSeparator(name.front())) return Normalize(name);
  std::string folder;
  if (!base.empty()) {
    const std::string expandedBase = GisExpandPath(base);
    if (IsFolder(expandedBase)) folder = expandedBase;
  }
  if (folder.empty()) folder = CurrentFolder();
  if (folder.empty()) return Normalize(name);
  return Normalize(folder + "/" + std::string(name));
}

std::string GisExpandPath(std::string_view name) { return GisExpandPath(std::string_view(), name); }

std::string GisRelativePath(std::string_view base, std::string_view path) {
  const std::string b = GisExpandPath(base);
  const std::string p = GisExpandPath(path);
  const std::size_t common = std::min(b.size(), p.size());
  std::size_t pos = 0;
  for (std::size_t i = 0; i < common && b[i] == p[i]; ++i)
    if (b[i] == '/') pos = i + 1;
  // No folder in common (an address, or a name that did not expand): the path
  // as it is, since no number of "../" leads to it.
  if (pos == 0) return p;
  std::string result;
  for (std::size_t i = pos; i < b.size(); ++i)
    if (b[i] == '/') result += "../";
  return result + p.substr(pos);
}

std::string GisPathNoExt(std::string_view path) {
  const std::string_view t = TrimBlanks(path);
  const std::size_t slash = t.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = t.rfind('.');
  if (dot == std::string_view::npos || dot < nameStart) return std::string(t);
  return std::string(t.substr(0, dot));
}

std::string GisFileBaseName(std::string_view path) {
  const std::string_view t = TrimBlanks(path);
  const std::size_t slash = t.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? t : t.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

std::string GisBackupFileName(std::string_view name) { return std::string(name) + "~"; }
std::string GisTempFileName(std::string_view name) { return std::string(name) + "~tmp"; }
