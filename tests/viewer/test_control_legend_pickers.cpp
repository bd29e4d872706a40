// The symbol, font and bitmap pickers as a user drives them: each form is
// opened by its Execute, filled in and closed by RunModal's hook where a user
// would click, and its choice read back as the layer dialog reads it. File
// dialogs answer from the scripted responder. Headless.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "FixtureFontsTestUtil.h"
#include "GisControlLegendBMP.h"
#include "GisControlLegendFnt.h"
#include "GisControlLegendSYM.h"
#include "GisDefs.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisShape.h"
#include "GisSymbol.h"
#include "GisViewerBmp.h"
#include "QtModal.h"
#include "common/TempDir.h"

namespace {

// Builds the path of a fixture under the pickers folder and passes it through GisExpandPath, so
// the tests compare the pickers' paths against this same expanded string.
std::string Fixture(const std::string& name) {
  return GisExpandPath(std::string(ORVANE_FIXTURES_DIR) + "/pickers/" + name);
}

// Loose colour bands rather than exact values, so antialiasing and palette shades still count. A
// pixel is dark when all three channels are under 80, and red when red is over 180 with green and
// blue under 80.
bool IsDark(const QColor& c) { return c.red() < 80 && c.green() < 80 && c.blue() < 80; }
bool IsRed(const QColor& c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; }

// Counts the pixels in area that pass test. Both loops include their ends because QRect's bottom()
// and right() are the last row and column, so QRect(0, 0, 10, 10) gives y and x from 0 to 9, which
// is 100 pixels.
int CountPixels(const QImage& image, const std::function<bool(const QColor&)>& test, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (test(image.pixelColor(x, y))) ++n;
  return n;
}

// What each test shares: the kinds of symbols registered, an empty shared
// symbol list, and a scripted responder for the open dialogs.
class Pickers : public ::testing::Test {
 protected:
  // Kinds are registered before the list is cleared so that FindOrCreate in any test can build
  // file and font symbols from a bare name.
  void SetUp() override {
    GisSymbolRegisterKinds();
    GisSymbolList().Clear();
  }
  // Clearing again keeps symbols made by one test out of the next, since several tests compare
  // pointers against FindOrCreate.
  void TearDown() override { GisSymbolList().Clear(); }

  // Declared before scoped_, so it is built first and is already there when scoped_ takes it.
  // Tests load fileAnswers before the first file dialog and read fileDialogs afterwards.
  std::shared_ptr<ScriptedResponder> responder_ = std::make_shared<ScriptedResponder>();
  // Installs the responder for the fixture's lifetime, so file dialogs opened by a picker are
  // answered instead of blocking the headless run.
  ScopedDialogResponder scoped_{responder_};
};

// ---------------------------------------------------------------------------
// Bitmap picker

using BitmapPicker = Pickers;

// The hook runs once the form is shown modally. Clicking OK inside it ends RunModal, and Execute
// then returns.
TEST_F(BitmapPicker, AnEmptyPathShowsNoneAndOkGivesNoBitmap) {
  TGIS_ControlLegendBMP form;
  bool seen = false;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = static_cast<TGIS_ControlLegendBMP&>(d);
    EXPECT_EQ(f.windowTitle(), "Select Bitmap");
    EXPECT_EQ(f.pnlMain->text(), "None");
    EXPECT_EQ(f.btnSelect->text(), "&Select ...");
    EXPECT_EQ(f.btnReset->text(), "&Reset");
    EXPECT_EQ(f.btnOK->text(), "OK");
    EXPECT_EQ(f.btnCancel->text(), "Cancel");
    // No help event is passed to Execute, so the help button stays hidden. The shared tests below
    // check the other case.
    EXPECT_FALSE(f.btnHelp->isVisible());
    seen = true;
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
  });
  // An empty path means no bitmap, so after OK the picker's choice is null.
  EXPECT_EQ(form.Execute("", nullptr), QDialog::Accepted);
  EXPECT_TRUE(seen);
  EXPECT_EQ(form.Bitmap(), nullptr);
}

TEST_F(BitmapPicker, APathIsShownAndOkKeepsItsBitmapAndPath) {
  const std::string path = Fixture("red_square.bmp");
  TGIS_ControlLegendBMP form;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = static_cast<TGIS_ControlLegendBMP&>(d);
    // The word "None" is gone and the picture shows in the panel's middle.
    EXPECT_EQ(f.pnlMain->text(), "");
    // The panel is grabbed as drawn: its centre must be red and a corner near its edge must not,
    // so the picture sits in the middle and does not fill the panel.
    const QImage shot = f.pnlMain->grab().toImage();
    EXPECT_TRUE(IsRed(shot.pixelColor(shot.width() / 2, shot.height() / 2)));
    EXPECT_FALSE(IsRed(shot.pixelColor(3, 3)));
    // Return accepts through the default button, the same as clicking OK.
    QTest::keyClick(&f, Qt::Key_Return);
  });
  ASSERT_EQ(form.Execute(path, nullptr), QDialog::Accepted);
  ASSERT_NE(form.Bitmap(), nullptr);
  EXPECT_EQ(form.Bitmap()->Path(), path);
  // The loaded bitmap keeps the path it was asked for, character for character, and reports the
  // fixture's width.
  EXPECT_EQ(form.Bitmap()->Width(), 24);
}

