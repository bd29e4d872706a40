#pragma once
// File, Skarden: the census boundary download tool. The user picks a vintage,
// an extent (U.S., State, County, Other), the item and the states or
// counties, options (pack the results into one zip, extract a county's
// roads) and a destination folder; "Get Data" fetches every archive over
// HTTP, unpacks it there, lists the shapefiles it brought and packs them.
//
// The catalogue (addresses and file names) is in DownloadCatalogue.h, the
// steps of one archive (probe, download, unpack, dates, roads, pack) in
// DownloadSteps.h; this window strings them together and reports each step in
// its status lines and message boxes. Messages go through platform Dialogs,
// so tests answer them with the scripted responder.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabBar;
class QWidget;
class TGIS_ViewerWnd;
struct TProbeResult;
struct TUnzipResult;

// The county list shipped beside the program.
inline constexpr const char* kCountyListFile = "tscl.dbf";

class TDownloadWindow : public QDialog {
 public:
  explicit TDownloadWindow(QWidget* owner = nullptr);
  ~TDownloadWindow() override;

  // ---- Events ----

  // Empties both memos; fills the county list from "tscl.dbf" in the
  // program's folder when it is there; the state folders are always known.
  void FormCreate();
  // The reset: runs when the window is shown, on "Reset" and at the end of
  // every run that gets as far as its finish (never when a message box the
  // window opened closes).
  void FormActivate();
  void GroupExtentClick();
  void geoidClick();
  void StateListBoxClick();
  void OptionsTabBarChange();
  // "Get Data".
  void GetDataClick();
  // "Reset": empties both memos, then the reset.
  void ResetClick();
  void WebClick();
  void CloseClick();

  // ---- Status lines ----

  // bar 1: the upper line (panels 0 and 1), bar 2: the lower line (panel 0).
  void SetStatusText(int bar, int panel, const std::string& text);
  std::string StatusText(int bar, int panel) const;
  // Told of every status text set (tests follow a run with it).
  std::function<void(int bar, int panel, const std::string& text)> OnStatusText;

  // ---- Run state ----

  std::string VintageCode = "09";
  std::string FileSuffix;
  std::string CountyCode;
  std::string LastProbeStatus;

  // ---- Controls (named for what they hold) ----

  QMenuBar* MainMenu = nullptr;
  QGroupBox* GroupVintage = nullptr;
  QRadioButton* Vintage2008RadioButton = nullptr;  // "2008"
  QRadioButton* Vintage2009RadioButton = nullptr;  // "2009"
  QRadioButton* Vintage2010RadioButton = nullptr;  // "2010", disabled
  QGroupBox* GroupExtent = nullptr;
  QRadioButton* usfile = nullptr;
  QRadioButton* stfile = nullptr;
  QRadioButton* cofile = nullptr;
  QRadioButton* otfile = nullptr;
  QComboBox* UsItemComboBox = nullptr;  // U.S. items
  QComboBox* StateItemComboBox = nullptr;  // state items
  QListWidget* StateListBox = nullptr;  // states
  QComboBox* geoid = nullptr;      // county items
  QListWidget* CountyListBox = nullptr;  // counties
  QComboBox* OtherItemComboBox = nullptr;  // "Other": nothing
  QTabBar* OptionsTabBar = nullptr;
  QWidget* GeneralPanel = nullptr;  // General
  QWidget* OutputPanel = nullptr;  // Output
  QWidget* EdgesPanel = nullptr;  // Edges
  QCheckBox* ZipToCheckBox = nullptr;  // "ZIP to:"
  QLineEdit* ZipPathEdit = nullptr;  // the archive to pack into
  QGroupBox* GroupZipAction = nullptr;
  QRadioButton* zipovr = nullptr;
  QRadioButton* ziprep = nullptr;
  QRadioButton* zipupd = nullptr;
  QCheckBox* UseSqlCheckBox = nullptr;  // "Use SQL:"
  QLineEdit* RoadsQueryEdit = nullptr;  // the roads query
  QLabel* RoadsExtensionLabel = nullptr;  // "Filename Extension:"
  QLineEdit* RoadsExtensionEdit = nullptr;  // the roads file's extension
  QLineEdit* DestinationFolderEdit = nullptr;  // destination folder (a prefix, as typed)
  QPushButton* GetDataButton = nullptr;  // "Get Data"
  QPushButton* ResetButton = nullptr;  // "Reset"
  QPlainTextEdit* ShapefilesMemo = nullptr;  // Shapefiles Generated
  QPlainTextEdit* SummaryMemo = nullptr;  // Selection Summary
  QWidget* UpperStatusBar = nullptr;
  QWidget* LowerStatusBar = nullptr;
  QLineEdit* LastShapefileEdit = nullptr;  // hidden: the last .shp unpacked
  TGIS_ViewerWnd* GIS = nullptr;  // hidden: hosts the road extraction

  // The lines of a memo.
  static std::vector<std::string> MemoLines(const QPlainTextEdit* memo);

 protected:
  void showEvent(QShowEvent* event) override;
  // A close request during a run stops the run; the window closes once it
  // has stopped.
  void done(int result) override;

 private:
  // How a run's part ended: at once (a validation message), or through
  // the finish (packing and the reset).
  enum class TStep { End, Finish };

  void BuildWindow();
  void ResetItemList(QComboBox* combo);
  void ProcessMessages();
  // Ends the run (ESkardenStopped) when the user stopped it.
  void StopIfAsked() const;
  // ProbeAddress, then StopIfAsked: a stop gives the probe up.
  TProbeResult Probe(const std::string& address);
  void Message(const std::string& text);
  // The shapefiles of one unpacked archive go to "Shapefiles Generated" and
  // the hidden last-shapefile field; members refused are reported. Returns
  // the first .shp of this archive (empty when it held none).
  std::string RecordUnpacked(const TUnzipResult& result, const std::string& archive);
  // Downloads; on success unpacks and erases the archive. Returns false when
  // the archive did not arrive or could not be unpacked (the message is
  // shown; nothing of it is listed and the archive is not erased): the run
  // then ends as it does for a missing archive.
  // `firstShp` receives this archive's first .shp.
  bool FetchArchive(const std::string& address, const std::string& destination, std::string& firstShp,
                    const std::function<void()>& afterDownload = nullptr);
  void StampShapefile(const std::string& shp);
  // What Get Data does, inside its scope of held input and stop.
  void Run();
  TStep RunUs();
  TStep RunStates();
  TStep RunCounties();
  void Finish();
  std::string DestinationFolder() const;
  bool ZipNameNamesAFolder();
  bool ZipFolderMissing();
  void MakeDestinationFolder();

  std::vector<QLabel*> upperPanels_;
  QLabel* lowerPanel_ = nullptr;
  bool running_ = false;
  // Esc on the window, or its close request, during a run: the run stops at
  // once (a download or a probe under way is given up), and for a close
  // request the window closes after it.
  bool stopAsked_ = false;
  bool closeAfterRun_ = false;
};
