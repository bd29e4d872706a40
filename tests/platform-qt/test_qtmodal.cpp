// Forms opened through RunModal are answered by the installed hook, and the
// hook is gone again when its scope ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>

#include "QtModal.h"
#include "common/WidgetApplication.h"

using orvane_test::EnsureWidgetApplication;

TEST(RunModal, TheHookFillsTheFormAndGivesItsResult) {
  EnsureWidgetApplication();
  struct Case {
    bool accept;
    bool close;
    int expected;
  };
  for (const Case c : {Case{true, true, QDialog::Accepted}, Case{false, true, QDialog::Rejected},
                       Case{true, false, QDialog::Rejected}}) {
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    bool sawShown = false;
    TScopedModalHook scope([&](QDialog& d) {
      sawShown = d.isVisible();
      edit->setText("typed");
      if (!c.close) return;
      if (c.accept) d.accept(); else d.reject();
    });
    EXPECT_EQ(RunModal(dialog), c.expected);
    EXPECT_TRUE(sawShown);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(edit->text().toStdString(), "typed");
  }
}

TEST(RunModal, AHookOpeningAnotherFormMayAnswerItToo) {
  EnsureWidgetApplication();
  QDialog outer;
  QDialog inner;
  int innerResult = -1;
  TScopedModalHook scope([&](QDialog& d) {
    if (&d == &outer) {
      innerResult = RunModal(inner);
      d.accept();
    } else {
      d.accept();
    }
  });
  EXPECT_EQ(RunModal(outer), QDialog::Accepted);
  EXPECT_EQ(innerResult, QDialog::Accepted);
}

TEST(RunModal, TheScopePutsThePreviousHookBack) {
  EnsureWidgetApplication();
  int calls = 0;
  TScopedModalHook outer([&](QDialog& d) {
    ++calls;
    d.accept();
  });
  { TScopedModalHook inner([](QDialog& d) { d.reject(); }); }
  QDialog dialog;
  EXPECT_EQ(RunModal(dialog), QDialog::Accepted);
  EXPECT_EQ(calls, 1);
}
