#pragma once
// An INI store held in memory: sections and their lines in file order, with
// the exact text of every line. It does no escaping of its own; values are
// stored and given back byte for byte.
//
// Syntax read and written:
// - CR, LF and CR LF all end a line on reading; every line is written with CR LF.
// - A line that begins with "[" and ends with "]" starts a section named by the
//   text between the brackets, untrimmed. Section names are compared without
//   regard to (ASCII) letter case; of two sections with one name the first answers.
// - Empty lines, lines beginning with ";" and lines before the first section
//   are dropped. Every other line belongs to the section above it. A UTF-8
//   mark (EF BB BF) at the very start is skipped and not written back.
// - A key line is key=value: the key is the text before the first "=", compared
//   without regard to letter case and untrimmed; the value is the rest of the
//   line, untrimmed. A line without "=" stays in its section but answers no key.
// - Written as, per section, "[" name "]", its lines, then one empty line.
//
// Reading goes one way for every place the bytes come from: a file, a buffer
// in memory or a zip member are all a TByteSource.
#include <string>
#include <string_view>
#include <vector>

#include "FileOwnership.h"

class TByteSource;

class IniFile {
 public:
  struct Section {
    std::string Name;
    std::vector<std::string> Lines;
  };

  // Replaces the content by the sections read from the source; raises
  // EByteSourceError when it cannot be read (the content is then unchanged).
  void LoadFromSource(TByteSource& source);
  // Replaces the content by the sections read from Bytes.
  void LoadFromBuffer(std::string_view bytes);
  // Replaces the content by the file's; a missing file gives an empty store
  // and false. Raises EInOutError when the file exists but cannot be read.
  bool LoadFromFile(const std::string& path);
  // The content in the syntax above.
  std::string SaveToBuffer() const;
  // Writes the content to Path through a temporary file with a short unique
  // name in the same folder (CreateTempFileBeside), then renamed over it, so
  // a failed write leaves the old file whole and any name the file system
  // takes can be saved. The new file takes the old one's permissions; gives
  // how its owner and group came out against the old one's. Raises
  // EInOutError.
  TOwnershipChange SaveToFile(const std::string& path) const;

  void Clear() { sections_.clear(); }

  const std::vector<Section>& Sections() const { return sections_; }
  // Index of the first section of that name, or -1.
  int FindSection(std::string_view name) const;
  bool SectionExists(std::string_view name) const { return FindSection(name) >= 0; }
  // The lines of the first section of that name (none when missing).
  std::vector<std::string> SectionLines(std::string_view name) const;

  // The value of Key in the first section of that name; false when either is missing.
  bool ReadValue(std::string_view section, std::string_view key, std::string& value) const;
  // Replaces the first line answering Key in place, else appends key=value at
  // the end of the section; a missing section is appended after all others.
  // A section name, key or value that the syntax could not give back (a line
  // break anywhere, "=" in the key, a key starting with "[" or ";") raises
  // std::invalid_argument and changes nothing.
  void WriteValue(std::string_view section, std::string_view key, std::string_view value);
  // Removes the first section of that name; false when there is none.
  bool EraseSection(std::string_view name);

  // ASCII letter case ignored.
  static bool SameText(std::string_view a, std::string_view b);

 private:
  std::vector<Section> sections_;
};
