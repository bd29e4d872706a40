/*
 * Builds dBASE table images as byte strings, and moves such strings between memory and disk, for
 * the table tests. BuildDbf and BuildDbf2 lay down the header first, then the field descriptors
 * and the 0x0D terminator, then the records and the 0x1A end byte. BuildDbf fills its counts only
 * after the descriptors are appended, so the default header size is measured rather than computed.
 * Numbers are written little-endian through put16/put32, and get16/get32 read them back the same
 * way.
 */
#pragma once
// Small helpers for tests of the table file layer: dBASE files built from
// bytes, whole-file reads and writes (temporary folders: common/TempDir.h).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace dbftest {

// One descriptor as the builders write it: length and decimals go out as single bytes.
struct FieldSpec {
  std::string name;
  char type = 'C';
  std::uint8_t length = 1;
  std::uint8_t decimals = 0;
};

// An optional count left empty is computed by BuildDbf, while a set one is written as given
// whatever the fields and records hold; the two flags and extraAfterTerminator change the bytes
// between descriptors and records.
struct DbfSpec {
  std::uint8_t version = 0x03;
  std::vector<FieldSpec> fields;
  std::vector<std::string> records;  // whole records, deleted flag first
  std::optional<std::uint16_t> headerSize, recordSize;
  std::optional<std::uint32_t> recordCount;
  std::size_t extraAfterTerminator = 0;
  bool terminator = true;
  bool eofByte = true;
  std::array<std::uint8_t, 3> date{125, 11, 30};  // 2025-11-30
};

// Writes the low 16 bits little-endian into bytes already present (0x1234 becomes 34 12); it never
// grows the string, so at+1 must lie inside it.
inline void put16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Low half first, so 0x12345678 lands as 78 56 34 12.
inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
  put16(s, at, v & 0xFFFF);
  put16(s, at + 2, v >> 16);
}

inline std::uint32_t get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  // Starts at the highest byte and shifts left, so bytes 78 56 34 12 read back as 0x12345678.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

inline std::uint16_t get16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

// One byte for the deleted flag plus every length: lengths 20 and 8 give 29; the 16-bit sum wraps
// past 65535.
inline std::uint16_t recordSizeOf(const std::vector<FieldSpec>& fields) {
  std::uint16_t size = 1;
  for (const auto& f : fields) size = static_cast<std::uint16_t>(size + f.length);
  return size;
}

// A table of version 3 (32-byte descriptors) or 7 (48-byte descriptors).
inline std::string BuildDbf(const DbfSpec& s) {
  // Version 0x04 or 0x8C selects 48-byte descriptors after a 68-byte prolog; every other version
  // byte gets the 32-byte layout.
  const bool dbase7 = s.version == 0x04 || s.version == 0x8C;
  const std::size_t descSize = dbase7 ? 48 : 32;
  const std::size_t prolog = dbase7 ? 68 : 32;
  std::string out(prolog, '\0');
  out[0] = static_cast<char>(s.version);
  out[1] = static_cast<char>(s.date[0]);
  out[2] = static_cast<char>(s.date[1]);
  out[3] = static_cast<char>(s.date[2]);
  for (const auto& f : s.fields) {
    std::string d(descSize, '\0');
    // Longer names are cut to the name area; shorter ones keep the zero padding of the fresh
    // descriptor.
    const std::size_t n = std::min(f.name.size(), dbase7 ? std::size_t{32} : std::size_t{11});
    d.replace(0, n, f.name.substr(0, n));
    d[dbase7 ? 32 : 11] = f.type;
    d[dbase7 ? 33 : 16] = static_cast<char>(f.length);
    d[dbase7 ? 34 : 17] = static_cast<char>(f.decimals);
    out += d;
  }
  if (s.terminator) out += '\x0D';
  out += std::string(s.extraAfterTerminator, '\0');
  // Filled only now because the default header size is the length so far, records excluded: two
  // 32-byte descriptors give 32 + 64 + 1 = 97.
  put32(out, 4, s.recordCount.value_or(static_cast<std::uint32_t>(s.records.size())));
  put16(out, 8, s.headerSize.value_or(static_cast<std::uint16_t>(out.size())));
  put16(out, 10, s.recordSize.value_or(recordSizeOf(s.fields)));
  for (const auto& r : s.records) out += r;
  if (s.eofByte) out += '\x1A';
  return out;
}

// A dBASE II table: 521-byte header, 16-byte descriptors.
inline std::string BuildDbf2(const std::vector<FieldSpec>& fields, const std::vector<std::string>& records) {
  // The header size is fixed whatever the field count: descriptors start at 8, 16 bytes each, so
  // 32 fields put the terminator at 520, the header's last byte, and records follow at 521.
  std::string out(521, '\0');
  out[0] = 0x02;
  put16(out, 1, static_cast<std::uint32_t>(records.size()));
  out[3] = 11;  // month
  out[4] = 30;  // day
  out[5] = 125; // 2025
  put16(out, 6, recordSizeOf(fields));
  std::size_t at = 8;
  for (const auto& f : fields) {
    const std::size_t n = std::min<std::size_t>(f.name.size(), 11);
    out.replace(at, n, f.name.substr(0, n));
    out[at + 11] = f.type;
    out[at + 12] = static_cast<char>(f.length);
    out[at + 15] = static_cast<char>(f.decimals);
    at += 16;
  }
  out[at] = 0x0D;
  for (const auto& r : records) out += r;
  out += '\x1A';
  return out;
}

// Binary mode, whole file; a file that cannot be opened gives an empty string.
inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::filesystem::path& p, const std::string& bytes) {
  // Truncates first, so a shorter write leaves none of the old bytes behind.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dbftest
