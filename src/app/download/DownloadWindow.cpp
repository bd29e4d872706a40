// The download tool window: its controls, the lists, the reset, and the run
// that "Get Data" performs; the command that opens it.
#include "download/DownloadWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "CodePages.h"
#include "Dialogs.h"
#include "FileOwnership.h"
#include "GisViewerWnd.h"
#include "HyperlinkLabel.h"
#include "InOutError.h"
#include "LeftAloneFiles.h"
#include "PlatformFile.h"
#include "QtModal.h"
#include "main-window/MainWindow.h"
#include "SharedState.h"
#include "download/DownloadCatalogue.h"
#include "download/DownloadSteps.h"
#include "OrvaneApplication.h"
#include "WriteFailure.h"
#include "base/Utilities.h"
#include "datasets/TableComponent.h"

namespace {

constexpr int kClientWidth = 634;
constexpr int kClientHeight = 445;

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The hourglass for the length of a scope, whatever ends it.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// A form control placed at a fixed spot of its parent, as the form lays it out.
template <class T>
T* Place(T* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
  return widget;
}

QGroupBox* Group(QWidget* parent, const char* caption, int left, int top, int width, int height) {
  auto* box = new QGroupBox(caption, parent);
  box->setGeometry(left, top, width, height);
  return box;
}

QComboBox* ItemList(QWidget* parent, const std::vector<std::string>& items) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setMaxVisibleItems(20);
  for (const std::string& item : items) combo->addItem(Q(item));
  return combo;
}

QLabel* StatusPanel(QWidget* bar, int left, int width) {
  auto* panel = new QLabel(bar);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setGeometry(left, 0, width, bar->height());
  panel->setTextFormat(Qt::PlainText);
  return panel;
}

}  // namespace

// ---------------------------------------------------------------------------
// The window

TDownloadWindow::TDownloadWindow(QWidget* owner) : QDialog(owner) {
  setObjectName("DownloadWindow");
  setWindowTitle("Skarden");
  BuildWindow();
  FormCreate();
}

TDownloadWindow::~TDownloadWindow() = default;

