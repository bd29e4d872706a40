/*
 * Tests how TGIS_Bitmap and TGIS_Metafile keep their picture, size and source path through files,
 * streams, copies and the clipboard, and how they fail. The fixture gives each test its own empty
 * temporary folder in dir_ and makes sure a Qt application exists. WritePng writes a small known
 * image into that folder, and each test loads it or draws its own metafile. Head and Render read
 * results back as raw bytes or as pixels. The last test interrupts saves at each file change and
 * checks that the folder is left either with the old file or with the new one.
 */
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "GisDefs.h"
#include "Canvas.h"
#include "GisResource.h"
#include "common/FileStops.h"
#include "common/TempDir.h"

namespace {

// Headless (QT_QPA_PLATFORM=offscreen under ctest); one application per process.
class GisPictures : public ::testing::Test {
 protected:
  // The application must exist before any QImage or QPainter is used. A fresh TempDir for each
  // test matters because some tests count the entries in the folder.
  void SetUp() override {
    CanvasEnsureApplication();
    temp_.emplace("gis_pictures");
    dir_ = temp_->path().string();
  }
  // Resetting the optional destroys this test's TempDir before the next SetUp creates another one.
  void TearDown() override { temp_.reset(); }

  // A 3 x 2 PNG with a red pixel at (2, 1).
  std::string WritePng(const std::string& name) {
    // One red pixel in a white 3 x 2 image lets a check on pixel (2, 1) catch a load that flips,
    // transposes or crops the image.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixelColor(2, 1, Qt::red);
    const std::string path = dir_ + "/" + name;
    // EXPECT is used because ASSERT cannot be used in a function that returns a value. The path is
    // still returned, so the caller's own checks fail next.
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    return path;
  }

