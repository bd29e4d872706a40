#pragma once
// Helpers of the shapefile layer oracle tests: GDAL's ogrinfo, shapelib's
// dbfdump, shptreedump and shpinfo and Python's dbfread run on a file, their
// listings parsed back into plain values (coordinates as exact doubles, field
// values as their text), so that a test can lay them beside what the layer
// reads and writes.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "test_file_shp_support.h"

namespace shpo {

using shp_test::HaveTool;
using shp_test::Pt;
using shp_test::Quote;
using shp_test::RunTool;

inline const char* const kOgrinfo = "/usr/bin/ogrinfo";
inline const char* const kOgr2ogr = "/usr/bin/ogr2ogr";
inline const char* const kShpdump = "/usr/bin/shpdump";
inline const char* const kDbfdump = "/usr/bin/dbfdump";
inline const char* const kShptreedump = "/usr/bin/shptreedump";
inline const char* const kShpinfo = "/usr/bin/shpinfo";
// Debian's Python modules live under the system interpreter.
inline const char* const kPython = "/usr/bin/python3";

inline bool HaveDbfread() {
  return std::system((std::string(kPython) + " -c 'import dbfread' >/dev/null 2>&1").c_str()) == 0;
}

// A geometry as its parts, each a list of X, Y (Z and M dropped).
using Parts = std::vector<std::vector<Pt>>;

inline double ParseNumber(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double d = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size())
    throw std::runtime_error("not a number: '" + std::string(s) + "'");
  return d;
}

inline std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// ISO WKT as ogrinfo -geom=ISO_WKT prints it: the keyword (POINT,
// MULTIPOLYGON, ...) and every innermost coordinate list as one part. A
// multipoint's points are one part each; EMPTY gives no part.
struct Wkt {
  std::string Kind;
  Parts Items;
  // For polygons: how many rings each polygon has (a POLYGON is one).
  std::vector<int> RingsPerPolygon;
};

inline Wkt ParseWkt(const std::string& text) {
  Wkt w;
  const std::string t = Trim(text);
  const std::size_t open = t.find('(');
  const std::string keyword = Trim(t.substr(0, open));
  w.Kind = keyword.substr(0, keyword.find(' '));
  if (open == std::string::npos) return w;  // "POINT EMPTY" and the like
  const std::string dims = keyword.size() > w.Kind.size() ? Trim(keyword.substr(w.Kind.size())) : "";
  const std::size_t perTuple = dims == "ZM" ? 4 : (dims == "Z" || dims == "M") ? 3 : 2;
  // Polygons: a list at depth 1 (POLYGON) or 2 (MULTIPOLYGON) is a polygon,
  // each list inside it a ring.
  if (w.Kind == "POLYGON" || w.Kind == "MULTIPOLYGON") {
    const int polygonDepth = w.Kind == "POLYGON" ? 1 : 2;
    int depth = 0;
    for (std::size_t k = open; k < t.size(); ++k) {
      if (t[k] == '(') {
        ++depth;
        if (depth == polygonDepth) w.RingsPerPolygon.push_back(0);
        if (depth == polygonDepth + 1) ++w.RingsPerPolygon.back();
      } else if (t[k] == ')') {
        --depth;
      }
    }
  }
  std::size_t i = open;
  while (i < t.size()) {
    if (t[i] != '(') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < t.size() && t[j] == ' ') ++j;
    if (j < t.size() && t[j] == '(') {
      i = j;
      continue;
    }
    // An innermost list: tuples separated by commas up to ')'.
    const std::size_t close = t.find(')', j);
    if (close == std::string::npos) throw std::runtime_error("unbalanced WKT: " + t.substr(0, 80));
    std::vector<Pt> part;
    std::size_t a = j;
    while (a < close) {
      std::size_t b = t.find(',', a);
      if (b == std::string::npos || b > close) b = close;
      std::vector<double> v;
      std::istringstream tuple(t.substr(a, b - a));
      std::string num;
      while (tuple >> num) v.push_back(ParseNumber(num));
      if (v.size() != perTuple) throw std::runtime_error("bad WKT tuple: " + t.substr(a, b - a));
      part.push_back({v[0], v[1]});
      a = b + 1;
    }
    w.Items.push_back(std::move(part));
    i = close + 1;
  }
  return w;
}

