// The attribute panel driven as a user drives it: a county of the counties
// layer shown, its values typed into the grid and stored with Enter or OK,
// fields added, renamed and deleted through the field dialog; the layer then
// saved and its attribute file read back by python3 dbfread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "GisControlAttributes.h"
#include "GisControlAttributesFrm.h"
#include "GisControlVarious.h"
#include "GisLayerVector.h"
#include "GisRegistredLayers.h"
#include "GisShape.h"
#include "GisViewer.h"
#include "QtModal.h"
#include "common/Shell.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;
using orvane_test::Quote;
using orvane_test::RunCommand;

namespace {

// Drives the attribute panel and its field dialog through the grid, the keys, the mouse and modal
// hooks, then checks the shape, the layer and the saved attribute file. Each fixture test copies
// the sids shapefile into a fresh temporary directory, opens the copy as a vector layer in a
// viewer and shows its shape 1, so no edit reaches the fixture files. Message boxes go to a
// scripted responder that records them, and a dialog is answered by a TScopedModalHook set up
// before the action that opens it. Tests that read the saved file run python3 dbfread in a
// separate process and skip when importing it does not print exactly "1" and a newline.
bool HaveDbfread() { return RunCommand("/usr/bin/python3 -c 'import dbfread; print(1)' 2>/dev/null") == "1\n"; }

// The attribute file as python3 dbfread reads it: the fields ("NAME C 80 0")
// and the records, each value as Python prints it.
struct DbfContent {
  // One entry per field in file order, as "name type length decimals", so a POP number field of
  // width 10 reads "POP N 10 0".
  std::vector<std::string> fields;
  // One vector per record in file order, split on '|', with None for a null value and floats
  // printed with a ".0".
  std::vector<std::vector<std::string>> records;

  // Prefix test on the name followed by a space, case-sensitive: "CNTY_ID N ..." matches "CNTY_ID"
  // but not "CNTY_", because "CNTY_ " is not its prefix; -1 when no field matches.
  int FieldIndex(const std::string& name) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].rfind(name + " ", 0) == 0) return static_cast<int>(i);
    return -1;
  }
  std::string Value(int record, const std::string& name) const {
    const int i = FieldIndex(name);
    if (i < 0 || record < 0 || record >= static_cast<int>(records.size())) return "<none>";
    return records[static_cast<std::size_t>(record)][static_cast<std::size_t>(i)];
  }
};

// Splits with getline, so "a||b" gives "a", "", "b", a trailing separator adds no empty item and
// an empty line gives no items.
std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(line);
  while (std::getline(in, item, sep)) out.push_back(item);
  return out;
}

// The script prints the field line first and then one line per record; stderr is merged, so a
// Python error lands in fields and leaves records empty, which the size assertions in the tests
// catch.
DbfContent ReadDbf(const std::string& path) {
  const std::string script =
      "import dbfread,sys\n"
      "t=dbfread.DBF(sys.argv[1])\n"
      "print('|'.join('%s %s %d %d'%(f.name,f.type,f.length,f.decimal_count) for f in t.fields))\n"
      "for r in t: print('|'.join(str(v) for v in r.values()))\n";
  // Script and path are quoted so that each reaches python3 as one argument whatever spaces or
  // quotes they hold.
  const std::string out = RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(path) + " 2>&1");
  DbfContent c;
  std::istringstream lines(out);
  std::string line;
  // Only the first output line is the field list; every later line is one record.
  bool first = true;
  while (std::getline(lines, line)) {
    if (first) {
      c.fields = Split(line, '|');
      first = false;
    } else {
      c.records.push_back(Split(line, '|'));
    }
  }
  return c;
}

