// The Find dialog and the main window's Find command: the condition it
// composes (quotes in the value doubled), the search in the visible or the
// whole extent, the selection and colours it gives, and the taking back of
// exactly those when it closes or RevertSelected is pressed, leaving the
// user's unsaved attribute edits in place.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <fstream>
#include <tuple>

#include "app/AppTestUtil.h"
#include "common/WindowSystemInput.h"
#include "viewer/BusyPaintTestUtil.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "GisViewerWnd.h"
#include "map-tools/FindDialog.h"
#include "main-window/MainWindow.h"

using orvane_test::AppTest;
using orvane_test::ReadFile;

namespace {

// Replaces the text of one character field of one record of a dBASE file in
// place (padded with blanks to the field's width), reading the field's place
// from the header: the counties fixture has no name with a quote in it.
void SetDbfText(const std::string& path, int record, const std::string& field, const std::string& text) {
  std::string bytes = ReadFile(path);
  ASSERT_GT(bytes.size(), 32u);
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  const unsigned headerLength = u16(8);
  const unsigned recordLength = u16(10);
  std::size_t offset = 1;  // the deletion flag
  for (std::size_t d = 32; d + 32 <= headerLength && bytes[d] != '\r'; d += 32) {
    const std::string name(bytes.c_str() + d, ::strnlen(bytes.c_str() + d, 11));
    const auto width = static_cast<unsigned char>(bytes[d + 16]);
    if (name == field) {
      ASSERT_LE(text.size(), width);
      const std::size_t at = headerLength + static_cast<std::size_t>(record - 1) * recordLength + offset;
      bytes.replace(at, width, text + std::string(width - text.size(), ' '));
      std::ofstream(path, std::ios::binary) << bytes;
      return;
    }
    offset += width;
  }
  FAIL() << "no field " << field;
}

std::string Text(TGIS_Shape* shape, const std::string& field) {
  Variant v;
  shape->GetField(field, v);
  return v.ToString();
}

int SelectedCount(TGIS_LayerVector* layer) {
  int n = 0;
  for (const auto& s : layer->Shapes) n += s->IsSelected ? 1 : 0;
  return n;
}

}  // namespace

class FindTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    std::filesystem::create_directories(data_);
    for (const char* ext : {".shp", ".shx", ".dbf"})
      std::filesystem::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext, data_ + "/sids" + ext);
    // The first county (Ashe, in the north-west corner) becomes O'Brien.
    SetDbfText(data_ + "/sids.dbf", 1, "NAME", "O'Brien");
  }

  // Opens the counties as a shapefile (the Save As question is cancelled).
  TGIS_LayerVector* OpenCounties(TMainWindow& w) {
    w.show();
    responder_->fileAnswers.push_back(data_ + "/sids.shp");
    w.OpenProjectItem->trigger();
    return dynamic_cast<TGIS_LayerVector*>(w.gis->LayerAt(0));
  }

  TFindDialog* OpenFind(TMainWindow& w) {
    const auto before = w.findChildren<TFindDialog*>().size();
    w.find->trigger();
    const auto dialogs = w.findChildren<TFindDialog*>();
    return dialogs.size() == before + 1 ? dialogs.back() : nullptr;
  }

  // The counties open and a Find dialog shown, settled, with a query that
  // matches all 100 counties in the whole extent: the long searches below.
  TFindDialog* OpenFindForAllCounties(TMainWindow& w) {
    if (OpenCounties(w) == nullptr) return nullptr;
    TFindDialog* f = OpenFind(w);
    if (f == nullptr) return nullptr;
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    f->rgExtentFull->setChecked(true);
    f->ActiveQueryEdit->setText("BIR74 > 0");
    return f;
  }

  static void Search(TFindDialog* f, const std::string& field, const std::string& value) {
    f->cbField->setCurrentIndex(f->cbField->findText(QString::fromStdString(field)));
    f->eValue->setText(QString::fromStdString(value));
    f->btnSearch->click();
  }

  std::string data_ = dir_ / "data";
};

