#include "GisRegistredLayers.h"

#include "GisLayer.h"

TGIS_LayerAbstract* TGIS_RegistredLayers::CreateLayer(const std::string&, const std::string&) { return nullptr; }

TGIS_LayerAbstract* CreateLayerForFile(const std::string& name, const std::string& path) {
  TGIS_RegistredLayers registry;
  return registry.CreateLayer(name, path);
}
