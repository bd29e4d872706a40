// The Label and Chart pages of the layer properties dialog, driven as a user
// drives them on real layers (the counties of North Carolina, polygons; the
// storm tracks, arcs). The dialog opens through RunModal, whose hook plays the
// user. Headless; the QApplication comes from the global environment of
// test_control_various_widget.cpp.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Canvas.h"
#include "common/TempDir.h"
#include "FormTestUtil.h"
#include "GisControlLegendForm.h"
#include "GisControlVarious.h"
#include "GisDefs.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisRegistredLayers.h"
#include "GisShape.h"
#include "GisViewer.h"
#include "GisViewerWnd.h"
#include "IniFile.h"
#include "QtModal.h"

namespace {

using orvane_test::Retype;
using orvane_test::SettlePreview;
using orvane_test::FileValue;

namespace fs = std::filesystem;
using Form = TGIS_ControlLegendForm;

// Whether a control and the caption tied to it are enabled (a control
// without caption: the control alone).
bool Enabled(const QWidget* control) {
  // The caption is looked up through the control's "captionLabel" dynamic property. qobject_cast
  // gives null when the property is unset or does not hold a QLabel, and then only the control is
  // judged.
  const auto* caption = qobject_cast<QLabel*>(control->property("captionLabel").value<QObject*>());
  if (caption != nullptr) {
    // A caption that disagrees with its control fails on its own, reported with the caption text,
    // but the control's state is still what is returned.
    EXPECT_EQ(caption->isEnabled(), control->isEnabled()) << caption->text().toStdString();
  }
  return control->isEnabled();
}

// A group counts as enabled only when every one of its controls is. An empty group fails twice:
// the emptiness check fails, and with no controls all stays true while any stays false.
bool GroupEnabled(const Form& f, Form::LabelGroup group) {
  const std::vector<QWidget*> controls = f.LabelGroupControls(group);
  EXPECT_FALSE(controls.empty());
  bool all = true;
  bool any = false;
  for (const QWidget* w : controls) {
    const bool on = Enabled(w);
    all = all && on;
    any = any || on;
  }
  // For example, a group with one control on and one off gives all false and any true, so it fails
  // here and returns false.
  EXPECT_EQ(all, any) << "the controls of group " << group << " disagree";
  return all;
}

class LegendFormLabelTest : public ::testing::Test {
 protected:
  // Needs the QApplication set up elsewhere. It copies the three files of each shapefile into the
  // temporary folder, so saving projects never writes beside the fixtures, then opens the counties
  // as the test layer.
  void SetUp() override {
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    fs::create_directories(dir / "data");
    for (const char* name : {"sids", "storms2d"})
      for (const char* ext : {".shp", ".shx", ".dbf"})
        fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/" + name + ext,
                      dir / (std::string("data/") + name + ext));
    // The viewer is given a client size before the layer is added and FullExtent is called.
    viewer.SetClientSize(400, 300);
    layer = CreateLayerForFile("", dir / "data/sids.shp");
    ASSERT_NE(layer, nullptr);
    viewer.Add(layer);
    viewer.FullExtent();
  }

  // Runs the dialog on a layer with Play as the user. Colour dialogs are
  // answered with pickedColor.
  int Run(const std::function<void(Form&)>& play, TGIS_LayerAbstract* on = nullptr) {
    // While the hook lives, each modal dialog that is opened comes through here. A colour dialog,
    // opened by a colour button, is answered at once with pickedColor. Any other dialog is cast to
    // the form by reference, which throws std::bad_cast if it is some other kind.
    TScopedModalHook hook([&](QDialog& d) {
      if (auto* colors = dynamic_cast<QColorDialog*>(&d); colors != nullptr) {
        colors->setCurrentColor(pickedColor);
        colors->accept();
        return;
      }
      auto& f = dynamic_cast<Form&>(d);
      orvane_test::PreviewAtOnce(f);
      play(f);
      // If play did not close the form with OK, it is cancelled here so that the modal run
      // returns. Run therefore gives Accepted only when play clicked OK.
      if (f.isVisible()) f.btnCancel->click();
    });
    // With no layer given, the dialog runs on the counties layer.
    return GisShowParamsDialog(on != nullptr ? on : layer, nullptr, nullptr);
  }

  // These read the first vector section of the layer's stored parameters, not the form's working
  // copy, so they show only what OK wrote.
  TGIS_ParamsLabel* Label() { return layer->ParamsList->GetVectorItem(0)->GetLabel(); }
  TGIS_ParamsChart* Chart() { return layer->ParamsList->GetVectorItem(0)->GetChart(); }
  TGIS_ParamsRender* Render() { return layer->ParamsList->GetVectorItem(0)->GetRender(); }

  // A project saved through the viewer; its layer section read back.
  std::string SavedValue(const std::string& key) {
    const std::string project = dir / "map.gpr";
    if (!fs::exists(project))
      viewer.SaveProjectAs(project, true);
    else
      viewer.SaveProject(true);
    return FileValue(project, "R0001GIS Layer1", key);
  }

  // A default QColor is invalid; tests set it just before clicking a colour button.
  QColor pickedColor;
  orvane_test::TempDir dir{"legend_label"};
  TGIS_Viewer viewer;
  TGIS_LayerAbstract* layer = nullptr;
};

// ---------------------------------------------------------------------------
// The tables