void TDownloadWindow::BuildWindow() {
  // Fixed border, a menu above the client area.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                 Qt::WindowTitleHint);
  // The form's small dialog font: the groups are laid out for it.
  QFont small = font();
  small.setPointSize(8);
  setFont(small);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  MainMenu = new QMenuBar(this);
  QMenu* file = MainMenu->addMenu("&File");
  QAction* close = file->addAction("&Close");
  QMenu* help = MainMenu->addMenu("&Help");
  QAction* web = help->addAction("&Web");
  outer->setMenuBar(MainMenu);
  auto* client = new QWidget(this);
  client->setFixedSize(kClientWidth, kClientHeight);
  outer->addWidget(client);
  outer->setSizeConstraint(QLayout::SetFixedSize);

  // Left column: what to fetch.
  GroupVintage = Group(client, "1 - Select Vintage", 4, 0, 316, 40);
  Vintage2008RadioButton = Place(new QRadioButton("2008", GroupVintage), 10, 15, 58, 20);
  Vintage2009RadioButton = Place(new QRadioButton("2009", GroupVintage), 70, 15, 58, 20);
  Vintage2010RadioButton = Place(new QRadioButton("2010", GroupVintage), 140, 15, 58, 20);
  Vintage2010RadioButton->setEnabled(false);

  GroupExtent = Group(client, "2 - Select Shapefile Geographic Extent", 4, 42, 316, 40);
  usfile = Place(new QRadioButton("U.S.", GroupExtent), 10, 15, 58, 20);
  stfile = Place(new QRadioButton("State", GroupExtent), 70, 15, 58, 20);
  cofile = Place(new QRadioButton("County", GroupExtent), 130, 15, 68, 20);
  otfile = Place(new QRadioButton("Other", GroupExtent), 200, 15, 60, 20);

  QGroupBox* us = Group(client, "3a - U.S. Files", 4, 84, 316, 44);
  UsItemComboBox = Place(ItemList(us, UsCatalogueItems()), 8, 17, 300, 22);

  QGroupBox* state = Group(client, "3b - State Files", 4, 130, 316, 118);
  StateItemComboBox = Place(ItemList(state, StateCatalogueItems()), 8, 17, 300, 22);
  StateListBox = Place(new QListWidget(state), 8, 42, 300, 70);
  StateListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (const std::string& line : StateListLines()) StateListBox->addItem(Q(line));

  QGroupBox* county = Group(client, "3c - County Files", 4, 250, 316, 146);
  geoid = Place(ItemList(county, CountyCatalogueItems()), 8, 17, 300, 22);
  CountyListBox = Place(new QListWidget(county), 8, 42, 300, 98);
  CountyListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  CountyListBox->setToolTip("Click state in state listbox to goto state ...");

  // The column is full: "Other", whose list holds nothing, sits beside the
  // run group.
  QGroupBox* other = Group(client, "3d - Other", 326, 170, 150, 44);
  OtherItemComboBox = Place(new QComboBox(other), 8, 17, 134, 22);
  OtherItemComboBox->setEditable(true);
  OtherItemComboBox->setEditText(kSelectFileType);
  OtherItemComboBox->setEnabled(false);

  // Right column: options, destination, run, and what the run did.
  QGroupBox* options = Group(client, "4 - Options", 326, 0, 304, 120);
  OptionsTabBar = Place(new QTabBar(options), 8, 16, 288, 24);
  OptionsTabBar->addTab("General");
  OptionsTabBar->addTab("Output");
  OptionsTabBar->addTab("Edges");
  OptionsTabBar->setExpanding(false);
  GeneralPanel = Place(new QWidget(options), 8, 40, 288, 76);
  OutputPanel = Place(new QWidget(options), 8, 40, 288, 76);
  EdgesPanel = Place(new QWidget(options), 8, 40, 288, 76);
  for (QWidget* panel : {GeneralPanel, OutputPanel, EdgesPanel}) {
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
  }
  ZipToCheckBox = Place(new QCheckBox("ZIP to:", OutputPanel), 6, 4, 64, 20);
  ZipPathEdit = Place(new QLineEdit(OutputPanel), 72, 3, 210, 22);
  GroupZipAction = Group(OutputPanel, "ZIP Action", 6, 28, 276, 44);
  zipovr = new QRadioButton("Overwrite", GroupZipAction);
  ziprep = new QRadioButton("Replace", GroupZipAction);
  zipupd = new QRadioButton("Update", GroupZipAction);
  zipovr->setToolTip("erase zip first if exists");
  ziprep->setToolTip("replace existing shapefiles in zip");
  UseSqlCheckBox = Place(new QCheckBox("Use SQL:", EdgesPanel), 6, 6, 78, 20);
  RoadsQueryEdit = Place(new QLineEdit("roadflg='Y'", EdgesPanel), 90, 5, 192, 22);
  RoadsExtensionLabel = Place(new QLabel("Filename Extension:", EdgesPanel), 6, 38, 120, 20);
  RoadsExtensionEdit = Place(new QLineEdit("roads", EdgesPanel), 130, 37, 152, 22);

  QGroupBox* dest = Group(client, "5 - Destination folder", 326, 122, 304, 46);
  DestinationFolderEdit = Place(new QLineEdit(Q(QDir::homePath().toStdString() + "/orvane/"), dest), 8, 17, 288, 22);
  ZipPathEdit->setText(Q(QDir::homePath().toStdString() + "/orvane/shapefiles1.zip"));

  QGroupBox* run = Group(client, "6 - Run", 480, 170, 150, 44);
  GetDataButton = Place(new QPushButton("Get Data", run), 8, 16, 64, 24);
  ResetButton = Place(new QPushButton("Reset", run), 78, 16, 64, 24);
  GetDataButton->setAutoDefault(false);
  ResetButton->setAutoDefault(false);

  QGroupBox* generated = Group(client, "Shapefiles Generated", 326, 216, 304, 90);
  ShapefilesMemo = Place(new QPlainTextEdit(generated), 6, 17, 292, 67);
  QGroupBox* summary = Group(client, "Selection Summary", 326, 308, 304, 90);
  SummaryMemo = Place(new QPlainTextEdit(summary), 6, 17, 292, 67);
  for (QPlainTextEdit* memo : {ShapefilesMemo, SummaryMemo}) {
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }

  // Two status lines at the bottom; the upper one's second panel lies
  // beyond the window's width.
  UpperStatusBar = Place(new QWidget(client), 0, 401, kClientWidth, 22);
  LowerStatusBar = Place(new QWidget(client), 0, 423, kClientWidth, 22);
  upperPanels_ = {StatusPanel(UpperStatusBar, 0, 650), StatusPanel(UpperStatusBar, 650, 600)};
  lowerPanel_ = StatusPanel(LowerStatusBar, 0, 600);

  LastShapefileEdit = new QLineEdit(client);
  LastShapefileEdit->hide();
  GIS = new TGIS_ViewerWnd(client);
  GIS->hide();

  // Handlers run through the application's guard: what they raise reaches
  // the user as one message box.
  const auto bind = [this](auto* sender, auto signal, void (TDownloadWindow::*handler)()) {
    connect(sender, signal, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  };
  for (QRadioButton* extent : {usfile, stfile, cofile})
    bind(extent, &QRadioButton::clicked, &TDownloadWindow::GroupExtentClick);
  bind(geoid, &QComboBox::activated, &TDownloadWindow::geoidClick);
  bind(StateListBox, &QListWidget::itemClicked, &TDownloadWindow::StateListBoxClick);
  bind(OptionsTabBar, &QTabBar::currentChanged, &TDownloadWindow::OptionsTabBarChange);
  bind(GetDataButton, &QPushButton::clicked, &TDownloadWindow::GetDataClick);
  bind(ResetButton, &QPushButton::clicked, &TDownloadWindow::ResetClick);
  bind(web, &QAction::triggered, &TDownloadWindow::WebClick);
  bind(close, &QAction::triggered, &TDownloadWindow::CloseClick);
}

void TDownloadWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the screen.
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  Guarded([this] { FormActivate(); });
}

