// The thematic wizard as a user drives it: its three pages, what each shows
// and enables, the errors it reports, and the layer dialog's Wizard button
// that opens it. Headless; the QApplication comes from the global
// environment of test_control_various_widget.cpp, the modal hook plays the user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/TempDir.h"
#include "Dialogs.h"
#include "FormTestUtil.h"
#include "GisControlLegendForm.h"
#include "GisControlLegendVectorWiz.h"
#include "GisControlVarious.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisRegistredLayers.h"
#include "GisViewer.h"
#include "QtModal.h"

namespace {

using orvane_test::Retype;

namespace fs = std::filesystem;

// Each test gets a fresh temporary copy of the regions shapefile, a viewer holding it, and `list`,
// a copy of the layer's sections that the wizard writes into. The scripted responder records
// message boxes so that an error never blocks the test.
class WizardFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widgets need a full QApplication, not just a QCoreApplication. This assert stops the test
    // early if the global environment did not create one.
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    fs::create_directories(dir / "data");
    // A shapefile is three files. All three are copied so the layer opens from the temporary
    // folder and the fixture itself is never written to.
    for (const char* ext : {".shp", ".shx", ".dbf"})
      fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/wizard/sids_regions" + ext,
                    dir / (std::string("data/sids_regions") + ext));
    viewer.SetClientSize(400, 300);
    // CreateLayerForFile returns an abstract layer. If the file did not open as a vector layer,
    // the cast yields null and the assert below fails.
    layer = dynamic_cast<TGIS_LayerVector*>(CreateLayerForFile("", dir / "data/sids_regions.shp"));
    ASSERT_NE(layer, nullptr);
    viewer.Add(layer);
    viewer.FullExtent();
    // The wizard is given this copy rather than the layer's own list, so the tests check `list`
    // and the layer is left untouched.
    list.Assign(*layer->ParamsList);
  }

  // Runs the wizard with Play as the user; its result.
  int Run(const std::function<void(TGIS_ControlLegendVectorWiz&)>& play, std::int32_t kind = 0) {
    // The hook fires when the wizard goes modal and plays the user through `play`. It is scoped,
    // so it stops applying when Run returns.
    TScopedModalHook hook([&](QDialog& d) { play(dynamic_cast<TGIS_ControlLegendVectorWiz&>(d)); });
    TGIS_ControlLegendVectorWiz wizard;
    // No help callback is passed here, so Help stays hidden. The return value is the dialog's
    // Accepted or Rejected code.
    return wizard.Execute(layer, kind, nullptr, &list);
  }

  orvane_test::TempDir dir{"legend_vector_wiz_form"};
  TGIS_Viewer viewer;
  TGIS_LayerVector* layer = nullptr;
  TGIS_ParamsList list;
  // `scoped` is declared after `responder`, so it is destroyed first and uninstalls the responder
  // while the responder still exists.
  std::shared_ptr<ScriptedResponder> responder = std::make_shared<ScriptedResponder>();
  ScopedDialogResponder scoped{responder};
};

