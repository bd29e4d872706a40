#pragma once
// Shapefile sets kept as a test found them, each under a name of its own in
// one folder, and read by GDAL's ogrinfo in one run over the folder. Starting
// ogrinfo costs far more than its reading of a small set, so a test that has
// many sets read (one at each stop of a writer) keeps them as it goes and has
// them all read at the end.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include "common/Shell.h"

namespace orvane_test {

class KeptShapefiles {
 public:
  // folder: an empty folder of the test's own, outside any folder whose file
  // changes the test counts.
  explicit KeptShapefiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Copies the set whose main file is shp (every file beside it named as the
  // main file up to ".shp" followed by a dot, except backups ending in "~")
  // into the folder under a new name; gives that name, the layer's name in
  // the listing.
  std::string Keep(const std::string& shp) {
    const std::filesystem::path main(shp);
    const std::string stem = main.stem().string() + ".";
    const std::string name = "kept" + std::to_string(++count_);
    for (const auto& e : std::filesystem::directory_iterator(main.parent_path())) {
      const std::string file = e.path().filename().string();
      if (file.rfind(stem, 0) != 0 || file.back() == '~' || !e.is_regular_file()) continue;
      std::filesystem::copy_file(e.path(), folder_ / (name + "." + file.substr(stem.size())));
    }
    return name;
  }

  // ogrinfo's listing of each kept set, by name: from its "Layer name: "
  // line to the next one. A set that ogrinfo could not read has none.
  // options: what goes before the folder on the command line (-al at least).
  std::map<std::string, std::string> Listings(const std::string& options) const {
    const std::string out =
        RunCommand("/usr/bin/ogrinfo " + options + " " + Quote(folder_.string()) + " 2>&1");
    std::map<std::string, std::string> listings;
    std::string* current = nullptr;
    for (std::size_t start = 0; start < out.size();) {
      std::size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      const std::string line = out.substr(start, end - start);
      start = end + 1;
      if (line.rfind("Layer name: ", 0) == 0) current = &listings[line.substr(12)];
      if (current != nullptr) *current += line + "\n";
    }
    return listings;
  }

 private:
  std::filesystem::path folder_;
  int count_ = 0;
};

}  // namespace orvane_test
