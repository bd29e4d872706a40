/*
 * Keeps the program's three option strings in the globals MasterKey, CbsaCode and MapProject, and
 * stores them in the INI file named by OptionsFileName. The Options form copies the globals into
 * its edits when it is built. Save copies the edits back, writes the file and reads it again, so
 * the globals always end as the file holds them.
 */
#include "main-window/Options.h"

#include <sys/stat.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "IniFile.h"
#include "NewFiles.h"
#include "SharedState.h"
#include "OrvaneApplication.h"

namespace {

constexpr const char* kSection = "Options";

}  // namespace

// The extension is only the part after a dot inside the last path segment. For example,
// "/opt/app/prog.exe" has its dot after nameStart and gives "/opt/app/prog.INI".
// "/opt/my.d/orvane" has its last dot in the folder name, before nameStart, so it gives
// "/opt/my.d/orvane.INI".
std::string OptionsFileName(const std::string& programPath) {
  const std::size_t slash = programPath.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = programPath.find_last_of('.');
  if (dot != std::string::npos && dot > nameStart) return programPath.substr(0, dot + 1) + "INI";
  return programPath + ".INI";
}

void ReadOptions() {
  IniFile ini;
  // A missing file makes LoadFromFile return false, and every global keeps the value it had.
  if (!ini.LoadFromFile(OptionsFileName(ProgramPath()))) return;
  ini.ReadValue(kSection, "masterkey", MasterKey);
  ini.ReadValue(kSection, "cbsa", CbsaCode);
  ini.ReadValue(kSection, "mapproject", MapProject);
}

void WriteOptions() {
  const std::string path = OptionsFileName(ProgramPath());
  IniFile ini;
  // The load result is ignored on purpose. A missing file starts empty, and an existing one keeps
  // its other sections and keys when it is saved.
  ini.LoadFromFile(path);
  ini.WriteValue(kSection, "masterkey", MasterKey);
  ini.WriteValue(kSection, "cbsa", CbsaCode);
  ini.WriteValue(kSection, "mapproject", MapProject);
  WritePrivateFile(path, ini.SaveToBuffer());
}

void WritePrivateFile(const std::string& path, const std::string& bytes) {
  // Owner-only before a single byte is written: the file holds the master key.
  ReplaceFileContents(path, bytes, S_IRUSR | S_IWUSR);
}

TOptionsForm::TOptionsForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Options");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  masterkeylabel = new QLabel("Master Key", this);
  masterkeyedit = new QLineEdit(this);
  mapprojectlabel = new QLabel("Start-up GIS Project", this);
  mapprojectedit = new QLineEdit(this);
  mapprojectedit->setMinimumWidth(360);
  cbsalabel = new QLabel("Start-up CBSA ", this);
  cbsaedit = new QLineEdit(this);
  grid->addWidget(masterkeylabel, 0, 0);
  grid->addWidget(masterkeyedit, 0, 1);
  grid->addWidget(mapprojectlabel, 1, 0);
  grid->addWidget(mapprojectedit, 1, 1);
  grid->addWidget(cbsalabel, 2, 0);
  grid->addWidget(cbsaedit, 2, 1);
  // The CBSA row is hidden but still loaded and saved. The stored value therefore goes back to the
  // file unchanged on Save.
  cbsalabel->setVisible(false);
  cbsalabel->setEnabled(false);
  cbsaedit->setVisible(false);
  cbsaedit->setEnabled(false);
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout();
  ResetDefaultsButton = new QPushButton("Reset Defaults", this);
  ResetDefaultsButton->setVisible(false);
  ResetDefaultsButton->setEnabled(false);
  SaveButton = new QPushButton("Save", this);
  CancelButton = new QPushButton("Cancel ", this);
  buttons->addWidget(ResetDefaultsButton);
  buttons->addStretch(1);
  buttons->addWidget(SaveButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  SaveButton->setDefault(true);

  connect(SaveButton, &QPushButton::clicked, this, [this] { Guarded([this] { SaveClick(); }); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { Guarded([this] { CancelClick(); }); });
  // The size is fixed before FormCreate fills the edits, so long values scroll inside their edits
  // and do not widen the form.
  setFixedSize(sizeHint());
  FormCreate();
}

TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::FormCreate() {
  masterkeyedit->setText(QString::fromStdString(MasterKey));
  cbsaedit->setText(QString::fromStdString(CbsaCode));
  mapprojectedit->setText(QString::fromStdString(MapProject));
}

void TOptionsForm::SaveClick() {
  MasterKey = masterkeyedit->text().toStdString();
  CbsaCode = cbsaedit->text().toStdString();
  MapProject = mapprojectedit->text().toStdString();
  WriteOptions();
  // Reading back right after writing makes the globals match exactly what the file now holds.
  ReadOptions();
  // The form stays open after saving. Only Cancel or the window's close button shuts it.
  ShowMessageBox("New settings saved. Restart required to take effect. Close this form.", ApplicationTitle());
}

void TOptionsForm::CancelClick() { reject(); }
