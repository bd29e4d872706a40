// The Line, Area and Marker pages of the layer properties dialog as a user
// drives them on real layers: storm tracks (arcs), the counties of North
// Carolina (polygons) and house sales in Baltimore (points). Every control is
// set, OK pressed, the layer and a project saved by the viewer checked, and
// the dialog reopened. The colour, bitmap and symbol pickers the pages open
// are answered through RunModal's hook; file dialogs by the scripted
// responder. Headless; the QApplication comes from the global environment of
// test_control_various_widget.cpp.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "Dialogs.h"
#include "FormTestUtil.h"
#include "GisControlLegendBMP.h"
#include "GisControlLegendForm.h"
#include "GisControlLegendSYM.h"
#include "GisControlVarious.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisRegistredLayers.h"
#include "GisSymbol.h"
#include "GisViewer.h"
#include "GisViewerWnd.h"
#include "IniFile.h"
#include "QtModal.h"

namespace {

using orvane_test::Retype;
using orvane_test::SettlePreview;

namespace fs = std::filesystem;
using Form = TGIS_ControlLegendForm;

// A click as the user makes it: only on a control that is enabled.
void Click(QAbstractButton* button) {
  // ASSERT in a helper returns only from the helper, but the failure is still recorded, with the
  // tooltip naming the button. A test can therefore never set a value through a control the user
  // could not reach; QAbstractButton::click() would do nothing on a disabled button anyway.
  ASSERT_TRUE(button->isEnabled()) << button->toolTip().toStdString();
  button->click();
}

// Selects an entry by its shown text, the way a user picks from the list, and refuses a combo that
// is disabled, like Click.
void Choose(QComboBox* combo, const QString& item) {
  ASSERT_TRUE(combo->isEnabled());
  // findText matches the whole text and is case-sensitive by default, so "DASH" will not match
  // "DASHDOT" or "dash".
  const int index = combo->findText(item);
  // A missing entry fails here with its text. Without this, setCurrentIndex(-1) would silently
  // clear the combo instead.
  ASSERT_GE(index, 0) << item.toStdString();
  combo->setCurrentIndex(index);
}

// Samples the single pixel at the middle of the preview, where the tests expect the page's sample
// to be drawn.
QColor CenterPixel(Form& form) {
  // Lets the preview finish redrawing after the last change. Without it, the grab could still show
  // the sample in the previous values.
  SettlePreview(form);
  const QImage shot = form.gisPreview->grab().toImage();
  return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

// Each test gets a fresh temporary folder with copies of the shapefiles and pictures, a viewer,
// and the answers the picker dialogs give. Open must be called before Run, Params, Saved or
// Reopened, because they all use the layer or project it sets.
class FeaturePages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    // Symbol kinds are registered before the list is used, so FindOrCreate can build font, picture
    // and CGM symbols from a name or a path.
    GisSymbolRegisterKinds();
    // Empties the symbol list so a symbol made by an earlier test cannot be found again by
    // FindOrCreate.
    GisSymbolList().Clear();
    // data and pictures sit side by side under the project's folder. The saved project therefore
    // names the pictures as "pictures/…", as the expected keys show.
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "pictures");
    // Each of the three shapefiles needs its .shp, .shx and .dbf copied together under the same
    // base name.
    for (const char* name : {"sids", "storms2d", "baltim"})
      for (const char* ext : {".shp", ".shx", ".dbf"})
        fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/" + name + ext,
                      dir / ("data/" + std::string(name) + ext));
    // Mixed-case names: the symbol list keys files by their upper-cased
    // path, which names no file here.
    const std::string pickers = std::string(ORVANE_FIXTURES_DIR) + "/pickers/";
    // The targets are the names that Picture() builds and that the expected hints and saved keys
    // compare against.
    fs::copy_file(pickers + "red_square.bmp", dir / "pictures/Red_Square.bmp");
    fs::copy_file(pickers + "blue_tile.bmp", dir / "pictures/Blue_Tile.bmp");
    fs::copy_file(pickers + "triangle.cgm", dir / "pictures/Triangle.cgm");
    // The client size is set once here; Reopened gives the fresh viewer the same size.
    viewer.SetClientSize(400, 300);
  }
  // Closes the viewer before emptying the symbol list, so the next test starts with neither layers
  // nor symbols.
  void TearDown() override {
    viewer.Close();
    GisSymbolList().Clear();
  }

  // Loads the shapefile as a layer, shows all of it, and saves the project straight away. Saved
  // and SavedHas then have a file to read, and later SaveProject calls rewrite this same path.
  void Open(const std::string& name) {
    // CreateLayerForFile is given an empty first argument and the shapefile's path; on failure the
    // test stops at the assert below.
    layer = CreateLayerForFile("", dir / ("data/" + name + ".shp"));
    ASSERT_NE(layer, nullptr);
    viewer.Add(layer);
    viewer.FullExtent();
    project = dir / "map.gpr";
    viewer.SaveProjectAs(project, true);
  }

  // The full path inside the fixture's pictures folder. This is the text the hints and layer paths
  // are compared with.
  std::string Picture(const std::string& name) const { return dir / ("pictures/" + name); }

  // Runs the dialog with Play as the user. The pickers it opens answer with
  // PickedColor, BitmapAnswer and SymbolAnswer (empty: Reset; a path: through
  // the open dialog; another name: a font character).
  int Run(const std::function<void(Form&)>& play) {
    // For as long as the hook object lives, every dialog run modally is passed to this lambda. The
    // pickers that the form opens are answered here, and the form itself is driven by play.
    TScopedModalHook hook([&](QDialog& d) {
      // The colour picker takes whatever pickedColor holds when it opens, so a test sets
      // pickedColor just before clicking a colour button.
      if (auto* colors = dynamic_cast<QColorDialog*>(&d); colors != nullptr) {
        colors->setCurrentColor(pickedColor);
        colors->accept();
      } else if (auto* bmp = dynamic_cast<TGIS_ControlLegendBMP*>(&d); bmp != nullptr) {
        // An empty bitmapAnswer presses Reset in the bitmap picker, which clears the bitmap.
        if (bitmapAnswer.empty()) {
          bmp->btnReset->click();
        } else {
          // The path is queued on the scripted responder first, so the file dialog opened by
          // Select is answered with it.
          responder->fileAnswers.push_back(bitmapAnswer);
          bmp->btnSelect->click();
        }
        // Both branches end with OK, so the picker's choice or reset always reaches the form.
        bmp->btnOK->click();
      } else if (auto* sym = dynamic_cast<TGIS_ControlLegendSYM*>(&d); sym != nullptr) {
        if (symbolAnswer.empty()) {
          sym->btnReset->click();
        } else if (GisSymbolExtension(symbolAnswer).empty()) {
          sym->Symbol = GisSymbolList().FindOrCreate(symbolAnswer);
        } else {
          responder->fileAnswers.push_back(symbolAnswer);
          sym->btnSelectFile->click();
        }
        sym->btnOK->click();
      } else {
        // Any other dialog must be the form itself. A dynamic_cast to a reference throws
        // std::bad_cast for anything else, which fails the test.
        auto& f = dynamic_cast<Form&>(d);
        orvane_test::PreviewAtOnce(f);
        play(f);
      }
    });
    // The hook is still alive while the dialog runs, so nested pickers are answered too. The
    // return value is the dialog's result, which tests compare with QDialog::Accepted.
    return GisShowParamsDialog(layer, nullptr, nullptr);
  }

  // The project's layer section as the viewer saved it.
  std::string Saved(const std::string& key) {
    // The file is read anew on every call, so it shows only what the last SaveProject or
    // SaveProjectAs wrote, not unsaved changes.
    IniFile ini;
    ini.LoadFromFile(project);
    std::string value;
    // All keys are read from this one fixed section of the project file.
    ini.ReadValue("R0001GIS Layer1", key, value);
    return value;
  }
  // Uses ReadValue's return to tell whether the key is present, for keys that must not be written
  // at all.
  bool SavedHas(const std::string& key) {
    IniFile ini;
    ini.LoadFromFile(project);
    std::string value;
    return ini.ReadValue("R0001GIS Layer1", key, value);
  }

  // Closes the viewer, forgets every symbol and opens the saved project anew:
  // what a later session sees.
  TGIS_LayerVector* Reopened(TGIS_Viewer& fresh) {
    // The old viewer's layer goes with Close, so layer is set to null to keep it from being used
    // afterwards.
    viewer.Close();
    layer = nullptr;
    // Emptying the symbol list forces the reopened project to rebuild its symbols from the names
    // saved, rather than finding the ones made in this session.
    GisSymbolList().Clear();
    fresh.SetClientSize(400, 300);
    fresh.Open(project);
    // Gives null if the project opened with no layers or if its first layer is not a vector layer;
    // callers assert on that.
    return fresh.LayerCount() > 0 ? dynamic_cast<TGIS_LayerVector*>(fresh.LayerAt(0)) : nullptr;
  }

  // Assumes the layer is a vector layer; all three shapefiles used here are.
  TGIS_ParamsSectionVector* Params() { return dynamic_cast<TGIS_LayerVector*>(layer)->GetParams(); }

  orvane_test::TempDir dir{"legend_feature"};
  // Shared, so the hook can push file answers onto the same queue that the scoped installer below
  // puts in place.
  std::shared_ptr<ScriptedResponder> responder = std::make_shared<ScriptedResponder>();
  // Declared after responder, so it is built from an existing responder and removed before the
  // responder itself is destroyed.
  ScopedDialogResponder scopedResponder{responder};
  TGIS_Viewer viewer;
  TGIS_LayerAbstract* layer = nullptr;
  std::string project;
  // These three answers are read by the hook only when a picker opens, so each must be set before
  // the click that opens it.
  QColor pickedColor;
  std::string bitmapAnswer;
  std::string symbolAnswer;
};