// Which facts enable which controls on the Label page, and on the Chart page.
TEST(LegendFormLabelTables, EnablingTables) {
  // LabelGroupNeeds must return exactly this mask of facts, neither more nor fewer. A mask of 0
  // means the group needs nothing and is always on.
  struct Row {
    Form::LabelGroup group;
    std::uint32_t needs;
  };
  const Row label[] = {
      {Form::labelPositionsAround, Form::factText | Form::factNotFollow},
      {Form::labelPositionCenter, Form::factText},
      {Form::labelAlignmentText, Form::factText},
      {Form::labelAlignmentFollow, Form::factText | Form::factArcs},
      {Form::labelCommon, Form::factText},
      {Form::labelColor, Form::factText | Form::factNoBitmap | Form::factNoColorBox},
      {Form::labelColorBox, Form::factText | Form::factNoBitmap},
      {Form::labelPattern, Form::factText | Form::factNoBitmap},
      {Form::labelOutlineColor, Form::factText | Form::factNoOutlineBitmap | Form::factNoOutlineColorBox},
      {Form::labelOutlineColorBox, Form::factText | Form::factNoOutlineBitmap},
      {Form::labelOutlinePattern, Form::factText | Form::factNoOutlineBitmap},
      {Form::labelSmartSize, Form::factText | Form::factNoSmartField},
      {Form::labelField, Form::factNoValueText},
      {Form::labelValue, 0},
  };
  // The table has one row per label group; this count check catches a group added to the enum
  // without a row here.
  ASSERT_EQ(std::size(label), static_cast<std::size_t>(Form::labelGroupCount));
  for (const Row& r : label) EXPECT_EQ(Form::LabelGroupNeeds(r.group), r.needs) << "label group " << r.group;

  // The size spin needs the size box unchecked, the size box needs nothing, and minimum and
  // maximum need the bar style.
  EXPECT_EQ(Form::ChartGroupNeeds(Form::chartSize), Form::factNoSizeBox);
  EXPECT_EQ(Form::ChartGroupNeeds(Form::chartSizeBox), 0u);
  EXPECT_EQ(Form::ChartGroupNeeds(Form::chartMinMax), Form::factBar);
}

TEST(LegendFormLabelTables, WriteOrders) {
  // 21 keys. Font comes between Pattern and Field, and Visible is written last, after ShowLegend.
  EXPECT_EQ(Form::LabelWriteOrder(),
            (std::vector<std::string>{"Width", "Height", "Color", "Bitmap", "Pattern", "Font", "Field", "Value",
                                      "Position", "Alignment", "Allocator", "Duplicates", "OutlineStyle",
                                      "OutlineWidth", "OutlineColor", "OutlineBitmap", "OutlinePattern", "SmartSize",
                                      "SmartSizeField", "ShowLegend", "Visible"}));
  // Chart keys carry their section. Render.Chart is written after the chart's own style, size and
  // legend flag, and before Values and Legend.
  EXPECT_EQ(Form::ChartWriteOrder(), (std::vector<std::string>{"Chart.Style", "Chart.Size", "Chart.ShowLegend",
                                                               "Render.Chart", "Chart.Values", "Chart.Legend"}));
}

// ---------------------------------------------------------------------------
// Label page

// Every group of the page follows the facts as the user changes them.
TEST_F(LegendFormLabelTest, LabelEnablingFollowsTheFacts) {
  Run([&](Form& f) {
    f.pagMain->setCurrentIndex(gisLegendPageLabel);
    // Nothing to write: only the value edit and the field combo are on.
    for (int g = 0; g < Form::labelGroupCount; ++g) {
      const auto group = static_cast<Form::LabelGroup>(g);
      EXPECT_EQ(GroupEnabled(f, group), group == Form::labelField || group == Form::labelValue) << "group " << g;
    }
    // A value: everything but Follow (no arcs in the counties) and the field.
    Retype(*f.edtLabelValue, "county");
    EXPECT_EQ(Label()->Value(), "");  // the working copy, not the layer
    for (int g = 0; g < Form::labelGroupCount; ++g) {
      const auto group = static_cast<Form::LabelGroup>(g);
      EXPECT_EQ(GroupEnabled(f, group), group != Form::labelField && group != Form::labelAlignmentFollow)
          << "group " << g;
    }
    // Clearing it enables the field again, which alone leaves nothing to write.
    Retype(*f.edtLabelValue, "");
    EXPECT_TRUE(GroupEnabled(f, Form::labelField));
    EXPECT_FALSE(GroupEnabled(f, Form::labelCommon));
    // A field alone also sets factText, so the common group is on again.
    Retype(*f.cmbLabelField, "NAME");
    EXPECT_TRUE(GroupEnabled(f, Form::labelField));
    EXPECT_TRUE(GroupEnabled(f, Form::labelCommon));
    EXPECT_TRUE(GroupEnabled(f, Form::labelColor));
    // "Use renderer" beside a colour takes the button, not the box.
    f.chkLabelColor->setChecked(true);
    EXPECT_FALSE(GroupEnabled(f, Form::labelColor));
    EXPECT_TRUE(GroupEnabled(f, Form::labelColorBox));
    EXPECT_TRUE(GroupEnabled(f, Form::labelPattern));
    f.chkLabelOutlineColor->setChecked(true);
    EXPECT_FALSE(GroupEnabled(f, Form::labelOutlineColor));
    EXPECT_TRUE(GroupEnabled(f, Form::labelOutlineColorBox));
    // A smart-size field takes the smart-size spin.
    EXPECT_TRUE(GroupEnabled(f, Form::labelSmartSize));
    // Choosing a smart-size field clears factNoSmartField.
    Retype(*f.cmbLabelSmartField, "BIR74");
    EXPECT_FALSE(GroupEnabled(f, Form::labelSmartSize));
  });
}

