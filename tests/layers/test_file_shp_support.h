#pragma once
// Helpers of the shapefile file tests: geometry blocks built by hand in the
// file's layout, whole files assembled in memory, the shapelib and GDAL
// command-line tools run as oracles, and shpdump's listing parsed back into
// exact doubles.
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include "common/Shell.h"

namespace shp_test {

inline void PutLE32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
inline void PutBE32(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}
inline void PutDouble(std::string& s, double d) {
  const auto v = std::bit_cast<std::uint64_t>(d);
  PutLE32(s, static_cast<std::uint32_t>(v));
  PutLE32(s, static_cast<std::uint32_t>(v >> 32));
}
inline std::uint32_t GetLE32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline std::uint32_t GetBE32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[0]} << 24;
}
inline double GetDouble(const std::uint8_t* p) {
  return std::bit_cast<double>(std::uint64_t{GetLE32(p)} | std::uint64_t{GetLE32(p + 4)} << 32);
}
inline const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

struct Pt {
  double X = 0, Y = 0;
  bool operator==(const Pt&) const = default;
};

// One geometry in plain values: the box, the part starts and the points.
// Points have no box, parts or header; multipoints no parts.
struct Geometry {
  int Code = 0;  // the file's shape type code (1, 3, 5, 8, 0 null)
  double Box[4] = {0, 0, 0, 0};
  std::vector<std::int32_t> Parts;
  std::vector<Pt> Points;
  bool operator==(const Geometry& o) const {
    return Code == o.Code && std::memcmp(Box, o.Box, sizeof Box) == 0 && Parts == o.Parts && Points == o.Points;
  }
};

inline void ComputeBox(Geometry& g) {
  if (g.Points.empty()) return;
  g.Box[0] = g.Box[2] = g.Points[0].X;
  g.Box[1] = g.Box[3] = g.Points[0].Y;
  for (const Pt& p : g.Points) {
    g.Box[0] = std::min(g.Box[0], p.X);
    g.Box[1] = std::min(g.Box[1], p.Y);
    g.Box[2] = std::max(g.Box[2], p.X);
    g.Box[3] = std::max(g.Box[3], p.Y);
  }
}

// The header block and the points block of a geometry, as a shape holds them.
inline void Blocks(const Geometry& g, std::string& header, std::string& points) {
  header.clear();
  points.clear();
  if (g.Code == 0) return;
  if (g.Code != 1) {
    for (double d : g.Box) PutDouble(header, d);
    if (g.Code == 8) {
      PutLE32(header, static_cast<std::uint32_t>(g.Points.size()));
    } else {
      PutLE32(header, static_cast<std::uint32_t>(g.Parts.size()));
      PutLE32(header, static_cast<std::uint32_t>(g.Points.size()));
      for (std::int32_t s : g.Parts) PutLE32(header, static_cast<std::uint32_t>(s));
    }
  }
  for (const Pt& p : g.Points) {
    PutDouble(points, p.X);
    PutDouble(points, p.Y);
  }
}

// A geometry back from record content (after the type code), X and Y only;
// what Z and M types carry after the points is left alone.
inline Geometry Decode(int code, const std::uint8_t* c, std::size_t size) {
  Geometry g;
  g.Code = code;
  const int base = code % 10;
  if (code == 0) return g;
  if (base == 1) {
    if (size < 16) throw std::runtime_error("short point");
    g.Points.push_back({GetDouble(c), GetDouble(c + 8)});
    for (int i = 0; i < 2; ++i) g.Box[i] = g.Box[i + 2] = i == 0 ? g.Points[0].X : g.Points[0].Y;
    return g;
  }
  if (size < 36) throw std::runtime_error("short header");
  for (int i = 0; i < 4; ++i) g.Box[i] = GetDouble(c + 8 * i);
  std::size_t at = 0;
  std::uint32_t n = 0;
  if (base == 8) {
    n = GetLE32(c + 32);
    at = 36;
  } else {
    if (size < 40) throw std::runtime_error("short header");
    const std::uint32_t parts = GetLE32(c + 32);
    n = GetLE32(c + 36);
    if (parts > (size - 40) / 4) throw std::runtime_error("parts past the record");
    for (std::uint32_t i = 0; i < parts; ++i) g.Parts.push_back(static_cast<std::int32_t>(GetLE32(c + 40 + 4 * i)));
    at = 40 + 4 * std::size_t{parts};
  }
  if (n > (size - at) / 16) throw std::runtime_error("points past the record");
  for (std::uint32_t i = 0; i < n; ++i) g.Points.push_back({GetDouble(c + at + 16 * i), GetDouble(c + at + 16 * i + 8)});
  return g;
}

// A 100-byte header in the file's byte orders.
inline std::string HeaderBytes(std::int32_t code, std::uint64_t fileBytes, const double box[4] = nullptr) {
  std::string s;
  PutBE32(s, 9994);
  for (int i = 0; i < 5; ++i) PutBE32(s, 0);
  PutBE32(s, static_cast<std::uint32_t>(fileBytes / 2));
  PutLE32(s, 1000);
  PutLE32(s, static_cast<std::uint32_t>(code));
  for (int i = 0; i < 4; ++i) PutDouble(s, box ? box[i] : 0.0);
  s.append(32, '\0');
  return s;
}