// ---------------------------------------------------------------------------
// Round trips: every control set, OK, the layer, the project's text and the
// reopened dialog.

TEST_F(FeaturePages, LineControlsRoundTrip) {
  Open("storms2d");
  ASSERT_EQ(Run([&](Form& f) {
              // Storm tracks are arcs, so the dialog opens on the Line page and hides the Area and
              // Marker pages.
              EXPECT_EQ(f.pagMain->currentIndex(), gisLegendPageLine);
              EXPECT_FALSE(f.pagMain->isTabVisible(gisLegendPageArea));
              EXPECT_FALSE(f.pagMain->isTabVisible(gisLegendPageMarker));
              // The user sets each control while it is enabled: the outline
              // colour and pattern before an outline bitmap, the colour and
              // pattern before a bitmap, the symbol's gap and turn after it.
              Choose(f.cmbLineStyle, "DASH");
              // "3pt" is stored as 60: twenty units per point, as Width() shows below.
              Retype(*f.spnLineWidth, "3pt");
              // QColor(0x33,0x22,0x11) is stored as 0x112233, with red in the lowest byte.
              pickedColor = QColor(0x33, 0x22, 0x11);
              Click(f.btnLineColor);
              Choose(f.cmbLinePattern, "CROSS");
              Choose(f.cmbLineOutlineStyle, "DOT");
              Retype(*f.spnLineOutlineWidth, "1pt");
              pickedColor = QColor(0x66, 0x55, 0x44);
              Click(f.btnLineOutlineColor);
              Choose(f.cmbLineOutlinePattern, "VERTICAL");
              // The outline bitmap is chosen first, because a line bitmap later disables the
              // outline-colour box.
              bitmapAnswer = Picture("Red_Square.bmp");
              Click(f.btnLineOutlineBitmap);
              bitmapAnswer = Picture("Blue_Tile.bmp");
              Click(f.btnLineBitmap);
              // The gap stays closed until a picture symbol is set.
              EXPECT_FALSE(f.spnLineSymbolGap->isEnabled());
              // A .bmp path given as a symbol goes through the file dialog and becomes a picture
              // symbol, as the reopened layer checks.
              symbolAnswer = Picture("Red_Square.bmp");
              Click(f.btnLineSymbol);
              Retype(*f.spnLineSymbolGap, "2pt");
              Retype(*f.spnLineSymbolRotate, "90");
              // The smart size is typed before a field is named, because naming the field disables
              // this spin, as the next check shows.
              Retype(*f.spnLineSmartSize, "5pt");
              f.cmbLineSmartField->setEditText("Track");
              EXPECT_FALSE(f.spnLineSmartSize->isEnabled());
              f.chkLineInLegend->setChecked(true);
              f.btnOK->click();
            }),
            QDialog::Accepted);

  // The layer holds the values only after OK, because the form works on its own copy of the
  // section until then.
  TGIS_ParamsLine* p = Params()->GetLine();
  EXPECT_EQ(p->Style(), psDash);
  EXPECT_EQ(p->Width(), 60);
  EXPECT_EQ(p->Color(), 0x112233u);
  ASSERT_NE(p->GetBitmap(), nullptr);
  EXPECT_EQ(p->GetBitmap()->Path(), Picture("Blue_Tile.bmp"));
  EXPECT_EQ(p->Pattern(), bsCross);
  ASSERT_NE(p->Symbol(), nullptr);
  EXPECT_EQ(p->Symbol()->FileName(), Picture("Red_Square.bmp"));
  // The gap of 2pt is stored as 40.
  EXPECT_EQ(p->SymbolGap(), 40);
  // The turn is typed in degrees and stored in radians: 90 becomes pi/2.
  EXPECT_DOUBLE_EQ(p->SymbolRotate(), std::numbers::pi / 2);
  EXPECT_EQ(p->OutlineStyle(), psDot);
  EXPECT_EQ(p->OutlineWidth(), 20);
  EXPECT_EQ(p->OutlineColor(), 0x445566u);
  ASSERT_NE(p->GetOutlineBitmap(), nullptr);
  EXPECT_EQ(p->GetOutlineBitmap()->Path(), Picture("Red_Square.bmp"));
  EXPECT_EQ(p->OutlinePattern(), bsVertical);
  // The 5pt typed before the field was named is kept as 100, even though the spin was disabled
  // afterwards.
  EXPECT_EQ(p->SmartSize(), 100);
  EXPECT_EQ(p->SmartSizeField(), "Track");
  EXPECT_TRUE(p->ShowLegend());

  // Reopening the dialog must show every stored value in its control again, with turns shown back
  // in degrees.
  Run([&](Form& f) {
    EXPECT_EQ(f.cmbLineStyle->currentText(), "DASH");
    EXPECT_EQ(f.spnLineWidth->GetValue(), 60);
    EXPECT_EQ(Form::ColorTag(f.btnLineColor), 0x112233u);
    EXPECT_EQ(Form::Hint(f.btnLineBitmap), Picture("Blue_Tile.bmp"));
    EXPECT_EQ(f.cmbLinePattern->currentText(), "CROSS");
    EXPECT_EQ(Form::Hint(f.btnLineSymbol), Picture("Red_Square.bmp"));
    EXPECT_EQ(f.spnLineSymbolGap->GetValue(), 40);
    EXPECT_EQ(f.spnLineSymbolRotate->text(), "90");
    EXPECT_EQ(f.cmbLineOutlineStyle->currentText(), "DOT");
    EXPECT_EQ(f.spnLineOutlineWidth->GetValue(), 20);
    EXPECT_EQ(Form::ColorTag(f.btnLineOutlineColor), 0x445566u);
    EXPECT_EQ(Form::Hint(f.btnLineOutlineBitmap), Picture("Red_Square.bmp"));
    EXPECT_EQ(f.cmbLineOutlinePattern->currentText(), "VERTICAL");
    EXPECT_EQ(f.spnLineSmartSize->GetValue(), 100);
    EXPECT_EQ(f.cmbLineSmartField->currentText(), "Track");
    EXPECT_TRUE(f.chkLineInLegend->isChecked());
    // A picture symbol: its gap and turn are open, style and colour are not.
    EXPECT_TRUE(f.spnLineSymbolGap->isEnabled());
    EXPECT_FALSE(f.cmbLineStyle->isEnabled());
    EXPECT_FALSE(f.btnLineColor->isEnabled());
    // Cancel here, so this check leaves the layer unchanged before it is saved.
    f.btnCancel->click();
  });

  // Writes the project again to the path given by SaveProjectAs in Open, so Saved reads the values
  // just set.
  viewer.SaveProject(true);
  // Colours are saved as "$" plus the same hex as the stored number, and pictures by their path
  // relative to the project's folder.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"Line.Style", "DASH"},
      {"Line.Width", "60"},
      {"Line.Color", "$112233"},
      {"Line.Bitmap", "pictures/Blue_Tile.bmp"},
      {"Line.Pattern", "CROSS"},
      {"Line.Symbol", "pictures/Red_Square.bmp"},
      {"Line.SymbolGap", "40"},
      {"Line.OutlineStyle", "DOT"},
      {"Line.OutlineWidth", "20"},
      {"Line.OutlineColor", "$445566"},
      {"Line.OutlineBitmap", "pictures/Red_Square.bmp"},
      {"Line.OutlinePattern", "VERTICAL"},
      {"Line.SmartSize", "100"},
      {"Line.SmartSizeField", "Track"},
      {"Line.ShowLegend", "YES"},
  };
  for (const auto& [key, value] : keys) EXPECT_EQ(Saved(key), value) << key;
  // The turn is compared as a number, because the digits written for pi/2 are not fixed here.
  EXPECT_NEAR(std::stod(Saved("Line.SymbolRotate")), std::numbers::pi / 2, 1e-9);

  // A later session finds the symbol and the bitmaps again by the names saved.
  TGIS_Viewer fresh;
  // The symbol list was emptied, so the reopened layer must have rebuilt the symbol from the saved
  // name.
  TGIS_LayerVector* again = Reopened(fresh);
  ASSERT_NE(again, nullptr);
  TGIS_ParamsLine* q = again->GetParams()->GetLine();
  ASSERT_NE(q->Symbol(), nullptr);
  EXPECT_NE(dynamic_cast<TGIS_SymbolPicture*>(q->Symbol()), nullptr);
  EXPECT_EQ(q->Symbol()->FileName(), Picture("Red_Square.bmp"));
  ASSERT_NE(q->GetBitmap(), nullptr);
  // Comparing widths with a fresh load shows that the bitmap file was actually read again, not
  // only its name kept.
  EXPECT_EQ(q->GetBitmap()->Width(), GisLoadPickerBitmap(Picture("Blue_Tile.bmp"))->Width());
}

