// The spin edit and the string grid as a user drives them: typed keys, arrow
// keys and buttons, the colour of a text that is no valid value, and the
// grid's column-width event. Headless, on the off-screen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <memory>

#include "GisControlVarious.h"

namespace {

// Widgets need the widget application, created before any test of this
// binary makes a plainer one.
class WidgetApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QCoreApplication::instance() != nullptr) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_viewer";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
};
[[maybe_unused]] ::testing::Environment* const gWidgetApplication =
    ::testing::AddGlobalTestEnvironment(new WidgetApplication);

constexpr double kTwipsPerMm = 1440 / 25.4;
const QColor kRed(255, 0, 0);

QColor TextColour(const QLineEdit& edit) { return edit.palette().color(QPalette::Active, QPalette::Text); }

// Replaces the whole text by typing.
void Retype(QLineEdit& edit, const char* keys) {
  edit.selectAll();
  QTest::keyClick(&edit, Qt::Key_Backspace);
  QTest::keyClicks(&edit, keys);
}

// Pixels of the rendered widget that are clearly red.
int RedPixels(QWidget& w) {
  const QImage image = w.grab().toImage();
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++count;
    }
  return count;
}

class SpinEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    spin = std::make_unique<TGIS_SpinEdit>();
    spin->resize(120, 24);
    spin->show();
  }
  void MakeUnits() {
    spin->SetMode(spinUNITS);
    spin->SetMaxVal(1000000);
    spin->SetValue(100);
  }
  std::unique_ptr<TGIS_SpinEdit> spin;
};

TEST_F(SpinEditTest, StartsAtZeroWithoutArrows) {
  EXPECT_EQ(spin->text(), "0");
  EXPECT_EQ(spin->GetValue(), 0);
  EXPECT_EQ(spin->GetMinVal(), 0);
  EXPECT_EQ(spin->GetMaxVal(), 100);
  EXPECT_FALSE(spin->UpDown()->isVisible());
  EXPECT_TRUE(spin->IsValid());
  EXPECT_NE(TextColour(*spin), kRed);
}

TEST_F(SpinEditTest, TypedSizeTakesItsUnit) {
  MakeUnits();
  EXPECT_EQ(spin->text(), "5.0pt");
  Retype(*spin, "2mm");
  EXPECT_EQ(spin->text(), "2mm");  // typing keeps the text as typed
  EXPECT_NEAR(spin->GetValue(), 2 * kTwipsPerMm, 1e-9);
  EXPECT_EQ(spin->DisplayUnit(), spinUnitMillimeters);
  EXPECT_EQ(spin->GetPrecision(), 2);
  EXPECT_TRUE(spin->IsValid());

  Retype(*spin, "2MM");
  EXPECT_NEAR(spin->GetValue(), 2 * kTwipsPerMm, 1e-9);
  EXPECT_NE(TextColour(*spin), kRed);

  // "c" cannot be typed; what is left names no unit.
  Retype(*spin, "2cm");
  EXPECT_EQ(spin->text(), "2m");
  EXPECT_EQ(TextColour(*spin), kRed);
  EXPECT_NEAR(spin->GetValue(), 2 * kTwipsPerMm, 1e-9);
  EXPECT_FALSE(spin->IsValid());

  Retype(*spin, "2");
  EXPECT_EQ(TextColour(*spin), kRed);
}

TEST_F(SpinEditTest, NegativeSizeIsPixels) {
  MakeUnits();
  spin->SetValue(-10);
  EXPECT_DOUBLE_EQ(spin->GetValue(), 150);
  EXPECT_EQ(spin->text(), "7.5pt");
}

TEST_F(SpinEditTest, KeyFilterOfPlainNumbers) {
  spin->SetMaxVal(1e6);
  spin->SetIncrement(1);
  Retype(*spin, "1.5");  // no decimals: the separator cannot be typed
  EXPECT_EQ(spin->text(), "15");
  EXPECT_EQ(spin->GetValue(), 15);
  Retype(*spin, "1,5x");
  EXPECT_EQ(spin->text(), "15");
  Retype(*spin, "1e3");
  EXPECT_EQ(spin->text(), "1e3");
  EXPECT_EQ(spin->GetValue(), 1000);

  spin->SetPrecision(2);
  Retype(*spin, "1.25");
  EXPECT_DOUBLE_EQ(spin->GetValue(), 1.25);
}

TEST_F(SpinEditTest, TypedScale) {
  spin->SetMode(spinSCALE);
  spin->SetValue(0.0001);
  EXPECT_EQ(spin->text(), "1:10000");
  spin->SetValue(5);
  EXPECT_EQ(spin->text(), "5:1");
  spin->SetValue(0);
  EXPECT_EQ(spin->text(), "");

  Retype(*spin, "1:25000");
  EXPECT_DOUBLE_EQ(spin->GetValue(), 0.00004);
  EXPECT_NE(TextColour(*spin), kRed);
  Retype(*spin, "1:0");  // no scale at all
  EXPECT_EQ(TextColour(*spin), kRed);
  EXPECT_DOUBLE_EQ(spin->GetValue(), 0.00004);
}

