#pragma once
// What the download tool's tests share: shapefiles written by our layer,
// zipped with `zip`; the outside readers (`unzip`, ogrinfo); and a fixture
// with a server of the test's own on 127.0.0.1 that answers from a route
// table (404 for the rest), the three server settings pointed at it, and
// the window over a program folder of the test's own.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/AppTestUtil.h"
#include "GisLayerSHP.h"
#include "GisShape.h"
#include "GisViewerWnd.h"
#include "Variant.h"
#include "common/LocalHttpServer.h"
#include "common/Shell.h"
#include "download/DownloadWindow.h"
#include "download/DownloadCatalogue.h"

namespace download_test {

namespace fs = std::filesystem;
using orvane_test::AppTest;
using orvane_test::CannedAnswer;
using orvane_test::LocalHttpServer;
using orvane_test::Quote;
using orvane_test::RecordedRequest;
using orvane_test::RunCommand;

inline const char* const kOgrinfo = "/usr/bin/ogrinfo";
inline const char* const kZip = "/usr/bin/zip";
inline const char* const kUnzip = "/usr/bin/unzip";
inline const char* const kPython = "/usr/bin/python3";

inline bool HaveTools() { return fs::exists(kOgrinfo) && fs::exists(kZip) && fs::exists(kUnzip); }

inline std::string FixturePath(const std::string& name) { return std::string(ORVANE_FIXTURES_DIR) + "/download/" + name; }

// An arc shapefile written by our layer: one record per flag, with the
// fields ROADFLG C(1) and FULLNAME C(20).
inline void WriteEdges(const std::string& path, const std::vector<std::string>& flags) {
  TGIS_ViewerWnd map;
  auto built = std::make_unique<TGIS_LayerSHP>();
  built->Build(path, GisMakeExtent(0, 0, 10, 10), gisShapeTypeArc);
  built->SetPath(path);
  map.Add(built.get());
  TGIS_LayerSHP* layer = built.release();
  layer->AddField("ROADFLG", gisFieldTypeString, 1, 0);
  layer->AddField("FULLNAME", gisFieldTypeString, 20, 0);
  for (std::size_t i = 0; i < flags.size(); ++i) {
    TGIS_Shape* shape = layer->CreateShape(gisShapeTypeArc);
    shape->Lock(2);
    shape->AddPart();
    shape->AddPoint(TGIS_Point{static_cast<double>(i), 0});
    shape->AddPoint(TGIS_Point{static_cast<double>(i), 1});
    shape->Unlock();
    shape->SetField("ROADFLG", Variant(flags[i]));
    shape->SetField("FULLNAME", Variant("Road " + std::to_string(i + 1)));
  }
  layer->SaveData();
  map.Close();
}

// A zip archive of the given files (stored by name alone), as bytes.
inline std::string ZipOf(const fs::path& work, const std::vector<std::string>& files) {
  const std::string archive = (work / "made.zip").string();
  fs::remove(archive);
  std::string command = std::string(kZip) + " -q -j " + Quote(archive);
  for (const std::string& f : files) command += " " + Quote(f);
  RunCommand(command);
  std::string bytes = orvane_test::ReadFile(archive);
  fs::remove(archive);
  return bytes;
}

// A zip of one small shapefile named `name` (its .shp, .shx, .dbf and a
// .shp.xml metadata file).
inline std::string ShapefileZip(const fs::path& work, const std::string& name, int records = 2) {
  fs::create_directories(work);
  const std::string shp = (work / (name + ".shp")).string();
  WriteEdges(shp, std::vector<std::string>(static_cast<std::size_t>(records), "Y"));
  {
    std::ofstream xml(work / (name + ".shp.xml"));
    xml << "<metadata/>";
  }
  const std::string base = (work / name).string();
  return ZipOf(work, {base + ".shp", base + ".shx", base + ".dbf", base + ".shp.xml"});
}

// The members `unzip -l` lists.
inline std::vector<std::string> ZipMembers(const std::string& archive) {
  const std::string out = RunCommand(std::string(kUnzip) + " -Z1 " + Quote(archive) + " 2>/dev/null");
  std::vector<std::string> members;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    members.push_back(out.substr(start, nl - start));
  std::sort(members.begin(), members.end());
  return members;
}

// The feature count of a shapefile as ogrinfo reads it, optionally through SQL.
inline long OgrCount(const std::string& shp, const std::string& where = std::string()) {
  const std::string layer = fs::path(shp).stem().string();
  const std::string sql = "SELECT COUNT(*) FROM \"" + layer + "\"" + (where.empty() ? "" : " WHERE " + where);
  const std::string out =
      RunCommand(std::string(kOgrinfo) + " -ro -q -sql " + Quote(sql) + " " + Quote(shp) + " 2>&1");
  const std::size_t eq = out.find("= ");
  return eq == std::string::npos ? -1 : std::stol(out.substr(eq + 2));
}

inline std::tm LocalDate(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  std::tm tm{};
  ::localtime_r(&st.st_mtime, &tm);
  return tm;
}

inline bool StampedMidJune2009(const std::string& path) {
  const std::tm tm = LocalDate(path);
  return tm.tm_year == 109 && tm.tm_mon == 5 && tm.tm_mday == 15 && tm.tm_hour == 0 && tm.tm_min == 0;
}

class DownloadWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    server_ = std::make_unique<LocalHttpServer>([this](const RecordedRequest& r) {
      const auto hit = routes_.find(r.target);
      if (hit == routes_.end()) return CannedAnswer{404, "missing", "Not Found"};
      return hit->second;
    });
    SkardenTigerServer = server_->Base();
    SkardenBoundaryServer = server_->Base() + "/cob";
    SkardenMakerServer = server_->Base() + "/maker";
    dest_ = ProgramFolder() + "out/";
    fs::create_directories(dest_);
  }
  void TearDown() override {
    form_.reset();
    server_.reset();
    SkardenTigerServer = kDefaultSkardenTigerServer;
    SkardenBoundaryServer = kDefaultSkardenBoundaryServer;
    SkardenMakerServer = kDefaultSkardenMakerServer;
    AppTest::TearDown();
  }

  // The window as the command shows it, over a program folder that holds
  // the county list when asked.
  TDownloadWindow& Form(bool withCountyList = true) {
    if (withCountyList) fs::copy_file(FixturePath("tscl.dbf"), ProgramFolder() + "tscl.dbf");
    form_ = std::make_unique<TDownloadWindow>();
    form_->FormActivate();
    form_->DestinationFolderEdit->setText(QString::fromStdString(dest_));
    form_->ZipPathEdit->setText(QString::fromStdString(ProgramFolder() + "pack.zip"));
    form_->OnStatusText = [this](int bar, int panel, const std::string& text) {
      if (!text.empty()) status_.push_back(std::to_string(bar) + "." + std::to_string(panel) + " " + text);
    };
    return *form_;
  }

 public:
  void Extent(QRadioButton* button) {
    button->setChecked(true);
    form_->GroupExtentClick();
  }

  static void Choose(QComboBox* combo, const std::string& item) {
    const int at = combo->findText(QString::fromStdString(item));
    ASSERT_GE(at, 0) << item;
    combo->setCurrentIndex(at);
  }


 protected:
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& m : responder_->messages) texts.push_back(m.text);
    return texts;
  }
  bool Shown(const std::string& text) const {
    const auto texts = Messages();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  bool StatusShown(const std::string& entry) const {
    return std::find(status_.begin(), status_.end(), entry) != status_.end();
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const auto& r : server_->Requests()) targets.push_back(r.target);
    return targets;
  }
  bool Requested(const std::string& target) const {
    const auto t = Targets();
    return std::find(t.begin(), t.end(), target) != t.end();
  }
  // The window went through its reset: "County" checked again.
  bool WasReset() const { return form_->cofile->isChecked() && !form_->usfile->isChecked() && !form_->stfile->isChecked(); }

  fs::path Work() const { return dir_.path() / "work"; }

  std::map<std::string, CannedAnswer> routes_;
  std::unique_ptr<LocalHttpServer> server_;
  std::unique_ptr<TDownloadWindow> form_;
  std::vector<std::string> status_;
  std::string dest_;
};

}  // namespace download_test