TEST_F(FeaturePages, AreaControlsRoundTrip) {
  Open("sids");
  ASSERT_EQ(Run([&](Form& f) {
              // Counties are polygons, so the dialog opens on the Area page.
              EXPECT_EQ(f.pagMain->currentIndex(), gisLegendPageArea);
              pickedColor = QColor(0x10, 0x20, 0x30);
              Click(f.btnAreaColor);
              Choose(f.cmbAreaPattern, "BDIAGONAL");
              bitmapAnswer = Picture("Blue_Tile.bmp");
              Click(f.btnAreaBitmap);
              // With a bitmap set, the pattern combo closes, and the symbol size stays closed
              // until a symbol is chosen.
              EXPECT_FALSE(f.cmbAreaPattern->isEnabled());
              EXPECT_FALSE(f.spnAreaSymbolSize->isEnabled());
              // No extension, so the hook sets a font symbol directly without any file dialog.
              symbolAnswer = "Arial:65";
              Click(f.btnAreaSymbol);
              // 4pt becomes a gap of 80; 10pt becomes a symbol size of 200, and 6pt a smart size
              // of 120.
              Retype(*f.spnAreaSymbolGap, "4pt");
              Retype(*f.spnAreaSymbolRotate, "45");
              Retype(*f.spnAreaSymbolSize, "10pt");
              Choose(f.cmbAreaOutlineStyle, "DASHDOT");
              Retype(*f.spnAreaOutlineWidth, "2pt");
              pickedColor = QColor(0x40, 0x50, 0x60);
              Click(f.btnAreaOutlineColor);
              Choose(f.cmbAreaOutlinePattern, "HORIZONTAL");
              bitmapAnswer = Picture("Red_Square.bmp");
              Click(f.btnAreaOutlineBitmap);
              // The outline bitmap closes the outline colour button.
              EXPECT_FALSE(f.btnAreaOutlineColor->isEnabled());
              // A .cgm path becomes a CGM outline symbol, as the dynamic_cast below checks.
              symbolAnswer = Picture("Triangle.cgm");
              Click(f.btnAreaOutlineSymbol);
              Retype(*f.spnAreaOutlineSymbolGap, "3pt");
              // A negative turn is kept: -90 degrees is stored as -pi/2.
              Retype(*f.spnAreaOutlineSymbolRotate, "-90");
              Retype(*f.spnAreaSmartSize, "6pt");
              f.cmbAreaSmartField->setEditText("BIR74");
              f.chkAreaInLegend->setChecked(true);
              f.btnOK->click();
            }),
            QDialog::Accepted);

  TGIS_ParamsArea* p = Params()->GetArea();
  // QColor(0x10,0x20,0x30) is stored as 0x302010.
  EXPECT_EQ(p->Color(), 0x302010u);
  EXPECT_EQ(p->Pattern(), bsBDiagonal);
  ASSERT_NE(p->GetBitmap(), nullptr);
  ASSERT_NE(dynamic_cast<TGIS_SymbolFont*>(p->Symbol()), nullptr);
  EXPECT_EQ(p->SymbolGap(), 80);
  EXPECT_DOUBLE_EQ(p->SymbolRotate(), std::numbers::pi / 4);
  EXPECT_EQ(p->SymbolSize(), 200);
  EXPECT_EQ(p->OutlineStyle(), psDashDot);
  EXPECT_EQ(p->OutlineWidth(), 40);
  EXPECT_EQ(p->OutlineColor(), 0x605040u);
  ASSERT_NE(p->GetOutlineBitmap(), nullptr);
  EXPECT_EQ(p->OutlinePattern(), bsHorizontal);
  ASSERT_NE(dynamic_cast<TGIS_SymbolCGM*>(p->OutlineSymbol()), nullptr);
  EXPECT_EQ(p->OutlineGap(), 60);
  EXPECT_DOUBLE_EQ(p->OutlineRotate(), -std::numbers::pi / 2);
  EXPECT_EQ(p->SmartSize(), 120);
  EXPECT_EQ(p->SmartSizeField(), "BIR74");
  EXPECT_TRUE(p->ShowLegend());

  Run([&](Form& f) {
    EXPECT_EQ(Form::ColorTag(f.btnAreaColor), 0x302010u);
    EXPECT_EQ(f.cmbAreaPattern->currentText(), "BDIAGONAL");
    EXPECT_EQ(Form::Hint(f.btnAreaBitmap), Picture("Blue_Tile.bmp"));
    // A font symbol's hint is its name as chosen, not a path.
    EXPECT_EQ(Form::Hint(f.btnAreaSymbol), "Arial:65");
    EXPECT_EQ(f.spnAreaSymbolGap->GetValue(), 80);
    EXPECT_EQ(f.spnAreaSymbolRotate->text(), "45");
    EXPECT_EQ(f.spnAreaSymbolSize->GetValue(), 200);
    EXPECT_EQ(f.cmbAreaOutlineStyle->currentText(), "DASHDOT");
    EXPECT_EQ(f.spnAreaOutlineWidth->GetValue(), 40);
    EXPECT_EQ(Form::ColorTag(f.btnAreaOutlineColor), 0x605040u);
    EXPECT_EQ(Form::Hint(f.btnAreaOutlineBitmap), Picture("Red_Square.bmp"));
    EXPECT_EQ(f.cmbAreaOutlinePattern->currentText(), "HORIZONTAL");
    EXPECT_EQ(Form::Hint(f.btnAreaOutlineSymbol), Picture("Triangle.cgm"));
    EXPECT_EQ(f.spnAreaOutlineSymbolGap->GetValue(), 60);
    // The negative turn is shown back as "-90".
    EXPECT_EQ(f.spnAreaOutlineSymbolRotate->text(), "-90");
    EXPECT_EQ(f.spnAreaSmartSize->GetValue(), 120);
    EXPECT_EQ(f.cmbAreaSmartField->currentText(), "BIR74");
    EXPECT_TRUE(f.chkAreaInLegend->isChecked());
    f.btnCancel->click();
  });

  viewer.SaveProject(true);
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"Area.Color", "$302010"},
      {"Area.Bitmap", "pictures/Blue_Tile.bmp"},
      {"Area.Pattern", "BDIAGONAL"},
      {"Area.Symbol", "Arial:65"},
      {"Area.SymbolSize", "200"},
      {"Area.SymbolGap", "80"},
      {"Area.OutlineStyle", "DASHDOT"},
      {"Area.OutlineWidth", "40"},
      {"Area.OutlineColor", "$605040"},
      {"Area.OutlineBitmap", "pictures/Red_Square.bmp"},
      {"Area.OutlinePattern", "HORIZONTAL"},
      {"Area.OutlineSymbol", "pictures/Triangle.cgm"},
      {"Area.OutlineGap", "60"},
      {"Area.SmartSize", "120"},
      {"Area.SmartSizeField", "BIR74"},
      {"Area.ShowLegend", "YES"},
  };
  // Both turns are checked apart from the table, as numbers, below.
  for (const auto& [key, value] : keys) EXPECT_EQ(Saved(key), value) << key;
  EXPECT_NEAR(std::stod(Saved("Area.SymbolRotate")), std::numbers::pi / 4, 1e-9);
  EXPECT_NEAR(std::stod(Saved("Area.OutlineRotate")), -std::numbers::pi / 2, 1e-9);

  TGIS_Viewer fresh;
  TGIS_LayerVector* again = Reopened(fresh);
  ASSERT_NE(again, nullptr);
  // Only the outline symbol's file is checked after the reopen; the CGM file must be found again
  // by its saved relative path.
  ASSERT_NE(again->GetParams()->GetArea()->OutlineSymbol(), nullptr);
  EXPECT_EQ(again->GetParams()->GetArea()->OutlineSymbol()->FileName(), Picture("Triangle.cgm"));
}

