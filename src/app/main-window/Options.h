#pragma once
// The program's options file and the Options form.
//
// The options file sits beside the program file and is named after it with
// its extension replaced by "INI" ("INI" appended when the name has none:
// prog.exe gives prog.INI, orvane gives orvane.INI). One section [Options]
// holds three plain string keys: masterkey, cbsa and mapproject.
#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// The options file of a program file.
std::string OptionsFileName(const std::string& programPath);

// Reads the three keys into MasterKey, CbsaCode and MapProject, each with the
// global's current value as default: a missing file or key leaves it as it
// was. A file that exists but cannot be read raises EInOutError.
void ReadOptions();
// Writes all three keys (an empty value as "key="), keeping whatever else the
// file held. The master key is stored in clear text, so the file is written
// readable by its owner only (0600), through a temporary file renamed over
// it: a failed write leaves the old file whole. Raises EInOutError.
void WriteOptions();

// Writes Bytes to Path with owner-only permissions through a temporary file
// in the same folder and a rename. Raises EInOutError.
void WritePrivateFile(const std::string& path, const std::string& bytes);

// The Options form: the master key and the start-up project, saved to the
// options file; the new project takes effect at the next start.
class TOptionsForm : public QDialog {
 public:
  explicit TOptionsForm(QWidget* owner = nullptr);
  ~TOptionsForm() override;

  // Copies the three globals into the edits.
  void FormCreate();
  // Save: globals from the edits, WriteOptions, ReadOptions, then the message.
  void SaveClick();
  // Cancel: closes the form.
  void CancelClick();

  QLabel* masterkeylabel = nullptr;
  QLineEdit* masterkeyedit = nullptr;
  QLabel* mapprojectlabel = nullptr;
  QLineEdit* mapprojectedit = nullptr;
  // Start-up CBSA: hidden and disabled.
  QLabel* cbsalabel = nullptr;
  QLineEdit* cbsaedit = nullptr;
  QPushButton* SaveButton = nullptr;
  QPushButton* CancelButton = nullptr;
  // Hidden and disabled: never runs.
  QPushButton* ResetDefaultsButton = nullptr;
};
