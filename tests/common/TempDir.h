#pragma once
// A fresh temporary folder for one test, removed with everything in it when
// the test ends. Every test that writes files makes its folder through this,
// so parallel test processes never share a folder and nothing is left behind.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace orvane_test {

class TempDir {
 public:
  // `tag` only makes the folder's name readable in a listing of /tmp.
  explicit TempDir(std::string_view tag = "test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("orvane_" + std::string(tag) + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary folder from " + pattern);
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a file or folder inside, as text.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

  // Writes `bytes` to a file inside and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const {
    const std::string p = *this / name;
    if (!WriteAt(p, bytes)) throw std::runtime_error("cannot write " + p);
    return p;
  }
  // Writes `bytes` to the file at path (made, or emptied first); whether it
  // was written.
  static bool WriteAt(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
  }

 private:
  std::filesystem::path path_;
};

// The whole content of a file ("" when it cannot be read).
inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The superuser's private folder "private" (0700) and a sticky folder
// "shared" (01777) that everyone may add names to, side by side in Top,
// which others may enter (0755): where tests plant another user's link or
// file on the way to the superuser's own.
struct PrivateAndShared {
  std::string priv;
  std::string shared;
};
inline PrivateAndShared MakePrivateAndShared(const TempDir& top) {
  PrivateAndShared made{top / "private", top / "shared"};
  std::filesystem::create_directories(made.priv);
  std::filesystem::create_directories(made.shared);
  if (::chmod(top.path().c_str(), 0755) != 0 || ::chmod(made.priv.c_str(), 0700) != 0 ||
      ::chmod(made.shared.c_str(), 01777) != 0)
    throw std::runtime_error("cannot set the modes of the folders in " + top.path().string());
  return made;
}

}  // namespace orvane_test