TEST_F(WizardFormTest, UniqueRegionsThroughTheThreePages) {
  const int result = Run([](TGIS_ControlLegendVectorWiz& w) {
    // Page 0: the fields, the second one chosen.
    EXPECT_EQ(w.windowTitle(), "Rendering Wizard");
    EXPECT_EQ(w.Page(), 0);
    EXPECT_TRUE(w.pnlFormula->isVisible());
    EXPECT_FALSE(w.pnlAnalyze->isVisible());
    EXPECT_EQ(w.cmbFormula->count(), 9);
    EXPECT_EQ(w.cmbFormula->currentText(), "FIPS");
    EXPECT_FALSE(w.btnPreviousPage->isEnabled());
    EXPECT_FALSE(w.btnApply->isVisible());
    EXPECT_FALSE(w.btnHelp->isVisible());
    // A formula of only spaces counts as empty, so Next must be disabled until real text is typed.
    Retype(*w.cmbFormula->lineEdit(), "  ");
    EXPECT_FALSE(w.btnNextPage->isEnabled());
    Retype(*w.cmbFormula->lineEdit(), "REGION");
    ASSERT_TRUE(w.btnNextPage->isEnabled());
    QTest::mouseClick(w.btnNextPage, Qt::LeftButton);

    // Page 1: the five regions, no range offered for texts.
    EXPECT_EQ(w.Page(), 1);
    EXPECT_TRUE(w.pnlAnalyze->isVisible());
    EXPECT_FALSE(w.pnlFormula->isVisible());
    // Both pages occupy the same place in the dialog; switching pages swaps which panel is
    // visible.
    EXPECT_EQ(w.pnlAnalyze->geometry(), w.pnlFormula->geometry());
    // The regions come sorted and distinct, with the apostrophe kept as typed.
    EXPECT_EQ(w.memAnalyzeUnique->toPlainText(), "Blue Ridge\nFoothills\nPamlico's Shore\nPiedmont\nSandhills");
    EXPECT_TRUE(w.rdbAnalyzeUnique->isChecked());
    // REGION holds text, so a continuous range is not offered.
    EXPECT_FALSE(w.rdbAnalyzeContinous->isEnabled());
    EXPECT_FALSE(w.edtAnalyzeMin->isVisible());
    EXPECT_FALSE(w.chkAnalyzeLog->isVisible());
    EXPECT_TRUE(w.memAnalyzeUnique->isEnabled());
    EXPECT_TRUE(w.btnPreviousPage->isEnabled());
    QTest::mouseClick(w.btnNextPage, Qt::LeftButton);

    // Page 2: polygons only, coloured areas, Apply in Next's place.
    EXPECT_EQ(w.Page(), 2);
    EXPECT_TRUE(w.pnlRender->isVisible());
    EXPECT_TRUE(w.rdbRenderArea->isChecked());
    EXPECT_FALSE(w.rdbRenderMarker->isEnabled());
    EXPECT_FALSE(w.rdbRenderLine->isEnabled());
    EXPECT_FALSE(w.rdbRenderSize->isEnabled());
    EXPECT_TRUE(w.rdbRenderColor->isChecked());
    EXPECT_TRUE(w.btnApply->isVisible());
    EXPECT_FALSE(w.btnNextPage->isVisible());
    EXPECT_EQ(w.btnApply->geometry(), w.btnNextPage->geometry());
    QTest::mouseClick(w.rdbRenderOutlineColor, Qt::LeftButton);
    // The outline colour is chosen before Apply, so it is the outline, not the fill, that takes
    // the per-section colour.
    QTest::mouseClick(w.btnApply, Qt::LeftButton);
  });
  EXPECT_EQ(result, QDialog::Accepted);
  // The wizard produced six sections. Sandhills, last in sorted order, sits at index 5.
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list.GetVectorItem(5)->GetQuery(), "REGION='Sandhills'");
  EXPECT_TRUE(list.GetVectorItem(5)->GetArea()->ShowLegend());
  EXPECT_EQ(list.GetVectorItem(0)->GetArea()->OutlineColor(), 0x010101u);
  EXPECT_TRUE(responder->messages.empty());
}

