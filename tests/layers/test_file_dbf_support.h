#pragma once
// Shared by the attribute table tests: a .dbf image built from descriptors and
// raw record texts, a vector layer whose shapes take their values from a
// table, and writing a whole table the way the shapefile layer does.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GisFileDBF.h"
#include "GisLayerVector.h"
#include "GisShape.h"
#include "Variant.h"

namespace dbftest {

struct Descriptor {
  std::string name;
  char type;
  int width;
  int decimals;
};

// A table image: header, descriptors, terminator, records, end-of-file byte.
// Each record is given as its field texts (padded with blanks to the widths)
// after a flag byte.
struct Row {
  std::vector<std::string> values;
  char flag = ' ';
};

inline std::string DbfImage(const std::vector<Descriptor>& fields, const std::vector<Row>& rows) {
  int recordLength = 1;
  for (const auto& f : fields) recordLength += f.width;
  const int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 1;
  std::string out(32, '\0');
  out[0] = 3;
  out[1] = 126;
  out[2] = 1;
  out[3] = 1;
  const auto count = static_cast<std::uint32_t>(rows.size());
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  out[8] = static_cast<char>(headerLength & 0xFF);
  out[9] = static_cast<char>(headerLength >> 8);
  out[10] = static_cast<char>(recordLength & 0xFF);
  out[11] = static_cast<char>(recordLength >> 8);
  for (const auto& f : fields) {
    std::string d(32, '\0');
    d.replace(0, std::min<std::size_t>(f.name.size(), 11), f.name.substr(0, 11));
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.decimals);
    out += d;
  }
  out += '\x0D';
  for (const auto& r : rows) {
    out += r.flag;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string v = i < r.values.size() ? r.values[i] : std::string();
      v.resize(static_cast<std::size_t>(fields[i].width), ' ');
      out += v;
    }
  }
  out += '\x1A';
  return out;
}

// A vector layer whose field values come from a table: (uid, field name) ->
// value. Unlisted values are Unassigned.
class TableLayer : public TGIS_LayerVector {
 public:
  std::map<std::pair<std::int32_t, std::string>, Variant> values;

  Variant GetFieldValue(IGIS_Shape* shape, std::int32_t id) override {
    if (shape == nullptr || id < 0 || id >= FieldCount()) return Variant();
    const auto it = values.find({shape->Uid(), FieldInfo(id)->NewName});
    return it == values.end() ? Variant() : it->second;
  }
};

// Writes the layer's table to path as the shapefile layer does: export names,
// header, descriptors, one record per uid 1..records, the final header, close.
inline void WriteTable(TableLayer& layer, const std::string& path, std::int32_t records) {
  layer.MakeExportFieldNames(11, false);
  TGIS_FileDBF dbf(path, true, &layer);
  dbf.WriteHeader();
  dbf.WriteFields();
  for (std::int32_t uid = 1; uid <= records; ++uid) {
    TGIS_ShapePoint shape(nullptr, nullptr, 0, &layer, uid, false);
    dbf.AppendRecord(&shape);
  }
  dbf.WriteHeader();
  dbf.Close();
}

}  // namespace dbftest