TEST_F(SpinEditTest, ValueOutsideTheLimitsIsRedAndKeepsTheOldValue) {
  Retype(*spin, "40");
  EXPECT_EQ(spin->GetValue(), 40);
  const int redBefore = RedPixels(*spin);

  QTest::keyClick(spin.get(), Qt::Key_0);  // 400
  EXPECT_EQ(spin->text(), "400");
  EXPECT_EQ(spin->GetValue(), 40);
  EXPECT_FALSE(spin->IsValid());
  EXPECT_EQ(TextColour(*spin), kRed);
  EXPECT_GT(RedPixels(*spin), redBefore + 10);  // the user sees it red

  Retype(*spin, "99");
  EXPECT_EQ(spin->GetValue(), 99);
  EXPECT_TRUE(spin->IsValid());
  EXPECT_EQ(RedPixels(*spin), redBefore);
}

TEST_F(SpinEditTest, LimitsRecolourTheText) {
  spin->SetValue(50);
  EXPECT_TRUE(spin->IsValid());
  spin->SetMaxVal(40);
  EXPECT_EQ(TextColour(*spin), kRed);
  EXPECT_FALSE(spin->IsValid());
  spin->SetMaxVal(100);
  EXPECT_NE(TextColour(*spin), kRed);
  spin->SetMinVal(60);
  EXPECT_FALSE(spin->IsValid());
}

TEST_F(SpinEditTest, TextWithoutValueStaysInvalidWhenLimitsChange) {
  // A dialog that moves a limit while the user types must not see a text
  // that names no value as valid because the value typed before it was.
  Retype(*spin, "12");
  ASSERT_TRUE(spin->IsValid());
  QTest::keyClicks(spin.get(), "-3");
  EXPECT_EQ(spin->text(), "12-3");
  EXPECT_EQ(TextColour(*spin), kRed);
  spin->SetMaxVal(50);
  EXPECT_FALSE(spin->IsValid());
  EXPECT_EQ(TextColour(*spin), kRed);
  EXPECT_EQ(spin->GetValue(), 12);
}

TEST(SpinEditWindow, ValidBeforeItsWindowExists) {
  TGIS_SpinEdit spin;
  spin.SetValue(500);
  EXPECT_TRUE(spin.IsValid());
  spin.show();
  EXPECT_FALSE(spin.IsValid());
}

TEST_F(SpinEditTest, ArrowKeysStepTheValue) {
  spin->SetPrecision(1);
  spin->SetIncrement(0.5);
  spin->SetValue(1.3);
  QTest::keyClick(spin.get(), Qt::Key_Up);
  EXPECT_DOUBLE_EQ(spin->GetValue(), 2.0);
  EXPECT_EQ(spin->text(), "2.0");
  spin->SetValue(1.3);
  QTest::keyClick(spin.get(), Qt::Key_Down);
  EXPECT_DOUBLE_EQ(spin->GetValue(), 1.0);

  spin->SetValue(99.8);
  QTest::keyClick(spin.get(), Qt::Key_Up);
  QTest::keyClick(spin.get(), Qt::Key_Up);
  EXPECT_EQ(spin->GetValue(), 100);  // held at the limit

  // Without a step the arrows leave the value alone.
  spin->SetIncrement(0);
  QTest::keyClick(spin.get(), Qt::Key_Down);
  EXPECT_EQ(spin->GetValue(), 100);
}

TEST_F(SpinEditTest, ArrowKeysStepInTheUnitTypedLast) {
  MakeUnits();
  QTest::keyClick(spin.get(), Qt::Key_Up);
  EXPECT_EQ(spin->text(), "5.1pt");
  Retype(*spin, "7px");
  QTest::keyClick(spin.get(), Qt::Key_Up);
  EXPECT_EQ(spin->text(), "8px");
  EXPECT_NEAR(spin->GetValue(), 120, 1e-9);
}

TEST_F(SpinEditTest, UpDownButtonsFollowTheIncrement) {
  spin->SetIncrement(1);
  ASSERT_TRUE(spin->UpDown()->isVisible());
  const auto buttons = spin->UpDown()->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 2);
  QToolButton* up = buttons[0]->arrowType() == Qt::UpArrow ? buttons[0] : buttons[1];
  QToolButton* down = up == buttons[0] ? buttons[1] : buttons[0];
  // The buttons sit at the right edge, within the edit.
  EXPECT_LE(spin->UpDown()->geometry().right(), spin->width() - 1);
  EXPECT_GE(spin->UpDown()->geometry().left(), spin->width() - 20);

  QTest::mouseClick(up, Qt::LeftButton);
  QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(spin->GetValue(), 2);
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(spin->GetValue(), 1);

  spin->setEnabled(false);
  EXPECT_FALSE(up->isEnabled());
  spin->setEnabled(true);
  EXPECT_TRUE(up->isEnabled());

  spin->SetIncrement(0);
  EXPECT_FALSE(spin->UpDown()->isVisible());
}

