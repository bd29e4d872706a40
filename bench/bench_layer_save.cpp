// Driver without timing, for counting instructions under callgrind: a small
// layer (the sample's 100 counties) opened, one name edited and saved, as
// many times as asked, in a folder of its own. Run two builds under
//   valgrind --tool=callgrind --toggle-collect='TGIS_LayerSHP::SaveData*'
// to set one save's instructions side by side.
//
//   bench_layer_save <samples folder> [saves]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "GisLayerSHP.h"
#include "Variant.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_layer_save <samples folder> [saves]\n");
    return 2;
  }
  const int saves = argc > 2 ? std::atoi(argv[2]) : 20;
  const fs::path folder = fs::temp_directory_path() / ("bench_layer_save." + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (const char* ext : {".shp", ".shx", ".dbf"})
    fs::copy_file(fs::path(argv[1]) / (std::string("sids") + ext), folder / (std::string("sids") + ext));
  for (int i = 0; i < saves; ++i) {
    auto layer = std::make_unique<TGIS_LayerSHP>();
    layer->UseConfig = false;
    layer->SetPath((folder / "sids.shp").string());
    layer->Open();
    layer->GetShape(1)->MakeEditable()->SetField("NAME", Variant("Saved " + std::to_string(i)));
    layer->SaveData();
  }
  fs::remove_all(folder);
  std::printf("%d saves\n", saves);
  return 0;
}