// ---------------------------------------------------------------------------
// Lists and the reset

void TDownloadWindow::FormCreate() {
  ShapefilesMemo->clear();
  SummaryMemo->clear();
  ExeFolder = FolderOf(ProgramPath());
  const std::string countyFile = ExeFolder + kCountyListFile;
  if (FilePresent(countyFile)) {
    TTableComponent ctydbf;
    ctydbf.Name = "ctydbf";
    ctydbf.TableLanguage = TTableLanguage::tlOem;
    ctydbf.CreateIfNotFound = false;
    // The list is only read, and it comes with the program: a user who did
    // not install the program may read it but not write it.
    ctydbf.ReadOnly = true;
    ctydbf.SetHideDeletedRecs(false);
    ctydbf.SetDbfFileName(countyFile);
    ctydbf.Open();
    CountyListBox->setUpdatesEnabled(false);
    while (!ctydbf.dEOF()) {
      CountyListBox->addItem(Q(AnsiToUtf8(ctydbf.GetFieldStr("stcty") + " " + ctydbf.GetFieldStr("name1"))));
      ctydbf.Skip(1);
    }
    CountyListBox->setUpdatesEnabled(true);
    ctydbf.Close();
  }
}

void TDownloadWindow::ResetItemList(QComboBox* combo) {
  combo->setCurrentIndex(-1);
  combo->setEditText(kSelectFileType);
}

void TDownloadWindow::FormActivate() {
  OptionsTabBar->setCurrentIndex(0);
  OptionsTabBarChange();
  ExeFolder = FolderOf(ProgramPath());

  usfile->setChecked(false);
  stfile->setChecked(false);
  UsItemComboBox->setEnabled(false);
  StateItemComboBox->setEnabled(false);
  cofile->setChecked(true);
  GroupExtentClick();
  for (QComboBox* combo : {UsItemComboBox, StateItemComboBox, geoid, OtherItemComboBox}) ResetItemList(combo);
  if (CountyListBox->count() > 0) CountyListBox->setCurrentRow(0, QItemSelectionModel::NoUpdate);

  ZipToCheckBox->setChecked(false);
  // A little wider apart than the classic form: "Overwrite" needs the room
  // in this font.
  zipovr->setGeometry(10, 15, 76, 20);
  ziprep->setGeometry(88, 15, 70, 20);
  zipupd->setGeometry(162, 15, 70, 20);
  zipovr->setChecked(true);

  usfile->move(10, 15);
  stfile->move(70, 15);
  cofile->move(130, 15);
  otfile->move(200, 15);
  Vintage2008RadioButton->move(10, 15);
  Vintage2009RadioButton->move(70, 15);
  Vintage2010RadioButton->move(140, 15);
  Vintage2009RadioButton->setChecked(true);

  UseSqlCheckBox->setChecked(false);
  for (QWidget* w :
       std::initializer_list<QWidget*>{UseSqlCheckBox, RoadsQueryEdit, RoadsExtensionEdit, RoadsExtensionLabel})
    w->setEnabled(false);
  RoadsExtensionEdit->setText("roads");

  StateListBox->clearSelection();
  CountyListBox->clearSelection();
  StateListBox->scrollToTop();
  CountyListBox->scrollToTop();
  SetStatusText(1, 0, std::string());
  SetStatusText(2, 0, std::string());
}