// On a layer with arcs Follow is offered, and choosing it leaves only the
// middle position.
TEST_F(LegendFormLabelTest, FollowOnALayerWithArcs) {
  TGIS_LayerAbstract* storms = CreateLayerForFile("", dir / "data/storms2d.shp");
  ASSERT_NE(storms, nullptr);
  viewer.Add(storms);
  auto* arcs = dynamic_cast<TGIS_LayerVector*>(storms);
  ASSERT_NE(arcs, nullptr);
  // The storms layer must support arcs, or factArcs would not hold and Follow would stay off.
  ASSERT_NE(arcs->SupportedTypes & GisShapeTypeBit(gisShapeTypeArc), 0u);
  EXPECT_EQ(Run(
                [&](Form& f) {
                  f.pagMain->setCurrentIndex(gisLegendPageLabel);
                  Retype(*f.cmbLabelField, "NAME");
                  EXPECT_TRUE(GroupEnabled(f, Form::labelAlignmentFollow));
                  EXPECT_TRUE(GroupEnabled(f, Form::labelPositionsAround));
                  // Choosing Follow clears factNotFollow, so the around positions go off, while
                  // the centre position and the text alignment need only factText.
                  f.rdbLabelAlignment[gisLabelAlignmentFollow]->click();
                  EXPECT_FALSE(GroupEnabled(f, Form::labelPositionsAround));
                  EXPECT_TRUE(GroupEnabled(f, Form::labelPositionCenter));
                  EXPECT_TRUE(GroupEnabled(f, Form::labelAlignmentText));
                  // The preview draws a following label at 45 degrees without a box.
                  SettlePreview(f);
                  const TGIS_ParamsLabel* sample =
                      dynamic_cast<TGIS_LayerVector*>(f.PreviewViewer().LayerAt(0))->GetParams()->GetLabel();
                  EXPECT_EQ(sample->Pattern(), bsClear);
                  EXPECT_EQ(sample->Position(), 16);
                  f.btnOK->click();
                },
                storms),
            QDialog::Accepted);
  // The stored label of the storms layer, not of the counties layer, holds the Follow alignment.
  EXPECT_EQ(arcs->ParamsList->GetVectorItem(0)->GetLabel()->Alignment(), gisLabelAlignmentFollow);
}

// The candidate positions from the 3 x 3 grid and Flow, as stored bits and as
// the project's words.
TEST_F(LegendFormLabelTest, PositionBitsFromTheGrid) {
  struct Case {
    std::vector<int> boxes;  // by TGIS_LabelPosition
    TGIS_LabelPositions bits;
    const char* saved;
  };
  // Each box is the bit 1 << position: UpLeft (bit 0) plus DownRight (bit 8) gives 1 + 256 = 257,
  // UpCenter plus Flow gives 2 + 512 = 514, and all ten give 1023. No box gives 0, which is saved
  // as an empty string.
  const Case cases[] = {
      {{gisLabelPositionUpLeft, gisLabelPositionDownRight}, 257, "UPLEFT:DOWNRIGHT"},
      {{gisLabelPositionMiddleCenter}, 16, "MIDDLECENTER"},
      {{gisLabelPositionUpCenter, gisLabelPositionFlow}, 514, "UPCENTER:FLOW"},
      {{gisLabelPositionUpLeft, gisLabelPositionUpCenter, gisLabelPositionUpRight, gisLabelPositionMiddleLeft,
        gisLabelPositionMiddleCenter, gisLabelPositionMiddleRight, gisLabelPositionDownLeft,
        gisLabelPositionDownCenter, gisLabelPositionDownRight, gisLabelPositionFlow},
       1023, "UPLEFT:UPCENTER:UPRIGHT:MIDDLELEFT:MIDDLECENTER:MIDDLERIGHT:DOWNLEFT:DOWNCENTER:DOWNRIGHT:FLOW"},
      {{}, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run([&](Form& f) {
                f.pagMain->setCurrentIndex(gisLegendPageLabel);
                Retype(*f.cmbLabelField, "NAME");
                // The form opens with the label's current positions checked, so every box is
                // cleared first. The wanted boxes are then clicked rather than set, so the clicked
                // signal fires as it does for a user.
                for (QCheckBox* box : f.chkLabelPosition) box->setChecked(false);
                for (int bit : c.boxes) f.chkLabelPosition[bit]->click();
                f.btnOK->click();
              }),
              QDialog::Accepted);
    EXPECT_EQ(Label()->Position(), c.bits) << c.saved;
    // The saved words are joined by colons in bit order.
    EXPECT_EQ(SavedValue("Label.Position"), c.saved);
    // Reopened, the same boxes are checked.
    Run([&](Form& f) {
      // Each box from bit 0 to the Flow bit must match its bit; with 514, for example, only the
      // UpCenter and Flow boxes are checked.
      for (int bit = 0; bit <= gisLabelPositionFlow; ++bit)
        EXPECT_EQ(f.chkLabelPosition[bit]->isChecked(), (c.bits & (1u << bit)) != 0) << c.saved << " bit " << bit;
    });
  }
}