  std::optional<orvane_test::TempDir> temp_;
  std::string dir_;
};

// Reads at most n bytes. Shrinking to gcount means a short file gives a shorter string, not one
// padded with NULs, and a missing file gives "".
std::string Head(const std::string& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  s.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

// Plays the picture onto a white image, so any pixel it did not draw reads as white.
QImage Render(QPicture& picture, int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.drawPicture(0, 0, picture);
  p.end();
  return image;
}

}  // namespace

TEST_F(GisPictures, BitmapRemembersItsFile) {
  const std::string path = WritePng("tile.png");
  TGIS_Bitmap bmp;
  EXPECT_TRUE(bmp.Empty());
  EXPECT_EQ(bmp.Path(), "");

  // A bare name in the current folder reports the full path.
  char cwd[4096];
  // The working folder is restored before Path() is checked, so the expected full path must
  // already have been resolved inside LoadFromFile.
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  bmp.LoadFromFile("tile.png");
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(bmp.Path(), path);
  EXPECT_EQ(bmp.Width(), 3);
  EXPECT_EQ(bmp.Height(), 2);
  EXPECT_EQ(QColor(bmp.Image().pixel(2, 1)), QColor(Qt::red));

  TGIS_Bitmap copy;
  // Copying a bitmap also copies its path. Assigning a plain QImage on the next lines clears it.
  copy.Assign(bmp);
  EXPECT_EQ(copy.Path(), path);
  EXPECT_EQ(copy.Width(), 3);
  copy.Assign(QImage(5, 5, QImage::Format_RGB32));  // a plain picture
  EXPECT_EQ(copy.Path(), "");
  EXPECT_EQ(copy.Width(), 5);

  std::stringstream stream;
  bmp.SaveToStream(stream);
  // The stream holds BMP data, which starts with "BM", even though the source was a PNG.
  EXPECT_EQ(stream.str().substr(0, 2), "BM");
  TGIS_Bitmap fromStream;
  // Loading a file first gives the bitmap a path, so the empty path checked below shows that
  // LoadFromStream clears it.
  fromStream.LoadFromFile(path);
  fromStream.LoadFromStream(stream);
  EXPECT_EQ(fromStream.Path(), "");
  EXPECT_EQ(fromStream.Width(), 3);
  EXPECT_EQ(QColor(fromStream.Image().pixel(2, 1)), QColor(Qt::red));
}

TEST_F(GisPictures, BitmapFileErrorsKeepTheOldPicture) {
  const std::string good = WritePng("good.png");
  const std::string bad = dir_ + "/broken.png";
  // The temporary ofstream is flushed and closed at the end of this statement, so a file with
  // non-image content exists before the loads.
  std::ofstream(bad) << "not a picture";
  TGIS_Bitmap bmp;
  bmp.LoadFromFile(good);
  struct Case {
    std::string name;
    std::string code;
  } cases[] = {{bad, "0034"}, {dir_ + "/missing.png", "0031"}, {dir_, "0031"}};
  for (const auto& c : cases) {
    try {
      bmp.LoadFromFile(c.name);
      ADD_FAILURE() << "loaded " << c.name;
    } catch (const EGIS_Exception& e) {
      // The error code makes up the first four characters of the message. Number and Data are
      // checked apart from it.
      EXPECT_EQ(std::string(e.what()).substr(0, 4), c.code) << e.what();
      EXPECT_EQ(e.Number, 3);
      EXPECT_EQ(e.Data, c.name);
    }
    // After each failed load the bitmap still holds good.png, with its path and size.
    EXPECT_EQ(bmp.Path(), good);
    EXPECT_EQ(bmp.Width(), 3);
  }
  std::istringstream garbage("xyz");
  EXPECT_THROW(bmp.LoadFromStream(garbage), EGIS_Exception);
  EXPECT_EQ(bmp.Path(), good);
}

TEST_F(GisPictures, BitmapSavesByExtension) {
  TGIS_Bitmap bmp;
  bmp.LoadFromFile(WritePng("src.png"));
  // The longest name a folder allows saves too: the temporary file beside it
  // has a short name of its own.
  const std::string longest = std::string(251, 'b') + ".png";
  // The unknown extension falls back to BMP, as the check on its first two bytes below shows.
  const std::vector<std::string> names = {"out.png", "out.bmp", "out.unknownext", longest};
  for (const std::string& name : names) {
    const std::string path = dir_ + "/" + name;
    bmp.SaveToFile(path);
    TGIS_Bitmap back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.Width(), 3) << name;
    EXPECT_EQ(QColor(back.Image().pixel(2, 1)), QColor(Qt::red)) << name;
  }
  EXPECT_EQ(Head(dir_ + "/out.unknownext", 2), "BM");
  // Nothing but the source and the saved files is left in the folder.
  std::size_t files = 0;
  // Five entries are expected: src.png plus the four saved files. Any extra entry is a leftover
  // temporary file.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, names.size() + 1) << "temporary file left behind";
  TGIS_Metafile meta;
  meta.SetWidth(20);
  meta.SetHeight(10);
  meta.GetCanvas()->fillRect(0, 0, 10, 10, Qt::blue);
  // A 251-character name plus ".svg" makes the same longest name for a metafile save.
  const std::string longestSvg = dir_ + "/" + std::string(251, 'm') + ".svg";
  meta.SaveToFile(longestSvg);
  EXPECT_NE(Head(longestSvg, 5), "");
  // A save into a folder that does not exist throws rather than creating the folder.
  EXPECT_THROW(bmp.SaveToFile(dir_ + "/no/such/folder/x.png"), EGIS_Exception);
}

TEST_F(GisPictures, MetafileCanvasLifecycle) {
  TGIS_Metafile mf;
  EXPECT_EQ(mf.Path(), "");
  EXPECT_FALSE(mf.HasCanvas());
  mf.SetWidth(40);
  mf.SetHeight(30);
  EXPECT_EQ(mf.Width(), 0);  // the size waits for the canvas
  QPainter* canvas = mf.GetCanvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(mf.GetCanvas(), canvas);  // the same canvas until closed
  EXPECT_EQ(mf.Width(), 40);
  EXPECT_EQ(mf.Height(), 30);
  canvas->fillRect(0, 0, 10, 10, Qt::red);

  // Resizing while drawing completes the drawing; the next canvas takes the new size.
  mf.SetWidth(80);
  EXPECT_FALSE(mf.HasCanvas());
  EXPECT_EQ(mf.Width(), 40);
  EXPECT_EQ(Render(mf.Picture(), 40, 30).pixelColor(5, 5), QColor(Qt::red));
  mf.GetCanvas()->fillRect(0, 0, 10, 10, Qt::blue);
  EXPECT_EQ(mf.Width(), 80);
  EXPECT_EQ(mf.Height(), 30);

  // Copying closes the source's canvas first.
  TGIS_Metafile copy;
  copy.Assign(mf);
  EXPECT_FALSE(mf.HasCanvas());
  EXPECT_EQ(copy.Width(), 80);
  // After Assign the pending size and the current size are both 80.
  EXPECT_EQ(copy.PendingWidth(), 80);
  EXPECT_EQ(Render(copy.Picture(), 80, 30).pixelColor(5, 5), QColor(Qt::blue));
  QPicture plain;
  copy.Assign(plain);
  EXPECT_EQ(copy.Path(), "");
}