class AttributesControlTest : public ::testing::Test {
 protected:
  // Needs a QApplication made before the tests run; the three files are copied because the
  // shapefile layer reads geometry, index and attributes from them. Shape 1 is the first record:
  // the saved-file checks read its values at record 0 ("Ashe").
  void SetUp() override {
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    // copy_file fails on an existing target, which holds here because dir is a new directory per
    // test.
    for (const char* ext : {".shp", ".shx", ".dbf"})
      fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext, dir / (std::string("sids") + ext));
    auto* created = CreateLayerForFile("", dir / "sids.shp");
    ASSERT_NE(created, nullptr);
    viewer.SetClientSize(400, 300);
    viewer.Add(created);
    viewer.FullExtent();
    // The tests need vector-layer calls (GetShape, FieldInfo, AddField, SaveData), so a layer of
    // another kind fails the setup here.
    layer = dynamic_cast<TGIS_LayerVector*>(created);
    ASSERT_NE(layer, nullptr);
    control = std::make_unique<TGIS_ControlAttributes>();
    control->resize(260, 420);
    // Shown so the grid is visible and laid out; visualRect, the grab of red pixels and the focus
    // of cell editors depend on it.
    control->show();
    control->ShowShape(layer->GetShape(1));
    // Every ShapeValue call reads through Shape(), so a null shape would stop each test here
    // rather than crash later.
    ASSERT_NE(control->Shape(), nullptr);
  }

  TGIS_StringGrid* Grid() { return control->Grid(); }

  // Linear search of the name column; row 0 is the UID header, so a field row is above 0, and -1
  // means the field is not listed, which is how renames and deletions are checked.
  int RowOf(const std::string& name) {
    for (int row = 0; row < Grid()->rowCount(); ++row)
      if (Grid()->item(row, 0) != nullptr && Grid()->item(row, 0)->text().toStdString() == name) return row;
    return -1;
  }
  std::string Cell(int row, int col) {
    const QTableWidgetItem* item = Grid()->item(row, col);
    return item != nullptr ? item->text().toStdString() : std::string("<none>");
  }
  // The user sets a value cell (as a committed edit).
  void SetValue(const std::string& name, const std::string& text) {
    const int row = RowOf(name);
    ASSERT_GT(row, 0) << name;
    // Setting the item text bypasses the cell editor; the control still counts it as an edit, as
    // the tests that see OK and Cancel enabled afterwards show.
    Grid()->item(row, 1)->setText(QString::fromStdString(text));
  }
  // The user opens the cell editor of a value, types the text over what it
  // holds and presses a key (Enter, Esc).
  void TypeInto(const std::string& name, const std::string& text, int key) {
    const int row = RowOf(name);
    ASSERT_GT(row, 0) << name;
    Grid()->setFocus();
    // The current cell must be the value cell before editItem so the editor opens on it and Enter
    // or Esc act on that row.
    Grid()->setCurrentCell(row, 1);
    Grid()->editItem(Grid()->item(row, 1));
    // Lets the editor open and take the focus, so focusWidget returns it on the next line.
    QApplication::processEvents();
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "no cell editor opened";
    // Selecting the old text makes the typed text replace it instead of being inserted into it.
    editor->selectAll();
    QTest::keyClicks(editor, QString::fromStdString(text));
    QTest::keyClick(editor, static_cast<Qt::Key>(key));
    // Lets the key's commit or discard reach the control before the test reads the grid or the
    // shape.
    QApplication::processEvents();
  }
  std::string ShapeValue(const std::string& name) {
    Variant v;
    control->Shape()->GetField(name, v);
    // A null and an empty value both give "", so the tests cannot tell them apart through this
    // helper.
    return v.IsNull() || v.IsEmpty() ? std::string() : v.ToString();
  }
  // A right click on the name cell of a row (row 0: the header).
  void RightClickName(int row) {
    // The center of the name cell, column 0, in viewport coordinates as GridMouseDown receives
    // them.
    const QRect cell = Grid()->visualRect(Grid()->model()->index(row, 0));
    control->GridMouseDown(Qt::RightButton, cell.center());
    // The menu is hidden right after the click; the tests check only what the click recorded
    // (MenuFieldName and the enabled actions).
    control->mnuField->hide();
  }

  // Members are destroyed in reverse order: the panel goes first, then the viewer, and the
  // temporary directory last, after the layer that opened its files.
  orvane_test::TempDir dir{"attr_control"};
  std::shared_ptr<ScriptedResponder> responder = std::make_shared<ScriptedResponder>();
  // Installs the recording responder for the lifetime of the fixture, so each message box a test
  // causes lands in responder->messages.
  ScopedDialogResponder scopedResponder{responder};
  TGIS_Viewer viewer;
  TGIS_LayerVector* layer = nullptr;
  std::unique_ptr<TGIS_ControlAttributes> control;
};

}  // namespace