TEST_F(BitmapPicker, SelectLoadsTheChosenFileAndAnUnreadableOneKeepsThePreviousChoice) {
  const std::string red = Fixture("red_square.bmp");
  const std::string blue = Fixture("blue_tile.bmp");
  // One answer is used per Select click, in order. The first three are a truncated file, a missing
  // file and an empty answer, and none of them may displace red. The fourth is a readable bitmap.
  responder_->fileAnswers = {Fixture("truncated_header.bmp"), Fixture("no_such_file.bmp"), std::nullopt, blue};
  TGIS_ControlLegendBMP form;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = static_cast<TGIS_ControlLegendBMP&>(d);
    // The same check is repeated after each of the three failing answers, and i marks the one that
    // broke.
    for (int i = 0; i < 3; ++i) {
      QTest::mouseClick(f.btnSelect, Qt::LeftButton);
      ASSERT_NE(f.Bitmap(), nullptr);
      EXPECT_EQ(f.Bitmap()->Path(), red) << i;
    }
    QTest::mouseClick(f.btnSelect, Qt::LeftButton);
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
  });
  ASSERT_EQ(form.Execute(red, nullptr), QDialog::Accepted);
  ASSERT_NE(form.Bitmap(), nullptr);
  EXPECT_EQ(form.Bitmap()->Path(), blue);
  // Every Select click opens a file dialog and is recorded, including the three whose file came to
  // nothing.
  ASSERT_EQ(responder_->fileDialogs.size(), 4u);
  EXPECT_EQ(responder_->fileDialogs[0].filter, "Windows Bitmap (*.BMP)|*.bmp");
  // The first dialog opens at the current bitmap's path, with the bitmap filter and in open mode
  // rather than save.
  EXPECT_EQ(responder_->fileDialogs[0].fileName, red);
  EXPECT_FALSE(responder_->fileDialogs[0].save);
}

// Reset clears the choice at once, while the form is still open. OK then keeps it cleared,
// although Execute began with a readable file.
TEST_F(BitmapPicker, ResetShowsNoneAndOkThenGivesNoBitmap) {
  TGIS_ControlLegendBMP form;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = static_cast<TGIS_ControlLegendBMP&>(d);
    QTest::mouseClick(f.btnReset, Qt::LeftButton);
    EXPECT_EQ(f.pnlMain->text(), "None");
    EXPECT_EQ(f.Bitmap(), nullptr);
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
  });
  EXPECT_EQ(form.Execute(Fixture("red_square.bmp"), nullptr), QDialog::Accepted);
  EXPECT_EQ(form.Bitmap(), nullptr);
}

// A truncated header, a missing file and a file that is not a bitmap at all each open with None.
// The hook closes nothing, and these tests rely on Execute then returning Rejected.
TEST_F(BitmapPicker, AnUnreadableFileOpensWithNone) {
  for (const char* name : {"truncated_header.bmp", "no_such_file.bmp", "triangle.cgm"}) {
    TGIS_ControlLegendBMP form;
    TScopedModalHook hook([&](QDialog& d) {
      EXPECT_EQ(static_cast<TGIS_ControlLegendBMP&>(d).pnlMain->text(), "None") << name;
    });
    EXPECT_EQ(form.Execute(Fixture(name), nullptr), QDialog::Rejected) << name;
    EXPECT_EQ(form.Bitmap(), nullptr) << name;
  }
}

// ---------------------------------------------------------------------------
// Symbol picker

using SymbolPicker = Pickers;

// The sample as the user sees it: the picture control GIS.
QImage Sample(TGIS_ControlLegendSYM& f) { return f.GIS->grab().toImage(); }