TEST_F(WizardFormTest, ARangeOfBirthsSplitAtTheAverage) {
  const int result = Run([](TGIS_ControlLegendVectorWiz& w) {
    Retype(*w.cmbFormula->lineEdit(), "BIR74");
    // Return in the formula's line edit acts as Next, even while the edit has focus.
    QTest::keyClick(w.cmbFormula->lineEdit(), Qt::Key_Return);  // Enter is Next, even while typing
    ASSERT_EQ(w.Page(), 1);
    EXPECT_TRUE(w.memAnalyzeUnique->toPlainText().startsWith("First 99 values\n248\n"));
    EXPECT_TRUE(w.rdbAnalyzeUnique->isChecked());
    EXPECT_TRUE(w.rdbAnalyzeContinous->isEnabled());
    EXPECT_TRUE(w.edtAnalyzeMin->isVisible());
    // The range fields are shown for a numeric field, but they stay disabled until Continuous is
    // chosen.
    EXPECT_FALSE(w.edtAnalyzeMin->isEnabled());
    EXPECT_FALSE(w.edtAnalyzeAvg->isVisible());
    EXPECT_EQ(w.edtAnalyzeMin->text(), "248");
    EXPECT_EQ(w.edtAnalyzeMax->text(), "21588");
    EXPECT_EQ(w.edtAnalyzeAvg->text(), "10918");
    QTest::mouseClick(w.rdbAnalyzeContinous, Qt::LeftButton);
    EXPECT_TRUE(w.edtAnalyzeMin->isEnabled());
    EXPECT_FALSE(w.memAnalyzeUnique->isEnabled());
    w.chkAnalyzeAvg->setChecked(true);
    EXPECT_TRUE(w.edtAnalyzeAvg->isVisible());
    // A custom average splits the range in two: 248 to 5000 becomes the lower range (MinValEx to
    // MaxValEx), and 5000 to 21588 becomes the upper range (MinVal to MaxVal), as checked below.
    Retype(*w.edtAnalyzeAvg, "5000");
    QTest::mouseClick(w.btnNextPage, Qt::LeftButton);
    ASSERT_EQ(w.Page(), 2);
    QTest::keyClick(&w, Qt::Key_Return);  // Enter presses Apply on the last page
  });
  EXPECT_EQ(result, QDialog::Accepted);
  ASSERT_EQ(list.Count(), 1);
  TGIS_ParamsRender* render = list.GetVectorItem(0)->GetRender();
  EXPECT_EQ(render->GetExpression(), "BIR74");
  EXPECT_EQ(render->MinVal(), 5000);
  EXPECT_EQ(render->MaxVal(), 21588);
  EXPECT_EQ(render->MinValEx(), 248);
  EXPECT_EQ(render->MaxValEx(), 5000);
  EXPECT_EQ(render->Zones(), 5);
  EXPECT_EQ(render->ZonesEx(), 5);
  // The area colour takes the GIS_RENDER_COLOR value instead of a fixed colour.
  EXPECT_EQ(list.GetVectorItem(0)->GetArea()->Color(), GIS_RENDER_COLOR);
}

TEST_F(WizardFormTest, ErrorsAreShownAndTheWizardStaysWhereItWas) {
  // This second section exists beforehand so the test can show that a cancelled wizard leaves it
  // unchanged.
  list.Add();
  list.GetVectorItem(1)->SetQuery("BIR74 > 1000");
  const int result = Run([this](TGIS_ControlLegendVectorWiz& w) {
    Retype(*w.cmbFormula->lineEdit(), "BIR74 +");
    QTest::mouseClick(w.btnNextPage, Qt::LeftButton);
    EXPECT_EQ(w.Page(), 0);
    ASSERT_EQ(responder->messages.size(), 1u);
    // A bad expression is reported and the wizard stays on page 0.
    EXPECT_EQ(responder->messages[0].text, "0020 Wrong expression \"BIR74 +\"");

    Retype(*w.cmbFormula->lineEdit(), "BIR74");
    QTest::mouseClick(w.btnNextPage, Qt::LeftButton);
    QTest::mouseClick(w.rdbAnalyzeContinous, Qt::LeftButton);
    // "1e" does not parse as a number. Next still reaches page 2, but Apply reports the error and
    // keeps the dialog open.
    Retype(*w.edtAnalyzeMin, "1e");  // no number
    QTest::mouseClick(w.btnNextPage, Qt::LeftButton);
    QTest::mouseClick(w.btnApply, Qt::LeftButton);
    EXPECT_EQ(responder->messages.size(), 2u);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Page(), 2);
    QTest::mouseClick(w.btnPreviousPage, Qt::LeftButton);
    EXPECT_EQ(w.Page(), 1);
    EXPECT_TRUE(w.btnNextPage->isVisible());
    EXPECT_FALSE(w.btnApply->isVisible());
    // Escape rejects the dialog from page 1, so nothing is written to `list`.
    QTest::keyClick(w.edtAnalyzeMin, Qt::Key_Escape);
  });
  EXPECT_EQ(result, QDialog::Rejected);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetVectorItem(1)->GetQuery(), "BIR74 > 1000");
}

