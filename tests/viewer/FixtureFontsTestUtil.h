#pragma once
// The TrueType faces the font picker's tests ship (tests/fixtures/fonts, made
// by scripts/make_fixture_fonts.py), so that what the picker says of a face
// is checked on a face whose characters are known, whatever fonts the
// machine has.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QString>

#include <string>
#include <vector>

namespace fixture_fonts {

// A letter face with known gaps (see the script for its characters).
inline constexpr const char* kGaps = "Orvane Fixture Gaps";
// A symbol-encoded face: its only character map is the (3,0) one.
inline constexpr const char* kSymbols = "Orvane Fixture Symbols";

inline std::string Path(const std::string& file) { return std::string(ORVANE_FIXTURES_DIR) + "/fonts/" + file; }

// The two faces as application fonts for the life of the object.
class TLoaded {
 public:
  TLoaded() {
    for (const char* file : {"gaps.ttf", "symbol_encoded.ttf"}) {
      const int id = QFontDatabase::addApplicationFont(QString::fromStdString(Path(file)));
      EXPECT_GE(id, 0) << "the fixture face " << file << " did not load";
      if (id >= 0) ids_.push_back(id);
    }
  }
  ~TLoaded() {
    for (int id : ids_) QFontDatabase::removeApplicationFont(id);
  }
  TLoaded(const TLoaded&) = delete;
  TLoaded& operator=(const TLoaded&) = delete;

 private:
  std::vector<int> ids_;
};

}  // namespace fixture_fonts
