#pragma once
// The bitmap picker of the layer properties dialog: a small modal form that
// shows the chosen bitmap (or "None"), loads another one through the open
// dialog, or resets the choice. The caller reads Bitmap after Execute and
// frees the form.
//
// Also the base that the three pickers (bitmap, symbol, font character)
// share: a fixed dialog centred on the screen, OK, Cancel and Help buttons
// with the message table's captions, the Help button shown only when a help
// event is given, and the keys seen before any control gets them: Esc cancels,
// Enter presses OK (when it is enabled), F1 asks for help.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QKeyEvent;
class QLabel;
class QPushButton;
class TGIS_Bitmap;

// Called by the Help button with the sender and the form's name.
using TGIS_HelpEvent = std::function<void(QObject* sender, const std::string& name)>;

class TGIS_ControlLegendPicker : public QDialog {
 public:
  ~TGIS_ControlLegendPicker() override;

  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnHelp = nullptr;

  const TGIS_HelpEvent& HelpEvent() const { return helpEvent_; }

  void btnOKClick();
  void btnCancelClick();
  // Calls the help event with this form and its name; nothing without one.
  void btnHelpClick();

 protected:
  // A form of the client size, its caption and name set. The three buttons
  // are made here; the form places them.
  TGIS_ControlLegendPicker(QWidget* owner, const std::string& caption, const char* name, int clientWidth,
                           int clientHeight);

  // Stores the help event and shows the Help button only with one.
  void SetHelpEvent(const TGIS_HelpEvent& helpEvent);
  // Centres the form on the screen and runs it through RunModal.
  int ShowModal();
  // Esc, Enter and F1, wherever the focus is; true when the key was taken.
  virtual bool FormKeyDown(QKeyEvent& event);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Lets the form see the keys of every control it holds (call once the
  // controls exist).
  void PreviewKeys();

 private:
  TGIS_HelpEvent helpEvent_;
};

class TGIS_ControlLegendBMP : public TGIS_ControlLegendPicker {
 public:
  explicit TGIS_ControlLegendBMP(QWidget* owner = nullptr);
  ~TGIS_ControlLegendBMP() override;

  // Shows the bitmap at Path (none when the path is empty or the file cannot
  // be read) and runs the form; the modal result (QDialog::Accepted for OK).
  int Execute(const std::string& path, const TGIS_HelpEvent& helpEvent);

  // The choice: null when none. Owned by the form.
  TGIS_Bitmap* Bitmap() const { return bitmap_.get(); }

  // With a bitmap: Bitmap becomes a copy of it (path kept) and the panel
  // shows it; with null: no bitmap, the panel shows "None".
  void ShowBitmap(const TGIS_Bitmap* bitmap);

  // Loads the file the open dialog returns; a file that cannot be read keeps
  // the previous choice.
  void btnSelectClick();
  void btnResetClick();

  QLabel* pnlMain = nullptr;
  QLabel* imgBitmap = nullptr;
  QPushButton* btnSelect = nullptr;
  QPushButton* btnReset = nullptr;

  // The open dialog's file name, preset by Execute.
  std::string dlgOpenFileName;

 private:
  std::unique_ptr<TGIS_Bitmap> bitmap_;
};

// The bitmap in a file, as the pickers load one; null when the path is
// empty or the file cannot be read as a picture.
std::unique_ptr<TGIS_Bitmap> GisLoadPickerBitmap(const std::string& path);