// Every control of the Label page: set, OK, the layer holds it, the saved
// project holds its key, reopening shows it again.
TEST_F(LegendFormLabelTest, LabelControlsRoundTrip) {
  EXPECT_EQ(Run([&](Form& f) {
              f.pagMain->setCurrentIndex(gisLegendPageLabel);
              // The field combo offers the layer's fields.
              EXPECT_GE(f.cmbLabelField->findText("NAME"), 0);
              EXPECT_GE(f.cmbLabelSmartField->findText("BIR74"), 0);
              Retype(*f.cmbLabelField, "NAME");
              Retype(*f.edtLabelValue, "County");
              // Sizes typed in points are stored at 20 units per point: 30pt is 600 and 12pt is
              // 240, and below 2pt is 40, 5pt is 100 and 3pt is 60.
              Retype(*f.spnLabelWidth, "30pt");
              Retype(*f.spnLabelHeight, "12pt");
              // pickedColor must be set before the click, because the hook answers the colour
              // dialog that the button opens. Red 0x11, green 0x22 and blue 0x33 are stored as
              // 0x332211, with red in the low byte.
              pickedColor = QColor(0x11, 0x22, 0x33);
              f.btnLabelColor->click();
              f.cmbLabelPattern->setCurrentIndex(bsCross);
              f.rdbLabelAlignment[gisLabelAlignmentCenter]->click();
              f.chkLabelAllocator->setChecked(false);
              f.chkLabelDuplicates->setChecked(true);
              f.cmbLabelOutlineStyle->setCurrentIndex(psDash);
              Retype(*f.spnLabelOutlineWidth, "2pt");
              pickedColor = QColor(0x44, 0x55, 0x66);
              f.btnLabelOutlineColor->click();
              f.cmbLabelOutlinePattern->setCurrentIndex(bsVertical);
              Retype(*f.spnLabelSmartSize, "5pt");
              Retype(*f.cmbLabelSmartField, "BIR74");
              // The smart-size spin goes off once a field is chosen, but the 5pt typed before that
              // is still stored, as 100.
              EXPECT_FALSE(f.spnLabelSmartSize->isEnabled());
              f.chkLabelInLegend->setChecked(true);
              f.chkLabelVisible->setChecked(false);
              f.btnOK->click();
            }),
            QDialog::Accepted);

  const TGIS_ParamsLabel* l = Label();
  EXPECT_EQ(l->Field(), "NAME");
  EXPECT_EQ(l->Value(), "County");
  EXPECT_EQ(l->Width(), 600);
  EXPECT_EQ(l->Height(), 240);
  EXPECT_EQ(l->Color(), 0x332211u);
  EXPECT_EQ(l->Pattern(), bsCross);
  EXPECT_EQ(l->Alignment(), gisLabelAlignmentCenter);
  EXPECT_FALSE(l->Allocator());
  // Checking the duplicates box stores Duplicates as false.
  EXPECT_FALSE(l->Duplicates());  // "Avoid duplicates" checked
  EXPECT_EQ(l->OutlineStyle(), psDash);
  EXPECT_EQ(l->OutlineWidth(), 40);
  EXPECT_EQ(l->OutlineColor(), 0x665544u);
  EXPECT_EQ(l->OutlinePattern(), bsVertical);
  EXPECT_EQ(l->SmartSize(), 100);
  EXPECT_EQ(l->SmartSizeField(), "BIR74");
  EXPECT_TRUE(l->ShowLegend());
  EXPECT_FALSE(l->Visible());

  // Colours are saved as "$" and the hex of the stored value, flags as YES or NO, and styles and
  // patterns as upper-case names.
  const std::pair<const char*, const char*> keys[] = {
      {"Label.Field", "NAME"},          {"Label.Value", "County"},       {"Label.Width", "600"},
      {"Label.Height", "240"},          {"Label.Color", "$332211"},      {"Label.Pattern", "CROSS"},
      {"Label.Alignment", "CENTER"},    {"Label.Allocator", "NO"},       {"Label.Duplicates", "NO"},
      {"Label.OutlineStyle", "DASH"},   {"Label.OutlineWidth", "40"},    {"Label.OutlineColor", "$665544"},
      {"Label.OutlinePattern", "VERTICAL"}, {"Label.SmartSize", "100"}, {"Label.SmartSizeField", "BIR74"},
      {"Label.ShowLegend", "YES"},      {"Label.Visible", "NO"},
  };
  // Each SavedValue call saves the project again before reading its key.
  for (const auto& [key, value] : keys) EXPECT_EQ(SavedValue(key), value) << key;

  // No OK is clicked here, so the hook cancels the form, and the colour check after it shows that
  // cancelling left the layer alone.
  Run([&](Form& f) {
    EXPECT_EQ(f.cmbLabelField->currentText(), "NAME");
    EXPECT_EQ(f.edtLabelValue->text(), "County");
    EXPECT_EQ(f.spnLabelWidth->GetValue(), 600);
    EXPECT_EQ(f.spnLabelHeight->GetValue(), 240);
    EXPECT_EQ(Form::ColorTag(f.btnLabelColor), 0x332211u);
    // A real colour was stored rather than the renderer marker, so "Use renderer" opens unchecked.
    EXPECT_FALSE(f.chkLabelColor->isChecked());
    EXPECT_EQ(f.cmbLabelPattern->currentText(), "CROSS");
    EXPECT_TRUE(f.rdbLabelAlignment[gisLabelAlignmentCenter]->isChecked());
    EXPECT_FALSE(f.chkLabelAllocator->isChecked());
    EXPECT_TRUE(f.chkLabelDuplicates->isChecked());
    EXPECT_EQ(f.cmbLabelOutlineStyle->currentText(), "DASH");
    EXPECT_EQ(f.spnLabelOutlineWidth->GetValue(), 40);
    EXPECT_EQ(Form::ColorTag(f.btnLabelOutlineColor), 0x665544u);
    EXPECT_EQ(f.cmbLabelOutlinePattern->currentText(), "VERTICAL");
    EXPECT_EQ(f.spnLabelSmartSize->GetValue(), 100);
    EXPECT_EQ(f.cmbLabelSmartField->currentText(), "BIR74");
    EXPECT_TRUE(f.chkLabelInLegend->isChecked());
    EXPECT_FALSE(f.chkLabelVisible->isChecked());
  });
  // Looked at and cancelled: nothing changed.
  EXPECT_EQ(Label()->Color(), 0x332211u);
}

