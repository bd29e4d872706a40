// The bitmap, symbol and font buttons of the layer properties dialog: what a
// button shows, the Hint it keeps (the name the page writes back), and the
// pickers it opens, answered through RunModal's hook. Headless.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDialog>
#include <QFontInfo>
#include <QImage>
#include <QPushButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Dialogs.h"
#include "GisControlLegendBMP.h"
#include "GisControlLegendForm.h"
#include "GisControlLegendSYM.h"
#include "GisDefs.h"
#include "GisSymbol.h"
#include "QtModal.h"
#include "common/Shell.h"
#include "common/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The face this machine draws "Arial" in, as fontconfig picks it: Arial where
// it is installed, else its metric twin (Liberation Sans, which the tests'
// setup installs).
std::string FaceDrawnForArial() {
  const std::string family = orvane_test::RunCommand("fc-match -f '%{family[0]}' Arial 2>/dev/null");
  return family.empty() ? std::string("Liberation Sans") : family;
}

using Form = TGIS_ControlLegendForm;

bool IsRed(const QColor& c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; }
bool IsDark(const QColor& c) { return c.red() < 80 && c.green() < 80 && c.blue() < 80; }

QImage Glyph(const QAbstractButton* button) { return button->icon().pixmap(button->iconSize()).toImage(); }

int DarkPixels(const QImage& image) {
  int n = 0;
  // Inside the frame only.
  for (int y = 2; y < image.height() - 2; ++y)
    for (int x = 2; x < image.width() - 2; ++x)
      if (IsDark(image.pixelColor(x, y))) ++n;
  return n;
}

class FeatureButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    GisSymbolRegisterKinds();
    GisSymbolList().Clear();
    const std::string pickers = std::string(ORVANE_FIXTURES_DIR) + "/pickers/";
    fs::copy_file(pickers + "red_square.bmp", dir / "Red_Square.bmp");
    fs::copy_file(pickers + "blue_tile.bmp", dir / "Blue_Tile.bmp");
    button = new QPushButton(&form);
    button->setGeometry(0, 0, 58, 36);
  }
  void TearDown() override { GisSymbolList().Clear(); }

  orvane_test::TempDir dir{"legend_buttons"};
  std::shared_ptr<ScriptedResponder> responder = std::make_shared<ScriptedResponder>();
  ScopedDialogResponder scopedResponder{responder};
  Form form;
  QPushButton* button = nullptr;
};

TEST_F(FeatureButtons, BitmapButtonShowsThePictureAndKeepsItsPath) {
  const std::string path = dir / "Red_Square.bmp";
  const auto bitmap = GisLoadPickerBitmap(path);
  ASSERT_NE(bitmap, nullptr);
  Form::ShowBitmap(button, bitmap.get());
  EXPECT_EQ(Form::Hint(button), path);
  EXPECT_EQ(button->toolTip().toStdString(), path);
  const QImage glyph = Glyph(button);
  EXPECT_EQ(glyph.size(), QSize(50, 28));
  EXPECT_TRUE(IsRed(glyph.pixelColor(10, 10)));  // the picture from the top-left corner
  EXPECT_FALSE(IsRed(glyph.pixelColor(40, 20)));  // the 24-pixel picture ends before
  Form::ShowBitmap(button, nullptr);
  EXPECT_EQ(Form::Hint(button), "");
  EXPECT_FALSE(IsRed(Glyph(button).pixelColor(10, 10)));
}

TEST_F(FeatureButtons, SymbolButtonShowsTheMarkerAndKeepsItsName) {
  // A file symbol keeps the path as chosen, which still opens the file; the
  // list's own key is the upper-cased path.
  const std::string path = dir / "Red_Square.bmp";
  TGIS_SymbolAbstract* picture = GisSymbolList().FindOrCreate(path);
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(picture->Name(), path);
  Form::ShowSymbol(button, picture);
  EXPECT_EQ(Form::Hint(button), path);
  EXPECT_TRUE(fs::exists(Form::Hint(button)));
  EXPECT_EQ(GisSymbolList().FindOrCreate(Form::Hint(button)), picture);

  TGIS_SymbolAbstract* font = GisSymbolList().FindOrCreate("Arial:65");
  ASSERT_NE(font, nullptr);
  Form::ShowSymbol(button, font);
  EXPECT_EQ(Form::Hint(button), "Arial:65");
  // The letter, drawn black about 15 pixels high.
  EXPECT_GT(DarkPixels(Glyph(button)), 10);

  Form::ShowSymbol(button, nullptr);
  EXPECT_EQ(Form::Hint(button), "");
  EXPECT_EQ(DarkPixels(Glyph(button)), 0);
}

