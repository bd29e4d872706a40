/*
 * Parses INI bytes into sections of raw lines, finds and rewrites key lines, and writes the
 * sections back as text. Buffer and file loads both go through LoadFromSource, which builds a new
 * section list and puts it in place only at the end. FindSection is the one lookup that ReadValue,
 * WriteValue, SectionLines and EraseSection share, so of two sections with one name the first
 * answers each of them.
 */
#include "IniFile.h"

#include <stdexcept>

#include "ByteSource.h"
#include "FileOwnership.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The key of a line: the text before its first "="; false for a line without one.
bool LineKey(std::string_view line, std::string_view& key) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = line.substr(0, eq);
  return true;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

bool IniFile::SameText(std::string_view a, std::string_view b) {
  // ASCII case folding never changes length, so texts of different lengths never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

void IniFile::LoadFromSource(TByteSource& source) {
  const std::string bytes = source.ReadAll();
  // ReadAll may throw before anything is parsed, and sections_ is assigned only after the loop, so
  // a failed read keeps the old content.
  std::vector<Section> sections;
  std::string_view rest(bytes);
  // Editors that save text as UTF-8 may put their mark before the first
  // header; read as text it would hide that header and drop its section.
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty()) {
    std::size_t end = rest.find_first_of("\r\n");
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view line = rest.substr(0, end);
    // CR LF is one line end; a lone CR or LF is one too.
    std::size_t next = end;
    // For "a\r\nb", end is 1 and a CR followed by an LF gives next = 3, so the next line starts at
    // "b". A CR as the very last byte counts as one line end.
    if (next < rest.size()) next += (rest[next] == '\r' && next + 1 < rest.size() && rest[next + 1] == '\n') ? 2 : 1;
    rest.remove_prefix(next);
    // Comments and blank lines are not kept, so a save after a load does not write them back.
    if (line.empty() || line.front() == ';') continue;
    // "[]" names a section with an empty name; a lone "[" is too short and becomes an ordinary
    // line.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections.push_back(Section{std::string(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    if (sections.empty()) continue;  // before the first section
    sections.back().Lines.emplace_back(line);
  }
  sections_ = std::move(sections);
}

void IniFile::LoadFromBuffer(std::string_view bytes) { LoadFromSource(*MemoryViewSource(bytes, "INI text")); }

bool IniFile::LoadFromFile(const std::string& path) {
  try {
    LoadFromSource(*OpenFileSource(path));
  } catch (const EByteSourceError& e) {
    // A missing file empties the store and returns false. Any other failure becomes EInOutError,
    // with EIO used when the source gave no errno.
    if (e.Errno() == ENOENT) {
      sections_.clear();
      return false;
    }
    throw EInOutError(IoCodeFromErrno(e.Errno() != 0 ? e.Errno() : EIO), e.what());
  }
  return true;
}

std::string IniFile::SaveToBuffer() const {
  std::string out;
  for (const Section& s : sections_) {
    out += '[';
    out += s.Name;
    // The blank line after each section is dropped again on load, so a save followed by a load
    // gives back the same sections.
    out += "]\r\n";
    for (const std::string& line : s.Lines) {
      out += line;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

TOwnershipChange IniFile::SaveToFile(const std::string& path) const { return ReplaceFileContents(path, SaveToBuffer()); }

int IniFile::FindSection(std::string_view name) const {
  for (std::size_t i = 0; i < sections_.size(); ++i)
    if (SameText(sections_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> IniFile::SectionLines(std::string_view name) const {
  const int i = FindSection(name);
  return i < 0 ? std::vector<std::string>() : sections_[static_cast<std::size_t>(i)].Lines;
}

bool IniFile::ReadValue(std::string_view section, std::string_view key, std::string& value) const {
  const int i = FindSection(section);
  if (i < 0) return false;
  for (const std::string& line : sections_[static_cast<std::size_t>(i)].Lines) {
    std::string_view k;
    if (LineKey(line, k) && SameText(k, key)) {
      // Adding 1 skips the "=". For "Name=a=b" the key is "Name" and the value is "a=b".
      value = line.substr(k.size() + 1);
      return true;
    }
  }
  return false;
}

void IniFile::WriteValue(std::string_view section, std::string_view key, std::string_view value) {
  // All checks run before anything changes, so a throw leaves the store as it was. A key holding
  // "=" would be split at a different point when read back.
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
    throw std::invalid_argument("INI: a line break cannot be stored in a section name, key or value");
  if (key.find('=') != std::string_view::npos)
    throw std::invalid_argument("INI: a key cannot hold \"=\": " + std::string(key));
  if (!key.empty() && (key.front() == '[' || key.front() == ';'))
    throw std::invalid_argument("INI: a key cannot start with \"[\" or \";\": " + std::string(key));
  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key).append("=").append(value);

  int i = FindSection(section);
  if (i < 0) {
    sections_.push_back(Section{std::string(section), {}});
    i = static_cast<int>(sections_.size()) - 1;
  }
  std::vector<std::string>& lines = sections_[static_cast<std::size_t>(i)].Lines;
  // Only the first matching line is replaced; any later duplicates stay, and ReadValue still
  // answers with the first.
  for (std::string& existing : lines) {
    std::string_view k;
    if (LineKey(existing, k) && SameText(k, key)) {
      existing = std::move(line);
      return;
    }
  }
  lines.push_back(std::move(line));
}

bool IniFile::EraseSection(std::string_view name) {
  const int i = FindSection(name);
  if (i < 0) return false;
  // Only the first section of that name goes; a later one with the same name then answers.
  sections_.erase(sections_.begin() + i);
  return true;
}