// A metafile symbol chosen and accepted becomes the list's shared entry, and the sample shape
// carries it as its marker.
TEST_F(SymbolPicker, AFileSymbolIsDrawnAsABlackMarkerHalfThePanelWide) {
  const std::string path = Fixture("triangle.cgm");
  TGIS_ControlLegendSYM form;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = static_cast<TGIS_ControlLegendSYM&>(d);
    EXPECT_EQ(f.windowTitle(), "File Symbol");
    EXPECT_EQ(f.btnSelectFont->text(), "Fo&nt ...");
    EXPECT_EQ(f.btnSelectFile->text(), "&File ...");
    EXPECT_EQ(f.btnReset->text(), "&Reset");
    ASSERT_TRUE(f.GIS->isVisible());
    const QImage shot = Sample(f);
    const int w = shot.width(), h = shot.height();
    // The marker is black whatever the file's own colour, centred, and about
    // half the panel wide: its apex at the top, its base at the bottom.
    EXPECT_TRUE(IsDark(shot.pixelColor(w / 2, h / 2 + 5)));
    // The points are a quarter of the panel from the centre, nudged 3 or 4 pixels inward. On a 200
    // by 200 sample, (53, 146) lies inside the triangle's base and must be dark, while (53, 54)
    // lies outside the sloping side above it and must not be.
    EXPECT_TRUE(IsDark(shot.pixelColor(w / 2 - w / 4 + 3, h / 2 + h / 4 - 4)));
    EXPECT_FALSE(IsDark(shot.pixelColor(w / 2 - w / 4 + 3, h / 2 - h / 4 + 4)));
    EXPECT_FALSE(IsDark(shot.pixelColor(4, 4)));
    // This point is 8 pixels below a quarter of the height under the centre, (100, 158) on a 200
    // pixel sample, so it is below the base.
    EXPECT_FALSE(IsDark(shot.pixelColor(w / 2, h / 2 + h / 4 + 8)));
    EXPECT_EQ(CountPixels(shot, IsRed, shot.rect()), 0);
    // The panel's own colour around it.
    EXPECT_EQ(shot.pixelColor(2, 2).rgb(), f.palette().color(QPalette::Button).rgb());
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
  });
  ASSERT_EQ(form.Execute(path, nullptr), QDialog::Accepted);
  ASSERT_NE(form.Symbol, nullptr);
  // FindOrCreate returns the existing entry for a known path, so equal pointers show the form took
  // the shared symbol rather than a copy.
  EXPECT_EQ(form.Symbol, GisSymbolList().FindOrCreate(path));
  EXPECT_EQ(GisSymbolFileName(form.Symbol), path);
  TGIS_ParamsMarker* marker = form.SampleShape->GetParams()->GetMarker();
  EXPECT_EQ(marker->Symbol(), form.Symbol);
  // The marker's size follows the sample viewer's width through GisSymbolSampleSize, so a
  // differently sized panel changes it.
  EXPECT_EQ(marker->Size(), GisSymbolSampleSize(form.SampleViewer().GetWidth()));
  EXPECT_EQ(marker->Color(), GisNonBlackColor(0));  // black, as the params keep it
}

// A font character given by name is drawn like a file symbol. The hook only measures and closes
// nothing, so Execute ends Rejected.
TEST_F(SymbolPicker, AFontCharacterIsDrawnAsAMarker) {
  TGIS_ControlLegendSYM form;
  int ink = 0;
  TScopedModalHook hook([&](QDialog& d) {
    const QImage shot = Sample(static_cast<TGIS_ControlLegendSYM&>(d));
    // The middle half in each direction: a quarter of the width and height in from each edge.
    const QRect middle(shot.width() / 4, shot.height() / 4, shot.width() / 2, shot.height() / 2);
    ink = CountPixels(shot, IsDark, middle);
    // Every dark pixel in the whole sample must fall inside that middle rectangle, so the glyph is
    // centred and not clipped against an edge.
    EXPECT_EQ(CountPixels(shot, IsDark, shot.rect()), ink);
  });
  EXPECT_EQ(form.Execute("DejaVu Sans:77:BOLD", nullptr), QDialog::Rejected);
  // A bold M about 75 pixels high leaves plenty of ink.
  EXPECT_GT(ink, 400);
}

// Starting from no symbol, the sample is hidden and the panel reads None. The file button shows
// the sample once a file is chosen, and Reset hides it again.
TEST_F(SymbolPicker, AFileChosenThenResetGivesNoSymbolAndHidesTheSample) {
  const std::string path = Fixture("triangle.cgm");
  responder_->fileAnswers = {path};
  TGIS_ControlLegendSYM form;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = static_cast<TGIS_ControlLegendSYM&>(d);
    EXPECT_FALSE(f.GIS->isVisible());
    EXPECT_EQ(f.pnlMain->text(), "None");
    QTest::mouseClick(f.btnSelectFile, Qt::LeftButton);
    ASSERT_NE(f.Symbol, nullptr);
    EXPECT_EQ(GisSymbolFileName(f.Symbol), path);
    EXPECT_TRUE(f.GIS->isVisible());
    EXPECT_GT(CountPixels(Sample(f), IsDark, f.GIS->rect()), 100);
    QTest::mouseClick(f.btnReset, Qt::LeftButton);
    EXPECT_EQ(f.Symbol, nullptr);
    EXPECT_FALSE(f.GIS->isVisible());
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
  });
  EXPECT_EQ(form.Execute("", nullptr), QDialog::Accepted);
  EXPECT_EQ(form.Symbol, nullptr);
  // The single file dialog offers the metafile, bitmap and Windows metafile filters, and starts
  // empty because there was no symbol.
  ASSERT_EQ(responder_->fileDialogs.size(), 1u);
  EXPECT_EQ(responder_->fileDialogs[0].filter,
            "Computer Graphic Metafile (*.CGM)|*.cgm|Windows Bitmap (*.BMP)|*.bmp|Windows Metafile (*.WMF)|*.wmf");
  EXPECT_EQ(responder_->fileDialogs[0].fileName, "");
}