TEST_F(FeatureButtons, PickBitmapOpensThePickerOnTheButtonsPath) {
  const std::string red = dir / "Red_Square.bmp";
  const std::string blue = dir / "Blue_Tile.bmp";
  Form::ShowBitmap(button, GisLoadPickerBitmap(red).get());
  std::string shown;
  int answer = 0;  // 0 select blue, 1 cancel, 2 reset
  TScopedModalHook hook([&](QDialog& d) {
    auto& picker = dynamic_cast<TGIS_ControlLegendBMP&>(d);
    shown = picker.Bitmap() != nullptr ? picker.Bitmap()->Path() : "";
    if (answer == 0) {
      responder->fileAnswers.push_back(blue);
      picker.btnSelect->click();
      picker.btnOK->click();
    } else if (answer == 1) {
      picker.btnCancel->click();
    } else {
      picker.btnReset->click();
      picker.btnOK->click();
    }
  });
  EXPECT_TRUE(form.PickBitmap(button));
  EXPECT_EQ(shown, red);
  EXPECT_EQ(Form::Hint(button), blue);
  answer = 1;
  EXPECT_FALSE(form.PickBitmap(button));
  EXPECT_EQ(Form::Hint(button), blue);
  answer = 2;
  EXPECT_TRUE(form.PickBitmap(button));
  EXPECT_EQ(Form::Hint(button), "");
}

TEST_F(FeatureButtons, PickSymbolOpensThePickerOnTheButtonsSymbol) {
  const std::string path = dir / "Red_Square.bmp";
  Form::ShowSymbol(button, GisSymbolList().FindOrCreate("Arial:65"));
  TGIS_SymbolAbstract* shown = nullptr;
  bool cancel = false;
  TScopedModalHook hook([&](QDialog& d) {
    auto& picker = dynamic_cast<TGIS_ControlLegendSYM&>(d);
    shown = picker.Symbol;
    if (cancel) {
      picker.btnCancel->click();
      return;
    }
    responder->fileAnswers.push_back(path);
    picker.btnSelectFile->click();
    picker.btnOK->click();
  });
  EXPECT_TRUE(form.PickSymbol(button));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Name(), "Arial:65");
  EXPECT_EQ(Form::Hint(button), path);
  cancel = true;
  EXPECT_FALSE(form.PickSymbol(button));
  EXPECT_EQ(shown, GisSymbolList().FindOrCreate(path));
  EXPECT_EQ(Form::Hint(button), path);
}

// A font shows its name in its face; a face this system lacks is drawn in
// its installed metric twin (here Arial, drawn in Liberation Sans unless the
// machine has Arial itself).
TEST_F(FeatureButtons, FontButtonKeepsTheFont) {
  TFont font;
  font.Name = "Arial";
  font.Size = 10;
  font.Style = fsBold | fsItalic;
  font.Color = 0;
  font.Charset = 0;
  Form::ShowFont(button, font);
  EXPECT_EQ(button->text(), "Arial");
  const TFont kept = Form::FontOf(button);
  EXPECT_EQ(kept.Name, "Arial");
  EXPECT_EQ(kept.Size, 10);
  EXPECT_EQ(kept.Style, fsBold | fsItalic);
  EXPECT_EQ(kept.Charset, 0);
  EXPECT_EQ(kept.Color, 0x010101u);  // made non-black
  EXPECT_TRUE(button->font().bold());
  EXPECT_TRUE(button->font().italic());
  EXPECT_EQ(QFontInfo(button->font()).family().toStdString(), FaceDrawnForArial());
}

TEST_F(FeatureButtons, PickFontRunsTheFontDialog) {
  TFont font;
  font.Name = "Arial";
  font.Size = 8;
  font.Color = 0x0000FF;
  Form::ShowFont(button, font);
  QFont offered;
  std::function<void(QFontDialog&)> answer;
  TScopedModalHook hook([&](QDialog& d) {
    auto& dialog = dynamic_cast<QFontDialog&>(d);
    offered = dialog.currentFont();
    answer(dialog);
  });

  // Unchanged: the dialog offers the installed twin, and the font keeps its own name.
  answer = [](QFontDialog& d) { d.accept(); };
  EXPECT_TRUE(form.PickFont(button));
  EXPECT_EQ(offered.family().toStdString(), FaceDrawnForArial());
  EXPECT_EQ(offered.pointSize(), 8);
  EXPECT_EQ(Form::FontOf(button).Name, "Arial");

  answer = [](QFontDialog& d) {
    QFont chosen("DejaVu Sans");
    chosen.setPointSize(14);
    chosen.setBold(true);
    chosen.setUnderline(true);
    d.setCurrentFont(chosen);
    d.accept();
  };
  EXPECT_TRUE(form.PickFont(button));
  TFont picked = Form::FontOf(button);
  EXPECT_EQ(picked.Name, "DejaVu Sans");
  EXPECT_EQ(picked.Size, 14);
  EXPECT_EQ(picked.Style, fsBold | fsUnderline);
  EXPECT_EQ(picked.Color, 0x0000FFu);  // the dialog has no colour: the font keeps its own
  EXPECT_EQ(button->text(), "DejaVu Sans");

  answer = [](QFontDialog& d) { d.reject(); };
  EXPECT_FALSE(form.PickFont(button));
  EXPECT_EQ(Form::FontOf(button).Name, "DejaVu Sans");
}

}  // namespace
