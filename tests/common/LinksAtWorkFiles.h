#pragma once
// The other user's links put at the names a write makes its work files
// under, at the very moment it makes them: at the file checkpoint's Create
// of such a name the write has looked and found nothing there, and the link
// then stands at the name when the file is opened. A race another user could
// win by polling the folder, made certain without timing.
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "PlatformFile.h"
#include "common/PlantedLinks.h"

namespace orvane_test {

class LinksAtWorkFiles {
 public:
  struct TRule {
    // The name (in the planted folder) of the Create that sets the rule off
    // (or of the Rename that puts a file at it, with renames).
    std::function<bool(const std::string& name)> at;
    // The names links go at then, each pointing at the target.
    std::function<std::vector<std::string>(const std::string& name)> names;
    bool everyTime = false;  // else once
    bool renames = false;
  };
  using TAlso = std::function<void(TFileChange, const std::string&)>;

  // The rules' links point at target (a file of the program's user, or a
  // name where nothing is). also, when given, is told every change first.
  LinksAtWorkFiles(const PlantedLinks& links, std::string target, std::vector<TRule> rules, TAlso also = {}) {
    State() = TState{&links, std::move(target), std::move(rules), {}, 0, std::move(also)};
    State().fired.assign(State().rules.size(), false);
    previous_ = SetFileChangeHook(&Hook);
  }
  ~LinksAtWorkFiles() {
    SetFileChangeHook(previous_);
    State() = TState{};
  }
  LinksAtWorkFiles(const LinksAtWorkFiles&) = delete;
  LinksAtWorkFiles& operator=(const LinksAtWorkFiles&) = delete;

  // How many links were put.
  int Planted() const { return State().planted; }

  // Rules' parts: a name as given, or one that begins so; the name itself.
  static std::function<bool(const std::string&)> Named(std::string n) {
    return [n](const std::string& name) { return name == n; };
  }
  static std::function<bool(const std::string&)> Starting(std::string prefix) {
    return [prefix](const std::string& name) { return name.rfind(prefix, 0) == 0; };
  }
  static std::vector<std::string> Itself(const std::string& name) { return {name}; }

  // The moments a write of a shapefile's set (stem + ".shp", and the other
  // members' endings, ".shx", ".dbf", ...) makes its work files, each a
  // case: the journal's work file, the new main file, the other new files
  // named with the suffix the main one shows, each other new file, and the
  // backups.
  struct TCase {
    std::string what;
    std::vector<TRule> rules;
  };
  static std::vector<TCase> ShapefileWriteCases(const std::string& stem, const std::vector<std::string>& others) {
    const std::string main = stem + ".shp";
    std::vector<TCase> cases = {
        {"the journal's work file", {{Starting(main + "~set~tmp"), Itself}}},
        {"the new main file", {{Starting(main + "~tmp"), Itself}}},
        {"the other new files, named as soon as the main one shows the write's suffix",
         {{Starting(main + "~tmp"), [stem, main, others](const std::string& name) {
             const std::string suffix = name.substr(main.size() + 5);  // after "~tmp."
             std::vector<std::string> names;
             for (const std::string& ending : others) names.push_back(stem + ending + "~tmp." + suffix);
             return names;
           }}}},
    };
    TCase backups{"the backups", {{Named(main + "~"), Itself}}};
    for (const std::string& ending : others) {
      cases.push_back({"the new " + ending + " file", {{Starting(stem + ending + "~tmp"), Itself}}});
      backups.rules.push_back({Named(stem + ending + "~"), Itself});
    }
    cases.push_back(backups);
    return cases;
  }

 private:
  struct TState {
    const PlantedLinks* links = nullptr;
    std::string target;
    std::vector<TRule> rules;
    std::vector<bool> fired;
    int planted = 0;
    TAlso also;
  };
  static TState& State() {
    static TState state;
    return state;
  }
  static int Hook(TFileChange change, const std::string& path) {
    TState& s = State();
    if (s.also) s.also(change, path);
    if ((change != TFileChange::Create && change != TFileChange::Rename) || s.links == nullptr ||
        !PathInFolder(path, s.links->Folder()))
      return 0;
    const std::string name = NameOfPath(path);
    for (std::size_t i = 0; i < s.rules.size(); ++i) {
      const TRule& rule = s.rules[i];
      if ((s.fired[i] && !rule.everyTime) || (change == TFileChange::Rename && !rule.renames) || !rule.at(name))
        continue;
      s.fired[i] = true;
      for (const std::string& n : s.rules[i].names(name))
        if (s.links->Plant(n, s.target)) ++s.planted;
    }
    return 0;
  }

  TFileChangeHook previous_ = nullptr;
};

// One link put at one name of the folder (to target, the precious file by
// default) right before the write makes the file there, or moves a file to
// that name: once, or again each time.
class LinkPlantedAtChange : public LinksAtWorkFiles {
 public:
  LinkPlantedAtChange(const PlantedLinks& links, const std::string& name, const std::string& target = std::string(),
                      bool everyTime = false, TAlso also = {})
      : LinksAtWorkFiles(links, target.empty() ? links.Precious() : target,
                         {{Named(name), Itself, everyTime, true}}, std::move(also)) {}
};

}  // namespace orvane_test
