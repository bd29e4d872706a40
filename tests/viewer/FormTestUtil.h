#pragma once
// What the tests of the layer dialog, the wizard and the projects share:
// typing into edits as a user does, waiting for the dialog's preview, and
// reading a key of a saved project.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>

#include <string>

#include "GisControlLegendForm.h"
#include "IniFile.h"

namespace orvane_test {

// Replaces the text of an edit key by key; a disabled edit is a fault of the
// test or the form, never typed into.
inline void Retype(QLineEdit& edit, const QString& text) {
  EXPECT_TRUE(edit.isEnabled()) << edit.text().toStdString();
  edit.selectAll();
  QTest::keyClick(&edit, Qt::Key_Backspace);
  QTest::keyClicks(&edit, text);
}

// Types into the edit of a free-text combo.
inline void Retype(QComboBox& combo, const QString& text) { Retype(*combo.lineEdit(), text); }

// Lets the preview's timer paint, as a user waiting half a second would.
inline void SettlePreview(TGIS_ControlLegendForm& form) {
  while (form.tmrUpdate->isActive() || form.PreviewBusy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Tests that play the dialog dozens of times let its preview timer fire at
// the next idle moment instead of after half a second: the half second only
// spaces a typing user's repaints, and OK, Cancel and SettlePreview still
// wait for the preview to paint first.
inline void PreviewAtOnce(TGIS_ControlLegendForm& form) { form.tmrUpdate->setInterval(0); }

// The value of a key of a section as the project file holds it ("" when missing).
inline std::string FileValue(const std::string& path, const std::string& section, const std::string& key) {
  IniFile ini;
  ini.LoadFromFile(path);
  std::string value;
  ini.ReadValue(section, key, value);
  return value;
}

}  // namespace orvane_test
