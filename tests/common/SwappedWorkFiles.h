#pragma once
// Another user who may write the folder a write works in puts a file of
// their own at the name of a file the write made, in place of it (a rename
// over it, as a save of theirs would), while the write goes on: right
// before the write makes a given change to a given file of that folder (the
// file checkpoint). The write's own file is then no longer the one its name
// leads to, and a write that opens its file again by the name would read or
// write theirs. A race another user could win by polling the folder, made
// certain without timing.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "PlatformFile.h"
#include "common/PlantedLinks.h"

namespace orvane_test {

class FileSwappedAtChange {
 public:
  // name: the write's file their file takes the place of (ending in "*":
  // the first file whose name begins with what comes before it, looked for
  // at that change, for a write whose names end in a suffix of its own); at
  // and of: the change, and the name of the file it is made to, right
  // before which their file comes (once); bytes: their file's.
  FileSwappedAtChange(const PlantedLinks& folder, std::string name, TFileChange at, std::string of, std::string bytes) {
    State() = TState{&folder, std::move(name), at, std::move(of), std::move(bytes), false, {}};
    previous_ = SetFileChangeHook(&Hook);
  }
  ~FileSwappedAtChange() {
    SetFileChangeHook(previous_);
    State() = TState{};
  }
  FileSwappedAtChange(const FileSwappedAtChange&) = delete;
  FileSwappedAtChange& operator=(const FileSwappedAtChange&) = delete;

  bool Swapped() const { return State().swapped; }
  // Their file stands at the name, byte for byte, mode and owner as it was
  // put: empty, or what changed.
  std::string Untouched() const {
    const TState& s = State();
    const std::string path = s.folder->In(s.name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return path + " is no longer their file\n";
    const std::string now = PlantedLinks::Fingerprint(path);
    return now == s.put ? std::string() : path + " changed: " + now + ", was " + s.put + "\n";
  }

 private:
  struct TState {
    const PlantedLinks* folder = nullptr;
    std::string name;
    TFileChange at = TFileChange::Create;
    std::string of;
    std::string bytes;
    bool swapped = false;
    std::string put;  // their file's fingerprint once put
  };
  static TState& State() {
    static TState state;
    return state;
  }
  static int Hook(TFileChange change, const std::string& path) {
    TState& s = State();
    if (s.folder == nullptr || s.swapped || change != s.at || NameOfPath(path) != s.of ||
        !PathInFolder(path, s.folder->Folder()))
      return 0;
    s.swapped = true;
    if (!s.name.empty() && s.name.back() == '*') {
      const std::string begins = s.name.substr(0, s.name.size() - 1);
      for (const auto& entry : std::filesystem::directory_iterator(s.folder->Folder())) {
        if (const std::string found = entry.path().filename().string(); found.rfind(begins, 0) == 0) {
          s.name = found;
          break;
        }
      }
    }
    const std::string target = s.folder->In(s.name);
    const std::string theirs = s.folder->In(".theirs");
    const auto swap = [&] {
      {
        std::ofstream out(theirs, std::ios::binary | std::ios::trunc);
        out << s.bytes;
      }
      const bool put = ::chmod(theirs.c_str(), 0644) == 0 && std::rename(theirs.c_str(), target.c_str()) == 0;
      return put ? std::string("put") : std::string("not put");
    };
    const std::string said = Superuser() ? AsUser(swap).value_or("") : swap();
    if (said == "put") s.put = PlantedLinks::Fingerprint(target);
    return 0;
  }

  TFileChangeHook previous_ = nullptr;
};

}  // namespace orvane_test
