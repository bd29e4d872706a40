// The layer properties dialog as a user drives it on a real layer (the
// counties of North Carolina): it opens through RunModal, whose hook plays
// the user and closes it. Headless; the QApplication comes from the global
// environment of test_control_various_widget.cpp.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Assert.h"
#include "common/TempDir.h"
#include "FormTestUtil.h"
#include "GisControlLegendForm.h"
#include "GisControlVarious.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisRegistredLayers.h"
#include "GisViewer.h"
#include "GisViewerWnd.h"
#include "IniFile.h"
#include "QtModal.h"

namespace {

using orvane_test::Retype;
using orvane_test::SettlePreview;
using orvane_test::FileValue;

namespace fs = std::filesystem;

class LegendFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dialog is built from widgets, so a full QApplication must already exist; if only a
    // QCoreApplication is running, qobject_cast yields null and the fixture stops before anything
    // is created.
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    // Each fixture gets its own TempDir, so the three shapefile parts are copied into an empty
    // data folder; copy_file with default options throws if a target already exists.
    fs::create_directories(dir / "data");
    for (const char* ext : {".shp", ".shx", ".dbf"})
      fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext,
                    dir / (std::string("data/sids") + ext));
    // The viewer gets a fixed 400 by 300 client area before FullExtent fits the layer into it, so
    // the scale and zoom that later tests read are taken from the same area in every test.
    viewer.SetClientSize(400, 300);
    // CreateLayerForFile picks the layer type from the file; the assertion stops the test if it
    // returns null, before Add would be given a null layer.
    layer = CreateLayerForFile("", dir / "data/sids.shp");
    ASSERT_NE(layer, nullptr);
    viewer.Add(layer);
    viewer.FullExtent();
  }

  // Runs the dialog on the layer with Play as the user; the dialog's result.
  // A colour dialog it opens is answered with PickedColor.
  int Run(const std::function<void(TGIS_ControlLegendForm&)>& play) {
    // The hook answers every modal dialog opened while Run runs. A colour dialog is answered here
    // with pickedColor; any other dialog must be the legend form, since the reference dynamic_cast
    // throws std::bad_cast otherwise.
    TScopedModalHook hook([&](QDialog& d) {
      if (auto* colors = dynamic_cast<QColorDialog*>(&d); colors != nullptr) {
        // The colour the dialog opened on is kept, so a test can check that a colour button passes
        // its own colour in.
        colorAsked = colors->currentColor();
        colors->setCurrentColor(pickedColor);
        colors->accept();
        return;
      }
      play(dynamic_cast<TGIS_ControlLegendForm&>(d));
    });
    // Both callbacks are null here, so the form has no help callback; the int returned is the
    // QDialog result code that the tests compare with Accepted or Rejected.
    return GisShowParamsDialog(layer, nullptr, nullptr);
  }

  // Set by a test before it clicks a colour button; a default-constructed QColor is invalid until
  // a test assigns one.
  QColor pickedColor;
  QColor colorAsked;

  // Members are destroyed in reverse order, so the viewer and its layer go before the TempDir that
  // holds the shapefile.
  orvane_test::TempDir dir{"legend_form"};
  TGIS_Viewer viewer;
  TGIS_LayerAbstract* layer = nullptr;
};

// Opening with two sections shows the layout: areas select the Area page and hide the Line, Marker
// and Pixel tabs, and each section is listed by visibility plus its query.
TEST_F(LegendFormTest, OpensOnTheAreaPageWithItsSections) {
  layer->ParamsList->Add();
  layer->ParamsList->GetVectorItem(1)->SetQuery("BIR74 > 1000");
  bool played = false;
  const int result = Run([&](TGIS_ControlLegendForm& f) {
    played = true;
    EXPECT_EQ(f.windowTitle(), "Vector: sids");
    EXPECT_EQ(f.pagMain->currentIndex(), gisLegendPageArea);
    EXPECT_TRUE(f.pagMain->isTabVisible(gisLegendPageArea));
    EXPECT_FALSE(f.pagMain->isTabVisible(gisLegendPageLine));
    EXPECT_FALSE(f.pagMain->isTabVisible(gisLegendPageMarker));
    EXPECT_FALSE(f.pagMain->isTabVisible(gisLegendPagePixel));
    EXPECT_TRUE(f.btnWizard->isVisible());
    // Run passes no help callback, so Help is hidden; HelpAndEnterInTheMemos gives one and finds
    // the button shown.
    EXPECT_FALSE(f.btnHelp->isVisible());
    ASSERT_EQ(f.lstParams->count(), 2);
    EXPECT_EQ(f.lstParams->item(0)->text(), "Visible");
    EXPECT_EQ(f.lstParams->item(1)->text(), "Visible Query[ BIR74 > 1000 ]");
    EXPECT_EQ(f.lstParams->currentRow(), 0);
    // Row 0 is the layer's own section and cannot be deleted; Clear is enabled because a second
    // section exists to be cleared.
    EXPECT_FALSE(f.btnDelete->isEnabled());
    EXPECT_TRUE(f.btnClear->isEnabled());
    // The preview paints the sample polygon in the section's colours.
    SettlePreview(f);
    EXPECT_TRUE(f.gisPreview->isVisible());
    EXPECT_FALSE(f.PreviewViewer().IsEmpty());
    f.btnCancel->click();
  });
  EXPECT_TRUE(played);
  EXPECT_EQ(result, QDialog::Rejected);
}