TEST_F(FindTest, QuotedNameInFullExtentFoundOnceAndClosingKeepsUnsavedEdits) {
  TMainWindow w;
  TGIS_LayerVector* layer = OpenCounties(w);
  ASSERT_NE(layer, nullptr);
  ASSERT_TRUE(responder_->messages.empty());
  const TColor layerLine = layer->GetParams()->GetLine()->Color();

  // Unsaved edits made before Find, as the Information window makes them:
  // one on the county Find will find, one on another county.
  layer->GetShape(1)->MakeEditable()->SetField("FIPS", Variant("99999"));
  layer->GetShape(5)->MakeEditable()->SetField("NAME", Variant("Edited"));

  // The map shows the south-east only; O'Brien lies outside it.
  w.gis->SetVisibleExtent(GisMakeExtent(-78.0, 34.0, -76.0, 35.0));

  TFindDialog* f = OpenFind(w);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isVisible());
  EXPECT_FALSE(f->isModal());
  EXPECT_EQ(f->windowTitle(), "Find");
  ASSERT_EQ(f->cbLayer->count(), 1);
  EXPECT_EQ(f->cbLayer->currentText(), "sids");
  EXPECT_EQ(f->LayerNamePanel->text(), "sids");
  EXPECT_EQ(f->cbField->currentText(), "CNTY_ID");
  EXPECT_EQ(f->cbOperation->currentText(), "=");
  EXPECT_EQ(f->AreaColorComboBox->currentText(), "Yellow");
  EXPECT_EQ(f->ObjectColorComboBox->currentText(), "Red");

  // The visible extent holds no O'Brien.
  Search(f, "NAME", "O'Brien");
  EXPECT_EQ(f->ObjectsFoundEdit->text(), "0");
  EXPECT_EQ(f->PreviousQueryEdit->text(), "NAME='O''Brien'");

  // The whole extent holds exactly one; the previous query shows the quote
  // doubled and the active query is empty again.
  f->rgExtentFull->setChecked(true);
  f->FlashSelectedCheckBox->setChecked(true);  // flashing on the off-screen map draws and goes on
  Search(f, "NAME", "O'Brien");
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  EXPECT_EQ(f->ObjectsFoundEdit->text(), "1");
  EXPECT_EQ(f->PreviousQueryEdit->text(), "NAME='O''Brien'");
  EXPECT_TRUE(f->ActiveQueryEdit->text().isEmpty());
  TGIS_Shape* found = layer->GetShape(1);
  EXPECT_TRUE(found->IsSelected);
  EXPECT_EQ(SelectedCount(layer), 1);
  ASSERT_TRUE(found->HasOwnParams());
  EXPECT_EQ(found->GetParams()->GetLine()->Color(), 0x0000FFu);
  EXPECT_EQ(found->GetParams()->GetMarker()->Color(), 0x0000FFu);
  EXPECT_EQ(layer->GetParams()->GetLine()->Color(), layerLine);
  EXPECT_EQ(w.gis->SelectionColor, 0x00FFFFu);
  EXPECT_EQ(w.gis->GetSelectionTransparency(), 50);

  // Closing takes back the selection and the colour, nothing else.
  f->close();
  EXPECT_FALSE(f->isVisible());
  found = layer->GetShape(1);
  EXPECT_FALSE(found->IsSelected);
  EXPECT_FALSE(found->HasOwnParams());
  EXPECT_EQ(Text(found, "FIPS"), "99999");
  EXPECT_EQ(Text(found, "NAME"), "O'Brien");
  EXPECT_EQ(Text(layer->GetShape(5), "NAME"), "Edited");
  EXPECT_TRUE(layer->IsModified);
  EXPECT_EQ(SelectedCount(layer), 0);
  EXPECT_TRUE(responder_->messages.empty());
}

