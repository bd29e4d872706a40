#pragma once
// The About box: the product's text and the program's version.
#include <QDialog>

#include <string>

class QPlainTextEdit;
class QPushButton;

// The version the program was built as; empty when the build gave none.
std::string ProgramFileVersion();

class TAboutBox : public QDialog {
 public:
  explicit TAboutBox(QWidget* owner = nullptr);
  ~TAboutBox() override;

  // Completes the last line of the text with the version.
  void FormCreate();
  // "OK": closes the box.
  void OkClick();

  QPlainTextEdit* ProductTextMemo = nullptr;
  QPushButton* OkButton = nullptr;
};