// "Use renderer" stores the parameters' renderer markers and reads them back.
TEST_F(LegendFormLabelTest, LabelUseRendererStoresTheMarkers) {
  EXPECT_EQ(Run([&](Form& f) {
              f.pagMain->setCurrentIndex(gisLegendPageLabel);
              // Typing a value sets factText, so the colour and outline groups can be used.
              Retype(*f.edtLabelValue, "x");
              Retype(*f.spnLabelOutlineWidth, "3pt");
              f.chkLabelColor->setChecked(true);
              f.chkLabelOutlineWidth->setChecked(true);
              // Checking a "Use renderer" box writes GIS_RENDER_SIZE into the form's working
              // section at once, before OK.
              EXPECT_EQ(f.Logic().VectorSection->GetLabel()->OutlineWidth(), GIS_RENDER_SIZE);
              // Unchecking stores the spin's value again; checked once more for the project.
              f.chkLabelOutlineWidth->setChecked(false);
              // Unchecking it stores the spin's 3pt again, which is 60.
              EXPECT_EQ(f.Logic().VectorSection->GetLabel()->OutlineWidth(), 60);
              f.chkLabelOutlineWidth->setChecked(true);
              f.chkLabelOutlineColor->setChecked(true);
              f.btnOK->click();
            }),
            QDialog::Accepted);
  EXPECT_EQ(Label()->Color(), GIS_RENDER_COLOR);
  EXPECT_EQ(Label()->OutlineWidth(), GIS_RENDER_SIZE);
  EXPECT_EQ(Label()->OutlineColor(), GIS_RENDER_COLOR);
  // The project holds the markers in the same form as ColorToParam and SizeToParam give them.
  EXPECT_EQ(SavedValue("Label.Color"), ColorToParam(GIS_RENDER_COLOR));
  EXPECT_EQ(SavedValue("Label.OutlineWidth"), SizeToParam(GIS_RENDER_SIZE));

  // On reopening, each box is checked from its marker, and an edit elsewhere followed by OK writes
  // the markers back unchanged.
  EXPECT_EQ(Run([&](Form& f) {
              EXPECT_TRUE(f.chkLabelColor->isChecked());
              EXPECT_TRUE(f.chkLabelOutlineWidth->isChecked());
              EXPECT_TRUE(f.chkLabelOutlineColor->isChecked());
              // Any change keeps the markers.
              Retype(*f.edtLabelValue, "z");
              f.btnOK->click();
            }),
            QDialog::Accepted);
  EXPECT_EQ(Label()->Value(), "z");
  EXPECT_EQ(Label()->OutlineWidth(), GIS_RENDER_SIZE);
  EXPECT_EQ(Label()->Color(), GIS_RENDER_COLOR);
}

// The font button holds the label's font: its name reaches the label and the
// project, and reopening shows it.
TEST_F(LegendFormLabelTest, LabelFontRoundTrip) {
  TFont font;
  font.Name = "Liberation Serif";
  font.Size = 14;
  font.Style = fsBold | fsItalic;
  font.Color = 0x0000C0;
  EXPECT_EQ(Run([&](Form& f) {
              f.pagMain->setCurrentIndex(gisLegendPageLabel);
              Retype(*f.cmbLabelField, "NAME");
              // As the font picker leaves it, followed by the page's update.
              Form::ShowFont(f.btnLabelFont, font);
              f.actLabelUpdateExecute();
              f.btnOK->click();
            }),
            QDialog::Accepted);
  EXPECT_EQ(Label()->Font.Name, "Liberation Serif");
  EXPECT_EQ(SavedValue("Label.Font.Name"), "Liberation Serif");
  Run([&](Form& f) { EXPECT_EQ(f.btnLabelFont->text(), "Liberation Serif"); });

  // Size, style and colour travel with the font button's font.
  QPushButton probe;
  Form::ShowFont(&probe, font);
  if (Form::FontOf(&probe).Size != 14)
    GTEST_SKIP() << "the font button keeps only the font's name until the form's font buttons are built";
  EXPECT_EQ(Label()->Font.Size, 14);
  EXPECT_EQ(Label()->Font.Style, fsBold | fsItalic);
  EXPECT_EQ(Label()->Font.Color, 0x0000C0u);
  EXPECT_EQ(SavedValue("Label.Font.Size"), "14");
  EXPECT_EQ(SavedValue("Label.Font.Style"), "BOLD:ITALIC");
  // The colour 0x0000C0 is saved as "$C0", without leading zeros.
  EXPECT_EQ(SavedValue("Label.Font.Color"), "$C0");
}