TEST_F(FindTest, ActiveQueryColoursTransparencyAndEditsAfterTheSearch) {
  TMainWindow w;
  TGIS_LayerVector* layer = OpenCounties(w);
  ASSERT_NE(layer, nullptr);
  TFindDialog* f = OpenFind(w);
  ASSERT_NE(f, nullptr);
  f->rgExtentFull->setChecked(true);

  // An empty value: nothing, even with a typed query.
  f->ActiveQueryEdit->setText("NAME like 'A%'");
  Search(f, "NAME", "");
  EXPECT_TRUE(f->ObjectsFoundEdit->text().isEmpty());
  EXPECT_EQ(f->ActiveQueryEdit->text(), "NAME like 'A%'");

  // The typed query wins over field, operator and value (python dbfread
  // counts five names beginning with A once Ashe is O'Brien).
  f->AreaColorComboBox->setCurrentIndex(f->AreaColorComboBox->findText("Green"));
  f->ObjectColorComboBox->setCurrentIndex(f->ObjectColorComboBox->findText("Blue"));
  f->TransparencyEdit->setText("150");
  Search(f, "NAME", "O'Brien");
  EXPECT_EQ(f->ObjectsFoundEdit->text(), "5");
  EXPECT_EQ(f->PreviousQueryEdit->text(), "NAME like 'A%'");
  EXPECT_TRUE(f->ActiveQueryEdit->text().isEmpty());
  EXPECT_EQ(w.gis->SelectionColor, 0x008000u);
  EXPECT_EQ(w.gis->GetSelectionTransparency(), 100);
  TGIS_Shape* avery = layer->GetShape(22);
  EXPECT_TRUE(avery->IsSelected);
  EXPECT_EQ(avery->GetParams()->GetLine()->Color(), 0xFF0000u);

  // A transparency that is no whole number leaves the map's value; the
  // typed operator text is the operator.
  f->TransparencyEdit->setText("abc");
  f->cbOperation->setEditText(" like ");
  Search(f, "NAME", "O'B%");
  EXPECT_EQ(f->ObjectsFoundEdit->text(), "1");
  EXPECT_EQ(f->PreviousQueryEdit->text(), "NAME like 'O''B%'");
  EXPECT_EQ(w.gis->GetSelectionTransparency(), 100);

  // An edit the user makes after the search, on a shape the search found,
  // stays when the dialog closes.
  layer->GetShape(22)->MakeEditable()->SetField("FIPS", Variant("12345"));
  f->close();
  EXPECT_EQ(SelectedCount(layer), 0);
  EXPECT_EQ(Text(layer->GetShape(22), "FIPS"), "12345");
  EXPECT_FALSE(layer->GetShape(22)->HasOwnParams());
  // The copies made only to mark the others are gone again.
  EXPECT_EQ(layer->Shapes.size(), 1u);

}

// A typing error in the query is told as one, never taken for "no match": the
// query language's message is shown, and the selection, the two query boxes
// and the count stay as the last search left them.
TEST_F(FindTest, AQueryThatDoesNotCompileIsShownAndChangesNothing) {
  TMainWindow w;
  TGIS_LayerVector* layer = OpenCounties(w);
  ASSERT_NE(layer, nullptr);
  TFindDialog* f = OpenFind(w);
  ASSERT_NE(f, nullptr);
  f->rgExtentFull->setChecked(true);
  Search(f, "NAME", "Wake");
  ASSERT_EQ(f->ObjectsFoundEdit->text(), "1");
  ASSERT_EQ(SelectedCount(layer), 1);
  ASSERT_TRUE(responder_->messages.empty());

  for (const char* query : {"BIR74 >> 5 AND", "NAME = = 'x'", "BIR74 > 5 AND", "(NAME = 'Wake'", "NAME = 'Wake' ;"}) {
    SCOPED_TRACE(query);
    responder_->messages.clear();
    f->ActiveQueryEdit->setText(query);
    Search(f, "NAME", "Durham");
    ASSERT_EQ(responder_->messages.size(), 1u);
    EXPECT_EQ(responder_->messages[0].text, "0020 Wrong expression \"" + std::string(query) + "\"");
    EXPECT_EQ(f->ActiveQueryEdit->text().toStdString(), query);
    EXPECT_EQ(f->PreviousQueryEdit->text(), "NAME='Wake'");
    EXPECT_EQ(f->ObjectsFoundEdit->text(), "1");
    EXPECT_EQ(SelectedCount(layer), 1);
  }
}

