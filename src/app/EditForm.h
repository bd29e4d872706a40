#pragma once
// The Project Editor: a plain text editor for map project files, with Open,
// Save As to a path, Top and a Find that walks the matches.
#include <QWidget>

#include <string>

class QLineEdit;
class QPlainTextEdit;
class QStatusBar;
class QLabel;

class TfEdit : public QWidget {
 public:
  explicit TfEdit(QWidget* owner = nullptr);
  ~TfEdit() override;

  // Loads the file into the editor (the platform's file error when it cannot
  // be read), shows its path in the status line and the path edit.
  void LoadFile(const std::string& path);

  QPlainTextEdit* Editor = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  // The status line's second panel: the path of the file being edited.
  QLabel* StatusPanel1 = nullptr;
  // Folder the open dialog starts in.
  std::string OpenDialogInitialDir;
};