TEST_F(FeaturePages, MarkerControlsRoundTrip) {
  Open("baltim");
  ASSERT_EQ(Run([&](Form& f) {
              // House sales are points, so the dialog opens on the Marker page with the Line page
              // hidden.
              EXPECT_EQ(f.pagMain->currentIndex(), gisLegendPageMarker);
              EXPECT_FALSE(f.pagMain->isTabVisible(gisLegendPageLine));
              Choose(f.cmbMarkerStyle, "TRIANGLEUP");
              Retype(*f.spnMarkerSize, "7pt");
              pickedColor = QColor(0x70, 0x80, 0x90);
              Click(f.btnMarkerColor);
              Choose(f.cmbMarkerPattern, "DIAGCROSS");
              Choose(f.cmbMarkerOutlineStyle, "DASHDOTDOT");
              Retype(*f.spnMarkerOutlineWidth, "1pt");
              pickedColor = QColor(0xA0, 0xB0, 0xC0);
              Click(f.btnMarkerOutlineColor);
              Choose(f.cmbMarkerOutlinePattern, "FDIAGONAL");
              bitmapAnswer = Picture("Red_Square.bmp");
              Click(f.btnMarkerOutlineBitmap);
              bitmapAnswer = Picture("Blue_Tile.bmp");
              Click(f.btnMarkerBitmap);
              // The fill bitmap closes the marker style combo.
              EXPECT_FALSE(f.cmbMarkerStyle->isEnabled());
              symbolAnswer = "Arial:66";
              Click(f.btnMarkerSymbol);
              // 180 degrees is stored as pi.
              Retype(*f.spnMarkerSymbolRotate, "180");
              Retype(*f.spnMarkerSmartSize, "8pt");
              f.cmbMarkerSmartField->setEditText("PRICE");
              f.chkMarkerInLegend->setChecked(true);
              f.btnOK->click();
            }),
            QDialog::Accepted);

  TGIS_ParamsMarker* p = Params()->GetMarker();
  EXPECT_EQ(p->Style(), gisMarkerStyleTriangleUp);
  // 7pt becomes 140; the 1pt outline becomes 20 and the 8pt smart size 160.
  EXPECT_EQ(p->Size(), 140);
  // QColor(0x70,0x80,0x90) is stored as 0x908070.
  EXPECT_EQ(p->Color(), 0x908070u);
  ASSERT_NE(p->GetBitmap(), nullptr);
  EXPECT_EQ(p->Pattern(), bsDiagCross);
  ASSERT_NE(dynamic_cast<TGIS_SymbolFont*>(p->Symbol()), nullptr);
  EXPECT_DOUBLE_EQ(p->SymbolRotate(), std::numbers::pi);
  EXPECT_EQ(p->OutlineStyle(), psDashDotDot);
  EXPECT_EQ(p->OutlineWidth(), 20);
  EXPECT_EQ(p->OutlineColor(), 0xC0B0A0u);
  ASSERT_NE(p->GetOutlineBitmap(), nullptr);
  EXPECT_EQ(p->OutlinePattern(), bsFDiagonal);
  EXPECT_EQ(p->SmartSize(), 160);
  EXPECT_EQ(p->SmartSizeField(), "PRICE");
  EXPECT_TRUE(p->ShowLegend());

  Run([&](Form& f) {
    EXPECT_EQ(f.cmbMarkerStyle->currentText(), "TRIANGLEUP");
    EXPECT_EQ(f.spnMarkerSize->GetValue(), 140);
    EXPECT_EQ(Form::ColorTag(f.btnMarkerColor), 0x908070u);
    EXPECT_EQ(Form::Hint(f.btnMarkerBitmap), Picture("Blue_Tile.bmp"));
    EXPECT_EQ(f.cmbMarkerPattern->currentText(), "DIAGCROSS");
    EXPECT_EQ(Form::Hint(f.btnMarkerSymbol), "Arial:66");
    EXPECT_EQ(f.spnMarkerSymbolRotate->text(), "180");  // a stored turn of pi
    EXPECT_EQ(f.cmbMarkerOutlineStyle->currentText(), "DASHDOTDOT");
    EXPECT_EQ(f.spnMarkerOutlineWidth->GetValue(), 20);
    EXPECT_EQ(Form::ColorTag(f.btnMarkerOutlineColor), 0xC0B0A0u);
    EXPECT_EQ(Form::Hint(f.btnMarkerOutlineBitmap), Picture("Red_Square.bmp"));
    EXPECT_EQ(f.cmbMarkerOutlinePattern->currentText(), "FDIAGONAL");
    EXPECT_EQ(f.spnMarkerSmartSize->GetValue(), 160);
    EXPECT_EQ(f.cmbMarkerSmartField->currentText(), "PRICE");
    EXPECT_TRUE(f.chkMarkerInLegend->isChecked());
    f.btnCancel->click();
  });

  viewer.SaveProject(true);
  // There is no Marker.OutlineStyle entry in the table, because its absence is checked separately
  // below.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"Marker.Style", "TRIANGLEUP"},
      {"Marker.Size", "140"},
      {"Marker.Color", "$908070"},
      {"Marker.Bitmap", "pictures/Blue_Tile.bmp"},
      {"Marker.Pattern", "DIAGCROSS"},
      {"Marker.Symbol", "Arial:66"},
      {"Marker.OutlineWidth", "20"},
      {"Marker.OutlineColor", "$C0B0A0"},
      {"Marker.OutlineBitmap", "pictures/Red_Square.bmp"},
      {"Marker.OutlinePattern", "FDIAGONAL"},
      {"Marker.SmartSize", "160"},
      {"Marker.SmartSizeField", "PRICE"},
      {"Marker.ShowLegend", "YES"},
  };
  for (const auto& [key, value] : keys) EXPECT_EQ(Saved(key), value) << key;
  EXPECT_NEAR(std::stod(Saved("Marker.SymbolRotate")), std::numbers::pi, 1e-9);
  // Markers have no key for their outline style: it lives as long as the layer.
  EXPECT_FALSE(SavedHas("Marker.OutlineStyle"));
}