TEST_F(WizardFormTest, AFieldWithoutNumbersOffersOnlyUniqueValues) {
  Run([](TGIS_ControlLegendVectorWiz& w) {
    Retype(*w.cmbFormula->lineEdit(), "NONUM");
    QTest::mouseClick(w.btnNextPage, Qt::LeftButton);
    ASSERT_EQ(w.Page(), 1);
    // No value of NONUM is listed and the range is disabled, leaving Unique as the only choice.
    EXPECT_EQ(w.memAnalyzeUnique->toPlainText(), "");
    EXPECT_TRUE(w.rdbAnalyzeUnique->isChecked());
    EXPECT_FALSE(w.rdbAnalyzeContinous->isEnabled());
    // Cancel is called directly here rather than clicked, which ends the modal run.
    w.btnCancelClick();
  });
}

TEST_F(WizardFormTest, TheHelpButtonShowsOnlyWithAHelpEvent) {
  std::string asked;
  TScopedModalHook hook([](QDialog& d) {
    auto& w = dynamic_cast<TGIS_ControlLegendVectorWiz&>(d);
    EXPECT_TRUE(w.btnHelp->isVisible());
    QTest::keyClick(&w, Qt::Key_F1);
    w.btnCancelClick();
  });
  TGIS_ControlLegendVectorWiz wizard;
  // The help callback receives the name "TGIS_ControlLegendVectorWiz" when F1 is pressed. Because
  // a callback is given, the Help button shows.
  wizard.Execute(layer, 0, [&](QObject*, const std::string& name) { asked = name; }, &list);
  EXPECT_EQ(asked, "TGIS_ControlLegendVectorWiz");
}

TEST_F(WizardFormTest, TheLayerDialogsWizardButtonRewritesItsSectionsList) {
  bool wizardRan = false;
  TScopedModalHook hook([&](QDialog& d) {
    // One hook serves two dialogs: the layer dialog, and the wizard that its Wizard button opens
    // from inside the hook. The type of the dialog decides which branch runs.
    if (auto* w = dynamic_cast<TGIS_ControlLegendVectorWiz*>(&d); w != nullptr) {
      wizardRan = true;
      EXPECT_TRUE(w->rdbRenderColor->isChecked());
      Retype(*w->cmbFormula->lineEdit(), "REGION");
      QTest::mouseClick(w->btnNextPage, Qt::LeftButton);
      QTest::mouseClick(w->btnNextPage, Qt::LeftButton);
      // Area is preselected because the layer dialog opened on its Area page.
      EXPECT_TRUE(w->rdbRenderArea->isChecked());  // the dialog opened on the Area page
      QTest::mouseClick(w->btnApply, Qt::LeftButton);
      return;
    }
    auto& f = dynamic_cast<TGIS_ControlLegendForm&>(d);
    ASSERT_TRUE(f.btnWizard->isVisible());
    QTest::mouseClick(f.btnWizard, Qt::LeftButton);
    EXPECT_EQ(f.lstParams->count(), 6);
    // The query doubles the apostrophe inside the quoted value, while the section legend below
    // shows it once.
    EXPECT_EQ(f.lstParams->item(3)->text(), "Visible Query[ REGION='Pamlico''s Shore' ]");
    f.lstParams->setCurrentRow(3);
    EXPECT_EQ(f.edtSectionLegend->text(), "Pamlico's Shore");
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
  });
  // Only accepting the layer dialog writes the wizard's sections into the layer's own list.
  EXPECT_EQ(GisShowParamsDialog(layer, nullptr, nullptr), QDialog::Accepted);
  EXPECT_TRUE(wizardRan);
  ASSERT_EQ(layer->ParamsList->Count(), 6);
  EXPECT_EQ(layer->ParamsList->GetVectorItem(3)->Legend(), "Pamlico's Shore");
}

}  // namespace
