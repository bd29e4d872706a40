#pragma once
// A fresh temporary folder for one test, removed with everything in it when
// the test ends. Every test that writes files makes its folder through this,
// so parallel test processes never share a folder and nothing is left behind.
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

}  // namespace orvane_test
