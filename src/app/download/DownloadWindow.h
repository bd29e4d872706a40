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
  void RadioGroup4Click();
  void geoidClick();
  void ListBox1Click();
  void tabs1Change();
  // "Get Data".
  void Button1Click();
  // "Reset": empties both memos, then the reset.
  void Button3Click();
  void Web1Click();
  void Close1Click();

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

  // ---- Controls (named as the form names them) ----

  QMenuBar* MainMenu1 = nullptr;
  QGroupBox* GroupVintage = nullptr;
  QRadioButton* RadioButton7 = nullptr;  // "2008"
  QRadioButton* RadioButton8 = nullptr;  // "2009"
  QRadioButton* vintage3 = nullptr;      // "2010", disabled
  QGroupBox* RadioGroup4 = nullptr;
  QRadioButton* usfile = nullptr;
  QRadioButton* stfile = nullptr;
  QRadioButton* cofile = nullptr;
  QRadioButton* otfile = nullptr;
  QComboBox* ComboBox3 = nullptr;  // U.S. items
  QComboBox* ComboBox2 = nullptr;  // state items
  QListWidget* ListBox1 = nullptr;  // states
  QComboBox* geoid = nullptr;      // county items
  QListWidget* ListBox2 = nullptr;  // counties
  QComboBox* ComboBox5 = nullptr;  // "Other": nothing
  QTabBar* tabs1 = nullptr;
  QWidget* Panel1 = nullptr;  // General
  QWidget* Panel2 = nullptr;  // Output
  QWidget* Panel3 = nullptr;  // Edges
  QCheckBox* CheckBox4 = nullptr;  // "ZIP to:"
  QLineEdit* Edit9 = nullptr;      // the archive to pack into
  QGroupBox* GroupZipAction = nullptr;
  QRadioButton* zipovr = nullptr;
  QRadioButton* ziprep = nullptr;
  QRadioButton* zipupd = nullptr;
  QCheckBox* CheckBox5 = nullptr;  // "Use SQL:"
  QLineEdit* Edit7 = nullptr;      // the roads query
  QLabel* Label2 = nullptr;        // "Filename Extension:"
  QLineEdit* Edit8 = nullptr;      // the roads file's extension
  QLineEdit* Edit1 = nullptr;      // destination folder (a prefix, as typed)
  QPushButton* Button1 = nullptr;  // "Get Data"
  QPushButton* Button3 = nullptr;  // "Reset"
  QPlainTextEdit* Memo1 = nullptr;  // Shapefiles Generated
  QPlainTextEdit* Memo2 = nullptr;  // Selection Summary
  QWidget* StatusBar1 = nullptr;
  QWidget* StatusBar2 = nullptr;
  QLineEdit* Edit6 = nullptr;  // hidden: the last .shp unpacked
  TGIS_ViewerWnd* GIS = nullptr;  // hidden: hosts the road extraction

  // The lines of a memo.
  static std::vector<std::string> MemoLines(const QPlainTextEdit* memo);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // How a run's part ended: at once (a validation message), or through
  // the finish (packing and the reset).
  enum class TStep { End, Finish };

  void BuildWindow();
  void ResetItemList(QComboBox* combo);
  void ProcessMessages();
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
  TStep RunUs();
  TStep RunStates();
  TStep RunCounties();
  void Finish();
  void MakeDestinationFolder();

  std::vector<QLabel*> upperPanels_;
  QLabel* lowerPanel_ = nullptr;
  bool running_ = false;
};