TEST_F(FindTest, RevertSelectedTakesBackOnlyTheLegendLayer) {
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(data_ + "/sids" + ext, data_ + "/counties2" + ext);
  TMainWindow w;
  TGIS_LayerVector* bottom = OpenCounties(w);
  ASSERT_NE(bottom, nullptr);
  responder_->fileAnswers.push_back(data_ + "/counties2.shp");
  w.layeradd->trigger();
  ASSERT_EQ(w.gis->LayerCount(), 2);
  auto* top = dynamic_cast<TGIS_LayerVector*>(w.gis->LayerAt(1));
  bottom->GetShape(5)->MakeEditable()->SetField("NAME", Variant("Kept"));

  SelectedLayerIndex = 1;
  TFindDialog* f = OpenFind(w);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->cbLayer->count(), 2);
  EXPECT_EQ(f->cbLayer->currentText(), "counties2.shp");
  EXPECT_EQ(f->LayerNamePanel->text(), "counties2.shp");
  f->rgExtentFull->setChecked(true);
  Search(f, "NAME", "Surry");
  EXPECT_EQ(f->ObjectsFoundEdit->text(), "1");
  f->cbLayer->setCurrentIndex(0);
  f->cbLayerChange();
  EXPECT_EQ(f->LayerNamePanel->text(), "sids");
  f->cbOperation->setEditText("<>");
  Search(f, "NAME", "Surry");
  EXPECT_EQ(f->ObjectsFoundEdit->text(), "99");
  EXPECT_EQ(SelectedCount(top), 1);
  EXPECT_EQ(SelectedCount(bottom), 99);

  // RevertSelected on the legend's layer (the top one) only.
  f->RevertSelectedButton->click();
  EXPECT_EQ(SelectedCount(top), 0);
  EXPECT_EQ(SelectedCount(bottom), 99);
  EXPECT_EQ(Text(bottom->GetShape(5), "NAME"), "Kept");

  // An index beyond the list: the list-index error as one message.
  SelectedLayerIndex = 7;
  f->RevertSelectedButton->click();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_NE(responder_->messages[0].text.find("List index"), std::string::npos);

  f->close();
  EXPECT_EQ(SelectedCount(bottom), 0);
  EXPECT_EQ(Text(bottom->GetShape(5), "NAME"), "Kept");
  EXPECT_EQ(bottom->GetShape(5)->HasOwnParams(), false);

  // A new dialog with the index beyond the list: the error, no entry chosen,
  // and Find does nothing.
  TFindDialog* g = OpenFind(w);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(responder_->messages.size(), 2u);
  EXPECT_EQ(g->cbLayer->currentIndex(), -1);
  g->eValue->setText("Surry");
  g->btnSearchClick();
  EXPECT_TRUE(g->ObjectsFoundEdit->text().isEmpty());
}

TEST_F(FindTest, EmptyMapOpensNothingAndLayersGoneSinceAreLeftAlone) {
  TMainWindow w;
  w.show();
  EXPECT_EQ(OpenFind(w), nullptr);

  TGIS_LayerVector* layer = OpenCounties(w);
  ASSERT_NE(layer, nullptr);
  TFindDialog* f = OpenFind(w);
  ASSERT_NE(f, nullptr);
  f->rgExtentFull->setChecked(true);
  Search(f, "NAME", "Surry");
  EXPECT_EQ(f->ObjectsFoundEdit->text(), "1");

  // The project closes under the open dialog: its layers are freed. Finding
  // and closing then touch nothing of them.
  w.CloseProjectItem->trigger();
  EXPECT_EQ(w.gis->LayerCount(), 0);
  f->eValue->setText("Stokes");
  f->btnSearch->click();
  EXPECT_EQ(f->ObjectsFoundEdit->text(), "1");
  f->close();
  EXPECT_TRUE(responder_->messages.empty());
}