// ogrinfo -al: the field definitions and every feature with its fid, its
// field values as text ("(null)" for a null) and its geometry.
struct OgrFeature {
  long Fid = -1;
  std::map<std::string, std::string> Values;
  bool HasGeometry = false;
  Wkt Geometry;
};

struct OgrFieldDef {
  std::string Name, Type;
  int Width = 0, Precision = 0;
};

struct OgrLayer {
  std::string GeometryType;
  long FeatureCount = -1;
  std::vector<OgrFieldDef> Fields;
  std::vector<OgrFeature> Features;
};

inline OgrLayer ParseOgrinfo(const std::string& text) {
  OgrLayer l;
  OgrFeature* cur = nullptr;
  for (const std::string& line : Lines(text)) {
    if (line.rfind("OGRFeature(", 0) == 0) {
      l.Features.emplace_back();
      cur = &l.Features.back();
      cur->Fid = std::stol(line.substr(line.find("):") + 2));
      continue;
    }
    if (cur == nullptr) {
      if (line.rfind("Geometry: ", 0) == 0) l.GeometryType = line.substr(10);
      if (line.rfind("Feature Count: ", 0) == 0) l.FeatureCount = std::stol(line.substr(15));
      // "NAME: Real (24.15)"
      const std::size_t colon = line.find(": ");
      const std::size_t paren = line.rfind(" (");
      if (colon != std::string::npos && paren != std::string::npos && paren > colon && line.back() == ')' &&
          line.find(' ') == colon + 1) {
        const std::string size = line.substr(paren + 2, line.size() - paren - 3);
        const std::size_t dot = size.find('.');
        if (dot == std::string::npos) continue;
        OgrFieldDef f;
        f.Name = line.substr(0, colon);
        f.Type = line.substr(colon + 2, paren - colon - 2);
        static const std::vector<std::string> kTypes = {"Integer", "Integer64", "Real", "String",
                                                        "Date",    "DateTime",  "Time"};
        if (std::find(kTypes.begin(), kTypes.end(), f.Type) == kTypes.end()) continue;
        f.Width = std::atoi(size.substr(0, dot).c_str());
        f.Precision = std::atoi(size.substr(dot + 1).c_str());
        l.Fields.push_back(f);
      }
      continue;
    }
    if (line.rfind("  ", 0) != 0) continue;
    const std::size_t eq = line.find(") = ");
    const std::size_t open = line.find(" (");
    if (eq != std::string::npos && open != std::string::npos && open < eq &&
        line.find('(') > line.find_first_not_of(' ')) {
      cur->Values[line.substr(2, open - 2)] = line.substr(eq + 4);
    } else if (line.size() > 2 && line[2] >= 'A' && line[2] <= 'Z') {
      cur->HasGeometry = true;
      cur->Geometry = ParseWkt(line);
    }
  }
  return l;
}

// ogrinfo's full reading of a file, with round-trip precision for the
// coordinates (its WKT writer otherwise keeps 15 significant digits).
inline OgrLayer Ogrinfo(const std::string& path, const std::string& options = "", int* status = nullptr) {
  const std::string out = RunTool(std::string(kOgrinfo) + " --config OGR_WKT_PRECISION 17 -ro -al -geom=ISO_WKT " +
                                      options + " " + Quote(path) + " 2>&1",
                                  status);
  return ParseOgrinfo(out);
}

// The fids (0-based) ogrinfo lists for a -where condition, in file order.
inline std::vector<long> OgrWhereFids(const std::string& path, const std::string& where) {
  int status = 0;
  const OgrLayer l = Ogrinfo(path, "-geom=NO -where " + Quote(where), &status);
  if (status != 0) throw std::runtime_error("ogrinfo -where failed for " + where);
  std::vector<long> fids;
  for (const OgrFeature& f : l.Features) fids.push_back(f.Fid);
  return fids;
}

