#pragma once
// The Project Editor: a plain text editor for map project files, with Open,
// Save As to a path, Top and a Find that walks the matches.
//
// A file is kept as it was read: UTF-8 text, or, when its bytes are no UTF-8,
// one character per byte; its line breaks (CR LF or LF) come back on saving.
// Saving writes a temporary file beside the target and renames it over it, so
// a failed write leaves the file as it was.
#include <QWidget>

#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QLabel;
class QToolBar;
class QToolButton;

class TProjectEditor : public QWidget {
 public:
  explicit TProjectEditor(QWidget* owner = nullptr);
  ~TProjectEditor() override;

  // Loads the file into the editor (the platform's file error when it cannot
  // be read, and then nothing changes), shows its path in the status line and
  // the path edit.
  void LoadFile(const std::string& path);

  // "Open": asks for a project file; the chosen one is loaded.
  void OpenClick();
  // "SaveAs": while a file is shown, writes the text to the path in
  // SaveAsPathEdit and shows that path. An empty path is the platform's file
  // error.
  void SaveAsClick();
  // "Top": the caret to the start, the first character selected.
  void TopClick();
  // "Find": selects the next occurrence of FindTextEdit's text after the
  // selection, case-sensitive; "Not found" when there is none.
  void FindClick();
  // Enter in the search edit runs Find.
  void FindTextEditKeyPress();
  // Any change of the text enables the (hidden) save button.
  void EditorChange();
  // Writes the text back to the shown path (nothing while none is shown).
  void btnSaveClick();

  QPushButton* OpenButton = nullptr;
  QPushButton* SaveAsButton = nullptr;
  QPushButton* TopButton = nullptr;
  QPushButton* FindButton = nullptr;
  QPlainTextEdit* Editor = nullptr;
  QLineEdit* FindTextEdit = nullptr;
  QLineEdit* SaveAsPathEdit = nullptr;
  QStatusBar* StatusBar = nullptr;
  // The status line's first panel, "File".
  QLabel* FileCaptionPanel = nullptr;
  // The status line's second panel: the path of the file being edited.
  QLabel* FilePathPanel = nullptr;
  // Hidden and disabled: the user cannot reach it.
  QToolBar* SaveToolBar = nullptr;
  QToolButton* btnSave = nullptr;
  // Folder the open dialog starts in.
  std::string OpenDialogInitialDir;

 private:
  void WriteTo(const std::string& path);

  // How the loaded file was written, so that saving writes it the same way.
  bool latin1_ = false;
  bool crlf_ = false;
};