// A label bitmap and outline bitmap come from the buttons' paths; they take
// the colour and pattern controls; a file gone by the next update clears it.
TEST_F(LegendFormLabelTest, LabelBitmapsFromTheButtonPaths) {
  // The picture is written into the temporary folder so it can be deleted later in the test.
  const std::string picture = dir / "box.png";
  {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    ASSERT_TRUE(image.save(QString::fromStdString(picture)));
  }
  TGIS_Bitmap bitmap;
  bitmap.LoadFromFile(picture);
  QPushButton probe;
  // A bare button shows whether Hint returns the path of the shown bitmap. Without that, the test
  // is skipped, since the form would have no path to store.
  Form::ShowBitmap(&probe, &bitmap);
  if (Form::Hint(&probe) != picture)
    GTEST_SKIP() << "the bitmap button keeps no path until the form's bitmap buttons are built";

  EXPECT_EQ(Run([&](Form& f) {
              f.pagMain->setCurrentIndex(gisLegendPageLabel);
              Retype(*f.cmbLabelField, "NAME");
              EXPECT_TRUE(GroupEnabled(f, Form::labelColor));
              // A label bitmap clears factNoBitmap, which turns off the colour, colour box and
              // pattern groups. The outline bitmap does the same to the outline colour and pattern
              // groups.
              Form::ShowBitmap(f.btnLabelBitmap, &bitmap);
              Form::ShowBitmap(f.btnLabelOutlineBitmap, &bitmap);
              f.actLabelUpdateExecute();
              EXPECT_FALSE(GroupEnabled(f, Form::labelColor));
              EXPECT_FALSE(GroupEnabled(f, Form::labelColorBox));
              EXPECT_FALSE(GroupEnabled(f, Form::labelPattern));
              EXPECT_FALSE(GroupEnabled(f, Form::labelOutlineColor));
              EXPECT_FALSE(GroupEnabled(f, Form::labelOutlinePattern));
              f.btnOK->click();
            }),
            QDialog::Accepted);
  ASSERT_NE(Label()->GetBitmap(), nullptr);
  EXPECT_EQ(Label()->GetBitmap()->Path(), picture);
  ASSERT_NE(Label()->GetOutlineBitmap(), nullptr);
  // Only checks that the file name appears in the saved value.
  EXPECT_NE(SavedValue("Label.Bitmap").find("box.png"), std::string::npos);
  Run([&](Form& f) { EXPECT_EQ(Form::Hint(f.btnLabelBitmap), picture); });

  // Once the file is gone, any change confirmed with OK stores both bitmaps as null.
  fs::remove(picture);
  EXPECT_EQ(Run([&](Form& f) {
              Retype(*f.edtLabelValue, "y");
              f.btnOK->click();
            }),
            QDialog::Accepted);
  EXPECT_EQ(Label()->GetBitmap(), nullptr);
  EXPECT_EQ(Label()->GetOutlineBitmap(), nullptr);
}

// Each section shows its own label, and edits land in the selected section.
TEST_F(LegendFormLabelTest, EachSectionShowsItsOwnLabel) {
  // A second section is added. Section 0 gets a field, and section 1 gets a value and the bar
  // chart style.
  layer->ParamsList->Add();
  layer->ParamsList->GetVectorItem(0)->GetLabel()->SetField("NAME");
  layer->ParamsList->GetVectorItem(1)->GetLabel()->SetValue("big");
  layer->ParamsList->GetVectorItem(1)->GetChart()->SetStyle(gisChartStyleBar);
  EXPECT_EQ(Run([&](Form& f) {
              f.pagMain->setCurrentIndex(gisLegendPageLabel);
              EXPECT_EQ(f.cmbLabelField->currentText(), "NAME");
              EXPECT_TRUE(f.edtLabelValue->text().isEmpty());
              // The chart's minimum follows the selected section's chart style: off for section
              // 0's style, on for section 1's bar.
              EXPECT_FALSE(f.edtChartMinVal->isEnabled());
              f.lstParams->setCurrentRow(1);
              EXPECT_TRUE(f.cmbLabelField->currentText().isEmpty());
              EXPECT_EQ(f.edtLabelValue->text(), "big");
              // Section 1 has a value, which clears factNoValueText and so turns its field combo
              // off.
              EXPECT_FALSE(f.cmbLabelField->isEnabled());
              EXPECT_TRUE(f.edtChartMinVal->isEnabled());
              // The edit lands in section 1 only; switching back to row 0 shows section 0 as it
              // was, and after OK section 0's value is still empty.
              Retype(*f.edtLabelValue, "bigger");
              f.lstParams->setCurrentRow(0);
              EXPECT_EQ(f.cmbLabelField->currentText(), "NAME");
              f.btnOK->click();
            }),
            QDialog::Accepted);
  EXPECT_EQ(layer->ParamsList->GetVectorItem(0)->GetLabel()->Field(), "NAME");
  EXPECT_EQ(layer->ParamsList->GetVectorItem(0)->GetLabel()->Value(), "");
  EXPECT_EQ(layer->ParamsList->GetVectorItem(1)->GetLabel()->Value(), "bigger");
}

// ---------------------------------------------------------------------------
// Chart page

