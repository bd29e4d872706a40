// Code-page, number, time and path helpers.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "CharsetConversion.h"
#include "Clock.h"
#include "GisDefs.h"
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
std::string Normalize(std::string_view path) {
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