TEST_F(SpinEditTest, ShownValueComesBackUnchanged) {
  // The text is the value rounded to the decimals shown; taking the value
  // back must still give what was set.
  MakeUnits();
  spin->SetValue(101);
  EXPECT_EQ(spin->text(), "5.0pt");
  EXPECT_EQ(spin->GetValue(), 101);

  spin->SetMode(spinSCALE);
  spin->SetValue(1 / 33333.3);
  EXPECT_EQ(spin->text(), "1:33333");
  EXPECT_EQ(spin->GetValue(), 1 / 33333.3);

  spin->SetMode(spinVALUE);
  spin->SetPrecision(0);
  spin->SetValue(12.75);
  EXPECT_EQ(spin->text(), "13");
  EXPECT_EQ(spin->GetValue(), 12.75);

  // A value set beyond the limits is kept, but shown red.
  spin->SetMaxVal(100);
  spin->SetValue(150);
  EXPECT_EQ(spin->GetValue(), 150);
  EXPECT_EQ(TextColour(*spin), kRed);
}

TEST_F(SpinEditTest, ChangeIsReportedForEveryTextChange) {
  int changes = 0;
  spin->OnChange = [&](TGIS_SpinEdit* sender) {
    EXPECT_EQ(sender, spin.get());
    ++changes;
  };
  QTest::keyClicks(spin.get(), "12");
  EXPECT_EQ(changes, 2);
  QTest::keyClick(spin.get(), Qt::Key_X);  // refused: no change
  EXPECT_EQ(changes, 2);
  spin->SetValue(3);
  EXPECT_EQ(changes, 3);
  spin->SetValue(3);  // the same text: nothing changed
  EXPECT_EQ(changes, 3);
}

TEST(SpinEditDialog, EnterLeavesTheTextAndReachesTheDialog) {
  QDialog dialog;
  auto* spin = new TGIS_SpinEdit(&dialog);
  auto* ok = new QPushButton("OK", &dialog);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  auto* layout = new QHBoxLayout(&dialog);
  layout->addWidget(spin);
  layout->addWidget(ok);
  dialog.show();
  spin->setFocus();
  QTest::keyClicks(spin, "42");
  QTest::keyClick(spin, Qt::Key_Return);
  EXPECT_EQ(spin->text(), "042");
  EXPECT_EQ(spin->GetValue(), 42);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(SpinEditTest, PasteIsCheckedLikeTyping) {
  spin->setText("12abc");
  EXPECT_EQ(TextColour(*spin), kRed);
  EXPECT_EQ(spin->GetValue(), 0);
}

// ---------------------------------------------------------------------------

class StringGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid.setColumnCount(2);
    grid.setRowCount(3);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 2; ++c) grid.setItem(r, c, new QTableWidgetItem(QString("r%1c%2").arg(r).arg(c)));
    grid.resize(300, 200);
    grid.show();
  }
  TGIS_StringGrid grid;
};

TEST_F(StringGridTest, ColumnWidthChangeFiresTheEvent) {
  int calls = 0;
  grid.OnColWidthsChanged = [&](TGIS_StringGrid* sender) {
    EXPECT_EQ(sender, &grid);
    ++calls;
  };
  grid.setColumnWidth(0, 60);
  EXPECT_EQ(calls, 1);
  grid.setColumnWidth(0, 60);  // no change, no event
  EXPECT_EQ(calls, 1);

  // A drag on the header's column border resizes the column.
  QHeaderView* header = grid.horizontalHeader();
  const int border = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
  const int y = header->height() / 2;
  QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(border, y));
  QTest::mouseMove(header->viewport(), QPoint(border + 30, y));
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(border + 30, y));
  EXPECT_GT(grid.columnWidth(0), 60);
  EXPECT_GE(calls, 2);

  grid.OnColWidthsChanged = nullptr;
  grid.setColumnWidth(1, 30);  // no handler: nothing to call
}

TEST_F(StringGridTest, DeleteRowRemovesOnlyThatRow) {
  grid.DeleteRow(1);
  ASSERT_EQ(grid.rowCount(), 2);
  EXPECT_EQ(grid.item(0, 0)->text(), "r0c0");
  EXPECT_EQ(grid.item(1, 0)->text(), "r2c0");
  grid.DeleteRow(5);
  grid.DeleteRow(-1);
  EXPECT_EQ(grid.rowCount(), 2);
}

TEST_F(StringGridTest, HideEditorKeepsWhatWasTyped) {
  grid.setCurrentCell(1, 1);
  grid.editItem(grid.item(1, 1));
  const QModelIndex cell = grid.model()->index(1, 1);
  auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(cell));
  ASSERT_NE(editor, nullptr);
  editor->setText("typed");
  grid.HideEditor();
  EXPECT_EQ(grid.indexWidget(cell), nullptr);
  EXPECT_EQ(grid.item(1, 1)->text(), "typed");
  grid.HideEditor();  // no editor open: nothing happens
}

}  // namespace
