#pragma once
// Helpers of the shapefile layer tests: fixture sets copied into a test's own
// folder, layers opened on them (in a headless viewer or in none), small
// shapefiles assembled byte by byte, and what a written file holds read back
// with the file classes.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "GisFileSHP.h"
#include "GisLayerSHP.h"
#include "TestViewer.h"
#include "common/TempDir.h"
#include "test_file_shp_support.h"

namespace shplayer_test {

inline std::string FixturePath(const std::string& name) {
  return std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/" + name;
}

// Copies base.shp, .shx and .dbf of a fixture set into dir as name.*; the
// path of the copied .shp.
inline std::string CopySet(const orvane_test::TempDir& dir, const std::string& base,
                           const std::string& name = std::string()) {
  const std::string target = name.empty() ? base : name;
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(FixturePath(base + ext), dir / (target + ext),
                               std::filesystem::copy_options::overwrite_existing);
  return dir / (target + ".shp");
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Whether a write left a temporary of target beside it: "<target>~tmp", or
// one of the names with a write's own suffix ("<target>~tmp.<suffix>").
inline bool TemporaryLeftBeside(const std::string& target) {
  const std::filesystem::path path(target);
  const std::string prefix = path.filename().string() + "~tmp";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// A shapefile layer opened on path, without a configuration file.
inline std::unique_ptr<TGIS_LayerSHP> OpenLayer(const std::string& path,
                                                orvane_test::TestViewer* viewer = nullptr) {
  auto layer = std::make_unique<TGIS_LayerSHP>();
  layer->UseConfig = false;
  layer->SetPath(path);
  if (viewer != nullptr) viewer->AddLayer(layer.get());
  layer->Open();
  return layer;
}

// The uids of a search over the whole world, in the order found.
inline std::vector<int> Uids(TGIS_LayerVector& layer, const std::string& query = std::string(),
                             bool skipDeleted = true) {
  std::vector<int> uids;
  for (TGIS_Shape* s = layer.FindFirst(GisWorldExtent(), query, nullptr, std::string(), skipDeleted); s != nullptr;
       s = layer.FindNext())
    uids.push_back(s->Uid());
  return uids;
}

inline std::string PointContent(double x, double y) {
  std::string c;
  shp_test::PutDouble(c, x);
  shp_test::PutDouble(c, y);
  return c;
}

// A point shapefile whose record i (from 1) is the point (i, 10 * i), or a
// null record where nulls says so; .shx written when withIndex; the .dbf has
// one N(4) field "ID" holding i, with rows flagged deleted where deleted says.
inline std::string WritePoints(const orvane_test::TempDir& dir, const std::string& name, int count,
                               const std::vector<int>& nulls, bool withIndex,
                               const std::vector<int>& deleted = {}) {
  std::string records;
  std::string index;
  for (int i = 1; i <= count; ++i) {
    const bool isNull = std::find(nulls.begin(), nulls.end(), i) != nulls.end();
    const std::string rec = isNull ? shp_test::RecordBytes(i, 0, std::string())
                                   : shp_test::RecordBytes(i, 1, PointContent(i, 10.0 * i));
    shp_test::PutBE32(index, static_cast<std::uint32_t>((100 + records.size()) / 2));
    shp_test::PutBE32(index, static_cast<std::uint32_t>((rec.size() - 8) / 2));
    records += rec;
  }
  const double box[4] = {1, 10, static_cast<double>(count), 10.0 * count};
  dir.Write(name + ".shp", shp_test::HeaderBytes(1, 100 + records.size(), box) + records);
  if (withIndex) dir.Write(name + ".shx", shp_test::HeaderBytes(1, 100 + index.size(), box) + index);
  // The table: header, one descriptor, terminator, rows, end-of-file byte.
  std::string dbf(32, '\0');
  dbf[0] = 3;
  dbf[1] = 126;
  dbf[2] = 1;
  dbf[3] = 1;
  for (int i = 0; i < 4; ++i) dbf[4 + i] = static_cast<char>((static_cast<unsigned>(count) >> (8 * i)) & 0xFF);
  dbf[8] = 65;
  dbf[10] = 5;
  std::string d(32, '\0');
  d.replace(0, 2, "ID");
  d[11] = 'N';
  d[16] = 4;
  dbf += d;
  dbf += '\x0D';
  for (int i = 1; i <= count; ++i) {
    const bool del = std::find(deleted.begin(), deleted.end(), i) != deleted.end();
    std::string v = std::to_string(i);
    dbf += del ? '*' : ' ';
    dbf += std::string(4 - v.size(), ' ') + v;
  }
  dbf += '\x1A';
  dir.Write(name + ".dbf", dbf);
  return dir / (name + ".shp");
}

// The records of a written main file, in file order, read without the index.
struct StoredRecord {
  std::int32_t Number = 0;
  std::int32_t Code = 0;
  std::int32_t ContentLength = 0;
  shp_test::Geometry Geometry;
};
inline std::vector<StoredRecord> ReadRecords(const std::string& path, TGIS_SHPHeader* header = nullptr) {
  TGIS_FileSHP shp(path, false);
  shp.ReadHeader();
  if (header != nullptr) *header = shp.Header;
  std::vector<StoredRecord> out;
  while (shp.Position() < shp.FileSize()) {
    const TGIS_SHPRecordHeader& r = shp.ReadRecordHeader();
    StoredRecord rec;
    rec.Number = r.RecordNumber;
    rec.Code = r.ShapeTypeCode;
    rec.ContentLength = r.ContentLength;
    const std::uint8_t* c = shp.ReadRecordContent();
    rec.Geometry = shp_test::Decode(r.ShapeTypeCode, c, shp.RecordSize());
    out.push_back(rec);
  }
  return out;
}

// Twice the signed area of points [from, to) (counter-clockwise > 0).
inline double SignedArea2(const std::vector<shp_test::Pt>& pts, std::size_t from, std::size_t to) {
  double a = 0;
  for (std::size_t i = from; i + 1 < to; ++i) a += pts[i].X * pts[i + 1].Y - pts[i + 1].X * pts[i].Y;
  a += pts[to - 1].X * pts[from].Y - pts[from].X * pts[to - 1].Y;
  return a;
}

}  // namespace shplayer_test
