#pragma once
// Writes one field of one record of a dBASE table in place, as a program
// that stores it would: a number right-aligned in the field's width, a text
// left-aligned, and all blanks for a value left out. Tests use it to make a
// copied fixture hold the value (or the blank) a case needs.
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace orvane_test {

inline void SetDbfField(const std::string& path, int record, const std::string& field, const std::string& text) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char header[32] = {};
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) throw std::runtime_error("no table: " + path);
  const std::size_t headerLength = header[8] | (header[9] << 8);
  const std::size_t recordLength = header[10] | (header[11] << 8);
  std::size_t offset = 1;  // after the deleted flag
  for (std::size_t at = 32; at + 32 <= headerLength; at += 32) {
    char descriptor[32] = {};
    file.seekg(static_cast<std::streamoff>(at));
    if (!file.read(descriptor, sizeof descriptor) || descriptor[0] == 0x0D) break;
    const std::size_t width = static_cast<unsigned char>(descriptor[16]);
    if (std::string(descriptor, strnlen(descriptor, 11)) == field) {
      if (text.size() > width) throw std::runtime_error("\"" + text + "\" is wider than " + field);
      const std::string pad(width - text.size(), ' ');
      const std::string value = descriptor[11] == 'C' ? text + pad : pad + text;
      file.seekp(static_cast<std::streamoff>(headerLength + (record - 1) * recordLength + offset));
      file.write(value.data(), static_cast<std::streamsize>(value.size()));
      if (!file.flush()) throw std::runtime_error("cannot write " + path);
      return;
    }
    offset += width;
  }
  throw std::runtime_error("no field " + field + " in " + path);
}

}  // namespace orvane_test