TEST_F(GisPictures, MetafileSavedWhileDrawingWritesWhatWasDrawn) {
  TGIS_Metafile mf;
  mf.SetWidth(64);
  mf.SetHeight(48);
  mf.GetCanvas()->fillRect(8, 8, 16, 16, QColor(255, 0, 0));
  const std::string svg = dir_ + "/map.svg";
  mf.SaveToFile(svg);
  // Saving closes the open canvas first, so the file contains the red square.
  EXPECT_FALSE(mf.HasCanvas());

  // Parsed by Qt's SVG renderer and by python's XML reader.
  QSvgRenderer renderer(QString::fromStdString(svg));
  ASSERT_TRUE(renderer.isValid());
  EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 64, 48));
  QImage shown(64, 48, QImage::Format_ARGB32);
  shown.fill(Qt::white);
  QPainter p(&shown);
  renderer.render(&p);
  p.end();
  // The square is fillRect(8, 8, 16, 16), which covers pixels 8 to 23, so (16, 16) is inside it
  // and (40, 40) is outside.
  EXPECT_EQ(shown.pixelColor(16, 16), QColor(255, 0, 0));
  EXPECT_EQ(shown.pixelColor(40, 40), QColor(Qt::white));
  // This check runs only when python3 with ElementTree is present. Otherwise it is skipped without
  // failing.
  if (std::system("/usr/bin/python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") == 0) {
    // ElementTree writes a namespaced root tag as "{namespace}svg", which is why the test checks
    // the end of the tag and not the whole of it.
    const std::string cmd = "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
                            "sys.exit(0 if r.tag.endswith('svg') else 1)\" '" + svg + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "python could not parse the SVG";
  }

  const std::string pdf = dir_ + "/map.pdf";
  // The same picture is saved as PDF here, chosen by the extension, and the output must start with
  // the "%PDF" header.
  mf.SaveToFile(pdf);
  EXPECT_EQ(Head(pdf, 4), "%PDF");

  // The saved SVG loads back, remembering its file and size.
  TGIS_Metafile loaded;
  // The width and height of 64 x 48 come back from the SVG file itself.
  loaded.LoadFromFile(svg);
  EXPECT_EQ(loaded.Path(), svg);
  EXPECT_EQ(loaded.Width(), 64);
  EXPECT_EQ(loaded.Height(), 48);
  EXPECT_EQ(Render(loaded.Picture(), 64, 48).pixelColor(16, 16), QColor(255, 0, 0));
  EXPECT_THROW(loaded.LoadFromFile(pdf), EGIS_Exception);  // PDF is written, never read
  EXPECT_EQ(loaded.Path(), svg);
  EXPECT_THROW(mf.SaveToFile(dir_ + "/missing/x.svg"), EGIS_Exception);
}

TEST_F(GisPictures, MetafileStreamsAndClipboard) {
  TGIS_Metafile mf;
  mf.SetWidth(20);
  mf.SetHeight(10);
  mf.GetCanvas()->fillRect(0, 0, 20, 10, Qt::green);
  std::stringstream stream;
  mf.SaveToStream(stream);
  TGIS_Metafile back;
  // The file load gives the metafile a path first, so LoadFromStream is shown to clear it.
  mf.SaveToFile(dir_ + "/x.svg");
  back.LoadFromFile(dir_ + "/x.svg");
  EXPECT_EQ(back.Path(), dir_ + "/x.svg");
  back.LoadFromStream(stream);
  EXPECT_EQ(back.Path(), "");
  EXPECT_EQ(back.Width(), 20);
  EXPECT_EQ(Render(back.Picture(), 20, 10).pixelColor(10, 5), QColor(Qt::green));

  // A metafile put on the clipboard can be read back as a bitmap with the same pixel size and
  // content.
  mf.SaveToClipboard();
  TGIS_Bitmap bmp;
  bmp.LoadFromClipboard();
  EXPECT_EQ(bmp.Path(), "");
  EXPECT_EQ(bmp.Width(), 20);
  EXPECT_EQ(bmp.Image().pixelColor(10, 5), QColor(Qt::green));
  TGIS_Metafile fromClipboard;
  fromClipboard.LoadFromClipboard();
  EXPECT_EQ(fromClipboard.Width(), 20);
}