// shptreedump -search: the shapes (0-based) whose bounding box meets the box;
// shapes the quadtree only fetched are left out.
inline std::vector<long> ShptreedumpSearch(const std::string& path, double xmin, double ymin, double xmax,
                                           double ymax) {
  char box[200];
  std::snprintf(box, sizeof box, " -search %.17g %.17g %.17g %.17g ", xmin, ymin, xmax, ymax);
  std::vector<long> out;
  for (const std::string& line : Lines(RunTool(std::string(kShptreedump) + box + Quote(path) + " 2>&1")))
    if (line.rfind("Shape ", 0) == 0 && line.find("appears to be in area of interest") != std::string::npos)
      out.push_back(std::stol(line.substr(6)));
  std::sort(out.begin(), out.end());
  return out;
}

// shpinfo: the type code, the record count and the bounds as it prints them.
struct ShpInfo {
  int TypeCode = -1;
  long Records = -1;
  std::string BoundsLines;  // the two bounds lines, as printed
};

inline ShpInfo Shpinfo(const std::string& path) {
  ShpInfo info;
  const std::vector<std::string> lines = Lines(RunTool(std::string(kShpinfo) + " " + Quote(path) + " 2>&1"));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t open = line.find('('), close = line.find(')');
    if (line.find("Records in file") != std::string::npos && open != std::string::npos) {
      info.TypeCode = std::atoi(line.substr(open + 1, close - open - 1).c_str());
      info.Records = std::atol(line.substr(close + 3).c_str());
    } else if (line.rfind("File Bounds:", 0) == 0 && i + 1 < lines.size()) {
      info.BoundsLines = line + "\n" + lines[i + 1];
    }
  }
  return info;
}

// shpinfo's bounds lines for a box (its own format: %15.10g).
inline std::string ShpinfoBounds(double xmin, double ymin, double xmax, double ymax) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "File Bounds: (%15.10g,%15.10g)\n\t(%15.10g,%15.10g)", xmin, ymin, xmax, ymax);
  return buf;
}

// shpdump -validate's count of objects with invalid ring orderings (-1 when
// it printed none).
inline long InvalidRingOrderings(const std::string& path) {
  for (const std::string& line :
       Lines(RunTool(std::string(kShpdump) + " -validate " + Quote(path) + " 2>&1 | grep 'invalid ring'")))
    if (line.find("object has invalid ring orderings") != std::string::npos) return std::atol(line.c_str());
  return -1;
}

// dbfdump -h: the field layout.
struct DbfField {
  std::string Name;
  char Type = '?';
  int Width = 0, Decimals = 0;
  bool operator==(const DbfField&) const = default;
};

inline std::vector<DbfField> DbfdumpHeader(const std::string& path) {
  std::vector<DbfField> out;
  // "Field 0: Type=N/Double, Title=`CNTY_ID', Width=24, Decimals=15"
  for (const std::string& line :
       Lines(RunTool(std::string(kDbfdump) + " -h " + Quote(path) + " 2>&1 | grep '^Field '"))) {
    DbfField f;
    const std::size_t type = line.find("Type="), title = line.find("Title=`"), quote = line.find("', Width=");
    if (type == std::string::npos || title == std::string::npos || quote == std::string::npos) continue;
    f.Type = line[type + 5];
    f.Name = line.substr(title + 7, quote - title - 7);
    f.Width = std::atoi(line.c_str() + quote + 9);
    f.Decimals = std::atoi(line.c_str() + line.find("Decimals=") + 9);
    out.push_back(f);
  }
  return out;
}

// dbfdump -m -r: per record, per field, the raw text shapelib reads
// ("(NULL)" for what it takes as null).
using DbfRows = std::vector<std::map<std::string, std::string>>;