TEST_F(SymbolPicker, TheFileDialogStartsAtTheSymbolsFileButNotAtAFontCharacter) {
  const std::string path = Fixture("red_square.bmp");
  // One pass starts from a file symbol and one from a font character. Each clicks File with no
  // scripted answer left.
  for (const std::string& name : {path, std::string("DejaVu Sans:65")}) {
    // Cleared on each pass so that the size check counts only this pass's dialog.
    responder_->fileDialogs.clear();
    TGIS_ControlLegendSYM form;
    TScopedModalHook hook([&](QDialog& d) {
      QTest::mouseClick(static_cast<TGIS_ControlLegendSYM&>(d).btnSelectFile, Qt::LeftButton);
    });
    // The result is not checked. The point is what the file dialog was opened with and what the
    // form still holds afterwards.
    form.Execute(name, nullptr);
    ASSERT_EQ(responder_->fileDialogs.size(), 1u);
    // The path in its own letter case (the list's key is upper-cased).
    EXPECT_EQ(responder_->fileDialogs[0].fileName, name == path ? path : "");
    // A cancelled file dialog keeps the symbol.
    EXPECT_EQ(form.Symbol, GisSymbolList().FindOrCreate(name));
  }
}

// Each of the missing, truncated and malformed files opens with the sample hidden and None shown.
// OK then gives a null symbol rather than a broken one.
TEST_F(SymbolPicker, AMissingOrUnreadableSymbolFileGivesNone) {
  responder_->fileAnswers = {Fixture("no_metafile_begin.cgm")};
  for (const char* name : {"no_such_symbol.cgm", "truncated_header.bmp", "no_metafile_begin.cgm"}) {
    TGIS_ControlLegendSYM form;
    TScopedModalHook hook([&](QDialog& d) {
      auto& f = static_cast<TGIS_ControlLegendSYM&>(d);
      EXPECT_FALSE(f.GIS->isVisible()) << name;
      EXPECT_EQ(f.pnlMain->text(), "None");
      QTest::mouseClick(f.btnOK, Qt::LeftButton);
    });
    EXPECT_EQ(form.Execute(Fixture(name), nullptr), QDialog::Accepted) << name;
    EXPECT_EQ(form.Symbol, nullptr) << name;
  }
}

// A symbol that fails whenever it is drawn (a file gone bad under it).
class T_FailingSymbol : public TGIS_SymbolAbstract {
 public:
  using TGIS_SymbolAbstract::TGIS_SymbolAbstract;
  // A fixed 10 by 10 extent lets sizing and placement succeed, so the failure comes only from
  // Draw.
  int GetExtentWidth() override { return 10; }
  int GetExtentHeight() override { return 10; }
  // Throws on every draw, whatever the position.
  void Draw(int, int) override { throw EGIS_Exception(GIS_RS_ERR_FILEREAD, FileName()); }
};

TEST_F(SymbolPicker, ASymbolThatFailsToDrawLeavesTheSampleEmptyAndTheFormRunning) {
  const std::string bad = Fixture("fails_to_draw.cgm");
  const std::string good = Fixture("triangle.cgm");
  // Saves the normal metafile maker so that it can be called for other paths and put back after
  // the run.
  const TGIS_SymbolList::TFactory cgm = GisSymbolKindMakers()[TGIS_SymbolKind::CGM];
  TGIS_SymbolList::RegisterKind(TGIS_SymbolKind::CGM, [&](const std::string& key, const std::string& path)
                                                          -> std::unique_ptr<TGIS_SymbolAbstract> {
    // Only the exact fixture path gets the failing symbol, and every other metafile is still built
    // by the saved maker.
    if (path == bad) return std::make_unique<T_FailingSymbol>(key, path);
    return cgm(key, path);
  });
  // The first File click picks the failing symbol again, and the second picks one that draws.
  responder_->fileAnswers = {bad, good};
  TGIS_ControlLegendSYM form;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = static_cast<TGIS_ControlLegendSYM&>(d);
    // Chosen from a button: the error must not leave the click handler.
    QTest::mouseClick(f.btnSelectFile, Qt::LeftButton);
    // The failing symbol is still taken as the choice, but the sample stays empty: no dark pixels
    // at all.
    ASSERT_NE(f.Symbol, nullptr);
    EXPECT_EQ(CountPixels(Sample(f), IsDark, f.GIS->rect()), 0);
    // The next symbol draws again.
    QTest::mouseClick(f.btnSelectFile, Qt::LeftButton);
    EXPECT_GT(CountPixels(Sample(f), IsDark, f.GIS->rect()), 100);
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
  });
  // Execute starts with the failing symbol too, so the first draw of the sample must also fail
  // without leaving Execute.
  const int result = form.Execute(bad, nullptr);
  // The saved maker is put back before any result is checked, so the later tests build metafiles
  // normally.
  TGIS_SymbolList::RegisterKind(TGIS_SymbolKind::CGM, cgm);
  EXPECT_EQ(result, QDialog::Accepted);
  // The last File answer is the one kept on OK.
  EXPECT_EQ(form.Symbol, GisSymbolList().FindOrCreate(good));
}

