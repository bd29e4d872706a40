#pragma once
// The symbol picker of the layer properties dialog: shows the chosen symbol
// drawn as a black marker half as large as its panel (or "None"), picks a
// font character through the font picker or a picture, metafile or CGM file
// through the open dialog, or resets the choice. Symbols come from and stay
// in the shared symbol list; the form only points at one.
//
// The sample is a real map: a one-point layer in an off-screen viewer
// (TGIS_ViewerBmp) drawn through the layer's own marker drawing, shown by
// the panel's picture control GIS.
#include <memory>
#include <string>

#include "GisControlLegendBMP.h"

class QAction;
class QLabel;
class QPushButton;
class QWidget;
class TGIS_Shape;
class TGIS_SymbolAbstract;
class TGIS_ViewerBmp;

// The file the open dialog starts at for a symbol: the path it was made
// from, in its own letter case; empty for none and for font characters.
std::string GisSymbolFileName(const TGIS_SymbolAbstract* symbol);

// The marker size of the sample, in the size convention of the params
// (negative: pixels): half the viewer's width, rounded toward minus infinity.
int GisSymbolSampleSize(int viewerWidth);

class TGIS_ControlLegendSYM : public TGIS_ControlLegendPicker {
 public:
  explicit TGIS_ControlLegendSYM(QWidget* owner = nullptr);
  ~TGIS_ControlLegendSYM() override;

  // Symbol := the shared symbol of the name (null for an empty name or one
  // that cannot be made), the sample shows it, and the form runs. The modal
  // result (QDialog::Accepted for OK).
  int Execute(const std::string& symbolName, const TGIS_HelpEvent& helpEvent);

  // The choice: null when none. Not owned.
  TGIS_SymbolAbstract* Symbol = nullptr;
  // The point whose marker shows the symbol.
  TGIS_Shape* SampleShape = nullptr;
  // The viewer GIS shows.
  TGIS_ViewerBmp& SampleViewer() { return *viewer_; }

  // The sample's marker: Symbol, half the panel wide, black; then the
  // sample is drawn again. A symbol that fails to draw leaves the sample
  // empty rather than ending the form.
  void ShowSample();

  // Handlers.
  void actListUpdate();
  void actResetExecute();
  void actSelectFontExecute();
  void actSelectFileExecute();
  void actHelpExecute();

  QLabel* pnlMain = nullptr;
  QWidget* GIS = nullptr;
  QPushButton* btnSelectFont = nullptr;
  QPushButton* btnSelectFile = nullptr;
  QPushButton* btnReset = nullptr;
  QAction* actSelectFont = nullptr;
  QAction* actSelectFile = nullptr;
  QAction* actReset = nullptr;
  QAction* actHelp = nullptr;

 private:
  std::unique_ptr<TGIS_ViewerBmp> viewer_;
};