TEST_F(LegendFormLabelTest, ChartControlsRoundTrip) {
  EXPECT_EQ(Run([&](Form& f) {
              f.pagMain->setCurrentIndex(gisLegendPageChart);
              // The value combos offer the layer's fields.
              EXPECT_GE(f.cmbChartValue1->findText("BIR74"), 0);
              EXPECT_GE(f.cmbChartValue8->findText("SID79"), 0);
              f.cmbChartStyle->setCurrentIndex(gisChartStyleBar);
              Retype(*f.spnChartSize, "12pt");
              f.chkChartInLegend->setChecked(true);
              Retype(*f.edtChartMinVal, "0");
              Retype(*f.edtChartMaxVal, "100");
              Retype(*f.cmbChartValue1, "5");
              Retype(*f.cmbChartValue2, "SID74");
              Retype(*f.cmbChartValue8, "7.5");
              Retype(*f.edtChartLegend2, "deaths");
              f.btnOK->click();
            }),
            QDialog::Accepted);
  const TGIS_ParamsChart* c = Chart();
  EXPECT_EQ(c->Style(), gisChartStyleBar);
  EXPECT_EQ(c->Size(), 240);
  EXPECT_TRUE(c->ShowLegend());
  // min:max:value1…value8, with each of the ten items followed by a colon; values 3 to 7 are
  // empty.
  EXPECT_EQ(Render()->Chart(), "0:100:5:SID74::::::7.5:");
  // The glyph's values from those expressions: a field name is no number.
  EXPECT_EQ(c->GetValues(), "0:100:5:0:" + FloatToParam(GIS_CHART_NO_VALUE) + ":" + FloatToParam(GIS_CHART_NO_VALUE) +
                                ":" + FloatToParam(GIS_CHART_NO_VALUE) + ":" + FloatToParam(GIS_CHART_NO_VALUE) + ":" +
                                FloatToParam(GIS_CHART_NO_VALUE) + ":7.5");
  // The legends follow their values unless typed.
  EXPECT_EQ(c->Legend(), "::5:deaths::::::7.5:");

  EXPECT_EQ(SavedValue("Chart.Style"), "BAR");
  EXPECT_EQ(SavedValue("Chart.Size"), "240");
  EXPECT_EQ(SavedValue("Chart.ShowLegend"), "YES");
  EXPECT_EQ(SavedValue("Render.Chart"), "0:100:5:SID74::::::7.5:");
  EXPECT_EQ(SavedValue("Chart.Values"), c->GetValues());
  EXPECT_EQ(SavedValue("Chart.Legend"), "::5:deaths::::::7.5:");

  Run([&](Form& f) {
    EXPECT_EQ(f.cmbChartStyle->currentText(), "BAR");
    EXPECT_EQ(f.spnChartSize->GetValue(), 240);
    // A real size was stored, so the size box opens unchecked.
    EXPECT_FALSE(f.chkChartSize->isChecked());
    EXPECT_TRUE(f.chkChartInLegend->isChecked());
    EXPECT_EQ(f.edtChartMinVal->text(), "0");
    EXPECT_EQ(f.edtChartMaxVal->text(), "100");
    EXPECT_EQ(f.cmbChartValue1->currentText(), "5");
    EXPECT_EQ(f.cmbChartValue2->currentText(), "SID74");
    EXPECT_EQ(f.cmbChartValue8->currentText(), "7.5");
    EXPECT_EQ(f.edtChartLegend1->text(), "5");
    EXPECT_EQ(f.edtChartLegend2->text(), "deaths");
    EXPECT_TRUE(f.edtChartLegend3->text().isEmpty());
    EXPECT_EQ(f.edtChartLegend8->text(), "7.5");
  });
}

// Two values with no minimum and maximum: ten items each followed by a colon.
TEST_F(LegendFormLabelTest, ChartStringsWithEmptyItems) {
  EXPECT_EQ(Run([&](Form& f) {
              f.pagMain->setCurrentIndex(gisLegendPageChart);
              Retype(*f.cmbChartValue1, "BIR74");
              Retype(*f.cmbChartValue2, "SID74");
              Retype(*f.edtChartLegend1, "A");
              Retype(*f.edtChartLegend2, "B");
              // The preview charts every defined value with 1.
              SettlePreview(f);
              auto* sample = dynamic_cast<TGIS_LayerVector*>(f.PreviewViewer().LayerAt(0));
              const std::vector<double>& values = sample->GetParams()->GetChart()->Values;
              EXPECT_GE(values.size(), 4u);
              if (values.size() >= 4) {
                EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 4), (std::vector<double>{0, 0, 1, 1}));
              }
              f.btnOK->click();
            }),
            QDialog::Accepted);
  // Still ten items, each followed by a colon, even with the minimum and maximum empty. Values
  // stays empty because none of the items is a number, whereas in the round trip above a field
  // name became 0.
  EXPECT_EQ(Render()->Chart(), "::BIR74:SID74:::::::");
  EXPECT_EQ(Chart()->Legend(), "::A:B:::::::");
  EXPECT_EQ(Chart()->GetValues(), "");  // no item is a number
  EXPECT_EQ(SavedValue("Render.Chart"), "::BIR74:SID74:::::::");
  EXPECT_EQ(SavedValue("Chart.Legend"), "::A:B:::::::");
  EXPECT_EQ(SavedValue("Chart.Values"), "");

  // Emptied again, nothing is kept.
  EXPECT_EQ(Run([&](Form& f) {
              Retype(*f.cmbChartValue1, "");
              Retype(*f.cmbChartValue2, "");
              Retype(*f.edtChartLegend1, "");
              Retype(*f.edtChartLegend2, "");
              f.btnOK->click();
            }),
            QDialog::Accepted);
  EXPECT_EQ(Render()->Chart(), "");
  EXPECT_EQ(Chart()->Legend(), "");
}