TEST_F(LegendFormTest, CancelAfterEditsLeavesTheLayer) {
  layer->GetParams()->SetLegend("counties");
  const int result = Run([](TGIS_ControlLegendForm& f) {
    f.pagMain->setCurrentIndex(gisLegendPageSection);
    // Each Add appends a section and makes it current, so the visibility and legend edits below go
    // to the second added section, and Cancel must drop both sections.
    f.btnAdd->click();
    f.btnAdd->click();
    f.chkSectionVisible->setChecked(false);
    Retype(*f.edtSectionLegend, "changed");
    Retype(*f.edtLayerCaption, "changed caption");
    SettlePreview(f);
    f.btnCancel->click();
  });
  EXPECT_EQ(result, QDialog::Rejected);
  ASSERT_EQ(layer->ParamsList->Count(), 1);
  EXPECT_EQ(layer->GetParams()->Legend(), "counties");
  EXPECT_TRUE(layer->GetParams()->Visible());
  EXPECT_EQ(layer->Caption, "sids");
}

// Escape behaves as Cancel and Return as OK: the added section is gone after the first run (one
// section) and kept after the second (two).
TEST_F(LegendFormTest, EscapeCancelsAndEnterConfirms) {
  EXPECT_EQ(Run([](TGIS_ControlLegendForm& f) {
              f.btnAdd->click();
              QTest::keyClick(&f, Qt::Key_Escape);
            }),
            QDialog::Rejected);
  EXPECT_EQ(layer->ParamsList->Count(), 1);
  EXPECT_EQ(Run([](TGIS_ControlLegendForm& f) {
              f.btnAdd->click();
              QTest::keyClick(&f, Qt::Key_Return);
            }),
            QDialog::Accepted);
  EXPECT_EQ(layer->ParamsList->Count(), 2);
}

// Apply writes to the layer at once and keeps the dialog open; a later Cancel only drops what
// changed after the Apply.
TEST_F(LegendFormTest, ApplyThenCancelKeepsWhatApplyWrote) {
  int changes = 0;
  const int result = Run([&](TGIS_ControlLegendForm& f) {
    // The handler is set from inside the hook, on the open form, so only changes the form reports
    // count; Apply reports once with the form itself as sender.
    f.OnLayerParamsChange = [&](QObject* sender, TGIS_LayerAbstract* l) {
      EXPECT_EQ(sender, &f);
      EXPECT_EQ(l, layer);
      ++changes;
    };
    f.pagMain->setCurrentIndex(gisLegendPageSection);
    f.btnAdd->click();
    Retype(*f.edtSectionLegend, "applied");
    f.btnApply->click();
    EXPECT_TRUE(f.isVisible());  // Apply leaves the dialog open
    EXPECT_EQ(layer->ParamsList->Count(), 2);
    // Edits after Apply are dropped by Cancel.
    f.btnAdd->click();
    Retype(*f.edtSectionLegend, "dropped");
    f.btnCancel->click();
  });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(layer->ParamsList->Count(), 2);
  EXPECT_EQ(layer->ParamsList->GetVectorItem(1)->Legend(), "applied");
}