void TDownloadWindow::GroupExtentClick() {
  const bool us = usfile->isChecked();
  const bool st = stfile->isChecked();
  const bool co = cofile->isChecked();
  UsItemComboBox->setEnabled(us);
  StateItemComboBox->setEnabled(st);
  geoid->setEnabled(co);
  CountyListBox->setEnabled(co);
  if (us || st || co) otfile->setChecked(false);
}

void TDownloadWindow::geoidClick() {
  const bool edges = S(geoid->currentText()).compare(0, 5, "Edges") == 0;
  for (QWidget* w :
       std::initializer_list<QWidget*>{UseSqlCheckBox, RoadsQueryEdit, RoadsExtensionLabel, RoadsExtensionEdit})
    w->setEnabled(edges);
}

void TDownloadWindow::StateListBoxClick() {
  QListWidgetItem* clicked = StateListBox->currentItem();
  if (clicked != nullptr) {
    const std::string line = S(clicked->text());
    const std::size_t open = line.find('(');
    const std::string code = open == std::string::npos ? std::string() : line.substr(open + 1, 2);
    for (int i = 0; i < CountyListBox->count() && !code.empty(); ++i) {
      if (S(CountyListBox->item(i)->text()).compare(0, code.size(), code) == 0) {
        CountyListBox->scrollToItem(CountyListBox->item(i), QAbstractItemView::PositionAtTop);
        break;
      }
    }
  }
  ProcessMessages();
}

void TDownloadWindow::OptionsTabBarChange() {
  const int tab = OptionsTabBar->currentIndex();
  GeneralPanel->setVisible(tab == 0);
  OutputPanel->setVisible(tab == 1);
  EdgesPanel->setVisible(tab == 2);
}

void TDownloadWindow::ResetClick() {
  ShapefilesMemo->clear();
  SummaryMemo->clear();
  FormActivate();
}

void TDownloadWindow::WebClick() { OpenWebAddress(kSkardenGuidePage); }

void TDownloadWindow::CloseClick() { close(); }

// ---------------------------------------------------------------------------
// Status lines, memos, messages

void TDownloadWindow::SetStatusText(int bar, int panel, const std::string& text) {
  QLabel* label = bar == 1 ? (panel >= 0 && panel < 2 ? upperPanels_[static_cast<std::size_t>(panel)] : nullptr)
                           : (panel == 0 ? lowerPanel_ : nullptr);
  if (label == nullptr) return;
  label->setText(Q(text));
  if (OnStatusText) OnStatusText(bar, panel, text);
}

std::string TDownloadWindow::StatusText(int bar, int panel) const {
  const QLabel* label = bar == 1 ? (panel >= 0 && panel < 2 ? upperPanels_[static_cast<std::size_t>(panel)] : nullptr)
                                 : (panel == 0 ? lowerPanel_ : nullptr);
  return label == nullptr ? std::string() : S(label->text());
}

std::vector<std::string> TDownloadWindow::MemoLines(const QPlainTextEdit* memo) {
  std::vector<std::string> lines;
  if (memo->document()->isEmpty()) return lines;
  for (const QString& line : memo->toPlainText().split('\n')) lines.push_back(S(line));
  return lines;
}

void TDownloadWindow::ProcessMessages() {
  // The window repaints; the user's clicks and keys, also those a poll held
  // back, wait: a click run now (Get Data, Close, a command of the main
  // window) would run inside the download. Only the run's stop gets
  // through: Esc (the run's watch) and the window's close request.
  const TInputHold noInput;
  QCoreApplication::processEvents();
}

void TDownloadWindow::StopIfAsked() const {
  if (stopAsked_) throw ESkardenStopped();
}

TProbeResult TDownloadWindow::Probe(const std::string& address) {
  TProbeResult probe = ProbeAddress(address);
  StopIfAsked();
  return probe;
}

void TDownloadWindow::Message(const std::string& text) { ShowMessageBox(text, ApplicationTitle()); }

// ---------------------------------------------------------------------------
// One archive

std::string TDownloadWindow::RecordUnpacked(const TUnzipResult& result, const std::string& archive) {
  std::string first;
  for (const std::string& path : result.Extracted) {
    const std::size_t slash = path.find_last_of('/');
    if (!IsShapefileMember(slash == std::string::npos ? path : path.substr(slash + 1))) continue;
    LastShapefileEdit->setText(Q(path));
    ShapefilesMemo->appendPlainText(Q(path));
    if (first.empty()) first = path;
  }
  if (!result.Skipped.empty()) {
    std::string names;
    for (const std::string& name : result.Skipped) names += "\n" + name;
    Message("Not unpacked from " + archive +
            " (outside the destination folder, not a plain file, or named as this program's work files are):" +
            names);
  }
  // Files that could not keep their group or owner, where someone lost
  // access to them.
  if (const std::string lost = OwnershipChangesText(result.OwnershipChanges); !lost.empty()) Message(lost);
  // Other users' files at the names of work files, left as they are.
  if (!result.LeftAlone.empty())
    Message("Unpacked beside files of other users: " + LeftAloneListText(result.LeftAlone, "; ") + ".");
  return first;
}

