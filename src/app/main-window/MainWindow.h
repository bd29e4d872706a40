#pragma once
// The main window: the menus, the tool bar, the legend above the scale bar,
// the map and the status bar. When it is first shown it reads the options
// file and opens the configured start-up project.
//
// Its commands (the menu items and tool bar buttons) run through the
// application's guard (Guarded): an error they raise reaches the user as one
// message box. The handlers are public so that they can be driven directly.
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "FileOwnership.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QToolBar;
class QWidget;
class TAboutBox;
class TGIS_ControlLegend;
class TGIS_LayerAbstract;
class TInformationWindow;
enum TMouseButton : std::uint8_t;
class TGIS_ControlScale;
class TGIS_ViewerWnd;
class TProjectEditor;
struct TOwnershipChange;

// The program's folder with a trailing "/"; set on every activation and
// showing of the main window.
extern std::string ExeFolder;

// The line list kept beside the program that every saved project is
// filtered against.
inline constexpr const char* kProjectLineList = "gpredits.txt";
// The background colour a filtered Save As writes (BackgroundColor=15591916).
inline constexpr unsigned kSavedBackgroundColor = 15591916;

// The entries of a project line list: the lines before the first line that
// begins with "#####", at most 200 lines read (the marker included). A
// missing file raises the platform's file-not-found error (EInOutError).
std::vector<std::string> ReadProjectLineList(const std::string& path);
// Rewrites a project file without the lines equal to an entry (whole line,
// letter case counts): the kept lines are written beside the project and
// renamed over it, so the project is at every moment the saved one or the
// filtered one. With ReplaceBackground and at least one entry, a
// "BackgroundColor=" line first becomes "BackgroundColor=15591916". A
// project that cannot be read or written raises EInOutError. Gives how the
// project's owner and group came out.
TOwnershipChange FilterProjectFile(const std::string& projectPath, const std::vector<std::string>& entries,
                                   bool replaceBackground);

// Why a layer of shapes this program does not read (a MultiPatch shapefile)
// shows nothing, in the words the user is told when it is added or opened;
// empty for any other layer. Raises what reading its record headers raises.
std::string UnshownLayerText(TGIS_LayerAbstract& layer);

class TMainWindow : public QMainWindow {
 public:
  explicit TMainWindow(QWidget* parent = nullptr);
  ~TMainWindow() override;

  // ---- Form events ----

  // ExeFolder := the program's folder.
  void FormActivate();
  // First showing: ExeFolder, ReadOptions, and the start-up project when a
  // file exists at MapProject (otherwise the map stays empty, silently).
  void FormShow();

  // ---- File menu ----

  void OpenProjectClick();
  void SaveProjectClick();
  void SaveProjectAsClick();
  void CloseProjectClick();
  void ProjectEditorClick();
  // File, Skarden: the download tool window (DownloadWindow.cpp).
  void SkardenClick();
  // Export Layer: the dialog, the target through dlgfilesave, the export.
  void ExportLayerClick();
  // dlgfilesave's default extension from its filter's chosen entry.
  void dlgfilesaveTypeChange();
  void ExitClick();

  // ---- Options and Help menus ----

  void SetOptionsClick();
  void SetCanvasBlueClick();
  // Tools, Import-Export-Merge: its window (ImportExportMergeWindow.cpp).
  void ImportExportMergeClick();
  // Tools, Find Address (FindAddress.cpp).
  void FindAddressClick();
  void WebClick();
  void AboutClick();

  // ---- Tool bar ----

  void layeraddClick();
  void layerdelClick();
  // A new Find dialog over the map (nothing when the map is empty).
  void findClick();

  // ---- Map tools (MainWindow_tools.cpp) ----