// Opening the font picker from a font symbol preselects its face, code and bold style, and the
// picker's answer replaces the symbol.
TEST_F(SymbolPicker, FontPreselectsTheSymbolsFaceAndCharacterAndOkTakesTheNewOne) {
  TGIS_ControlLegendSYM form;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = static_cast<TGIS_ControlLegendSYM&>(d);
    // The font picker is a form of its own, filled in by a hook of its own.
    TScopedModalHook inner([&](QDialog& d2) {
      auto& g = static_cast<TGIS_ControlLegendFNT&>(d2);
      EXPECT_EQ(g.windowTitle(), "Font Symbol");
      ASSERT_NE(g.lstFonts->currentItem(), nullptr);
      EXPECT_EQ(g.lstFonts->currentItem()->text(), "Liberation Serif");
      // Rows begin at code 32, so code 74 is row 42.
      EXPECT_EQ(g.lstChars->currentRow(), 74 - 32);
      EXPECT_EQ(g.edtCharCode->text(), "74");
      EXPECT_TRUE(g.chkBold->isChecked());
      EXPECT_FALSE(g.chkItalic->isChecked());
      // 'B' - 32 is row 34. The click goes to the list's viewport at the item's centre, because
      // visualItemRect is given in viewport coordinates.
      QListWidgetItem* b = g.lstChars->item('B' - 32);
      QTest::mouseClick(g.lstChars->viewport(), Qt::LeftButton, {}, g.lstChars->visualItemRect(b).center());
      EXPECT_EQ(g.edtCharCode->text(), "66");
      QTest::mouseClick(g.btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(f.btnSelectFont, Qt::LeftButton);
    ASSERT_NE(f.Symbol, nullptr);
    // Only the code changes to 66. The face and the bold style come through from the preselected
    // symbol.
    EXPECT_EQ(f.Symbol->Name(), "Liberation Serif:66:BOLD");
    EXPECT_TRUE(f.GIS->isVisible());
    EXPECT_GT(CountPixels(Sample(f), IsDark, f.GIS->rect()), 300);
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
  });
  ASSERT_EQ(form.Execute("Liberation Serif:74:BOLD", nullptr), QDialog::Accepted);
  ASSERT_NE(form.Symbol, nullptr);
  EXPECT_EQ(form.Symbol->Name(), "Liberation Serif:66:BOLD");
  // The new symbol is a font symbol, as dynamic_cast confirms, and not a file symbol that happens
  // to carry the same name.
  EXPECT_NE(dynamic_cast<TGIS_SymbolFont*>(form.Symbol), nullptr);
}

TEST_F(SymbolPicker, FontCancelledKeepsTheSymbol) {
  TGIS_ControlLegendSYM form;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = static_cast<TGIS_ControlLegendSYM&>(d);
    TScopedModalHook inner([&](QDialog& d2) {
      auto& g = static_cast<TGIS_ControlLegendFNT&>(d2);
      // A code typed before cancelling must not reach the symbol form.
      g.edtCharCode->setText("66");
      QTest::keyClick(g.edtCharCode, Qt::Key_Escape);
    });
    QTest::mouseClick(f.btnSelectFont, Qt::LeftButton);
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
  });
  ASSERT_EQ(form.Execute("DejaVu Sans:65", nullptr), QDialog::Accepted);
  ASSERT_NE(form.Symbol, nullptr);
  EXPECT_EQ(form.Symbol->Name(), "DejaVu Sans:65");
}

// ---------------------------------------------------------------------------
// Font picker

using FontPicker = Pickers;

// Reads the active Text colour from the edit's palette, which is where the red warning for
// out-of-range codes shows.
QColor TextColour(const QLineEdit& edit) { return edit.palette().color(QPalette::Active, QPalette::Text); }