bool TDownloadWindow::FetchArchive(const std::string& address, const std::string& destination, std::string& firstShp,
                            const std::function<void()>& afterDownload) {
  firstShp.clear();
  TUnzipResult unpacked;
  {
    TWaitCursor hourglass;
    // While the network waits the window repaints and the lower status line
    // shows how much arrived; its own text comes back afterwards.
    const QString base = lowerPanel_->text();
    const TSkardenPump previous = SetSkardenPump([this, base](std::uint64_t received, std::uint64_t total) {
      if (received > 0) {
        const QString got = QString::number(received / 1024) + " KB";
        lowerPanel_->setText(base + (base.isEmpty() ? "" : "  ") + "(" +
                             (total > 0 ? got + " of " + QString::number(total / 1024) + " KB" : got) + ")");
      }
      ProcessMessages();
    });
    struct TRestore {
      TSkardenPump previous;
      QLabel* panel;
      QString text;
      ~TRestore() {
        SetSkardenPump(std::move(previous));
        panel->setText(text);
      }
    } restore{previous, lowerPanel_, base};
    std::vector<TOwnershipChange> archiveChanges;
    const std::string error = DownloadArchive(address, destination, &archiveChanges);
    if (stopAsked_) {
      // A stop as the last bytes came: the archive is neither unpacked nor kept.
      if (error.empty()) EraseFile(destination);
      StopIfAsked();
    }
    if (!error.empty()) {
      // What did not arrive is neither unpacked nor erased: an older file of
      // that name stays as it was.
      Message("error downloading: " + error);
      return false;
    }
    // An archive that could not keep the group or owner of the older one of
    // its name, where someone lost access to it.
    if (const std::string lost = OwnershipChangesText(archiveChanges); !lost.empty()) Message(lost);
    if (afterDownload) afterDownload();
    try {
      unpacked = UnzipArchive(destination, DestinationFolder());
    } catch (const ESkardenStopped&) {
      // Stopped while another program's write of the files was waited for:
      // nothing of the archive is kept.
      EraseFile(destination);
      throw;
    } catch (const std::exception& e) {
      // Members that could not all be written (a full disk) leave the old
      // files as they were (the sets put in place before a refused one
      // excepted: the words name them), and the archive goes too, as it
      // would have after unpacking; a damaged or missing archive stays for a
      // look. Told as the application tells any error.
      const auto* io = dynamic_cast<const EInOutError*>(&e);
      if (io != nullptr && io->ErrorCode() != ioReadError && io->ErrorCode() != ioFileNotFound) {
        EraseFile(destination);
      }
      ShowMessageBox(e.what(), ApplicationTitle(), MsgIcon::Error);
      return false;
    }
  }
  firstShp = RecordUnpacked(unpacked, destination);
  EraseFile(destination);
  return true;
}

void TDownloadWindow::StampShapefile(const std::string& shp) {
  if (shp.empty()) return;
  for (const char* ext : {".dbf", ".shp", ".shx"})
    StampFileDate(std::filesystem::path(shp).replace_extension(ext).string(), kStampYear, kStampMonth, kStampDay);
}

// ---------------------------------------------------------------------------
// The run