// A picture saved over an older file, stopped at each file change of the
// save (killed, or failing as on a full disk): the file holds the old bytes
// or the new ones, and nothing else is left in the folder.
namespace {

// A PDF names the second it was made: two saves of one picture differ there.
std::string WithoutDates(std::string bytes) {
  // Removes each "/CreationDate (...)" entry up to and including its ")". For example,
  // "a/CreationDate (D:1)b" becomes "ab". The next search starts at the same offset because the
  // text that followed has moved there. With no ")" the rest of the text is removed.
  const std::string key = "/CreationDate (";
  for (std::size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key, at)) {
    const std::size_t end = bytes.find(')', at);
    bytes.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  return bytes;
}

}  // namespace

TEST_F(GisPictures, ASaveStoppedAtAnyChangeLeavesTheOldFileOrTheNewAndNoTemporary) {
  using orvane_test::FileStop;
  TGIS_Bitmap bmp;
  bmp.LoadFromFile(WritePng("src.png"));
  TGIS_Metafile meta;
  meta.SetWidth(20);
  meta.SetHeight(10);
  meta.GetCanvas()->fillRect(0, 0, 10, 10, Qt::blue);
  // Closing the canvas first means every save writes the same finished picture.
  meta.CloseCanvas();
  struct Case {
    std::string name;
    std::function<void(const std::string&)> save;
  };
  const std::vector<Case> cases = {
      {"out.png", [&](const std::string& path) { bmp.SaveToFile(path); }},
      {"out.svg", [&](const std::string& path) { meta.SaveToFile(path); }},
      {"out.pdf", [&](const std::string& path) { meta.SaveToFile(path); }},
  };
  // A separate subfolder keeps src.png out of the checks that the save left exactly one file.
  const std::string folder = dir_ + "/out/";
  std::filesystem::create_directory(folder);
  for (const Case& c : cases) {
    const std::string path = folder + c.name;
    // Empties the subfolder and writes the old content, so each attempt starts with a single old
    // file.
    const auto putOld = [&] {
      for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
      std::ofstream(path, std::ios::binary) << "old picture";
    };
    putOld();
    c.save(path);
    std::ifstream in(path, std::ios::binary);
    const std::string fresh((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An uninterrupted save records the new bytes. They must differ from the old bytes, or the
    // either/or check below could not tell the two apart.
    ASSERT_NE(fresh, "old picture");
    for (const bool kill : {true, false}) {
      FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
      int stops = 0;
      // n rises until FileStop reports that the save ran to the end without reaching change n. The
      // limit of 50 stops the loop if that never happens.
      for (int n = 1; outcome == FileStop::TOutcome::Stopped && n < 50; ++n) {
        SCOPED_TRACE(c.name + (kill ? " killed before change " : " failing at change ") + std::to_string(n));
        putOld();
        const auto save = [&] { c.save(path); };
        outcome = kill ? FileStop::KillAt(n, folder, save) : FileStop::FailAt(n, folder, save);
        if (outcome == FileStop::TOutcome::Stopped) ++stops;
        std::ifstream now(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(now)), std::istreambuf_iterator<char>());
        // PDF bytes are compared without creation dates, because two saves of the same picture
        // differ there.
        EXPECT_TRUE(bytes == "old picture" || WithoutDates(bytes) == WithoutDates(fresh));
        const auto names = [&] {
          std::vector<std::string> found;
          for (const auto& e : std::filesystem::directory_iterator(folder)) found.push_back(e.path().filename().string());
          return found;
        };
        // A second file means the save was killed after writing its temporary file. The file's
        // name starts with "." followed by the picture's name and "~orv", and the next save is
        // expected to remove it.
        if (names().size() > 1) {
          // Killed between naming the new file and putting it in place: it
          // waits under a hidden name after the picture, and the next save
          // takes it away.
          EXPECT_TRUE(kill);
          for (const std::string& name : names())
            EXPECT_TRUE(name == c.name || name.rfind("." + c.name + "~orv", 0) == 0) << name;
          c.save(path);
        }
        EXPECT_EQ(names(), std::vector<std::string>{c.name});
      }
      // Ending because the limit was hit would mean the save was never seen to finish.
      EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
      // Every file change of the save passes the checkpoint.
      EXPECT_GE(stops, 2);
    }
  }
}
