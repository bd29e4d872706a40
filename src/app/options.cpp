/*
 * Keeps three global settings (MasterKey, CbsaCode, MapProject) in the "Options" section of an INI
 * file next to the program, and offers a dialog to edit them. ReadOptions loads them at start-up.
 * Save in the dialog copies the edits into the globals, writes them with WriteOptions and reads
 * them back. WritePrivateFile writes the whole file to a temporary file beside the target, makes
 * it owner-only, syncs it and renames it over the target, so the file only ever holds the old
 * content or the new.
 */
#include "options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Dialogs.h"
#include "InOutError.h"
#include "IniFile.h"
#include "PlatformFile.h"
#include "declares.h"
#include "orvane.h"

namespace {

constexpr const char* kSection = "Options";

// The errno value is turned into an EInOutError code, and the message names the action, the path
// and the system's error text.
[[noreturn]] void RaiseErrno(int err, const std::string& what, const std::string& path) {
  throw EInOutError(IoCodeFromErrno(err), what + " \"" + path + "\": " + std::strerror(err));
}

}  // namespace

std::string OptionsFileName(const std::string& programPath) {
  const std::size_t slash = programPath.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = programPath.find_last_of('.');
  // The extension is replaced only if the last dot lies inside the file name. "/opt/orvane.bin"
  // gives "/opt/orvane.INI", while "/opt/v1.2/orvane" has its dot in a directory name and gives
  // "/opt/v1.2/orvane.INI".
  if (dot != std::string::npos && dot > nameStart) return programPath.substr(0, dot + 1) + "INI";
  return programPath + ".INI";
}

void ReadOptions() {
  IniFile ini;
  // If the file cannot be loaded, all three globals keep the values they had.
  if (!ini.LoadFromFile(OptionsFileName(ProgramPath()))) return;
  ini.ReadValue(kSection, "masterkey", MasterKey);
  ini.ReadValue(kSection, "cbsa", CbsaCode);
  ini.ReadValue(kSection, "mapproject", MapProject);
}

void WriteOptions() {
  const std::string path = OptionsFileName(ProgramPath());
  IniFile ini;
  // The existing file is loaded first so that its other sections and keys are written back. A
  // failed load is ignored, because the file may not exist yet.
  ini.LoadFromFile(path);
  ini.WriteValue(kSection, "masterkey", MasterKey);
  ini.WriteValue(kSection, "cbsa", CbsaCode);
  ini.WriteValue(kSection, "mapproject", MapProject);
  WritePrivateFile(path, ini.SaveToBuffer());
}

void WritePrivateFile(const std::string& path, const std::string& bytes) {
  // Through a symbolic link the file it names is replaced, so the link stays.
  std::string target = path;
  struct stat st {};
  // If realpath fails, for example on a dangling link, the target stays the link path, and the
  // rename then replaces the link itself.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RaiseErrno(EISDIR, "Cannot write", path);

  std::string temp;
  // The temporary file is created in the target's directory so that the final rename stays on one
  // file system.
  int fd = CreateTempFileBeside(target, temp);
  if (fd < 0) RaiseErrno(errno, "Cannot create a temporary file for", path);
  // Every failure ends here. It keeps errno before close and unlink can change it, removes the
  // temporary file and throws, so a failure never leaves a partial target behind.
  const auto fail = [&](const char* what) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    RaiseErrno(err, what, path);
  };
  // Owner-only before a single byte is written.
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) fail("Cannot set the permissions of");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write");
    }
    // A write that returns zero bytes would loop for ever, so it is reported as a full disk.
    if (n == 0) {
      errno = ENOSPC;
      fail("Cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  // The data is synced before the rename, so the new name never points at unwritten data.
  if (::fsync(fd) != 0) fail("Cannot write");
  const int closed = ::close(fd);
  // fd is reset before the close result is checked, so fail does not close the descriptor a second
  // time.
  fd = -1;
  if (closed != 0) fail("Cannot write");
  // On success the target has the temporary file's owner-only mode, whatever mode the old file
  // had.
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("Cannot replace");
}

Toptionsf::Toptionsf(QWidget* owner) : QDialog(owner) {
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
  // The CBSA row and the Reset Defaults button are hidden and disabled. The layouts leave hidden
  // widgets out, so they take no room in the fixed size set below.
  cbsalabel->setVisible(false);
  cbsalabel->setEnabled(false);
  cbsaedit->setVisible(false);
  cbsaedit->setEnabled(false);
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout();
  ResetDefaults1 = new QPushButton("Reset Defaults", this);
  ResetDefaults1->setVisible(false);
  ResetDefaults1->setEnabled(false);
  Save1 = new QPushButton("Save", this);
  Exit1 = new QPushButton("Cancel ", this);
  buttons->addWidget(ResetDefaults1);
  buttons->addStretch(1);
  buttons->addWidget(Save1);
  buttons->addWidget(Exit1);
  layout->addLayout(buttons);
  // As the default button, Save is pressed when the user hits Enter in an edit box.
  Save1->setDefault(true);

  connect(Save1, &QPushButton::clicked, this, [this] { Guarded([this] { Save1Click(); }); });
  connect(Exit1, &QPushButton::clicked, this, [this] { Guarded([this] { Exit1Click(); }); });
  setFixedSize(sizeHint());
  // FormCreate runs last because it fills the edit boxes created above.
  FormCreate();
}

Toptionsf::~Toptionsf() = default;

void Toptionsf::FormCreate() {
  masterkeyedit->setText(QString::fromStdString(MasterKey));
  cbsaedit->setText(QString::fromStdString(CbsaCode));
  mapprojectedit->setText(QString::fromStdString(MapProject));
}

void Toptionsf::Save1Click() {
  MasterKey = masterkeyedit->text().toStdString();
  CbsaCode = cbsaedit->text().toStdString();
  MapProject = mapprojectedit->text().toStdString();
  // The settings are read back from disk after writing, so the globals match what the file now
  // holds.
  WriteOptions();
  ReadOptions();
  ShowMessageBox("New settings saved. Restart required to take effect. Close this form.", ApplicationTitle());
}

void Toptionsf::Exit1Click() { reject(); }