// Three Adds give four rows with the last one current; unchecking Visible relabels that row
// "Hidden", and deleting it makes row 2 current, whose Visible box is checked again.
TEST_F(LegendFormTest, DeleteAndClearSections) {
  const int result = Run([](TGIS_ControlLegendForm& f) {
    f.pagMain->setCurrentIndex(gisLegendPageSection);
    for (int i = 0; i < 3; ++i) f.btnAdd->click();
    ASSERT_EQ(f.lstParams->count(), 4);
    EXPECT_EQ(f.lstParams->currentRow(), 3);
    f.chkSectionVisible->setChecked(false);
    EXPECT_EQ(f.lstParams->item(3)->text(), "Hidden");
    // Deleting the last one selects the one before it.
    f.btnDelete->click();
    ASSERT_EQ(f.lstParams->count(), 3);
    EXPECT_EQ(f.lstParams->currentRow(), 2);
    EXPECT_TRUE(f.chkSectionVisible->isChecked());
    f.lstParams->setCurrentRow(0);
    EXPECT_FALSE(f.btnDelete->isEnabled());
    // QAbstractButton::click does nothing on a disabled button, so the unchanged count shows the
    // disabled state is what guards row 0.
    f.btnDelete->click();  // disabled: nothing happens even when called
    EXPECT_EQ(f.lstParams->count(), 3);
    // Clear removes every section but the layer's own, leaves row 0 current and then disables
    // itself, as nothing remains to clear.
    f.btnClear->click();
    EXPECT_EQ(f.lstParams->count(), 1);
    EXPECT_EQ(f.lstParams->currentRow(), 0);
    EXPECT_FALSE(f.btnClear->isEnabled());
    f.btnOK->click();
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(layer->ParamsList->Count(), 1);
}

// Every control of the Layer and Section pages: set, OK, the layer holds the
// value, reopening shows it again, and a saved project holds the key.
TEST_F(LegendFormTest, LayerAndSectionControlsRoundTrip) {
  // Saving first gives the viewer a project path, so SaveProject later writes the dialog's values
  // to this file.
  const std::string project = dir / "map.gpr";
  viewer.SaveProjectAs(project, true);
  // The scale is read before the dialog opens; the Current buttons derive both limits from it.
  const double scale = viewer.GetScale();
  ASSERT_GT(scale, 0);

  EXPECT_EQ(Run([](TGIS_ControlLegendForm& f) {
              f.pagMain->setCurrentIndex(gisLegendPageLayer);
              Retype(*f.edtLayerCaption, "Counties");
              f.chkLayerCachedPaint->setChecked(false);
              f.chkLayerIncrementalPaint->setChecked(true);
              Retype(*f.spnLayerTransparency, "40");
              Retype(*f.spnLayerAddition, "20");
              f.memLayerComments->setPlainText("births 1974");
              Retype(*f.edtLayerCodePage, "1250");
              Retype(*f.edtLayerOutCodePage, "852");
              f.pagMain->setCurrentIndex(gisLegendPageSection);
              f.chkSectionVisible->setChecked(false);
              // The Current buttons store the scale of the moment with a one percent margin: at a
              // scale of 0.0002 the minimum becomes 0.000198 and the maximum 0.000202.
              f.btnSectionMinScaleCurrent->click();
              f.btnSectionMaxScaleCurrent->click();
              // While the legend has not been typed, it copies the query; once typed, later query
              // edits leave it as it is.
              f.cmbSectionQuery->setEditText("BIR74 > 1000");
              EXPECT_EQ(f.edtSectionLegend->text(), "BIR74 > 1000");  // the legend follows the query
              Retype(*f.edtSectionLegend, "many births");
              f.cmbSectionQuery->setEditText("BIR74 > 2000");
              EXPECT_EQ(f.edtSectionLegend->text(), "many births");  // no longer once typed
              f.btnOK->click();
            }),
            QDialog::Accepted);

  EXPECT_EQ(layer->Caption, "Counties");
  EXPECT_FALSE(layer->CachedPaint);
  EXPECT_TRUE(layer->IncrementalPaint);
  EXPECT_EQ(layer->GetTransparency(), 40);
  EXPECT_EQ(layer->GetAddition(), 20);
  EXPECT_EQ(layer->Comments, "births 1974");
  EXPECT_EQ(layer->CodePage, 1250);
  EXPECT_EQ(layer->GetOutCodePage(), 852);
  TGIS_ParamsSectionVector* s = layer->ParamsList->GetVectorItem(0);
  EXPECT_FALSE(s->Visible());
  EXPECT_DOUBLE_EQ(s->MinScale(), scale * 0.99);
  EXPECT_DOUBLE_EQ(s->MaxScale(), scale * 1.01);
  EXPECT_EQ(s->GetQuery(), "BIR74 > 2000");
  EXPECT_EQ(s->Legend(), "many births");

  // Reopening checks that each control reads back from the layer; path and name are shown from the
  // layer's own values.
  EXPECT_EQ(Run([&](TGIS_ControlLegendForm& f) {
              EXPECT_EQ(f.edtLayerCaption->text(), "Counties");
              EXPECT_EQ(f.edtLayerPath->text().toStdString(), layer->Path());
              EXPECT_EQ(f.edtLayerName->text(), "sids");
              EXPECT_FALSE(f.chkLayerCachedPaint->isChecked());
              EXPECT_TRUE(f.chkLayerIncrementalPaint->isChecked());
              EXPECT_EQ(f.spnLayerTransparency->text(), "40");
              EXPECT_EQ(f.spnLayerAddition->text(), "20");
              EXPECT_EQ(f.memLayerComments->toPlainText(), "births 1974");
              EXPECT_EQ(f.edtLayerCodePage->text(), "1250");
              EXPECT_EQ(f.edtLayerOutCodePage->text(), "852");
              EXPECT_FALSE(f.chkSectionVisible->isChecked());
              EXPECT_DOUBLE_EQ(f.spnSectionMinScale->GetValue(), scale * 0.99);
              EXPECT_DOUBLE_EQ(f.spnSectionMaxScale->GetValue(), scale * 1.01);
              EXPECT_TRUE(f.btnSectionMaxScaleDefault->isEnabled());
              EXPECT_EQ(f.cmbSectionQuery->currentText(), "BIR74 > 2000");
              EXPECT_EQ(f.edtSectionLegend->text(), "many births");
              // The defaults clear both limits.
              f.pagMain->setCurrentIndex(gisLegendPageSection);
              // The Default buttons clear both limits, to 0 and GIS_PARAMS_NO_LIMIT; the maximum's
              // Default disables itself once at the default, and the row label loses its scale
              // part.
              f.btnSectionMinScaleDefault->click();
              f.btnSectionMaxScaleDefault->click();
              EXPECT_FALSE(f.btnSectionMaxScaleDefault->isEnabled());
              EXPECT_EQ(f.lstParams->item(0)->text(), "Hidden Query[ BIR74 > 2000 ]");
              f.btnOK->click();
            }),
            QDialog::Accepted);
  EXPECT_EQ(s = layer->ParamsList->GetVectorItem(0), s);
  EXPECT_EQ(layer->GetParams()->MinScale(), 0);
  EXPECT_EQ(layer->GetParams()->MaxScale(), GIS_PARAMS_NO_LIMIT);

  // SaveProject writes to the path given to SaveProjectAs; FileValue reads single keys from the
  // layer's section, where a hidden section is stored as NO.
  viewer.SaveProject(true);
  const std::string section = "R0001GIS Layer1";
  EXPECT_EQ(FileValue(project, section, "Caption"), "Counties");
  EXPECT_EQ(FileValue(project, section, "Visible"), "NO");
  EXPECT_EQ(FileValue(project, section, "Query"), "BIR74 > 2000");
  EXPECT_EQ(FileValue(project, section, "Legend"), "many births");
  EXPECT_EQ(FileValue(project, section, "Transparency"), "40");
}

// A query that does not compile is shown in red text yet still appears in the row label; a query
// that compiles restores the normal colour, and only the last text reaches the layer.
TEST_F(LegendFormTest, QueryThatDoesNotCompileTurnsRed) {
  Run([&](TGIS_ControlLegendForm& f) {
    f.pagMain->setCurrentIndex(gisLegendPageSection);
    f.cmbSectionQuery->setEditText("BIR74 >");
    EXPECT_EQ(f.cmbSectionQuery->lineEdit()->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(f.lstParams->item(0)->text(), "Visible Query[ BIR74 > ]");
    f.cmbSectionQuery->setEditText("BIR74 > 5");
    EXPECT_NE(f.cmbSectionQuery->lineEdit()->palette().color(QPalette::Text), QColor(255, 0, 0));
    f.btnOK->click();
  });
  EXPECT_EQ(layer->GetParams()->GetQuery(), "BIR74 > 5");
}

// Every control of the Renderer page round-trips, and the project keeps it.
TEST_F(LegendFormTest, RendererControlsRoundTrip) {
  const std::string project = dir / "map.gpr";
  viewer.SaveProjectAs(project, true);
  // With CodePage 0 and the output code page recorded, the end of the test can show that Renderer
  // edits leave both untouched.
  layer->CodePage = 0;
  const std::int32_t outCodePage = layer->OutCodePageSetting();
  EXPECT_EQ(Run([&](TGIS_ControlLegendForm& f) {
              f.pagMain->setCurrentIndex(gisLegendPageRenderer);
              // Nothing to render: every range control is off.
              EXPECT_FALSE(f.spnRendererZones->isEnabled());
              EXPECT_FALSE(f.spnRendererRound->isEnabled());
              EXPECT_FALSE(f.spnRendererMinVal->isEnabled());
              EXPECT_FALSE(f.btnRendererExStartColor->isEnabled());
              f.cmbRendererExpression->setEditText("BIR74");
              EXPECT_TRUE(f.spnRendererZones->isEnabled());
              EXPECT_TRUE(f.spnRendererExZones->isEnabled());
              EXPECT_FALSE(f.spnRendererMinVal->isEnabled());
              Retype(*f.spnRendererZones, "3");
              EXPECT_TRUE(f.spnRendererMinVal->isEnabled());
              EXPECT_TRUE(f.btnRendererStartColor->isEnabled());
              EXPECT_FALSE(f.spnRendererExMinVal->isEnabled());
              Retype(*f.spnRendererRound, "-2");
              Retype(*f.spnRendererMinVal, "100");
              Retype(*f.spnRendererMaxVal, "21588");
              // Sizes are typed in points and stored at twenty units per point: 1pt becomes 20,
              // 12pt 240, 2pt 40, 3pt 60 and 5pt 100.
              Retype(*f.spnRendererStartSize, "1pt");
              Retype(*f.spnRendererEndSize, "12pt");
              Retype(*f.spnRendererExZones, "-4");
              Retype(*f.spnRendererExMinVal, "0.5");
              Retype(*f.spnRendererExMaxVal, "9.25");
              Retype(*f.spnRendererExStartSize, "2pt");
              Retype(*f.spnRendererExEndSize, "3pt");
              // The default size is one value on both tabs.
              Retype(*f.spnRendererExDefaultSize, "5pt");
              EXPECT_EQ(f.spnRendererDefaultSize->text(), "5pt");
              // Each click opens a colour dialog that the hook answers with pickedColor; the
              // stored value has red in the lowest byte, so QColor 11,22,33 reads back as
              // 0x332211.
              pickedColor = QColor(0x11, 0x22, 0x33);
              f.btnRendererStartColor->click();
              pickedColor = QColor(0x44, 0x55, 0x66);
              f.btnRendererEndColor->click();
              pickedColor = QColor(0x77, 0x88, 0x99);
              f.btnRendererExStartColor->click();
              pickedColor = QColor(0xAA, 0xBB, 0xCC);
              f.btnRendererExEndColor->click();
              pickedColor = QColor(0xDD, 0xEE, 0xF0);
              f.btnRendererExDefaultColor->click();  // shows on the first tab too
              // ColorTag reads the colour a button holds; the default colour set on the second tab
              // is read back from the first tab's button.
              EXPECT_EQ(TGIS_ControlLegendForm::ColorTag(f.btnRendererDefaultColor), 0xF0EEDDu);
              EXPECT_EQ(f.lstParams->item(0)->text(), "Visible Renderer[ BIR74 ]");
              f.btnOK->click();
            }),
            QDialog::Accepted);
  const TGIS_ParamsRender* r = layer->GetParams()->GetRender();
  EXPECT_EQ(r->GetExpression(), "BIR74");
  EXPECT_EQ(r->Zones(), 3);
  EXPECT_EQ(r->Round(), -2);
  EXPECT_EQ(r->MinVal(), 100);
  EXPECT_EQ(r->MaxVal(), 21588);
  EXPECT_EQ(r->StartSize(), 20);
  EXPECT_EQ(r->EndSize(), 240);
  EXPECT_EQ(r->ZonesEx(), -4);
  EXPECT_EQ(r->MinValEx(), 0.5);
  EXPECT_EQ(r->MaxValEx(), 9.25);
  EXPECT_EQ(r->StartSizeEx(), 40);
  EXPECT_EQ(r->EndSizeEx(), 60);
  EXPECT_EQ(r->SizeDefault(), 100);
  EXPECT_EQ(r->StartColor(), 0x332211u);
  EXPECT_EQ(r->EndColor(), 0x665544u);
  EXPECT_EQ(r->StartColorEx(), 0x998877u);
  EXPECT_EQ(r->EndColorEx(), 0xCCBBAAu);
  EXPECT_EQ(r->ColorDefault(), 0xF0EEDDu);
  // The code pages were not touched: the layer still follows its viewer.
  EXPECT_EQ(layer->CodePage, 0);
  EXPECT_EQ(layer->OutCodePageSetting(), outCodePage);

  // The second run checks the renderer controls read back, then that the colour dialog opens on
  // the button's colour (0x445566) and that Cancel drops the colour it picked.
  Run([&](TGIS_ControlLegendForm& f) {
    EXPECT_EQ(f.cmbRendererExpression->currentText(), "BIR74");
    EXPECT_EQ(f.spnRendererZones->text(), "3");
    EXPECT_EQ(f.spnRendererRound->text(), "-2");
    EXPECT_EQ(f.spnRendererMinVal->GetValue(), 100);
    EXPECT_EQ(f.spnRendererMaxVal->GetValue(), 21588);
    EXPECT_EQ(f.spnRendererExMinVal->GetValue(), 0.5);
    EXPECT_EQ(f.spnRendererExMaxVal->GetValue(), 9.25);
    EXPECT_EQ(f.spnRendererEndSize->GetValue(), 240);
    EXPECT_EQ(f.spnRendererExDefaultSize->GetValue(), 100);
    EXPECT_EQ(TGIS_ControlLegendForm::ColorTag(f.btnRendererExDefaultColor), 0xF0EEDDu);
    // The colour dialog opens on the button's colour.
    pickedColor = QColor(0x11, 0x22, 0x33);
    f.btnRendererEndColor->click();
    EXPECT_EQ(colorAsked, QColor(0x44, 0x55, 0x66));
    f.btnCancel->click();
  });
  EXPECT_EQ(layer->GetParams()->GetRender()->EndColor(), 0x665544u);

  // Renderer values are written to the layer's section under keys prefixed with Render.;
  // fractional values such as MinValEx keep their decimals in the file.
  viewer.SaveProject(true);
  const std::string section = "R0001GIS Layer1";
  EXPECT_EQ(FileValue(project, section, "Render.Expression"), "BIR74");
  EXPECT_EQ(FileValue(project, section, "Render.Zones"), "3");
  EXPECT_EQ(FileValue(project, section, "Render.MaxVal"), "21588");
  EXPECT_EQ(FileValue(project, section, "Render.MinValEx"), "0.5");
}

// With a help callback given, Help is visible; both the button and F1 call it with the form as
// sender and its class name, hence two identical entries.
TEST_F(LegendFormTest, HelpAndEnterInTheMemos) {
  std::vector<std::string> asked;
  TScopedModalHook hook([&](QDialog& d) {
    auto& f = dynamic_cast<TGIS_ControlLegendForm&>(d);
    EXPECT_TRUE(f.btnHelp->isVisible());
    f.btnHelp->click();
    QTest::keyClick(&f, Qt::Key_F1);
    // Enter in the comments is a line break, not OK.
    f.pagMain->setCurrentIndex(gisLegendPageLayer);
    f.memLayerComments->setFocus();
    QTest::keyClicks(f.memLayerComments, "a");
    // In the comments memo Return inserts a line break and the dialog stays open, so the text
    // reads a, newline, b.
    QTest::keyClick(f.memLayerComments, Qt::Key_Return);
    QTest::keyClicks(f.memLayerComments, "b");
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.memLayerComments->toPlainText(), "a\nb");
    f.btnCancel->click();
  });
  const int result = GisShowParamsDialog(layer, nullptr, [&](QObject* sender, const std::string& name) {
    EXPECT_NE(dynamic_cast<TGIS_ControlLegendForm*>(sender), nullptr);
    asked.push_back(name);
  });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(asked, (std::vector<std::string>{"TGIS_ControlLegendForm", "TGIS_ControlLegendForm"}));
}

// A section limited by zoom only is shown with the scale of the moment; a
// change on the page stores that scale and leaves the zoom limit.
TEST_F(LegendFormTest, ZoomLimitShownAsScale) {
  // With only a zoom limit, the page shows it as a scale: MaxZoom 5 at a scale of 0.0001 and a
  // zoom of 0.5 gives 0.001.
  layer->GetParams()->SetMaxZoom(5);
  const double expected = 5 * viewer.GetScale() / viewer.GetZoomEx();
  Run([&](TGIS_ControlLegendForm& f) {
    EXPECT_DOUBLE_EQ(f.spnSectionMaxScale->GetValue(), expected);
    // The label shows only the upper limit, after the two dots, as the section has no lower one.
    EXPECT_EQ(f.lstParams->item(0)->text().toStdString(),
              "Visible Scale[ .." + GisLegendScaleText(expected) + " ]");
    f.pagMain->setCurrentIndex(gisLegendPageSection);
    // Editing just the legend counts as a change on the page, so OK stores the shown scale as
    // MaxScale while MaxZoom stays 5.
    Retype(*f.edtSectionLegend, "x");
    f.btnOK->click();
  });
  EXPECT_DOUBLE_EQ(layer->GetParams()->MaxScale(), expected);
  EXPECT_EQ(layer->GetParams()->MaxZoom(), 5);
}

// Comments and code pages reach the layer while the dialog is open; Cancel,
// Esc and the close box put back what the layer had, Apply makes the values
// stay.
TEST_F(LegendFormTest, CancelPutsBackCommentsAndCodePages) {
  // Comments and both code pages start from known values so that each way of closing can be
  // checked to restore them.
  layer->Comments = "before";
  layer->CodePage = 0;
  layer->SetOutCodePage(1250);
  const auto edit = [](TGIS_ControlLegendForm& f) {
    f.pagMain->setCurrentIndex(gisLegendPageLayer);
    f.memLayerComments->setPlainText("changed");
    Retype(*f.edtLayerCodePage, "852");
    Retype(*f.edtLayerOutCodePage, "437");
  };
  // The three ways of closing without OK; each must put back the values that reached the layer
  // while the dialog was open.
  const std::vector<std::pair<const char*, std::function<void(TGIS_ControlLegendForm&)>>> closers = {
      {"Cancel", [](TGIS_ControlLegendForm& f) { f.btnCancel->click(); }},
      {"Esc", [](TGIS_ControlLegendForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
      {"close box", [](TGIS_ControlLegendForm& f) { f.close(); }},
  };
  // SCOPED_TRACE adds the closer's name to any failure inside this pass of the loop.
  for (const auto& [name, close] : closers) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Run([&](TGIS_ControlLegendForm& f) {
                edit(f);
                // The layer has them while the dialog is open.
                EXPECT_EQ(layer->Comments, "changed");
                EXPECT_EQ(layer->CodePage, 852);
                close(f);
              }),
              QDialog::Rejected);
    EXPECT_EQ(layer->Comments, "before");
    EXPECT_EQ(layer->CodePage, 0);
    EXPECT_EQ(layer->OutCodePageSetting(), 1250);
  }

  // After Apply the values stay: Cancel drops only the comment typed afterwards, keeping changed,
  // 852 and 437.
  Run([&](TGIS_ControlLegendForm& f) {
    edit(f);
    f.btnApply->click();
    f.memLayerComments->setPlainText("after apply");
    f.btnCancel->click();
  });
  EXPECT_EQ(layer->Comments, "changed");
  EXPECT_EQ(layer->CodePage, 852);
  EXPECT_EQ(layer->OutCodePageSetting(), 437);
}

// Reading and other edits leave a layer that follows its viewer's code pages
// following them; only the code-page controls set them.
TEST_F(LegendFormTest, OnlyTheCodePageControlsWriteCodePages) {
  // A code page of 0 leaves the layer following its viewer's code pages; caption, comments and
  // renderer edits must leave both at 0.
  layer->CodePage = 0;
  layer->SetOutCodePage(0);
  Run([](TGIS_ControlLegendForm& f) {
    f.pagMain->setCurrentIndex(gisLegendPageLayer);
    f.edtLayerCaption->setText("Counties");
    f.memLayerComments->setPlainText("note");
    f.pagMain->setCurrentIndex(gisLegendPageRenderer);
    f.cmbRendererExpression->setEditText("BIR74");
    f.btnOK->click();
  });
  EXPECT_EQ(layer->Caption, "Counties");
  EXPECT_EQ(layer->Comments, "note");
  EXPECT_EQ(layer->CodePage, 0);
  EXPECT_EQ(layer->OutCodePageSetting(), 0);

  // The output code-page field is filled without switching to the Layer page first; only this
  // control sets the output code page, to 1251, while CodePage stays 0.
  Run([](TGIS_ControlLegendForm& f) {
    Retype(*f.edtLayerOutCodePage, "1251");
    f.btnOK->click();
  });
  EXPECT_EQ(layer->CodePage, 0);
  EXPECT_EQ(layer->OutCodePageSetting(), 1251);
}

// An in-memory layer with no shapes, in no viewer: the dialog opens, paints
// its preview and writes back without a viewer to repaint.
TEST(LegendFormEmpty, LayerWithoutShapesOutsideAViewer) {
  // A bare vector layer set up by hand, with no shapes and no viewer; supporting points alone
  // makes the dialog open on the Marker page.
  TGIS_LayerVector empty;
  empty.SetName("empty");
  empty.UseConfig = false;
  empty.Setup();
  empty.IsOpened = true;
  empty.SupportedTypes = GisShapeTypeBit(gisShapeTypePoint);
  TScopedModalHook hook([](QDialog& d) {
    auto& f = dynamic_cast<TGIS_ControlLegendForm&>(d);
    EXPECT_EQ(f.pagMain->currentIndex(), gisLegendPageMarker);
    // Settling the preview on each page makes it paint with nothing to show and no viewer behind
    // the layer.
    for (int page : {gisLegendPageLabel, gisLegendPageChart, gisLegendPageSection, gisLegendPageMarker}) {
      f.pagMain->setCurrentIndex(page);
      SettlePreview(f);
    }
    f.btnAdd->click();
    f.btnOK->click();
  });
  // The added section reaches the layer without a viewer to repaint, giving two sections.
  EXPECT_EQ(GisShowParamsDialog(&empty, nullptr, nullptr), QDialog::Accepted);
  EXPECT_EQ(empty.ParamsList->Count(), 2);
}

TEST(LegendFormEmpty, NilLayerFailsTheAssertion) {
  TGIS_ControlLegendForm form;
  // A null layer is refused by an assertion that throws EAssertionFailed before any dialog is
  // shown.
  EXPECT_THROW(form.Execute(nullptr, nullptr, nullptr), EAssertionFailed);
}

// A picture of the dialog for a look by eye (not compared).
TEST_F(LegendFormTest, PictureForALook) {
  const char* out = std::getenv("ORVANE_LEGEND_FORM_PNG");
  // Without the environment variable the test is skipped, so ordinary runs write no files.
  if (out == nullptr) GTEST_SKIP() << "set ORVANE_LEGEND_FORM_PNG to a folder to write pictures";
  layer->ParamsList->Add();
  layer->ParamsList->GetVectorItem(1)->SetQuery("BIR74 > 1000");
  layer->ParamsList->GetVectorItem(1)->GetArea()->SetColor(0x0000C0);
  Run([&](TGIS_ControlLegendForm& f) {
    f.cmbRendererExpression->setEditText("BIR74");
    // Five zones make the Renderer page show its range controls enabled in the picture.
    f.spnRendererZones->SetValue(5);
    for (int page : {gisLegendPageArea, gisLegendPageLayer, gisLegendPageSection, gisLegendPageRenderer}) {
      f.pagMain->setCurrentIndex(page);
      // The Area page is shown with the queried section current, and the Renderer page with the
      // layer's own section.
      if (page == gisLegendPageArea) f.lstParams->setCurrentRow(1);
      if (page == gisLegendPageRenderer) f.lstParams->setCurrentRow(0);
      SettlePreview(f);
      // Each picture is named after the page index, so the pages do not overwrite one another.
      f.grab().save(QString::fromStdString(std::string(out) + "/legend_form_" + std::to_string(page) + ".png"));
    }
    // The Info tab of the Layer page.
    f.pagMain->setCurrentIndex(gisLegendPageLayer);
    // findChild returns the first inner tab widget; if the Layer page has none, the picture shows
    // whichever tab is current.
    if (auto* inner = f.tabLayer->findChild<QTabWidget*>(); inner != nullptr) inner->setCurrentIndex(1);
    f.grab().save(QString::fromStdString(std::string(out) + "/legend_form_info.png"));
    f.btnCancel->click();
  });
}

}  // namespace