TEST_F(AttributesControlTest, ShowsTheUidAndTheFieldsOfTheShape) {
  EXPECT_TRUE(Grid()->isVisible());
  EXPECT_EQ(Grid()->columnCount(), 2);
  // 23 rows: the UID header plus the 22 fields of the sids layer.
  EXPECT_EQ(Grid()->rowCount(), 23);
  EXPECT_EQ(Cell(0, 0), "UID");
  EXPECT_EQ(Cell(0, 1), "1");
  EXPECT_EQ(Cell(1, 0), "CNTY_ID");
  EXPECT_EQ(Cell(1, 1), "1825");
  EXPECT_EQ(Cell(RowOf("NAME"), 1), "Ashe");
  EXPECT_EQ(Grid()->columnWidth(0), 60);
  // OK and Cancel stay disabled until a value differs from the shape.
  EXPECT_FALSE(control->btnOK->isEnabled());
  EXPECT_FALSE(control->btnCancel->isEnabled());
  // The header row is never editable; value cells are, names are not.
  EXPECT_FALSE(control->SelectCell(1, 0));
  // SelectCell takes the column first: (0, 3) is the name cell of row 3 and (1, 3) its value cell.
  EXPECT_FALSE(control->SelectCell(0, 3));
  EXPECT_TRUE(control->SelectCell(1, 3));
  EXPECT_FALSE(Grid()->item(0, 1)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(Grid()->item(3, 1)->flags() & Qt::ItemIsEditable);

  // A null shape clears the panel and hides the grid instead of showing an empty one.
  control->ShowShape(nullptr);
  EXPECT_EQ(control->Shape(), nullptr);
  EXPECT_FALSE(Grid()->isVisible());
  EXPECT_FALSE(control->btnOK->isEnabled());
}

TEST_F(AttributesControlTest, F1AsksForHelpWithTheControlsName) {
  control->setObjectName("GIS_ControlAttributes");
  QObject* sender = nullptr;
  std::string name;
  control->OnHelp = [&](QObject* s, const std::string& n) {
    sender = s;
    name = n;
  };
  // ShowShape leaves the current cell on the value of the first field, row 1, not on the header.
  EXPECT_EQ(Grid()->currentRow(), 1);
  EXPECT_EQ(Grid()->currentColumn(), 1);
  Grid()->setFocus();
  QTest::keyClick(Grid(), Qt::Key_F1);
  EXPECT_EQ(sender, Grid());
  EXPECT_EQ(name, "GIS_ControlAttributes");
}

TEST_F(AttributesControlTest, AReadOnlyFieldCannotBeSelected) {
  // The read-only flag is read when the grid is filled, so Fill must run again before the check.
  layer->FieldInfo(layer->FindFieldIndex("FIPS"))->ReadOnly = true;
  control->Fill();
  EXPECT_FALSE(control->SelectCell(1, RowOf("FIPS")));
  EXPECT_FALSE(Grid()->item(RowOf("FIPS"), 1)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(control->SelectCell(1, RowOf("NAME")));
}

// The check: a county's name typed and stored with Enter reaches the shape,
// and after the layer is saved, another program reads the new name.
TEST_F(AttributesControlTest, EnterStoresTheTypedNameAndTheSavedFileHoldsIt) {
  if (!HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  // Enter commits the editor and stores the row in one step, which is why OK and Cancel are
  // disabled again afterwards.
  TypeInto("NAME", "Ashe Mountains", Qt::Key_Return);
  EXPECT_EQ(ShapeValue("NAME"), "Ashe Mountains");
  EXPECT_FALSE(control->btnOK->isEnabled());
  EXPECT_FALSE(control->btnCancel->isEnabled());
  EXPECT_TRUE(responder->messages.empty());
  layer->SaveData();
  const DbfContent dbf = ReadDbf(dir / "sids.dbf");
  // The sids file holds 100 records; the edit changes a value, not the record count.
  ASSERT_EQ(dbf.records.size(), 100u);
  EXPECT_EQ(dbf.Value(0, "NAME"), "Ashe Mountains");
  EXPECT_EQ(dbf.Value(1, "NAME"), "Alleghany");
  EXPECT_EQ(dbf.Value(0, "CRESS_ID"), "5") << "the rows not edited keep their values";
  // dbfread prints this value as a float, "1091.0", while the grid shows "1091".
  EXPECT_EQ(dbf.Value(0, "BIR74"), "1091.0");
}

TEST_F(AttributesControlTest, OkStoresTheEditedValues) {
  if (!HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  SetValue("NAME", "Zeta");
  SetValue("CRESS_ID", "42");
  EXPECT_TRUE(control->btnOK->isEnabled());
  EXPECT_TRUE(control->btnCancel->isEnabled());
  // OK stores both pending rows together, then the shape holds them before any save.
  control->btnOK->click();
  EXPECT_EQ(ShapeValue("NAME"), "Zeta");
  EXPECT_EQ(ShapeValue("CRESS_ID"), "42");
  layer->SaveData();
  const DbfContent dbf = ReadDbf(dir / "sids.dbf");
  EXPECT_EQ(dbf.Value(0, "NAME"), "Zeta");
  EXPECT_EQ(dbf.Value(0, "CRESS_ID"), "42");
}

// Enter with a row that does not fit its field stores nothing (not even the
// valid rows) and names the failing row in a message box.
TEST_F(AttributesControlTest, EnterWithAnInvalidRowStoresNothingAndSaysWhy) {
  SetValue("NAME", "Zeta");
  SetValue("CRESS_ID", "12.5");
  // ValidateRow checks one row: "12.5" fails the whole-number rule of CRESS_ID while "Zeta" fits
  // NAME.
  EXPECT_FALSE(control->ValidateRow(RowOf("CRESS_ID")));
  EXPECT_TRUE(control->ValidateRow(RowOf("NAME")));
  EXPECT_FALSE(control->btnOK->isEnabled()) << "an invalid row keeps OK disabled";
  // Cancel stays enabled because there are edits to drop, even when OK is disabled.
  EXPECT_TRUE(control->btnCancel->isEnabled());
  Grid()->setFocus();
  QTest::keyClick(Grid(), Qt::Key_Return);
  ASSERT_EQ(responder->messages.size(), 1u);
  EXPECT_EQ(responder->messages[0].icon, MsgIcon::Error);
  EXPECT_NE(responder->messages[0].text.find("CRESS_ID: \"12.5\" is not a whole number"), std::string::npos)
      << responder->messages[0].text;
  // The valid NAME row is not stored either: the store is all or nothing.
  EXPECT_EQ(ShapeValue("NAME"), "Ashe");
  EXPECT_EQ(ShapeValue("CRESS_ID"), "5");
  EXPECT_FALSE(layer->IsModified);
  EXPECT_EQ(Cell(RowOf("NAME"), 1), "Zeta") << "the edits stay in the grid to be corrected";
  EXPECT_TRUE(control->btnCancel->isEnabled());
}

// A value typed too wide for its number field is drawn red.
TEST_F(AttributesControlTest, AnInvalidValueIsDrawnRed) {
  const int row = RowOf("CRESS_ID");
  // Grabs the grid viewport and counts strongly red pixels inside the value cell of CRESS_ID; the
  // thresholds allow for smoothed text edges.
  auto redPixels = [&] {
    QApplication::processEvents();
    const QImage image = Grid()->viewport()->grab().toImage();
    const QRect cell = Grid()->visualRect(Grid()->model()->index(row, 1));
    int count = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++count;
      }
    return count;
  };
  // Zero before the edit so that the count after it comes from the invalid value alone.
  EXPECT_EQ(redPixels(), 0);
  SetValue("CRESS_ID", "1234567890");
  EXPECT_FALSE(control->ValidateRow(row));
  // More than five red pixels after the ten digits that ValidateRow rejects show the cell is drawn
  // red.
  EXPECT_GT(redPixels(), 5);
}

TEST_F(AttributesControlTest, EscDropsTheEditsAndShowsTheShapeValues) {
  // Esc in the cell editor drops only the typed text; the cell shows the shape value again.
  TypeInto("NAME", "Changed", Qt::Key_Escape);
  EXPECT_EQ(Cell(RowOf("NAME"), 1), "Ashe");
  SetValue("BIR74", "7");
  Grid()->setFocus();
  // Esc on the grid itself drops edits already committed to cells, here the BIR74 value set
  // without an editor.
  QTest::keyClick(Grid(), Qt::Key_Escape);
  EXPECT_EQ(Cell(RowOf("BIR74"), 1), "1091");
  EXPECT_FALSE(control->btnOK->isEnabled());
  EXPECT_FALSE(control->btnCancel->isEnabled());
  EXPECT_EQ(ShapeValue("NAME"), "Ashe");
  EXPECT_FALSE(layer->IsModified);
}

// An empty value shows as an empty cell (or, when the host asks for them,
// as its type's default); Enter on the grid without a change stores nothing,
// so it never becomes that default.
TEST_F(AttributesControlTest, EnterWithoutChangesLeavesEmptyValuesEmpty) {
  // The new field has no stored value for the shape, so it shows the empty-value case.
  layer->AddField("COUNT", gisFieldTypeNumber, 5, 0);
  for (const bool allowNull : {true, false}) {
    SCOPED_TRACE(allowNull);
    // Reset so the Enter below is the only step that could set the flag in this pass.
    layer->IsModified = false;
    // Only the second pass turns nulls off; the setting stays for the rest of the test.
    if (!allowNull) control->SetAllowNull(false);
    control->Fill();
    // With nulls allowed the cell is empty; without, the number type's default "0" is shown.
    EXPECT_EQ(Cell(RowOf("COUNT"), 1), allowNull ? "" : "0");
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_Return);
    // Enter without a change stores nothing, so the shape value stays empty even when the cell
    // showed "0".
    EXPECT_EQ(ShapeValue("COUNT"), "");
    EXPECT_FALSE(layer->IsModified);
  }
}

TEST_F(AttributesControlTest, ReadOnlyHidesTheButtonsAndEditsNothing) {
  const int withButtons = Grid()->height();
  control->SetReadOnly(true);
  EXPECT_FALSE(control->btnOK->isVisible());
  EXPECT_FALSE(control->btnCancel->isVisible());
  // With the buttons hidden the grid grows to the full contents height of the control.
  EXPECT_GT(Grid()->height(), withButtons);
  EXPECT_EQ(Grid()->height(), control->contentsRect().height());
  EXPECT_EQ(Grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
  RightClickName(RowOf("NAME"));
  // In read-only mode a right click records no field, so no field command can act on one.
  EXPECT_EQ(control->MenuFieldName(), "");
  control->SetReadOnly(false);
  EXPECT_TRUE(control->btnOK->isVisible());
  // Turning read-only off restores the buttons and cell editing.
  EXPECT_NE(Grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(AttributesControlTest, RightClickRemembersTheFieldAndOffersTheMenu) {
  RightClickName(RowOf("NAME"));
  EXPECT_EQ(control->MenuFieldName(), "NAME");
  EXPECT_TRUE(control->mnuModify->isEnabled());
  EXPECT_TRUE(control->mnuDelete->isEnabled());
  // A right click on the header row clears the remembered field.
  RightClickName(0);
  EXPECT_EQ(control->MenuFieldName(), "");
  // With restructuring turned off a right click records no field; the menu still holds three
  // actions.
  control->SetAllowRestructure(false);
  RightClickName(RowOf("NAME"));
  EXPECT_EQ(control->MenuFieldName(), "");
  EXPECT_EQ(control->mnuField->actions().size(), 3);
  // The ampersand marks the menu's keyboard accelerator letter in Qt text.
  EXPECT_EQ(control->mnuAdd->text(), "&Add field ...");
}

// Field commands through the dialog, answered as a user answers it; the
// saved file shows the new structure.
TEST_F(AttributesControlTest, AddModifyAndDeleteFieldsReachTheSavedFile) {
  if (!HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  {
    // The hook answers the dialog inside the trigger call below; the enclosing block removes it
    // before the next command.
    TScopedModalHook hook([](QDialog& d) {
      auto& f = dynamic_cast<TGIS_ControlAttributesFrm&>(d);
      EXPECT_EQ(f.windowTitle(), "Add field");
      EXPECT_EQ(f.edtName->text(), "NewField");
      f.edtName->setText("POP");
      // The type combo index equals the field type value, so the number type is selected by its
      // constant.
      f.cmbType->setCurrentIndex(gisFieldTypeNumber);
      f.edtWidth->setText("10");
      f.edtDecimal->setText("0");
      f.btnOK->click();
    });
    control->mnuAdd->trigger();
  }
  ASSERT_GE(layer->FindFieldIndex("POP"), 0);
  // A new field is appended as the last row with an empty value.
  EXPECT_EQ(Cell(Grid()->rowCount() - 1, 0), "POP");
  EXPECT_EQ(Cell(Grid()->rowCount() - 1, 1), "");
  // This value stays pending through the rename and the deletion below and is stored only by OK at
  // the end.
  SetValue("POP", "2345");

  // The right click must come first so that the modify command knows which field it acts on.
  RightClickName(RowOf("NAME"));
  {
    TScopedModalHook hook([](QDialog& d) {
      auto& f = dynamic_cast<TGIS_ControlAttributesFrm&>(d);
      EXPECT_EQ(f.windowTitle(), "Modify field \"NAME\"");
      // The type of an existing field cannot be changed in the modify dialog.
      EXPECT_FALSE(f.cmbType->isEnabled());
      f.edtName->setText("COUNTY");
      f.edtWidth->setText("40");
      f.btnOK->click();
    });
    control->mnuModify->trigger();
  }
  EXPECT_EQ(RowOf("NAME"), -1);
  EXPECT_GT(RowOf("COUNTY"), 0);

  RightClickName(RowOf("FIPS"));
  {
    TScopedModalHook hook([](QDialog& d) {
      auto& f = dynamic_cast<TGIS_ControlAttributesFrm&>(d);
      EXPECT_EQ(f.windowTitle(), "Delete field \"FIPS\"");
      // The delete dialog shows the field's settings without letting them change.
      EXPECT_FALSE(f.edtName->isEnabled());
      EXPECT_FALSE(f.edtWidth->isEnabled());
      f.btnOK->click();
    });
    control->mnuDelete->trigger();
  }
  EXPECT_EQ(RowOf("FIPS"), -1);
  EXPECT_TRUE(responder->messages.empty());

  // OK stores the pending POP value; the field commands above already changed the layer structure.
  control->btnOK->click();
  EXPECT_EQ(ShapeValue("POP"), "2345");
  layer->SaveData();
  const DbfContent dbf = ReadDbf(dir / "sids.dbf");
  ASSERT_EQ(dbf.records.size(), 100u);
  EXPECT_EQ(dbf.FieldIndex("NAME"), -1);
  EXPECT_EQ(dbf.FieldIndex("FIPS"), -1);
  ASSERT_GE(dbf.FieldIndex("COUNTY"), 0);
  // The renamed field keeps its type, takes the new width of 40 and keeps its values, as record 0
  // and record 99 below show.
  EXPECT_EQ(dbf.fields[static_cast<std::size_t>(dbf.FieldIndex("COUNTY"))], "COUNTY C 40 0");
  ASSERT_GE(dbf.FieldIndex("POP"), 0);
  EXPECT_EQ(dbf.fields[static_cast<std::size_t>(dbf.FieldIndex("POP"))], "POP N 10 0");
  EXPECT_EQ(dbf.Value(0, "COUNTY"), "Ashe");
  EXPECT_EQ(dbf.Value(99, "COUNTY"), "Brunswick");
  EXPECT_EQ(dbf.Value(0, "POP"), "2345");
  // Records never edited hold no value in the new field, which dbfread prints as None.
  EXPECT_EQ(dbf.Value(1, "POP"), "None");
  EXPECT_EQ(dbf.Value(0, "FIPSNO"), "37009.0");
}

// After the layer was saved (its in-memory shapes dropped), the panel goes
// on with the record instead of the freed shape.
TEST_F(AttributesControlTest, EditingGoesOnAfterTheLayerWasSaved) {
  if (!HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  SetValue("NAME", "First");
  control->btnOK->click();
  // The save drops the in-memory shapes, so the next edit goes to the record instead of the shape
  // shown before.
  layer->SaveData();
  SetValue("NAME", "Second");
  control->btnOK->click();
  EXPECT_EQ(ShapeValue("NAME"), "Second");
  layer->SaveData();
  EXPECT_EQ(ReadDbf(dir / "sids.dbf").Value(0, "NAME"), "Second");
  // Fill reads the values again, and the second name comes back from the layer.
  control->Fill();
  EXPECT_EQ(Cell(RowOf("NAME"), 1), "Second");
}

TEST_F(AttributesControlTest, AddingANameInUseGetsASuffixAndCancelAddsNothing) {
  {
    TScopedModalHook hook([](QDialog& d) {
      auto& f = dynamic_cast<TGIS_ControlAttributesFrm&>(d);
      // The name is trimmed and compared without case, so "name" collides with NAME and takes the
      // first free suffix, "name_0".
      f.edtName->setText("  name ");
      f.btnOK->click();
    });
    control->mnuAdd->trigger();
  }
  EXPECT_GE(layer->FindFieldIndex("name_0"), 0);
  EXPECT_EQ(Cell(Grid()->rowCount() - 1, 0), "name_0");
  const int rows = Grid()->rowCount();
  {
    // Cancel closes the dialog without adding a field, not even the proposed default "NewField".
    TScopedModalHook hook([](QDialog& d) { dynamic_cast<TGIS_ControlAttributesFrm&>(d).btnCancel->click(); });
    control->mnuAdd->trigger();
  }
  EXPECT_EQ(Grid()->rowCount(), rows);
  EXPECT_EQ(layer->FindFieldIndex("NewField"), -1);
}

// A layer that cannot save its data (a TIGER/Line layer has no writer) takes
// no edits: its cells do not open, and an edit or a field command that still
// reaches it is refused with a message saying why; the shape and the layer
// stay as read, so nothing claims a change that a save would drop.
TEST(AttributesControlWithoutWriter, ATigerLayerTakesNoEdits) {
  ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
  auto responder = std::make_shared<ScriptedResponder>();
  ScopedDialogResponder scopedResponder{responder};
  TGIS_Viewer viewer;
  viewer.SetClientSize(400, 300);
  // The fixture file is opened in place: the test expects nothing to be written to it.
  TGIS_LayerAbstract* created =
      CreateLayerForFile("amherst_0501.rt1", std::string(ORVANE_FIXTURES_DIR) + "/tiger/amherst_0501.rt1");
  ASSERT_NE(created, nullptr);
  viewer.Add(created);
  auto* layer = dynamic_cast<TGIS_LayerVector*>(created);
  ASSERT_NE(layer, nullptr);
  TGIS_ControlAttributes control;
  control.resize(260, 420);
  control.show();
  // The panel is not in read-only mode, so the refusals below come from the layer, not from
  // SetReadOnly.
  ASSERT_FALSE(control.GetReadOnly());
  control.ShowShape(layer->GetShape(1));
  ASSERT_NE(control.Shape(), nullptr);
  TGIS_StringGrid* grid = control.Grid();
  int row = -1;
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->item(r, 0) != nullptr && grid->item(r, 0)->text() == "FENAME") row = r;
  ASSERT_GT(row, 0);
  Variant before;
  control.Shape()->GetField("FENAME", before);
  const std::string name = before.IsNull() ? std::string() : before.ToString();
  // Expects exactly one message naming the quoted layer and saying it cannot be saved, then clears
  // the list so the next step is counted from zero.
  const auto refusedOnce = [&](const char* what) {
    ASSERT_EQ(responder->messages.size(), 1u) << what;
    EXPECT_NE(responder->messages[0].text.find("\"amherst_0501.rt1\""), std::string::npos)
        << what << ": " << responder->messages[0].text;
    EXPECT_NE(responder->messages[0].text.find("cannot be saved"), std::string::npos)
        << what << ": " << responder->messages[0].text;
    responder->messages.clear();
  };

  // Nothing offers an edit: no cell opens, no OK or Cancel.
  EXPECT_FALSE(control.SelectCell(1, row));
  EXPECT_FALSE(grid->item(row, 1)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(control.btnOK->isVisible());
  EXPECT_FALSE(control.btnCancel->isVisible());
  EXPECT_TRUE(responder->messages.empty());

  // Typing into a value says why nothing changes.
  grid->setFocus();
  grid->setCurrentCell(row, 1);
  // A letter key on the current value cell would open an editor on an editable layer; here none
  // opens and one refusal is shown.
  QTest::keyClick(grid, Qt::Key_X);
  QApplication::processEvents();
  EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr) << "a cell editor opened";
  refusedOnce("typing");

  // A value that reaches the grid all the same is not stored by Enter.
  grid->item(row, 1)->setText("X");
  QTest::keyClick(grid, Qt::Key_Return);
  refusedOnce("Enter");
  Variant after;
  control.Shape()->GetField("FENAME", after);
  EXPECT_EQ(after.IsNull() ? std::string() : after.ToString(), name);
  // After the refusal the cell shows the shape value again instead of the rejected text.
  EXPECT_EQ(grid->item(row, 1)->text().toStdString(), name);
  EXPECT_FALSE(layer->IsModified);

  // The field commands are refused too.
  const QRect cell = grid->visualRect(grid->model()->index(row, 0));
  // The field menu refuses as well: no field is recorded and one message is shown.
  control.GridMouseDown(Qt::RightButton, cell.center());
  control.mnuField->hide();
  EXPECT_EQ(control.MenuFieldName(), "");
  refusedOnce("right click");
  const std::int32_t fields = layer->FieldCount();
  bool dialogShown = false;
  {
    TScopedModalHook hook([&](QDialog& d) {
      dialogShown = true;
      dynamic_cast<TGIS_ControlAttributesFrm&>(d).btnOK->click();
    });
    // Called directly, as a menu entry would; the refusal comes before any dialog is shown.
    control.AddFieldClick();
  }
  EXPECT_FALSE(dialogShown);
  refusedOnce("Add field");
  EXPECT_EQ(layer->FieldCount(), fields);
  EXPECT_FALSE(layer->IsModified);
}

// ---------------------------------------------------------------------------
// The dialog on its own

class AttributesFormTest : public AttributesControlTest {};

// These tests reuse the panel fixture to have the sids layer at hand; without a layer every
// Execute call returns 0 without opening the dialog.
TEST_F(AttributesFormTest, WithoutALayerItReturnsAtOnce) {
  TGIS_ControlAttributesFrm f;
  bool shown = false;
  TScopedModalHook hook([&](QDialog&) { shown = true; });
  EXPECT_EQ(f.ExecuteAdd(nullptr, nullptr), 0);
  EXPECT_EQ(f.ExecuteModify(nullptr, "NAME", nullptr), 0);
  EXPECT_EQ(f.ExecuteDelete(nullptr, "NAME", nullptr), 0);
  EXPECT_FALSE(shown);
}

// Renaming NAME to "name" changes only the case of its own name, so no suffix is added, unlike
// adding a new field called "name".
TEST_F(AttributesFormTest, ModifyKeepingTheNameAddsNoSuffix) {
  TGIS_ControlAttributesFrm f;
  TScopedModalHook hook([](QDialog& d) {
    auto& form = dynamic_cast<TGIS_ControlAttributesFrm&>(d);
    EXPECT_EQ(form.edtName->text(), "NAME");
    EXPECT_EQ(form.cmbType->currentIndex(), gisFieldTypeString);
    EXPECT_EQ(form.edtWidth->GetValue(), 80);
    EXPECT_FALSE(form.edtDecimal->isEnabled());
    form.edtName->setText("name");
    form.btnOK->click();
  });
  EXPECT_EQ(f.ExecuteModify(layer, "NAME", nullptr), QDialog::Accepted);
  EXPECT_EQ(f.FieldInfo().NewName, "name");
  EXPECT_EQ(f.FieldInfo().NewWidth, 80);
}

// Walks the add dialog through its type rules: five types, width 64 by default, Boolean fixing
// width 1, and a number field limited to 19 digits with at most width minus 2 decimals, so width 6
// allows 4.
TEST_F(AttributesFormTest, TypeRulesAndOkFollowTheControls) {
  TGIS_ControlAttributesFrm f;
  std::string helpName;
  TScopedModalHook hook([&](QDialog& d) {
    auto& form = dynamic_cast<TGIS_ControlAttributesFrm&>(d);
    EXPECT_TRUE(form.btnHelp->isVisible());
    EXPECT_EQ(form.cmbType->count(), 5);
    EXPECT_EQ(form.cmbType->itemText(4), "Date");
    EXPECT_EQ(form.edtWidth->GetValue(), 64);
    form.cmbType->setCurrentIndex(gisFieldTypeBoolean);
    EXPECT_EQ(form.edtWidth->GetValue(), 1);
    EXPECT_FALSE(form.edtWidth->isEnabled());
    form.cmbType->setCurrentIndex(gisFieldTypeNumber);
    EXPECT_TRUE(form.edtWidth->isEnabled());
    EXPECT_TRUE(form.edtDecimal->isEnabled());
    form.edtWidth->setText("25");
    EXPECT_FALSE(form.btnOK->isEnabled()) << "a width beyond 19 is out of range";
    form.edtWidth->setText("6");
    form.edtDecimal->setText("5");
    EXPECT_FALSE(form.btnOK->isEnabled()) << "6 wide holds at most 4 decimals";
    form.edtDecimal->setText("4");
    EXPECT_TRUE(form.btnOK->isEnabled());
    form.edtName->setText("   ");
    EXPECT_FALSE(form.btnOK->isEnabled());
    form.edtName->setText("RATE");
    // F1 in the dialog calls the help callback with the dialog's class name, and Return accepts
    // it.
    QTest::keyClick(form.edtName, Qt::Key_F1);
    QTest::keyClick(form.edtName, Qt::Key_Return);
  });
  EXPECT_EQ(f.ExecuteAdd(layer, [&](QObject*, const std::string& name) { helpName = name; }), QDialog::Accepted);
  EXPECT_EQ(helpName, "TGIS_ControlAttributesFrm");
  EXPECT_EQ(f.FieldInfo().NewName, "RATE");
  EXPECT_EQ(f.FieldInfo().FieldType, gisFieldTypeNumber);
  EXPECT_EQ(f.FieldInfo().NewWidth, 6);
  EXPECT_EQ(f.FieldInfo().NewDecimal, 4);
}

TEST_F(AttributesFormTest, EscCancels) {
  TGIS_ControlAttributesFrm f;
  TScopedModalHook hook([](QDialog& d) {
    auto& form = dynamic_cast<TGIS_ControlAttributesFrm&>(d);
    // Without a help callback the dialog hides its help button.
    EXPECT_FALSE(form.btnHelp->isVisible());
    QTest::keyClick(form.edtName, Qt::Key_Escape);
  });
  // Esc in the name field rejects the dialog, so the delete is not confirmed.
  EXPECT_EQ(f.ExecuteDelete(layer, "FIPS", nullptr), QDialog::Rejected);
}