// ---------------------------------------------------------------------------
// "Use renderer": the boxes store the renderer's markers, disable what they
// stand for, and are checked again when the dialog reopens.

TEST_F(FeaturePages, UseRendererBoxesStoreTheMarkers) {
  // One row per "use renderer" box: the layer to open, the saved key, the box and the control it
  // disables, a reader of the stored value, the marker expected there, and the text expected in
  // the project.
  struct Box {
    const char* layer;
    const char* key;
    std::function<QCheckBox*(Form&)> box;
    std::function<QWidget*(Form&)> control;
    // The reader returns int64, so widths and colours compare with their markers in a single type.
    std::function<std::int64_t(TGIS_ParamsSectionVector&)> stored;
    std::int64_t marker;
    // The saved text is compared exactly as written here.
    const char* savedMarker;
  };
  const Box boxes[] = {
      {"storms2d", "Line.Width", [](Form& f) { return f.chkLineWidth; }, [](Form& f) { return f.spnLineWidth; },
       [](TGIS_ParamsSectionVector& s) { return std::int64_t{s.GetLine()->Width()}; }, GIS_RENDER_SIZE, "-268435455"},
      {"storms2d", "Line.Color", [](Form& f) { return f.chkLineColor; }, [](Form& f) { return f.btnLineColor; },
       [](TGIS_ParamsSectionVector& s) { return std::int64_t{s.GetLine()->Color()}; }, GIS_RENDER_COLOR, "RENDER"},
      {"storms2d", "Line.OutlineWidth", [](Form& f) { return f.chkLineOutlineWidth; },
       [](Form& f) { return f.spnLineOutlineWidth; },
       [](TGIS_ParamsSectionVector& s) { return std::int64_t{s.GetLine()->OutlineWidth()}; }, GIS_RENDER_SIZE,
       "-268435455"},
      {"storms2d", "Line.OutlineColor", [](Form& f) { return f.chkLineOutlineColor; },
       [](Form& f) { return f.btnLineOutlineColor; },
       [](TGIS_ParamsSectionVector& s) { return std::int64_t{s.GetLine()->OutlineColor()}; }, GIS_RENDER_COLOR,
       "RENDER"},
      {"sids", "Area.Color", [](Form& f) { return f.chkAreaColor; }, [](Form& f) { return f.btnAreaColor; },
       [](TGIS_ParamsSectionVector& s) { return std::int64_t{s.GetArea()->Color()}; }, GIS_RENDER_COLOR, "RENDER"},
      {"sids", "Area.OutlineWidth", [](Form& f) { return f.chkAreaOutlineWidth; },
       [](Form& f) { return f.spnAreaOutlineWidth; },
       [](TGIS_ParamsSectionVector& s) { return std::int64_t{s.GetArea()->OutlineWidth()}; }, GIS_RENDER_SIZE,
       "-268435455"},
      {"sids", "Area.OutlineColor", [](Form& f) { return f.chkAreaOutlineColor; },
       [](Form& f) { return f.btnAreaOutlineColor; },
       [](TGIS_ParamsSectionVector& s) { return std::int64_t{s.GetArea()->OutlineColor()}; }, GIS_RENDER_COLOR,
       "RENDER"},
      {"baltim", "Marker.Size", [](Form& f) { return f.chkMarkerSize; }, [](Form& f) { return f.spnMarkerSize; },
       [](TGIS_ParamsSectionVector& s) { return std::int64_t{s.GetMarker()->Size()}; }, GIS_RENDER_SIZE,
       "-268435455"},
      {"baltim", "Marker.Color", [](Form& f) { return f.chkMarkerColor; }, [](Form& f) { return f.btnMarkerColor; },
       [](TGIS_ParamsSectionVector& s) { return std::int64_t{s.GetMarker()->Color()}; }, GIS_RENDER_COLOR,
       "RENDER"},
      {"baltim", "Marker.OutlineWidth", [](Form& f) { return f.chkMarkerOutlineWidth; },
       [](Form& f) { return f.spnMarkerOutlineWidth; },
       [](TGIS_ParamsSectionVector& s) { return std::int64_t{s.GetMarker()->OutlineWidth()}; }, GIS_RENDER_SIZE,
       "-268435455"},
      {"baltim", "Marker.OutlineColor", [](Form& f) { return f.chkMarkerOutlineColor; },
       [](Form& f) { return f.btnMarkerOutlineColor; },
       [](TGIS_ParamsSectionVector& s) { return std::int64_t{s.GetMarker()->OutlineColor()}; }, GIS_RENDER_COLOR,
       "RENDER"},
  };
  // The rows are grouped by layer, so each layer is opened only once. Close comes first, so the
  // viewer holds only the newly opened layer.
  std::string opened;
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.key);
    if (opened != b.layer) {
      viewer.Close();
      Open(b.layer);
      opened = b.layer;
    }
    // The value from before the box is checked; it is captured inside the dialog, from the section
    // the form works on.
    std::int64_t before = 0;
    Run([&](Form& f) {
      // The form's working section. The box writes into it at once, before OK.
      auto& s = *f.Logic().VectorSection;
      before = b.stored(s);
      EXPECT_TRUE(b.control(f)->isEnabled());
      b.box(f)->setChecked(true);
      // Checking the box replaces the stored value with the renderer's marker and closes the
      // control. The box itself stays open, so it can be unchecked.
      EXPECT_EQ(b.stored(s), b.marker);
      EXPECT_FALSE(b.control(f)->isEnabled());
      EXPECT_TRUE(b.box(f)->isEnabled());
      // Unchecking stores what the control shows again.
      b.box(f)->setChecked(false);
      // Unchecking puts back the value the control still shows, which is the value from before.
      EXPECT_EQ(b.stored(s), before);
      EXPECT_TRUE(b.control(f)->isEnabled());
      // The box is checked again before OK, so the marker is what reaches the layer and the
      // project.
      b.box(f)->setChecked(true);
      f.btnOK->click();
    });
    // After OK the layer holds the marker.
    EXPECT_EQ(b.stored(*Params()), b.marker);
    viewer.SaveProject(true);
    EXPECT_EQ(Saved(b.key), b.savedMarker);
    // On reopening, the stored marker alone must check the box again and keep its control closed.
    Run([&](Form& f) {
      EXPECT_TRUE(b.box(f)->isChecked());
      EXPECT_FALSE(b.control(f)->isEnabled());
      f.btnCancel->click();
    });
  }
}

// ---------------------------------------------------------------------------
// Enabling on the page, for each state of its symbol and bitmap: each row of
// the page's table enables exactly its controls.

struct GroupControls {
  // The widgets that must follow a row's control flag, and, for some groups, the "use renderer"
  // box that follows the row's box flag.
  std::vector<QWidget*> controls;
  QCheckBox* box = nullptr;
};