  // Full extent, zoom box, gradient zoom, pan and Identify (select) change
  // nothing on an empty map; zoom in and out by 2 work on any.
  void identifyClick();
  void zoomexClick();
  void zoomboxClick();
  void pandragClick();
  void fullextentClick();
  void ZoomInClick();
  void ZoomOutClick();
  // Identify (select mode): the nearest shape within 5 pixels of the point
  // in the layer at SelectedLayerIndex flashes and the Information window
  // shows it; an index beyond the list raises the list-index error.
  void gisMouseDown(TMouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  // Before a layer is freed (every layer for null): the Information window
  // lets go of a shape of it.
  void ForgetShownShapes(const TGIS_LayerAbstract* layer);

  // ---- Legend ----

  // SelectedLayerIndex := the list index of the legend's selected layer;
  // nothing when the map is empty or no layer is selected.
  void LegendClick();
  // SelectedLayerIndex follows the layer the legend highlights, wherever it
  // stands in the list now (after a move by Ctrl with an arrow key or a
  // drag, a selection by key); nothing while the legend highlights none.
  // The legend's click and order change call it, and its selection event
  // stores the index of the layer being selected, so the index is in step
  // before any command reads it.
  void FollowLegendSelection();
  // Before the window closes or replaces the map: the legend highlights
  // nothing and the index is 0 again, as before any selection.
  void ForgetLegendSelection();
  // Paints the map now (when shown); false when the map is empty or a layer
  // failed while it drew.
  bool PaintsWell();

  // ---- Status bar ----

  // Panel 1 (the second): the path of the open project or file.
  void SetStatusPanel(int index, const std::string& text);
  std::string StatusPanel(int index) const;
  // The status bar's simple text (a message across the bar).
  void SetStatusSimpleText(const std::string& text);
  std::string StatusSimpleText() const;

  // ---- Controls ----

  QMenu* FileMenu = nullptr;
  QAction* OpenProjectItem = nullptr;
  QAction* SaveProjectItem = nullptr;
  QAction* SaveProjectAsItem = nullptr;
  QAction* CloseProjectItem = nullptr;
  QAction* ProjectEditorItem = nullptr;
  QAction* SkardenItem = nullptr;
  QAction* ExportLayerItem = nullptr;
  QAction* ExitItem = nullptr;
  QMenu* ToolsMenu = nullptr;
  QAction* ImportExportMergeItem = nullptr;
  QAction* SiteAnalysisItem = nullptr;
  QAction* FindAddressItem = nullptr;
  QMenu* OptionsMenu = nullptr;
  QAction* SetOptionsItem = nullptr;
  QAction* SetCanvasBlueItem = nullptr;
  QMenu* HelpMenu = nullptr;
  QAction* WebItem = nullptr;
  QAction* AboutItem = nullptr;

  QToolBar* toolbar_gisops = nullptr;
  QAction* layerdel = nullptr;
  QAction* layeradd = nullptr;
  QAction* identify = nullptr;
  QAction* find = nullptr;
  QAction* zoomex = nullptr;
  QAction* zoombox = nullptr;
  QAction* pandrag = nullptr;
  QAction* fullextent = nullptr;
  QAction* ZoomInButton = nullptr;
  QAction* ZoomOutButton = nullptr;
  // Disabled, "Select Area", no handler.
  QComboBox* SelectArea = nullptr;

  QWidget* LegendPanel = nullptr;
  TGIS_ControlLegend* Legend = nullptr;
  TGIS_ControlScale* ScaleBar = nullptr;
  QSplitter* LegendMapSplitter = nullptr;
  TGIS_ViewerWnd* gis = nullptr;
  QStatusBar* StatusBar = nullptr;
  QLabel* StatusMessagePanel = nullptr;
  QLabel* ProjectPathPanel = nullptr;

  // The open and save dialogs: their settings persist between commands.
  FileDialogRequest OpenFileDialog;
  FileDialogRequest SaveProjectDialog;
  // The target of Export Layer; the entry of its filter in use (from 1).
  FileDialogRequest dlgfilesave{true, "Select Shapefile", "Shapefile|*.shp", {}, {}, {}};
  int dlgfilesaveFilterIndex = 1;

  // The Project Editor created at start-up (not owned); none: the command
  // does nothing.
  TProjectEditor* ProjectEditor = nullptr;
  // The Information window created at start-up (not owned); none: Identify
  // only flashes.
  TInformationWindow* InformationWindow = nullptr;

  // The product's page that Help, Web opens (through OpenWebAddress).
  std::string WebPage = "https://calvorn.example/orvane/";
  // Called when the window closes (the program's entry ends the message loop).
  std::function<void()> OnFormClose;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildPanels();
  void BuildStatusBar();
  void BuildMapTools();
  void ShowModeOnButtons();
  // Connects an action to a handler through the guard.
  void Bind(QAction* action, void (TMainWindow::*handler)());
  // Opens a path in the viewer (strict), then refreshes the legend and the
  // map, also when the viewer raised (the layers that opened stay); status
  // panel 1 shows the path once it opened, and after an error the project
  // the map holds, or nothing. The error passes on. With tellUnshown, the
  // user is told once (before any error) of the layers that opened whose
  // shapes cannot be shown, as Add Layer tells of one: a map the user opens,
  // not one read again after Save Project As.
  void OpenInViewer(const std::string& path, bool tellUnshown = true);
  // One message for every layer of the map whose shapes cannot be shown
  // (UnshownLayerText); nothing when there is none.
  void TellUnshownLayers();

  bool shown_ = false;
  std::string simpleText_;
};