TEST_F(FontPicker, TypedCodesSelectTheirCharacterAndACodeBeyond255TurnsRed) {
  TGIS_ControlLegendFNT form;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = static_cast<TGIS_ControlLegendFNT&>(d);
    // Without a symbol the first face is chosen and no character yet.
    ASSERT_GT(f.lstFonts->count(), 0);
    EXPECT_EQ(f.lstFonts->currentRow(), 0);
    // 224 rows cover codes 32 to 255, since 32 + 224 - 1 = 255.
    EXPECT_EQ(f.lstChars->count(), 224);
    EXPECT_FALSE(f.btnOK->isEnabled());
    const QColor normal = TextColour(*f.edtCharCode);

    // keyClicks types one key at a time, so the filter rejects the x alone and the edit keeps 65.
    QTest::keyClicks(f.edtCharCode, "6x5");  // the letter is not taken
    EXPECT_EQ(f.edtCharCode->text(), "65");
    EXPECT_EQ(f.lstChars->currentRow(), 65 - 32);
    EXPECT_EQ(f.pnlPreview->text(), "A");
    EXPECT_TRUE(f.btnOK->isEnabled());

    // 650 is above 255. The text turns red while the selection and the preview stay on 65.
    QTest::keyClicks(f.edtCharCode, "0");  // 650
    EXPECT_EQ(TextColour(*f.edtCharCode), QColor(255, 0, 0));
    EXPECT_EQ(f.lstChars->currentRow(), 65 - 32);
    EXPECT_EQ(f.pnlPreview->text(), "A");
    // Backspace brings the code back to 65, which is in range, and the normal colour returns.
    QTest::keyClick(f.edtCharCode, Qt::Key_Backspace);
    EXPECT_EQ(TextColour(*f.edtCharCode), normal);

    // setText is handled like typing: 300 turns red and leaves the last valid choice selected, so
    // OK stays enabled.
    f.edtCharCode->setText("300");
    EXPECT_EQ(TextColour(*f.edtCharCode), QColor(255, 0, 0));
    EXPECT_EQ(f.lstChars->currentRow(), 65 - 32);
    EXPECT_TRUE(f.btnOK->isEnabled());

    // A code below 32 names no character of the list: nothing is chosen.
    f.edtCharCode->setText("20");
    EXPECT_EQ(TextColour(*f.edtCharCode), normal);
    EXPECT_FALSE(f.btnOK->isEnabled());
    QTest::keyClick(f.edtCharCode, Qt::Key_Return);  // OK is disabled: Enter does nothing
    EXPECT_TRUE(f.isVisible());

    f.edtCharCode->setText("128");
    // Code 128 is previewed as U+20AC, not as code point 128, so the preview maps codes through
    // the face's character set.
    EXPECT_EQ(f.pnlPreview->text(), QString::fromUtf8("\u20AC"));
    QTest::keyClick(f.edtCharCode, Qt::Key_Return);
  });
  // A null symbol opens the picker on the first face with nothing chosen. On OK the form builds a
  // new symbol.
  ASSERT_EQ(form.Execute(nullptr, nullptr), QDialog::Accepted);
  ASSERT_NE(form.Symbol, nullptr);
  EXPECT_EQ(form.Symbol->Character(), 128);
  // The name is built as face:code:style, with NORMAL when neither bold nor italic is checked.
  EXPECT_EQ(form.Symbol->Name(), form.PreviewFace() + ":128:NORMAL");
}

TEST_F(FontPicker, BoldAndItalicEndTheNameWithBoldItalic) {
  TGIS_ControlLegendFNT form;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = static_cast<TGIS_ControlLegendFNT&>(d);
    // Exactly one list entry matches the face, so the click below cannot land on a look-alike
    // entry.
    const auto found = f.lstFonts->findItems("Liberation Sans", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    QTest::mouseClick(f.lstFonts->viewport(), Qt::LeftButton, {}, f.lstFonts->visualItemRect(found[0]).center());
    EXPECT_EQ(f.lstChars->font().family(), "Liberation Sans");
    // The character list shows the chosen face at 14 points and the preview at 48, so both follow
    // a face click.
    EXPECT_EQ(f.lstChars->font().pointSize(), 14);
    EXPECT_EQ(f.pnlPreview->font().pointSize(), 48);
    QListWidgetItem* a = f.lstChars->item('A' - 32);
    QTest::mouseClick(f.lstChars->viewport(), Qt::LeftButton, {}, f.lstChars->visualItemRect(a).center());
    EXPECT_EQ(f.edtCharCode->text(), "65");
    // click() toggles each box and emits its signal, which restyles the preview just as a mouse
    // click would.
    f.chkBold->click();
    f.chkItalic->click();
    EXPECT_TRUE(f.pnlPreview->font().bold());
    EXPECT_TRUE(f.pnlPreview->font().italic());
    EXPECT_FALSE(f.pnlPreview->font().underline());
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
  });
  ASSERT_EQ(form.Execute(nullptr, nullptr), QDialog::Accepted);
  ASSERT_NE(form.Symbol, nullptr);
  // Both styles are written into the name, bold before italic, and set in the font's style flags,
  // with a charset of 0.
  EXPECT_EQ(form.Symbol->Name(), "Liberation Sans:65:BOLD:ITALIC");
  EXPECT_EQ(form.Symbol->Font().Style, fsBold | fsItalic);
  EXPECT_EQ(form.Symbol->Font().Charset, 0);
}

TEST_F(FontPicker, AnAmpersandShowsAsItself) {
  TGIS_ControlLegendFNT form;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = static_cast<TGIS_ControlLegendFNT&>(d);
    f.lstChars->setCurrentRow('&' - 32);
    EXPECT_EQ(f.edtCharCode->text(), "38");
    EXPECT_EQ(f.pnlPreview->text(), "&");
    // Plain text format makes the label show a lone ampersand literally instead of interpreting
    // it.
    EXPECT_EQ(f.pnlPreview->textFormat(), Qt::PlainText);
  });
  form.Execute(nullptr, nullptr);
}