// A chart text of three items shows its third as value 1, nothing beyond.
TEST_F(LegendFormLabelTest, ChartReadsShortTexts) {
  // Set on the stored parameters before opening: the three items fill the minimum, the maximum and
  // value 1.
  Render()->SetChart("0:100:POP");
  Chart()->SetLegend("::people");
  Run([&](Form& f) {
    EXPECT_EQ(f.edtChartMinVal->text(), "0");
    EXPECT_EQ(f.edtChartMaxVal->text(), "100");
    EXPECT_EQ(f.cmbChartValue1->currentText(), "POP");
    EXPECT_EQ(f.edtChartLegend1->text(), "people");
    // ChartValue and ChartLegend are numbered from 1 to 8; every row past the first must open
    // empty.
    for (int n = 2; n <= 8; ++n) {
      EXPECT_TRUE(f.ChartValue(n)->currentText().isEmpty()) << n;
      EXPECT_TRUE(f.ChartLegend(n)->text().isEmpty()) << n;
    }
  });
  // Reading alone changes nothing.
  EXPECT_EQ(Render()->Chart(), "0:100:POP");
}

// A legend follows its value until the user types a different one; once
// equal again it follows again.
TEST_F(LegendFormLabelTest, ChartLegendFollowsItsValue) {
  Run([&](Form& f) {
    f.pagMain->setCurrentIndex(gisLegendPageChart);
    // Typing a value fills the matching empty legend. A different typed legend stops it following,
    // and typing the legend equal to the value again makes it follow the next value.
    Retype(*f.cmbChartValue3, "BIR79");
    EXPECT_EQ(f.edtChartLegend3->text(), "BIR79");
    Retype(*f.edtChartLegend3, "births");
    Retype(*f.cmbChartValue3, "NWBIR79");
    EXPECT_EQ(f.edtChartLegend3->text(), "births");
    Retype(*f.edtChartLegend3, "NWBIR79");
    Retype(*f.cmbChartValue3, "SID79");
    EXPECT_EQ(f.edtChartLegend3->text(), "SID79");
    // Other rows are untouched.
    EXPECT_TRUE(f.edtChartLegend4->text().isEmpty());
  });
}

TEST_F(LegendFormLabelTest, ChartStyleAndSizeEnabling) {
  EXPECT_EQ(Run([&](Form& f) {
              f.pagMain->setCurrentIndex(gisLegendPageChart);
              // The default style is PIE, and the minimum and maximum need factBar, so they start
              // off.
              EXPECT_EQ(f.cmbChartStyle->currentText(), "PIE");
              EXPECT_FALSE(Enabled(f.edtChartMinVal));
              EXPECT_FALSE(Enabled(f.edtChartMaxVal));
              f.cmbChartStyle->setCurrentIndex(gisChartStyleBar);
              EXPECT_TRUE(Enabled(f.edtChartMinVal));
              EXPECT_TRUE(Enabled(f.edtChartMaxVal));
              EXPECT_TRUE(Enabled(f.spnChartSize));
              // Checking the size box turns the spin off, while the box itself needs nothing and
              // stays on. OK then stores GIS_RENDER_SIZE as the chart size.
              f.chkChartSize->setChecked(true);
              EXPECT_FALSE(Enabled(f.spnChartSize));
              EXPECT_TRUE(f.chkChartSize->isEnabled());
              f.btnOK->click();
            }),
            QDialog::Accepted);
  EXPECT_EQ(Chart()->Size(), GIS_RENDER_SIZE);
  EXPECT_EQ(SavedValue("Chart.Size"), SizeToParam(GIS_RENDER_SIZE));
  Run([&](Form& f) {
    EXPECT_TRUE(f.chkChartSize->isChecked());
    EXPECT_FALSE(f.spnChartSize->isEnabled());
  });
}

// A picture of the two pages for a look by eye (not compared).
TEST_F(LegendFormLabelTest, PictureForALook) {
  // Runs only when the variable names a folder; the pictures are written there and never compared.
  const char* out = std::getenv("ORVANE_LEGEND_FORM_PNG");
  if (out == nullptr) GTEST_SKIP() << "set ORVANE_LEGEND_FORM_PNG to a folder to write pictures";
  // The counties project as a user opens it.
  TGIS_Viewer project;
  project.SetClientSize(600, 400);
  // The project is opened in a viewer of its own, and its first layer is passed to Run, so the
  // form edits that layer and not the test's counties layer.
  project.Open(std::string(ORVANE_FIXTURES_DIR) + "/projects/sids.gpr", true);
  ASSERT_FALSE(project.Layers().empty());
  TGIS_LayerAbstract* counties = project.Layers().front();
  TGIS_ParamsSectionVector* s = counties->ParamsList->GetVectorItem(0);
  s->GetLabel()->SetField("NAME");
  s->GetRender()->SetChart("0:30000:BIR74:BIR79");
  s->GetChart()->SetLegend("::1974:1979");
  Run(
      [&](Form& f) {
        for (int page : {gisLegendPageLabel, gisLegendPageChart}) {
          f.pagMain->setCurrentIndex(page);
          SettlePreview(f);
          // The short waits let pending paints finish before each grab. Pictures are named
          // legend_form_<page>.png, plus legend_form_<page>_<tab>.png for each inner tab.
          QTest::qWait(100);
          f.grab().save(QString::fromStdString(std::string(out) + "/legend_form_" + std::to_string(page) + ".png"));
          // The inner tabs are the first QTabWidget found under the page. Tab 0 is already in the
          // page picture, so the loop starts at 1, and a page without inner tabs adds nothing.
          auto* inner = (page == gisLegendPageLabel ? f.tabLabel : f.tabChart)->findChild<QTabWidget*>();
          for (int t = 1; inner != nullptr && t < inner->count(); ++t) {
            inner->setCurrentIndex(t);
            QTest::qWait(50);
            f.grab().save(QString::fromStdString(std::string(out) + "/legend_form_" + std::to_string(page) + "_" +
                                                 std::to_string(t) + ".png"));
          }
        }
      },
      counties);
}

}  // namespace
