/*
 * Picks the layer class that reads a path, by the path's extension, and returns the layer unopened
 * with its name and path set. CreateLayer cuts off any "?sub-layer" suffix, takes the extension
 * with ExtensionOf and tries kRows in order with SameExtension; the first matching row's factory
 * builds the layer. CreateLayerForFile does the same through a registry made for the call.
 */
#include "GisRegistredLayers.h"

#include <cctype>
#include <functional>

#include "GisLayerSHP.h"
#include "GisLayerTiger.h"

namespace {

struct LayerRow {
  const char* extension;
  std::function<TGIS_LayerAbstract*()> create;
};

// Tried in this order; the first row whose extension matches wins.
const LayerRow kRows[] = {
    {".shp", [] { return static_cast<TGIS_LayerAbstract*>(new TGIS_LayerSHP()); }},
    {".rt1", [] { return static_cast<TGIS_LayerAbstract*>(new TGIS_LayerTiger()); }},
};

// The comparison ignores letter case and needs both strings to end together, so ".SHP" matches
// ".shp" but ".shpx" does not, and an empty extension matches no row.
bool SameExtension(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && b[i] == '\0';
}

// From the last '.' of the file name on (dot included); empty when none.
std::string ExtensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder name, as in "maps.v2/roads", so such a file
  // has no extension and no layer is made.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return path.substr(dot);
}

}  // namespace

TGIS_LayerAbstract* TGIS_RegistredLayers::CreateLayer(const std::string& name, const std::string& path) {
  // "file?sub-layer": the sub-layer names a part of formats not read here.
  const std::size_t question = path.find('?');
  const std::string file = question == std::string::npos ? path : path.substr(0, question);
  const std::string extension = ExtensionOf(file);
  TGIS_LayerAbstract* layer = nullptr;
  for (const LayerRow& row : kRows) {
    if (SameExtension(extension, row.extension)) {
      layer = row.create();
      break;
    }
  }
  if (layer == nullptr) return nullptr;
  // A path holding "://" is kept as given; any other is expanded to a full path with
  // GisExpandPath.
  layer->SetPath(file.find("://") != std::string::npos ? file : GisExpandPath(file));
  layer->SetName(name);
  return layer;
}

TGIS_LayerAbstract* CreateLayerForFile(const std::string& name, const std::string& path) {
  TGIS_RegistredLayers registry;
  return registry.CreateLayer(name, path);
}