// For each row of an enabling table, works out the expected flags through Form::FeatureEnabled
// from the row's entry for this state, with both other arguments false, and compares them with the
// live widgets.
void ExpectRows(const std::vector<Form::TFeatureRow>& rows, Form::TFeatureState state,
                const std::function<GroupControls(Form::TFeatureGroup)>& groups, const std::string& what) {
  for (const Form::TFeatureRow& row : rows) {
    const GroupControls g = groups(row.Group);
    // Groups the page does not map return nothing. A row for such a group fails here, so every
    // group in the table must be covered by the switch.
    ASSERT_FALSE(g.controls.empty()) << what << " group " << int(row.Group);
    bool control = false;
    bool box = false;
    Form::FeatureEnabled(row.In[state], false, false, control, box);
    for (QWidget* w : g.controls) {
      EXPECT_EQ(w->isEnabled(), control) << what << " group " << int(row.Group) << " state " << int(state);
      // The caption goes with its control.
      if (auto* label = qobject_cast<QWidget*>(w->property("captionLabel").value<QObject*>()); label != nullptr) {
        EXPECT_EQ(label->isEnabled(), control) << what << " caption of group " << int(row.Group);
      }
    }
    // Groups without a box skip this check; their box pointer stays null.
    if (g.box != nullptr) {
      EXPECT_EQ(g.box->isEnabled(), box) << what << " box of group " << int(row.Group);
    }
  }
}

// Four sections in the four states: F a font character, P a picture, B a
// bitmap, N nothing.
void AddStateSections(TGIS_LayerAbstract* layer, const std::string& picture, const std::string& bitmap,
                      const std::function<TGIS_ParamsFeature*(TGIS_ParamsSectionVector&)>& params,
                      const std::function<void(TGIS_ParamsFeature*, TGIS_SymbolAbstract*)>& setSymbol) {
  // Adds three sections after the layer's first. Sections 0–2 are set to a font symbol, a picture
  // symbol and a bitmap, and the last one added is left as added, so rows 0–3 are in states F, P,
  // B and N.
  auto* vector = dynamic_cast<TGIS_LayerVector*>(layer);
  for (int i = 0; i < 3; ++i) vector->ParamsList->Add();
  setSymbol(params(*vector->ParamsList->GetVectorItem(0)), GisSymbolList().FindOrCreate("Arial:65"));
  setSymbol(params(*vector->ParamsList->GetVectorItem(1)), GisSymbolList().FindOrCreate(picture));
  params(*vector->ParamsList->GetVectorItem(2))->SetBitmap(GisLoadPickerBitmap(bitmap).get());
}

TEST_F(FeaturePages, LinePageEnablesItsTable) {
  Open("storms2d");
  AddStateSections(
      layer, Picture("Red_Square.bmp"), Picture("Blue_Tile.bmp"),
      [](TGIS_ParamsSectionVector& s) { return s.GetLine(); },
      [](TGIS_ParamsFeature* p, TGIS_SymbolAbstract* sym) { static_cast<TGIS_ParamsLine*>(p)->SetSymbol(sym); });
  Run([&](Form& f) {
    // Maps each group of the Line table to the widgets of the Line page.
    const auto groups = [&f](Form::TFeatureGroup g) -> GroupControls {
      switch (g) {
        case Form::groupStyle: return {{f.cmbLineStyle}};
        case Form::groupSize: return {{f.spnLineWidth}, f.chkLineWidth};
        case Form::groupColor: return {{f.btnLineColor}, f.chkLineColor};
        case Form::groupBitmap: return {{f.btnLineBitmap}};
        case Form::groupPattern: return {{f.cmbLinePattern}};
        case Form::groupSymbol: return {{f.btnLineSymbol}};
        case Form::groupSymbolGap: return {{f.spnLineSymbolGap}};
        case Form::groupSymbolRotate: return {{f.spnLineSymbolRotate}};
        case Form::groupOutlineStyle: return {{f.cmbLineOutlineStyle}};
        case Form::groupOutlineWidth: return {{f.spnLineOutlineWidth}, f.chkLineOutlineWidth};
        case Form::groupOutlineColor: return {{f.btnLineOutlineColor}};
        // On the Line page the outline colour box is a group of its own, apart from its button.
        // The Area page puts both in one group instead.
        case Form::groupOutlineColorBox: return {{f.chkLineOutlineColor}};
        case Form::groupOutlineBitmap: return {{f.btnLineOutlineBitmap}};
        case Form::groupOutlinePattern: return {{f.cmbLineOutlinePattern}};
        default: return {};
      }
    };
    // The states are in the order AddStateSections set up the sections.
    const Form::TFeatureState states[] = {Form::featureF, Form::featureP, Form::featureB, Form::featureN};
    for (int row = 0; row < 4; ++row) {
      // Selecting the row loads that section into the page before its widgets are checked.
      f.lstParams->setCurrentRow(row);
      ExpectRows(Form::LineEnabling(), states[row], groups, "line section " + std::to_string(row));
    }
    f.btnCancel->click();
  });
}

TEST_F(FeaturePages, AreaPageEnablesItsTables) {
  Open("sids");
  // Fill and outline in the same state in each section.
  AddStateSections(
      layer, Picture("Red_Square.bmp"), Picture("Blue_Tile.bmp"),
      [](TGIS_ParamsSectionVector& s) { return s.GetArea(); },
      [](TGIS_ParamsFeature* p, TGIS_SymbolAbstract* sym) {
        static_cast<TGIS_ParamsArea*>(p)->SetSymbol(sym);
        // The fill and the outline get the same symbol, so the outline is in the same state as the
        // fill in each section.
        static_cast<TGIS_ParamsArea*>(p)->SetOutlineSymbol(sym);
      });
  auto* vector = dynamic_cast<TGIS_LayerVector*>(layer);
  // Section 2 also needs an outline bitmap so that its outline is in state B too.
  vector->ParamsList->GetVectorItem(2)->GetArea()->SetOutlineBitmap(
      GisLoadPickerBitmap(Picture("Blue_Tile.bmp")).get());
  Run([&](Form& f) {
    const auto groups = [&f](Form::TFeatureGroup g) -> GroupControls {
      switch (g) {
        case Form::groupColor: return {{f.btnAreaColor}, f.chkAreaColor};
        case Form::groupBitmap: return {{f.btnAreaBitmap}};
        case Form::groupPattern: return {{f.cmbAreaPattern}};
        case Form::groupSymbol: return {{f.btnAreaSymbol}};
        case Form::groupSymbolGap: return {{f.spnAreaSymbolGap}};
        case Form::groupSymbolRotate: return {{f.spnAreaSymbolRotate}};
        case Form::groupSymbolSize: return {{f.spnAreaSymbolSize}};
        case Form::groupOutlineStyle: return {{f.cmbAreaOutlineStyle}};
        case Form::groupOutlineWidth: return {{f.spnAreaOutlineWidth}, f.chkAreaOutlineWidth};
        case Form::groupOutlineColor: return {{f.btnAreaOutlineColor}, f.chkAreaOutlineColor};
        case Form::groupOutlineBitmap: return {{f.btnAreaOutlineBitmap}};
        case Form::groupOutlinePattern: return {{f.cmbAreaOutlinePattern}};
        case Form::groupOutlineSymbol: return {{f.btnAreaOutlineSymbol}};
        case Form::groupOutlineSymbolGap: return {{f.spnAreaOutlineSymbolGap}};
        case Form::groupOutlineSymbolRotate: return {{f.spnAreaOutlineSymbolRotate}};
        default: return {};
      }
    };
    const Form::TFeatureState states[] = {Form::featureF, Form::featureP, Form::featureB, Form::featureN};
    for (int row = 0; row < 4; ++row) {
      f.lstParams->setCurrentRow(row);
      ExpectRows(Form::AreaEnabling(), states[row], groups, "area section " + std::to_string(row));
      // The outline table is checked with the same group map, which also covers the outline
      // groups.
      ExpectRows(Form::AreaOutlineEnabling(), states[row], groups, "area outline section " + std::to_string(row));
    }
    f.btnCancel->click();
  });
}