inline DbfRows Dbfdump(const std::string& path) {
  DbfRows rows;
  for (const std::string& line : Lines(RunTool(std::string(kDbfdump) + " -m -r " + Quote(path) + " 2>&1"))) {
    if (line.rfind("Record: ", 0) == 0) {
      rows.emplace_back();
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (rows.empty() || colon == std::string::npos) continue;
    rows.back()[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return rows;
}

// dbfread's reading: per record, per field, a tagged value: "N" none, "I" and
// the integer, "F" and the float's repr (round-trip), "S" and the text's bytes
// in hex (Latin-1, so bytes pass through), "B1"/"B0", "D" and yyyymmdd.
// Deleted rows come too, flagged, so that record numbers stay aligned.
inline const char* const kDbfreadScript = R"(import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='latin-1', load=True)
names = t.field_names
print('\t'.join(names))
def cell(v):
    if v is None: return 'N'
    if isinstance(v, bool): return 'B1' if v else 'B0'
    if isinstance(v, int): return 'I%d' % v
    if isinstance(v, float): return 'F' + repr(v)
    if isinstance(v, str): return 'S' + (v.encode('latin-1').hex() or '-')
    if hasattr(v, 'strftime'): return 'D' + v.strftime('%Y%m%d')
    return '?' + repr(v)
rows = [(r, False) for r in t.records] + [(r, True) for r in t.deleted]
for r, deleted in rows:
    print(('*' if deleted else ' ') + '\t'.join(cell(r[n]) for n in names))
)";

struct DbfreadTable {
  std::vector<std::string> Names;
  std::vector<std::vector<std::string>> Rows;  // live rows, then deleted ones
  std::vector<bool> Deleted;
};

// The script's listing read back: the field names, then one line per row.
inline DbfreadTable ParseDbfread(const std::vector<std::string>& lines) {
  DbfreadTable t;
  auto split = [](const std::string& s) {
    std::vector<std::string> v;
    std::size_t a = 0;
    while (true) {
      const std::size_t b = s.find('\t', a);
      v.push_back(s.substr(a, b == std::string::npos ? std::string::npos : b - a));
      if (b == std::string::npos) break;
      a = b + 1;
    }
    return v;
  };
  t.Names = split(lines[0]);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    t.Deleted.push_back(lines[i][0] == '*');
    t.Rows.push_back(split(lines[i].substr(1)));
  }
  return t;
}

inline DbfreadTable Dbfread(const std::string& scriptPath, const std::string& dbf) {
  int status = 0;
  const std::vector<std::string> lines =
      Lines(RunTool(std::string(kPython) + " " + Quote(scriptPath) + " " + Quote(dbf), &status));
  if (status != 0 || lines.empty()) throw std::runtime_error("dbfread failed on " + dbf);
  return ParseDbfread(lines);
}

// The script run on each table as a run of its own would run it, all in one
// run of Python (whose start costs far more than reading a small table). A
// table the script failed on comes back with no field names.
inline std::vector<DbfreadTable> DbfreadEach(const std::string& scriptPath, const std::vector<std::string>& dbfs) {
  static const char* const kEach =
      "import sys\n"
      "path = sys.argv[1]\n"
      "code = compile(open(path).read(), path, 'exec')\n"
      "for dbf in sys.argv[2:]:\n"
      "    print('--- table')\n"
      "    sys.argv = [path, dbf]\n"
      "    try:\n"
      "        exec(code, {'__name__': '__main__'})\n"
      "    except BaseException:\n"
      "        print('--- failed')\n";
  std::string command = std::string(kPython) + " -c " + Quote(kEach) + " " + Quote(scriptPath);
  for (const std::string& dbf : dbfs) command += " " + Quote(dbf);
  std::vector<std::vector<std::string>> listings;
  std::vector<bool> failed;
  for (std::string& line : Lines(RunTool(command))) {
    if (line == "--- table") {
      listings.emplace_back();
      failed.push_back(false);
    } else if (line == "--- failed" && !failed.empty()) {
      failed.back() = true;
    } else if (!listings.empty()) {
      listings.back().push_back(std::move(line));
    }
  }
  std::vector<DbfreadTable> tables(dbfs.size());
  for (std::size_t i = 0; i < listings.size() && i < tables.size(); ++i)
    if (!failed[i] && !listings[i].empty()) tables[i] = ParseDbfread(listings[i]);
  return tables;
}

inline std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

}  // namespace shpo