// The folder as the catalogue joins file names to it: typed without its
// closing "/", it still names that folder, not a prefix of names beside it.
std::string TDownloadWindow::DestinationFolder() const {
  std::string folder = S(DestinationFolderEdit->text());
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// A "ZIP to:" name naming a folder could never be packed; told before any
// download rather than after all of them.
bool TDownloadWindow::ZipNameNamesAFolder() {
  if (!ZipToCheckBox->isChecked()) return false;
  const std::string archive = S(ZipPathEdit->text());
  std::error_code ec;
  if (!archive.empty() && archive.back() != '/' && !std::filesystem::is_directory(archive, ec)) return false;
  Message("ZIP to: \"" + archive + "\" is a folder. Type the name of the archive to make in it.");
  return true;
}

void TDownloadWindow::MakeDestinationFolder() {
  const std::string folder = S(DestinationFolderEdit->text());
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return;
  Message("Directory: \"" + folder + "\" not found ... attempting to create ...");
  // One level only: the parent must exist. The folder is made by name in
  // its parent as the one walk reaches it, so that a link another user put
  // on the way leads it nowhere that user could not make it.
  if (folder.empty()) throw std::runtime_error("Cannot create a folder without a name");
  std::string named = folder;
  while (named.size() > 1 && named.back() == '/') named.pop_back();
  const THeldFolder parent(FolderOfPath(named));
  int err = parent.Fd() < 0 ? parent.Error() : 0;
  if (err == 0 && ::mkdirat(parent.Fd(), NameOfPath(named).c_str(), 0777) != 0) err = errno;
  if (err == 0) return;
  std::string why = FolderWalkRefused(err, parent.Refused()) ? FolderWalkFailureText(err, parent.Refused())
                                                               : FolderOnTheWayMissing(named);
  if (why.empty()) why = err == EEXIST ? std::string("a file of that name is there") : std::strerror(err);
  throw std::runtime_error("Cannot create \"" + folder + "\": " + why);
}

// A "ZIP to:" archive in a folder that is not there could never be packed;
// told before any download, which would be done for nothing.
bool TDownloadWindow::ZipFolderMissing() {
  if (!ZipToCheckBox->isChecked()) return false;
  const std::string archive = S(ZipPathEdit->text());
  const std::string missing = FolderOnTheWayMissing(archive);
  if (missing.empty()) return false;
  Message("Cannot write \"" + archive + "\": " + missing + ". Nothing was downloaded.");
  return true;
}

void TDownloadWindow::done(int result) {
  if (running_) {
    stopAsked_ = true;
    closeAfterRun_ = true;
    return;
  }
  QDialog::done(result);
}

void TDownloadWindow::GetDataClick() {
  if (running_) return;
  running_ = true;
  stopAsked_ = false;
  // What the user clicks or types for this window meanwhile comes after
  // the run (its messages take their own input), but for its stop: Esc on
  // the window, or its close request (done), ends the run where it is,
  // without packing or reset.
  const TEscWatch escStops(this, &stopAsked_);
  const TInputHold noInput;
  struct TDone {
    TDownloadWindow& w;
    ~TDone() {
      w.running_ = false;
      if (std::exchange(w.closeAfterRun_, false))
        QMetaObject::invokeMethod(&w, [&window = w] { window.reject(); }, Qt::QueuedConnection);
    }
  } done{*this};

  // Probes and downloads let the window repaint while they wait, and give
  // up when the user stops the run.
  const TSkardenPump outer = SetSkardenPump([this](std::uint64_t, std::uint64_t) { ProcessMessages(); });
  const TSkardenStop outerStop = SetSkardenStop([this] { return stopAsked_; });
  struct TPumpBack {
    TSkardenPump previous;
    TSkardenStop previousStop;
    ~TPumpBack() {
      SetSkardenPump(std::move(previous));
      SetSkardenStop(std::move(previousStop));
    }
  } pumpBack{outer, outerStop};

  try {
    Run();
  } catch (const ESkardenStopped&) {
    SetStatusText(2, 0, "Stopped.");
  }
}

void TDownloadWindow::Run() {
  ShapefilesMemo->clear();
  LastProbeStatus.clear();
  LastShapefileEdit->clear();
  SetStatusText(1, 0, std::string());
  SetStatusText(2, 0, std::string());
  if (ZipNameNamesAFolder()) return;
  MakeDestinationFolder();
  // After the destination folder is made, which may be the archive's.
  if (ZipFolderMissing()) return;
  ProcessMessages();
  StopIfAsked();
  SetStatusText(1, 1, std::string());
  VintageCode = VintageCodeFor(Vintage2008RadioButton->isChecked());
  if (ZipToCheckBox->isChecked() && zipovr->isChecked()) {
    const std::string archive = S(ZipPathEdit->text());
    if (FilePresent(archive)) EraseFile(archive);
  }

  TStep step = TStep::Finish;
  if (usfile->isChecked())
    step = RunUs();
  else if (stfile->isChecked())
    step = RunStates();
  else if (cofile->isChecked())
    step = RunCounties();
  if (step == TStep::Finish) Finish();
}

TDownloadWindow::TStep TDownloadWindow::RunUs() {
  if (UsItemComboBox->currentIndex() < 0) {
    Message("Select file type.");
    return TStep::End;
  }
  const std::string item = S(UsItemComboBox->currentText());
  SummaryMemo->setPlainText(Q("National Level ...\n" + item));
  const std::optional<TUsFetch> fetch = UsCatalogue(item, VintageCode, DestinationFolder());
  if (!fetch) return TStep::End;
  FileSuffix = fetch->FileSuffix;

  SetStatusText(1, 0, "Accessing: " + fetch->Address);
  ProcessMessages();
  const TProbeResult probe = Probe(fetch->Address);
  LastProbeStatus = probe.Status;
  if (probe.NotFound) {
    Message("Requested geography not available.");
    SetStatusText(2, 0, "Connection failed.");
    return TStep::Finish;
  }
  SetStatusText(2, 0, "INET : " + fetch->Address);
  ProcessMessages();
  std::string shp;
  const bool arrived = FetchArchive(fetch->Address, fetch->Destination, shp);
  if (fetch->StampDate) StampShapefile(shp);
  // A download that failed was reported; it is not announced as ready.
  if (arrived) Message("U.S. " + TrimmedItem(item) + " expanded, ready for use.");
  ResetItemList(UsItemComboBox);
  return TStep::Finish;
}

TDownloadWindow::TStep TDownloadWindow::RunStates() {
  if (StateItemComboBox->currentIndex() < 0) {
    Message("Select file type.");
    return TStep::End;
  }
  if (StateListBox->selectedItems().isEmpty()) {
    Message("Select state(s).");
    return TStep::End;
  }
  const std::string item = S(StateItemComboBox->currentText());
  SummaryMemo->setPlainText(Q("State Level ...\n" + item));
  const std::vector<std::string>& folders = StateFolders();
  for (int i = 0; i < StateListBox->count() && i < static_cast<int>(folders.size()); ++i) {
    if (!StateListBox->item(i)->isSelected()) continue;
    StopIfAsked();
    SummaryMemo->appendPlainText(StateListBox->item(i)->text());
    const std::string& folder = folders[static_cast<std::size_t>(i)];
    const std::string ss = folder.substr(0, 2);
    const std::optional<TStateFetch> fetch =
        StateCatalogue(item, VintageCode, folder, DestinationFolder());
    // An item typed into the list that the catalogue does not hold.
    if (!fetch) return TStep::End;
    FileSuffix = fetch->FileSuffix;
    SetStatusText(1, 0, fetch->Address);
    ProcessMessages();
    const TProbeResult probe = Probe(fetch->Address);
    LastProbeStatus = probe.Status;
    if (probe.NotFound) {
      if (fetch->Reaction == TNotFoundReaction::Message) {
        Message("Requested geography not available for this state.");
        SetStatusText(2, 0, "Connection failed.");
      } else {
        SetStatusText(2, 0, "connection failed.");
      }
      return TStep::Finish;
    }
    std::string shp;
    {
      TWaitCursor hourglass;
      if (fetch->FileSuffix == "_scsd.zip") {
        SetStatusText(1, 0, ss + " secondary school districts");
        Message("3" + LastProbeStatus);
      }
      // A failure ends the states as a missing archive does.
      if (!FetchArchive(fetch->Address, fetch->Destination, shp)) return TStep::Finish;
    }
    if (fetch->StampDate) StampShapefile(shp);
    SetStatusText(1, 0, std::string());
    SetStatusText(2, 0, std::string());
  }
  StateListBox->clearSelection();
  Message("State file selections completed.");
  ResetItemList(StateItemComboBox);
  StateListBox->scrollToTop();
  return TStep::Finish;
}

TDownloadWindow::TStep TDownloadWindow::RunCounties() {
  if (CountyListBox->currentRow() < 0) {
    Message("Select county.");
    return TStep::End;
  }
  if (geoid->currentIndex() < 0 || TrimmedItem(S(geoid->currentText())) == kSelectFileType) {
    Message("Select Type of File.");
    return TStep::End;
  }
  if (CountyListBox->selectedItems().isEmpty()) {
    Message("Click county name to select county (or multi-select).");
    return TStep::End;
  }
  const std::string item = S(geoid->currentText());
  const std::string folderText = DestinationFolder();
  SummaryMemo->setPlainText(Q("County Level ...\n" + item));
  for (int i = 0; i < CountyListBox->count(); ++i) {
    if (!CountyListBox->item(i)->isSelected()) continue;
    StopIfAsked();
    const std::string line = S(CountyListBox->item(i)->text());
    CountyCode = CountyCodeOf(line);
    SummaryMemo->appendPlainText(Q(line));
    const std::optional<std::string> stateFolder = StateFolderForCounty(CountyCode);
    if (!stateFolder) {
      // The server has no state folder for it: nothing to fetch.
      SetStatusText(2, 0, "No state folder for county " + CountyCode + ": skipped.");
      ProcessMessages();
      continue;
    }
    const std::optional<TCountyFetch> fetch = CountyCatalogue(item, VintageCode, *stateFolder, line, folderText);
    if (!fetch) return TStep::End;
    FileSuffix = fetch->FileSuffix;
    std::string shp;

    if (!fetch->EdgesFacesAddress) {
      const TCountyArchive& archive = fetch->Archives.front();
      SetStatusText(1, 0, "Accessing: " + archive.Address);
      ProcessMessages();
      const TProbeResult probe = Probe(archive.Address);
      LastProbeStatus = probe.Status;
      if (probe.NotFound) {
        SetStatusText(2, 0, "connection failed.");
        return TStep::Finish;
      }
      SetStatusText(1, 0, CountyCode + fetch->Label);
      // A failure ends the counties as a missing archive does.
      if (!FetchArchive(archive.Address, archive.Destination, shp)) return TStep::Finish;
      continue;
    }

    // Edges, then the address ranges, then the faces.
    SetStatusText(1, 0, std::string());
    SetStatusText(2, 0, std::string());
    const TCountyArchive& edges = fetch->Archives[0];
    SetStatusText(2, 0, "Accessing: " + edges.Address);
    ProcessMessages();
    TProbeResult probe = Probe(edges.Address);
    LastProbeStatus = probe.Status;
    if (probe.NotFound) {
      SetStatusText(2, 0, "connection failed.");
      return TStep::Finish;
    }
    SetStatusText(1, 0, CountyCode + fetch->Label);
    SetStatusText(1, 0, "INET : " + edges.Address);
    ProcessMessages();
    const bool edgesArrived = FetchArchive(edges.Address, edges.Destination, shp, [this, &edges] {
      SetStatusText(1, 0, "Unzip: " + edges.Address);
      ProcessMessages();
    });
    if (!edgesArrived) return TStep::Finish;
    SetStatusText(2, 0, "Part 1 of 3: Edges shapefile expanded.");
    // The roads come from this archive's edges file, never from a file of
    // an earlier archive.
    if (UseSqlCheckBox->isChecked() && !shp.empty())
      ShapefilesMemo->appendPlainText(
          Q(ExtractRoads(*GIS, shp, S(RoadsQueryEdit->text()), S(RoadsExtensionEdit->text()))));

    const char* parts[] = {"Part 2 of 3: Addr file expanded ... ", "Part 3 of 3: Faces file expanded."};
    for (std::size_t k = 1; k < fetch->Archives.size(); ++k) {
      const TCountyArchive& archive = fetch->Archives[k];
      SetStatusText(1, 0, archive.Address);
      ProcessMessages();
      probe = Probe(archive.Address);
      LastProbeStatus = probe.Status;
      if (probe.NotFound) {
        Message("Not found: " + archive.Address);
        SetStatusText(2, 0, "connection failed.");
        return TStep::Finish;
      }
      if (!FetchArchive(archive.Address, archive.Destination, shp)) return TStep::Finish;
      SetStatusText(2, 0, parts[k - 1]);
    }
    ProcessMessages();
  }
  CountyListBox->clearSelection();
  Message("County file selections completed.");
  ResetItemList(geoid);
  CountyListBox->scrollToTop();
  QTextCursor caret = SummaryMemo->textCursor();
  caret.movePosition(QTextCursor::Start);
  SummaryMemo->setTextCursor(caret);
  return TStep::Finish;
}

void TDownloadWindow::Finish() {
  const std::vector<std::string> shapefiles = MemoLines(ShapefilesMemo);
  if (ZipToCheckBox->isChecked() && !shapefiles.empty()) {
    Message(std::to_string(shapefiles.size()));
    const TZipAction action = ziprep->isChecked()   ? TZipAction::Replace
                              : zipupd->isChecked() ? TZipAction::Update
                                                    : TZipAction::Overwrite;
    // Exactly this run's shapefiles: nothing of an earlier run joins them.
    std::vector<std::string> leftOut;
    const std::string lost =
        OwnershipChangesText(PackShapefiles(shapefiles, S(ZipPathEdit->text()), action, &leftOut));
    // Told as the members not unpacked are.
    if (!leftOut.empty()) {
      std::string names;
      for (const std::string& name : leftOut) names += "\n" + name;
      Message("Not packed into " + S(ZipPathEdit->text()) +
              " (another user's file or link, or not a plain file):" + names);
    }
    if (!lost.empty()) Message(lost);
  }
  FormActivate();
}

// ---------------------------------------------------------------------------
// The command

void TMainWindow::SkardenClick() {
  // Owned by the main window, which frees it when the program ends.
  auto* form = new TDownloadWindow(this);
  RunModal(*form);
}
