#pragma once
// Which layer class reads a file, told by its extension (letter case
// ignored). A path may carry a sub-layer after "?" (ignored by the formats
// here).
#include <string>

class TGIS_LayerAbstract;

class TGIS_RegistredLayers {
 public:
  // An unopened layer for path with the given name and the path expanded to
  // a full one; null for an extension no layer reads. Touches no file.
  TGIS_LayerAbstract* CreateLayer(const std::string& name, const std::string& path);
};

// The same through a temporary registry; the caller owns the layer.
TGIS_LayerAbstract* CreateLayerForFile(const std::string& name, const std::string& path);
