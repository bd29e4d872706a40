#pragma once
// What a folder holds, name by name under it (a link's target, a folder's
// owner, a file's fingerprint), and what changed there since the picture
// was taken: the check that a write reached nothing in a folder it must
// not reach.
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "common/FileOwners.h"
#include "common/PlantedLinks.h"

namespace orvane_test {

class FolderPicture {
 public:
  explicit FolderPicture(std::string root) : root_(std::move(root)) {}

  void Take() { before_ = Tree(); }

  // What changed under the folder, or was made there, since Take: empty
  // where nothing did.
  std::string Changes() const {
    const std::map<std::string, std::string> now = Tree();
    std::string what;
    for (const auto& [name, was] : before_) {
      const auto at = now.find(name);
      if (at == now.end()) what += name + " is gone\n";
      else if (at->second != was) what += name + " changed: " + at->second + "\n";
    }
    for (const auto& [name, is] : now)
      if (before_.count(name) == 0) what += name + " was made: " + is + "\n";
    return what;
  }

 private:
  std::map<std::string, std::string> Tree() const {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      const std::string name = e.path().lexically_relative(root_).string();
      const std::string path = e.path().string();
      if (fs::is_symlink(e.symlink_status())) tree[name] = "-> " + fs::read_symlink(e.path()).string();
      else if (fs::is_directory(e.symlink_status())) tree[name] = "a folder, " + OwnershipOf(path);
      else tree[name] = PlantedLinks::Fingerprint(path);
    }
    return tree;
  }

  std::string root_;
  std::map<std::string, std::string> before_;
};

}  // namespace orvane_test