TEST_F(FeaturePages, MarkerPageEnablesItsTable) {
  Open("baltim");
  AddStateSections(
      layer, Picture("Red_Square.bmp"), Picture("Blue_Tile.bmp"),
      [](TGIS_ParamsSectionVector& s) { return s.GetMarker(); },
      [](TGIS_ParamsFeature* p, TGIS_SymbolAbstract* sym) { static_cast<TGIS_ParamsMarker*>(p)->SetSymbol(sym); });
  Run([&](Form& f) {
    const auto groups = [&f](Form::TFeatureGroup g) -> GroupControls {
      switch (g) {
        case Form::groupStyle: return {{f.cmbMarkerStyle}};
        case Form::groupSize: return {{f.spnMarkerSize}, f.chkMarkerSize};
        case Form::groupColor: return {{f.btnMarkerColor}, f.chkMarkerColor};
        case Form::groupBitmap: return {{f.btnMarkerBitmap}};
        case Form::groupPattern: return {{f.cmbMarkerPattern}};
        case Form::groupSymbol: return {{f.btnMarkerSymbol}};
        // The Marker page has no symbol gap group, so the default case would fail any row that
        // names one.
        case Form::groupSymbolRotate: return {{f.spnMarkerSymbolRotate}};
        case Form::groupOutlineStyle: return {{f.cmbMarkerOutlineStyle}};
        case Form::groupOutlineWidth: return {{f.spnMarkerOutlineWidth}, f.chkMarkerOutlineWidth};
        case Form::groupOutlineColor: return {{f.btnMarkerOutlineColor}};
        case Form::groupOutlineColorBox: return {{f.chkMarkerOutlineColor}};
        case Form::groupOutlineBitmap: return {{f.btnMarkerOutlineBitmap}};
        case Form::groupOutlinePattern: return {{f.cmbMarkerOutlinePattern}};
        default: return {};
      }
    };
    const Form::TFeatureState states[] = {Form::featureF, Form::featureP, Form::featureB, Form::featureN};
    for (int row = 0; row < 4; ++row) {
      f.lstParams->setCurrentRow(row);
      ExpectRows(Form::MarkerEnabling(), states[row], groups, "marker section " + std::to_string(row));
    }
    f.btnCancel->click();
  });
}

// ---------------------------------------------------------------------------
// Single cases a user meets.

TEST_F(FeaturePages, FontSymbolOnTheMarkerPageAndItsReset) {
  Open("baltim");
  Run([&](Form& f) {
    // With no symbol set, the style is open and the turn is closed.
    EXPECT_TRUE(f.cmbMarkerStyle->isEnabled());
    EXPECT_FALSE(f.spnMarkerSymbolRotate->isEnabled());
    symbolAnswer = "Arial:65";
    Click(f.btnMarkerSymbol);
    EXPECT_EQ(Form::Hint(f.btnMarkerSymbol), "Arial:65");
    // A font symbol closes the style, the bitmap and the pattern, and opens the turn.
    EXPECT_FALSE(f.cmbMarkerStyle->isEnabled());
    EXPECT_FALSE(f.btnMarkerBitmap->isEnabled());
    EXPECT_FALSE(f.cmbMarkerPattern->isEnabled());
    EXPECT_TRUE(f.spnMarkerSymbolRotate->isEnabled());
    symbolAnswer.clear();  // Reset in the picker
    Click(f.btnMarkerSymbol);
    EXPECT_EQ(Form::Hint(f.btnMarkerSymbol), "");
    // Reset clears the symbol in the working section at once, and the style opens again.
    EXPECT_EQ(f.Logic().VectorSection->GetMarker()->Symbol(), nullptr);
    EXPECT_TRUE(f.cmbMarkerStyle->isEnabled());
    f.btnOK->click();
  });
  // The cleared symbol reaches the layer with OK.
  EXPECT_EQ(Params()->GetMarker()->Symbol(), nullptr);
}

TEST_F(FeaturePages, DashPatternSymbolLeavesTheLinePlain) {
  Open("storms2d");
  // A symbol made from a name with no extension. Unlike a picture symbol, it leaves pattern and
  // style open and the gap closed.
  Params()->GetLine()->SetSymbol(GisSymbolList().FindOrCreate("<[10T5W]>"));
  Run([&](Form& f) {
    EXPECT_EQ(Form::Hint(f.btnLineSymbol), "<[10T5W]>");
    EXPECT_TRUE(f.cmbLinePattern->isEnabled());
    EXPECT_TRUE(f.cmbLineStyle->isEnabled());
    EXPECT_FALSE(f.spnLineSymbolGap->isEnabled());
    // Any change writes the pattern back by its name.
    Retype(*f.spnLineWidth, "2pt");
    f.btnOK->click();
  });
  ASSERT_NE(Params()->GetLine()->Symbol(), nullptr);
  // After the form writes the section back, the symbol is still found under the same name.
  EXPECT_EQ(Params()->GetLine()->Symbol()->Name(), "<[10T5W]>");
}

TEST_F(FeaturePages, OutlineBitmapDisablesTheOutlineColour) {
  Open("storms2d");
  Run([&](Form& f) {
    EXPECT_TRUE(f.btnLineOutlineColor->isEnabled());
    EXPECT_TRUE(f.chkLineOutlineColor->isEnabled());
    bitmapAnswer = Picture("Red_Square.bmp");
    Click(f.btnLineOutlineBitmap);
    // The outline bitmap closes the outline colour button and pattern.
    EXPECT_FALSE(f.btnLineOutlineColor->isEnabled());
    EXPECT_FALSE(f.cmbLineOutlinePattern->isEnabled());
    // The page's table keeps the box itself open while no bitmap or symbol
    // is set on the line (its row reads "on" there, "nb" with a line bitmap).
    EXPECT_TRUE(f.chkLineOutlineColor->isEnabled());
    bitmapAnswer = Picture("Blue_Tile.bmp");
    Click(f.btnLineBitmap);
    // A line bitmap closes the outline colour box as well.
    EXPECT_FALSE(f.chkLineOutlineColor->isEnabled());
    // An empty answer resets the line bitmap, which opens the box again before the outline bitmap
    // is reset.
    bitmapAnswer.clear();
    Click(f.btnLineBitmap);
    // Reset in the picker clears it again.
    bitmapAnswer.clear();
    Click(f.btnLineOutlineBitmap);
    // Reset leaves the working section with no outline bitmap, and the colour button opens again.
    EXPECT_EQ(f.Logic().VectorSection->GetLine()->GetOutlineBitmap(), nullptr);
    EXPECT_TRUE(f.btnLineOutlineColor->isEnabled());
    f.btnCancel->click();
  });
}

TEST_F(FeaturePages, SmartSizeFieldDisablesTheSize) {
  Open("sids");
  Run([&](Form& f) {
    EXPECT_TRUE(f.spnAreaSmartSize->isEnabled());
    // The field list is filled from the layer's own fields; BIR74 is one of the counties' fields.
    EXPECT_GT(f.cmbAreaSmartField->findText("BIR74"), -1);  // the layer's fields are offered
    f.cmbAreaSmartField->setEditText("BIR74");
    EXPECT_FALSE(f.spnAreaSmartSize->isEnabled());
    // Clearing the field text opens the size again.
    f.cmbAreaSmartField->setEditText("");
    EXPECT_TRUE(f.spnAreaSmartSize->isEnabled());
    f.btnCancel->click();
  });
}