// A record: number and content length big-endian, then the type code and the content.
// The content length is the content's unless given.
inline std::string RecordBytes(std::int32_t number, std::int32_t code, const std::string& content,
                               std::optional<std::int32_t> contentLength = std::nullopt) {
  std::string s;
  PutBE32(s, static_cast<std::uint32_t>(number));
  PutBE32(s, static_cast<std::uint32_t>(contentLength.value_or(static_cast<std::int32_t>((content.size() + 4) / 2))));
  PutLE32(s, static_cast<std::uint32_t>(code));
  return s + content;
}

inline bool HaveTool(const char* path) { return ::access(path, X_OK) == 0; }

// Runs a shell command; its standard output, and its exit status in status.
inline std::string RunTool(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("cannot run " + command);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = rc;
  return out;
}

using orvane_test::Quote;

// The numbers between the first "(" and the next ")" of a line.
inline std::vector<double> ParenNumbers(const std::string& line) {
  std::vector<double> v;
  const std::size_t a = line.find('('), b = line.find(')', a);
  if (a == std::string::npos || b == std::string::npos) return v;
  const char* p = line.data() + a + 1;
  const char* end = line.data() + b;
  while (p < end) {
    while (p < end && (*p == ' ' || *p == ',')) ++p;
    if (p >= end) break;
    double d = 0;
    const auto r = std::from_chars(p, end, d);
    if (r.ec != std::errc()) throw std::runtime_error("bad number in: " + line);
    v.push_back(d);
    p = r.ptr;
  }
  return v;
}

// What shpdump -precision 17 lists: the file's type name, shape count and
// bounds, and every shape's box, part starts and points (X and Y; %.17g
// gives every double back exactly).
struct Dump {
  std::string TypeName;
  int Count = -1;
  double Bounds[4] = {0, 0, 0, 0};
  std::vector<Geometry> Shapes;  // Code is 0 for a null shape, else 1
};

inline Dump ParseShpdump(const std::string& text) {
  Dump d;
  std::size_t pos = 0;
  int boundsLine = 0;
  Geometry* cur = nullptr;
  int vertex = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.rfind("Shapefile Type: ", 0) == 0) {
      const std::size_t hash = line.find("# of Shapes: ");
      d.TypeName = line.substr(16, line.find(' ', 16) - 16);
      d.Count = std::stoi(line.substr(hash + 13));
    } else if (line.rfind("File Bounds: ", 0) == 0 || (boundsLine == 1 && line.find("to  (") != std::string::npos)) {
      const std::vector<double> v = ParenNumbers(line);
      d.Bounds[2 * boundsLine] = v.at(0);
      d.Bounds[2 * boundsLine + 1] = v.at(1);
      ++boundsLine;
    } else if (line.rfind("Shape:", 0) == 0) {
      d.Shapes.emplace_back();
      cur = &d.Shapes.back();
      cur->Code = line.find("(NullShape)") != std::string::npos ? 0 : 1;
      vertex = 0;
    } else if (cur && line.find("Bounds:(") != std::string::npos) {
      const std::vector<double> v = ParenNumbers(line);
      cur->Box[0] = v.at(0);
      cur->Box[1] = v.at(1);
    } else if (cur && line.find(" to (") != std::string::npos) {
      const std::vector<double> v = ParenNumbers(line);
      cur->Box[2] = v.at(0);
      cur->Box[3] = v.at(1);
    } else if (cur && line.find('(') != std::string::npos) {
      const std::vector<double> v = ParenNumbers(line);
      cur->Points.push_back({v.at(0), v.at(1)});
      // A part's first vertex carries its part type after the coordinates.
      const std::string tail = line.substr(line.find(')') + 1);
      if (tail.find_first_not_of(' ') != std::string::npos) cur->Parts.push_back(vertex);
      ++vertex;
    }
  }
  return d;
}

// A dBASE table of n records with one C(1) field, so that GDAL opens a
// shapefile the test wrote.
inline std::string MinimalDbf(std::uint32_t records) {
  std::string s;
  s.push_back(0x03);
  s += std::string("\x7e\x01\x01", 3);
  PutLE32(s, records);
  s.push_back(static_cast<char>(65));
  s.push_back(0);
  s.push_back(2);
  s.push_back(0);
  s.append(20, '\0');
  std::string field = "A";
  field.resize(11, '\0');
  s += field;
  s.push_back('C');
  s.append(4, '\0');
  s.push_back(1);
  s.push_back(0);
  s.append(14, '\0');
  s.push_back(0x0D);
  for (std::uint32_t i = 0; i < records; ++i) s += "  ";
  s.push_back(0x1A);
  return s;
}

}  // namespace shp_test