TEST_F(FontPicker, CharactersTheFaceLacksAreGreyedInTheirPlaces) {
  const fixture_fonts::TLoaded loaded;
  // A symbol name, the codes that must be greyed and those that must not, and the charset the face
  // should report.
  struct Case {
    std::string symbol;
    std::vector<int> greyed;
    std::vector<int> shown;
    std::uint8_t charset;
  };
  // The faces the tests ship (see scripts/make_fixture_fonts.py): the
  // symbol's own character is chosen even where the face lacks it.
  const Case cases[] = {
      {std::string(fixture_fonts::kGaps) + ":160", {0xA0, 'B', 'a', 0xB2}, {'A', 0xAD, 0x80}, 0},
      {std::string(fixture_fonts::kSymbols) + ":65", {'B', 'a', 0x80}, {'A', '$', 0xE9}, 2},
  };
  for (const Case& c : cases) {
    // The face is the text before the first colon. stoi reads the code that follows it, so a name
    // ending in :160 gives 160.
    const std::string face = c.symbol.substr(0, c.symbol.find(':'));
    const int code = std::stoi(c.symbol.substr(c.symbol.find(':') + 1));
    TGIS_ControlLegendFNT form;
    TScopedModalHook hook([&](QDialog& d) {
      auto& f = static_cast<TGIS_ControlLegendFNT&>(d);
      EXPECT_EQ(f.PreviewFace(), face);
      EXPECT_EQ(f.PreviewCharset(), c.charset) << face;
      const QColor grey = f.lstChars->palette().color(QPalette::Disabled, QPalette::Text);
      const QColor normal = f.lstChars->palette().color(QPalette::Active, QPalette::Text);
      // Greyed is the disabled text colour and shown is the active one. They must differ, or the
      // checks below could not tell greyed from shown.
      ASSERT_NE(grey, normal);
      for (int g : c.greyed) EXPECT_EQ(f.lstChars->item(g - 32)->foreground().color(), grey) << face << " " << g;
      for (int n : c.shown) EXPECT_EQ(f.lstChars->item(n - 32)->foreground().color(), normal) << face << " " << n;
      // The symbol's own code is still the current row even when it is greyed: for the first case
      // code 160 is row 128 and appears in the greyed list.
      EXPECT_EQ(f.lstChars->currentRow(), code - 32);
      QTest::mouseClick(f.btnOK, Qt::LeftButton);
    });
    ASSERT_EQ(form.Execute(dynamic_cast<TGIS_SymbolFont*>(GisSymbolList().FindOrCreate(c.symbol)), nullptr),
              QDialog::Accepted);
    ASSERT_NE(form.Symbol, nullptr);
    // A symbol named without a style comes back with :NORMAL appended, and it keeps the face's
    // charset.
    EXPECT_EQ(form.Symbol->Name(), c.symbol + ":NORMAL");
    EXPECT_EQ(form.Symbol->Font().Charset, c.charset) << face;
  }
}

TEST_F(FontPicker, AFaceThisSystemLacksIsKeptWhenOkIsPressed) {
  // A face that may not be installed is still listed and preselected, so the picker can offer it.
  auto* symbol = dynamic_cast<TGIS_SymbolFont*>(GisSymbolList().FindOrCreate("Wingdings:74:NORMAL"));
  ASSERT_NE(symbol, nullptr);
  TGIS_ControlLegendFNT form;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = static_cast<TGIS_ControlLegendFNT&>(d);
    ASSERT_NE(f.lstFonts->currentItem(), nullptr);
    EXPECT_EQ(f.lstFonts->currentItem()->text(), "Wingdings");
    EXPECT_EQ(f.lstChars->currentRow(), 74 - 32);
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
  });
  ASSERT_EQ(form.Execute(symbol, nullptr), QDialog::Accepted);
  // OK with nothing changed returns the very symbol passed in, not a rebuilt one.
  EXPECT_EQ(form.Symbol, symbol);
}

TEST_F(FontPicker, ASymbolWithACodeBelow32ChoosesNoCharacter) {
  // A code of 20, an empty code and 00 all fall below 32, so no row can be chosen for them.
  for (const char* name : {"DejaVu Sans:20", "DejaVu Sans:", "DejaVu Sans:00:BOLD"}) {
    auto* symbol = dynamic_cast<TGIS_SymbolFont*>(GisSymbolList().FindOrCreate(name));
    ASSERT_NE(symbol, nullptr) << name;
    TGIS_ControlLegendFNT form;
    TScopedModalHook hook([&](QDialog& d) {
      auto& f = static_cast<TGIS_ControlLegendFNT&>(d);
      EXPECT_EQ(f.lstFonts->currentItem()->text(), "DejaVu Sans") << name;
      EXPECT_EQ(f.lstChars->selectedItems().size(), 0) << name;
      EXPECT_FALSE(f.btnOK->isEnabled()) << name;
    });
    // With no character selected OK stays disabled, and the hook leaves the form open, so it ends
    // Rejected and Symbol is still the one passed in.
    EXPECT_EQ(form.Execute(symbol, nullptr), QDialog::Rejected) << name;
    EXPECT_EQ(form.Symbol, symbol) << name;
  }
}