// A bitmap whose file went away is cleared at the next update, silently.
TEST_F(FeaturePages, BitmapWhoseFileIsGoneIsCleared) {
  Open("sids");
  const std::string path = Picture("Blue_Tile.bmp");
  Params()->GetArea()->SetBitmap(GisLoadPickerBitmap(path).get());
  Run([&](Form& f) {
    EXPECT_EQ(Form::Hint(f.btnAreaBitmap), path);
    // The file is removed while the dialog is open and still shows the path.
    fs::remove(path);
    // Any change runs the update, which finds the file gone and drops the bitmap without a
    // message.
    f.chkAreaInLegend->setChecked(true);
    EXPECT_EQ(f.Logic().VectorSection->GetArea()->GetBitmap(), nullptr);
    f.btnOK->click();
  });
  EXPECT_EQ(Params()->GetArea()->GetBitmap(), nullptr);
  // The change that triggered the update is still applied.
  EXPECT_TRUE(Params()->GetArea()->ShowLegend());
}

// Cancel keeps the layer's feature parameters as they were.
TEST_F(FeaturePages, CancelKeepsTheLayer) {
  Open("sids");
  // The colour before the dialog, to compare with after Cancel.
  const TColor before = Params()->GetArea()->Color();
  Run([&](Form& f) {
    pickedColor = QColor(0, 0, 255);
    Click(f.btnAreaColor);
    // Blue, QColor(0,0,255), is 0xFF0000 in the working section even though the layer is left
    // untouched.
    EXPECT_EQ(f.Logic().VectorSection->GetArea()->Color(), 0xFF0000u);
    f.btnCancel->click();
  });
  EXPECT_EQ(Params()->GetArea()->Color(), before);
}

// Each page works on the section selected in the list.
TEST_F(FeaturePages, PagesFollowTheSelectedSection) {
  Open("sids");
  // A second section, so the list has rows 0 and 1.
  dynamic_cast<TGIS_LayerVector*>(layer)->ParamsList->Add();
  Run([&](Form& f) {
    f.lstParams->setCurrentRow(1);
    Choose(f.cmbAreaPattern, "CROSS");
    f.lstParams->setCurrentRow(0);
    // Row 0 still shows its own pattern, SOLID, and not the one chosen on row 1.
    EXPECT_EQ(f.cmbAreaPattern->currentText(), "SOLID");
    f.lstParams->setCurrentRow(1);
    EXPECT_EQ(f.cmbAreaPattern->currentText(), "CROSS");
    f.btnOK->click();
  });
  auto* vector = dynamic_cast<TGIS_LayerVector*>(layer);
  // After OK, each section keeps the pattern chosen while it was selected.
  EXPECT_EQ(vector->ParamsList->GetVectorItem(0)->GetArea()->Pattern(), bsSolid);
  EXPECT_EQ(vector->ParamsList->GetVectorItem(1)->GetArea()->Pattern(), bsCross);
}

// ---------------------------------------------------------------------------
// The preview draws the page's sample in the values chosen.

TEST_F(FeaturePages, PreviewShowsTheChosenColours) {
  Open("sids");
  Run([&](Form& f) {
    pickedColor = QColor(255, 0, 0);
    Click(f.btnAreaColor);
    // Pure colours are used so the centre pixel can be compared exactly.
    EXPECT_EQ(CenterPixel(f), QColor(255, 0, 0));
    pickedColor = QColor(0, 0, 255);
    Click(f.btnAreaColor);
    EXPECT_EQ(CenterPixel(f), QColor(0, 0, 255));
    // A colour the renderer gives is sampled grey.
    f.chkAreaColor->setChecked(true);
    // With the renderer's colour checked, the sample is drawn in 0x80 grey instead of the chosen
    // blue.
    EXPECT_EQ(CenterPixel(f), QColor(0x80, 0x80, 0x80));
    f.btnCancel->click();
  });
}

TEST_F(FeaturePages, PreviewShowsTheLineAndTheMarker) {
  Open("storms2d");
  Run([&](Form& f) {
    // A 4pt width, so the line is wide enough to cover the pixel at the centre of the preview.
    Retype(*f.spnLineWidth, "4pt");
    pickedColor = QColor(0, 160, 0);
    Click(f.btnLineColor);
    EXPECT_EQ(CenterPixel(f), QColor(0, 160, 0));
    f.btnCancel->click();
  });
  // The storm layer is closed before the house sales are opened, so the viewer holds one layer.
  viewer.Close();
  Open("baltim");
  Run([&](Form& f) {
    // A 10pt marker, so its fill covers the centre pixel.
    Retype(*f.spnMarkerSize, "10pt");
    pickedColor = QColor(200, 0, 200);
    Click(f.btnMarkerColor);
    EXPECT_EQ(CenterPixel(f), QColor(200, 0, 200));
    f.btnCancel->click();
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Pictures of the three pages for a look by eye (not compared): the counties
// project's Area page, the storm tracks' Line page and the house sales'
// Marker page, each inner tab in turn, as the screen shows them.
TEST_F(FeaturePages, PicturesForALook) {
  // The pictures are written only when this variable names a folder; otherwise the test is
  // skipped.
  const char* out = std::getenv("ORVANE_LEGEND_FEATURE_PNG");
  if (out == nullptr) GTEST_SKIP() << "set ORVANE_LEGEND_FEATURE_PNG to a folder to write pictures";
  // Shows the page, then takes each tab of the first tab widget inside it in turn. For each tab it
  // writes a picture of the screen and a picture of the form alone.
  const auto shoot = [&](Form& f, int page, const std::string& name) {
    f.pagMain->setCurrentIndex(page);
    auto* inner = f.pagMain->currentWidget()->findChild<QTabWidget*>();
    ASSERT_NE(inner, nullptr);
    for (int tab = 0; tab < inner->count(); ++tab) {
      inner->setCurrentIndex(tab);
      SettlePreview(f);
      // Gives the event loop time to paint before the grab.
      QTest::qWait(200);
      const std::string file = std::string(out) + "/" + name + "_" + std::to_string(tab) + ".png";
      // The screen may be missing, so the whole-screen grab is skipped then; the form's own grab
      // below is always written.
      if (QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr)
        screen->grabWindow(0).save(QString::fromStdString(file));
      f.grab().save(QString::fromStdString(std::string(out) + "/" + name + "_" + std::to_string(tab) + "_form.png"));
    }
  };

  {
    // A viewer separate from the fixture's, opened on a ready-made project; it is destroyed at the
    // end of this block.
    TGIS_Viewer counties;
    counties.SetClientSize(400, 300);
    counties.Open(std::string(ORVANE_FIXTURES_DIR) + "/projects/sids.gpr");
    ASSERT_EQ(counties.LayerCount(), 1);
    // layer points into the counties viewer, so it is set back to null at the end of the block,
    // before that viewer goes away.
    layer = counties.LayerAt(0);
    Run([&](Form& f) {
      shoot(f, gisLegendPageArea, "area");
      f.btnCancel->click();
    });
    layer = nullptr;
  }

  Open("storms2d");
  // A width of 40 is 2pt; 0x00A000 is a green with red in the lowest byte.
  Params()->GetLine()->SetWidth(40);
  Params()->GetLine()->SetColor(0x00A000);
  // A picture symbol and an outline bitmap, so the picture shows the Line page with controls
  // closed by them.
  Params()->GetLine()->SetSymbol(GisSymbolList().FindOrCreate(Picture("Red_Square.bmp")));
  Params()->GetLine()->SetOutlineBitmap(GisLoadPickerBitmap(Picture("Blue_Tile.bmp")).get());
  Run([&](Form& f) {
    shoot(f, gisLegendPageLine, "line");
    f.btnCancel->click();
  });
  viewer.Close();

  Open("baltim");
  Params()->GetMarker()->SetSymbol(GisSymbolList().FindOrCreate("Arial:65"));
  // The renderer's size marker and a smart size field, so the Marker page shows the size box
  // checked and the size spin closed.
  Params()->GetMarker()->SetSize(GIS_RENDER_SIZE);
  Params()->GetMarker()->SetSmartSizeField("PRICE");
  Run([&](Form& f) {
    shoot(f, gisLegendPageMarker, "marker");
    f.btnCancel->click();
  });
}