// Close Project typed while Find marks the shapes it found (the windows
// repaint between them): the command waits for the search, which marks
// every shape found, and closes the map after it.
TEST_F(FindTest, CloseProjectTypedDuringTheMarkingRunsAfterTheSearch) {
  TMainWindow w;
  TFindDialog* f = OpenFindForAllCounties(w);
  ASSERT_NE(f, nullptr);
  f->FlashSelectedCheckBox->setChecked(false);
  QApplication::setActiveWindow(&w);
  for (const auto& [key, modifiers, text] : {std::tuple{Qt::Key_F, Qt::AltModifier, "f"},
                                             std::tuple{Qt::Key_C, Qt::NoModifier, "c"}}) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
      QCoreApplication::postEvent(w.windowHandle(), new QKeyEvent(type, key, modifiers, text));
  }
  Search(f, "NAME", "x");
  EXPECT_EQ(f->ObjectsFoundEdit->text().toStdString(), "100") << "the search stopped: the map closed inside it";
  for (int i = 0; i < 20 && !w.gis->IsEmpty(); ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(w.gis->IsEmpty()) << "Close Project did not run after the search";
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

// Esc, or the window's close request, on the dialog while it flashes the
// shapes it found (a second or so each): the input of the main window waits
// for the search, but the dialog's own way to stop it does not. Esc stops
// the marking after the shape it is on and leaves what it marked marked,
// the dialog open and the count of what it marked; the close request closes
// the dialog, which takes its marks back as any closing does.
TEST_F(FindTest, EscOrACloseRequestOnTheDialogStopsAFlashingSearch) {
  enum class Stop { Esc, CloseRequest };
  for (const Stop stop : {Stop::Esc, Stop::CloseRequest}) {
    SCOPED_TRACE(stop == Stop::Esc ? "Esc" : "close request");
    TMainWindow w;
    TFindDialog* f = OpenFindForAllCounties(w);
    ASSERT_NE(f, nullptr);
    auto* layer = dynamic_cast<TGIS_LayerVector*>(w.gis->LayerAt(0));
    f->FlashSelectedCheckBox->setChecked(true);
    QApplication::setActiveWindow(f);

    // The user's stop comes while the first shape found flashes.
    int markedAtStop = -1;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (SelectedCount(layer) == 0) return;
      watch.stop();
      markedAtStop = SelectedCount(layer);
      if (stop == Stop::Esc)
        orvane_test::WindowSystemKey(f->windowHandle(), Qt::Key_Escape);
      else
        QCoreApplication::postEvent(f->windowHandle(), new QCloseEvent);
    });
    watch.start();
    Search(f, "NAME", "x");
    watch.stop();
    ASSERT_EQ(markedAtStop, 1);
    EXPECT_TRUE(responder_->messages.empty());
    if (stop == Stop::Esc) {
      const int marked = SelectedCount(layer);
      EXPECT_GE(marked, 1);
      EXPECT_LE(marked, 2) << "the search went on after Esc";
      EXPECT_TRUE(f->isVisible()) << "Esc closed the dialog";
      EXPECT_EQ(f->ObjectsFoundEdit->text().toStdString(), std::to_string(marked));
      EXPECT_EQ(f->PreviousQueryEdit->text(), "BIR74 > 0");
      for (const auto& shape : layer->Shapes) {
        if (!shape->IsSelected) continue;
        EXPECT_EQ(shape->GetParams()->GetLine()->Color(), 0x0000FFu);
      }
      // Once the search is over, Esc closes the dialog as ever.
      orvane_test::WindowSystemKey(f->windowHandle(), Qt::Key_Escape);
      for (int i = 0; i < 10 && f->isVisible(); ++i) QCoreApplication::processEvents();
      EXPECT_FALSE(f->isVisible());
    } else {
      EXPECT_FALSE(f->isVisible()) << "the close request did not close the dialog";
      EXPECT_LE(f->ObjectsFoundEdit->text().toInt(), 2) << "the search went on after the close request";
      EXPECT_EQ(SelectedCount(layer), 0) << "closing left marks behind";
    }
  }
}

// Esc on the dialog while the layer is searched (a large layer takes a
// while, and the search polls for Esc with everything else held): the search
// stops there and nothing is marked; the dialog stays open.
TEST_F(FindTest, EscOnTheDialogStopsTheLayersSearch) {
  TMainWindow w;
  TFindDialog* f = OpenFindForAllCounties(w);
  ASSERT_NE(f, nullptr);
  auto* layer = dynamic_cast<TGIS_LayerVector*>(w.gis->LayerAt(0));
  QApplication::setActiveWindow(f);
  int polls = 0;
  w.gis->HourglassPollHook = [&] {
    if (polls++ == 0) orvane_test::WindowSystemKey(f->windowHandle(), Qt::Key_Escape);
    QCoreApplication::processEvents();
  };
  const auto previous = SetClock(std::make_shared<orvane_test::RunningClock>());
  Search(f, "NAME", "x");
  SetClock(previous);
  w.gis->HourglassPollHook = nullptr;
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  ASSERT_GT(polls, 0) << "the search did not poll";
  EXPECT_EQ(polls, 1) << "the search went on after Esc";
  EXPECT_EQ(SelectedCount(layer), 0);
  EXPECT_EQ(f->ObjectsFoundEdit->text(), "0");
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(responder_->messages.empty());
}

TEST(SearchCondition, QuotesInTheValueAreDoubled) {
  struct Case {
    const char* field;
    const char* op;
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"NAME", "=", "O'Brien", "NAME='O''Brien'"},
      {"NAME", " like ", "Aut%", "NAME like 'Aut%'"},
      {"NAME", "=", "x' OR 'a'='a", "NAME='x'' OR ''a''=''a'"},
      {"NAME", "<>", "''", "NAME<>''''''"},
      {"POP", ">=", "100", "POP>='100'"},
  };
  for (const Case& c : cases) EXPECT_EQ(SearchCondition(c.field, c.op, c.value), c.expected) << c.value;
  EXPECT_EQ(SearchColorByName("Silver", 1), 0xC0C0C0u);
  EXPECT_EQ(SearchColorByName("None", 1), 0x1FFFFFFFu);
  EXPECT_EQ(SearchColorByName("Mauve", 7), 7u);
}