// ---------------------------------------------------------------------------
// What the three share: the keys and the help event

struct PickerCase {
  // The class name is both the label in failure messages and the help topic the form must report.
  const char* name;
  // make builds a fresh form for each run. execute casts to the concrete picker and calls its own
  // Execute with a start value that loads.
  std::function<std::unique_ptr<TGIS_ControlLegendPicker>()> make;
  std::function<int(TGIS_ControlLegendPicker&, const TGIS_HelpEvent&)> execute;
};

std::vector<PickerCase> AllPickers() {
  return {
      {"TGIS_ControlLegendBMP", [] { return std::make_unique<TGIS_ControlLegendBMP>(); },
       [](TGIS_ControlLegendPicker& f, const TGIS_HelpEvent& h) {
         return static_cast<TGIS_ControlLegendBMP&>(f).Execute(Fixture("red_square.bmp"), h);
       }},
      {"TGIS_ControlLegendSYM", [] { return std::make_unique<TGIS_ControlLegendSYM>(); },
       [](TGIS_ControlLegendPicker& f, const TGIS_HelpEvent& h) {
         return static_cast<TGIS_ControlLegendSYM&>(f).Execute("DejaVu Sans:65", h);
       }},
      {"TGIS_ControlLegendFNT", [] { return std::make_unique<TGIS_ControlLegendFNT>(); },
       [](TGIS_ControlLegendPicker& f, const TGIS_HelpEvent& h) {
         return static_cast<TGIS_ControlLegendFNT&>(f).Execute(
             dynamic_cast<TGIS_SymbolFont*>(GisSymbolList().FindOrCreate("DejaVu Sans:65")), h);
       }},
  };
}

TEST_F(Pickers, EscCancelsEnterPressesOkAndF1AsksForHelp) {
  for (const PickerCase& c : AllPickers()) {
    struct Key {
      Qt::Key key;
      int result;
      int helps;
    };
    // Escape rejects and Return accepts without calling help. F1 calls help once and leaves the
    // form open, so the run still ends Rejected.
    for (const Key& k : {Key{Qt::Key_Escape, QDialog::Rejected, 0}, Key{Qt::Key_Return, QDialog::Accepted, 0},
                         Key{Qt::Key_F1, QDialog::Rejected, 1}}) {
      auto form = c.make();
      std::vector<std::string> helps;
      // Records which object raised help, so the test can check it is the form itself.
      QObject* sender = nullptr;
      const TGIS_HelpEvent help = [&](QObject* s, const std::string& name) {
        sender = s;
        helps.push_back(name);
      };
      TScopedModalHook hook([&](QDialog& d) {
        EXPECT_TRUE(static_cast<TGIS_ControlLegendPicker&>(d).btnHelp->isVisible()) << c.name;
        EXPECT_EQ(static_cast<TGIS_ControlLegendPicker&>(d).btnHelp->text(), "Help");
        // The form sees the key first, wherever the focus is.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &d;
        QTest::keyClick(target, k.key);
      });
      EXPECT_EQ(c.execute(*form, help), k.result) << c.name << " key " << k.key;
      // ASSERT rather than EXPECT, so that helps[0] below is read only when a call was recorded.
      ASSERT_EQ(static_cast<int>(helps.size()), k.helps) << c.name;
      if (k.helps) {
        EXPECT_EQ(helps[0], c.name);
        EXPECT_EQ(sender, form.get());
      }
    }
  }
}

// With a help event, the help button calls it once and leaves the form open for Cancel.
TEST_F(Pickers, TheHelpButtonCallsTheHelpEventAndShowsOnlyWithOne) {
  for (const PickerCase& c : AllPickers()) {
    auto form = c.make();
    int helps = 0;
    TScopedModalHook hook([&](QDialog& d) {
      QTest::mouseClick(static_cast<TGIS_ControlLegendPicker&>(d).btnHelp, Qt::LeftButton);
      QTest::mouseClick(static_cast<TGIS_ControlLegendPicker&>(d).btnCancel, Qt::LeftButton);
    });
    // The event only counts its calls, and a count of 1 shows that one click makes exactly one
    // call.
    EXPECT_EQ(c.execute(*form, [&](QObject*, const std::string&) { ++helps; }), QDialog::Rejected) << c.name;
    EXPECT_EQ(helps, 1) << c.name;

    // Without a help event: no button, and F1 does nothing.
    auto plain = c.make();
    TScopedModalHook hook2([&](QDialog& d) {
      EXPECT_FALSE(static_cast<TGIS_ControlLegendPicker&>(d).btnHelp->isVisible()) << c.name;
      QTest::keyClick(&d, Qt::Key_F1);
      // Without a help event, F1 leaves the form open, so it does not act like Escape.
      EXPECT_TRUE(d.isVisible());
    });
    EXPECT_EQ(c.execute(*plain, nullptr), QDialog::Rejected) << c.name;
  }
}

}  // namespace
