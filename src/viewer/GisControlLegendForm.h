#pragma once
// The layer properties dialog: the modal form in which the user styles one
// layer, its layer-level settings and the ordered list of its styling
// sections. The form works on a private copy of the layer's params list and
// of a few layer settings; OK and Apply copy them back, Cancel drops them.
//
// What the form decides lives in the widget-free TGIS_ControlLegendFormLogic
// (working copy, write-back, section list and its descriptions, the scale
// limits shown for a section), so tests drive it without any widget; the
// form only moves values between its controls and that logic.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GisControlLegendBMP.h"  // TGIS_HelpEvent, shared with the pickers
#include "GisDefs.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class TGIS_Bitmap;
struct TFont;
class TGIS_LayerAbstract;
class TGIS_LayerVector;
class TGIS_SymbolAbstract;
class TGIS_ParamsList;
class TGIS_ParamsSection;
class TGIS_ParamsSectionVector;
class TGIS_SpinEdit;
class TGIS_Viewer;
class TGIS_ViewerWnd;
class IGIS_LayerViewer;

// "1:N" for x below 1, "N:1" otherwise, "" for 0 and for no limit (above 1e300).
std::string GisLegendScaleText(double x);

// One line of the sections list: "Visible" or "Hidden", then the scale range
// when either text is not empty, the query and the renderer expression.
std::string GisLegendSectionDescription(bool visible, const std::string& minScaleText,
                                        const std::string& maxScaleText, const std::string& query,
                                        const std::string& expression);

// The scale limits a section is shown with: its own scale limits, unless it
// has none and only zoom limits, which are converted with the viewer's state
// of the moment (z >= 0: z * scale / zoomEx; z < 0: -z * scale / zoom). A
// layer outside a viewer has nothing to convert with and keeps the scales.
void GisLegendSectionScales(TGIS_ParamsSection& section, IGIS_LayerViewer* viewer, double& minScale,
                            double& maxScale);

// The pages of the form in tab order (the two raster pages stay hidden for
// the vector layers this system has).
enum TGIS_LegendPage : int {
  gisLegendPageLayer,
  gisLegendPageSection,
  gisLegendPageRenderer,
  gisLegendPageLine,
  gisLegendPageArea,
  gisLegendPageMarker,
  gisLegendPageLabel,
  gisLegendPageChart,
  gisLegendPagePixel,
  gisLegendPageGrid
};

// The working state of one dialog.
class TGIS_ControlLegendFormLogic {
 public:
  TGIS_ControlLegendFormLogic();
  ~TGIS_ControlLegendFormLogic();
  TGIS_ControlLegendFormLogic(const TGIS_ControlLegendFormLogic&) = delete;
  TGIS_ControlLegendFormLogic& operator=(const TGIS_ControlLegendFormLogic&) = delete;

  // Takes the layer (a nil layer fails the assertion) and copies its
  // sections and settings into the working state; no section is current yet.
  void Open(TGIS_LayerAbstract* layer);

  TGIS_LayerAbstract* Layer = nullptr;
  // The layer as a vector layer, else none.
  TGIS_LayerVector* LayerVector() const;
  // The working sections: copies, never the layer's own.
  std::unique_ptr<TGIS_ParamsList> ParamsList;
  // The working section shown; VectorSection is the same for a vector layer.
  TGIS_ParamsSection* Section = nullptr;
  TGIS_ParamsSectionVector* VectorSection = nullptr;

  std::string Caption;
  bool CachedPaint = true;
  bool IncrementalPaint = false;
  std::int32_t Transparency = 100;
  std::int32_t Addition = 0;

  // Comments and code pages reach the layer while the dialog is open (the
  // Layer page writes them at once); these are the layer's own settings as
  // they were at Open or at the last write-back, which a Cancel restores.
  // A code page is written only once the user changed its control, so a
  // layer that follows its viewer's code page keeps following it.
  std::string KeptComments;
  std::int32_t KeptCodePage = 0;
  std::int32_t KeptOutCodePage = 0;
  bool CodePageEdited = false;
  bool OutCodePageEdited = false;
  // Puts the comments and code pages back as they were kept.
  void RestoreLayerSettings();
  void KeepLayerSettings();

  // While above 0 the page updates write nothing (a Read fills controls).
  std::int32_t LockCount = 0;
  bool IsReadOnly() const { return LockCount > 0 || Section == nullptr; }

  // Pages shown for the layer, and the one the dialog opens on.
  bool PageVisible(TGIS_LegendPage page) const;
  TGIS_LegendPage DefaultPage() const;

  // The names offered by the field combos: the new names of the fields that
  // are neither deleted nor excluded from listings, in field order.
  std::vector<std::string> FieldNames() const;

  // The sections list: one description per working section.
  std::vector<std::string> Descriptions();
  // Makes a section current; false when it already was or the index is outside.
  bool Select(std::int32_t index);
  // A copy of section 0 appended and selected.
  void AddSection();
  // Drops the section at Index (section 0 never) and selects the one now at
  // min(Index, count - 1).
  void DeleteSection(std::int32_t index);
  // Drops every section but section 0 and selects it.
  void ClearSections();
  // After the working list changed under the current section: forgets it so
  // that the next Select reads the new one.
  void ForgetSection();

  // The viewer the layer is in, or none.
  TGIS_Viewer* LayerViewer() const;
  // Copies the working state to the layer (its sections, caption, paint
  // flags, transparency and addition).
  void WriteBack();
};

class TGIS_ControlLegendForm : public QDialog {
 public:
  explicit TGIS_ControlLegendForm(QWidget* owner = nullptr);
  ~TGIS_ControlLegendForm() override;

  // Opens the dialog on the layer through RunModal and returns its result.
  // The legend (may be none) is told of changes through the hooks below.
  int Execute(TGIS_LayerAbstract* layer, QObject* legend, const TGIS_HelpEvent& helpEvent);

  // The legend's part in a write-back: its layer-params event, then its update.
  std::function<void(QObject* sender, TGIS_LayerAbstract* layer)> OnLayerParamsChange;
  std::function<void()> OnLegendUpdate;

  TGIS_ControlLegendFormLogic& Logic() { return logic_; }

  // Buttons.
  void btnOKClick();
  void btnApplyClick();
  void btnCancelClick();
  void btnHelpClick();
  void btnAddClick();
  void btnDeleteClick();
  void btnClearClick();
  void lstParamsClick();

  // The sections list rebuilt from the working list; selects and reads the current section.
  void actParamsListUpdateExecute();
  // The preview: a page change builds the sample layer, an update restarts the timer.
  void pagMainChange();
  void actPreviewUpdateExecute();
  void tmrUpdateTimer();

  // Layer page.
  void actLayerReadExecute();
  void actLayerUpdateExecute();
  // Section page.
  void actSectionReadExecute();
  void actSectionUpdateExecute();
  void btnSectionMinScaleCurrentClick();
  void btnSectionMinScaleDefaultClick();
  void btnSectionMaxScaleCurrentClick();
  void btnSectionMaxScaleDefaultClick();
  void cmbSectionQueryChange();
  void edtSectionLegendChange();

  // Renderer page.
  void actRendererReadExecute();
  void actRendererUpdateExecute();
  void btnRendererStartColorClick();
  void btnRendererEndColorClick();
  void btnRendererDefaultColorClick();
  void btnRendererExStartColorClick();
  void btnRendererExEndColorClick();
  void btnRendererExDefaultColorClick();
  void spnRendererDefaultSizeChange();
  void spnRendererExDefaultSizeChange();

  // Helpers the pages share. A colour button shows its colour as a framed
  // swatch and keeps it (made non-black) as its Tag, which the page writes.
  static void ShowColor(QAbstractButton* button, TColor color);
  static TColor ColorTag(const QAbstractButton* button);
  // Whether the combo's text compiles as a query or expression; its text
  // turns red when not.
  static void ShowCompiled(QComboBox* combo);
  // The colour dialog (through RunModal) preset to the button's Tag; true
  // when a colour was chosen and shown.
  bool PickColor(QAbstractButton* button);
  // A bitmap button shows its bitmap framed on the form's colour and keeps
  // its path as its Hint (the "Hint" property), which the page writes back;
  // nil shows an empty glyph and an empty Hint.
  static void ShowBitmap(QAbstractButton* button, TGIS_Bitmap* bitmap);
  // The bitmap picker preset to the button's Hint; true when one was chosen.
  bool PickBitmap(QAbstractButton* button);
  // A symbol button shows the symbol drawn as a black marker and keeps the
  // symbol's name as its Hint; nil shows an empty glyph and an empty Hint.
  static void ShowSymbol(QAbstractButton* button, TGIS_SymbolAbstract* symbol);
  bool PickSymbol(QAbstractButton* button);
  // A font button takes a copy of the font (colour made non-black) and the
  // font's name as its caption; PickFont runs the font dialog preset to it.
  static void ShowFont(QAbstractButton* button, const TFont& font);
  // The font a font button holds (as ShowFont or PickFont left it).
  static TFont FontOf(const QAbstractButton* button);
  bool PickFont(QAbstractButton* button);
  // The Hint a bitmap or symbol button keeps.
  static std::string Hint(const QAbstractButton* button);
  // Building blocks of the pages: a caption label tied to its control (and
  // enabled with it by Enable), a control placed at its position, a spin edit
  // for plain numbers, a size spin (twips, shown with a unit).
  static QLabel* AddCaption(QWidget* parent, const std::string& text, int x, int y, int width, QWidget* control);
  static void PlaceControl(QWidget* widget, int x, int y, int width, int height = 21);
  static TGIS_SpinEdit* ValueSpin(QWidget* parent, double minVal, double maxVal, double step);
  static TGIS_SpinEdit* SizeSpin(QWidget* parent);
  static void Enable(QWidget* control, bool on);
  // True while the page updates must write nothing.
  bool IsReadOnly() const { return logic_.IsReadOnly(); }

  // The preview map (its sample layer), for the owner's checks.
  TGIS_Viewer& PreviewViewer();
  bool PreviewBusy() const { return previewBusy_ > 0; }

  // Controls (named as the user knows them).
  QTabWidget* pagMain = nullptr;
  QWidget* tabLayer = nullptr;
  QWidget* tabSection = nullptr;
  QWidget* tabRenderer = nullptr;
  QWidget* tabLine = nullptr;
  QWidget* tabArea = nullptr;
  QWidget* tabMarker = nullptr;
  QWidget* tabLabel = nullptr;
  QWidget* tabChart = nullptr;
  QWidget* tabPixel = nullptr;
  QWidget* tabGrid = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnApply = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnHelp = nullptr;
  QPushButton* btnWizard = nullptr;
  // A map window used as a picture only: disabled, no border, no bars.
  TGIS_ViewerWnd* gisPreview = nullptr;
  QToolButton* btnAdd = nullptr;
  QToolButton* btnDelete = nullptr;
  QToolButton* btnClear = nullptr;
  QListWidget* lstParams = nullptr;
  QTimer* tmrUpdate = nullptr;

  QLineEdit* edtLayerPath = nullptr;
  QLineEdit* edtLayerName = nullptr;
  QLineEdit* edtLayerCaption = nullptr;
  QLineEdit* edtLayerProjection = nullptr;
  QPushButton* btnLayerProjection = nullptr;
  QCheckBox* chkLayerCachedPaint = nullptr;
  QCheckBox* chkLayerIncrementalPaint = nullptr;
  TGIS_SpinEdit* spnLayerTransparency = nullptr;
  TGIS_SpinEdit* spnLayerAddition = nullptr;
  QPlainTextEdit* memLayerInfo = nullptr;
  QPlainTextEdit* memLayerComments = nullptr;
  TGIS_SpinEdit* edtLayerCodePage = nullptr;
  TGIS_SpinEdit* edtLayerOutCodePage = nullptr;

  QCheckBox* chkSectionVisible = nullptr;
  TGIS_SpinEdit* spnSectionMinScale = nullptr;
  QPushButton* btnSectionMinScaleCurrent = nullptr;
  QToolButton* btnSectionMinScaleDefault = nullptr;
  TGIS_SpinEdit* spnSectionMaxScale = nullptr;
  QPushButton* btnSectionMaxScaleCurrent = nullptr;
  QToolButton* btnSectionMaxScaleDefault = nullptr;
  QLabel* lblSectionQuery = nullptr;
  QComboBox* cmbSectionQuery = nullptr;
  QLabel* lblSectionLegend = nullptr;
  QLineEdit* edtSectionLegend = nullptr;

  QComboBox* cmbRendererExpression = nullptr;
  TGIS_SpinEdit* spnRendererRound = nullptr;
  QLabel* lblRendererRound = nullptr;
  TGIS_SpinEdit* spnRendererZones = nullptr;
  TGIS_SpinEdit* spnRendererMinVal = nullptr;
  TGIS_SpinEdit* spnRendererMaxVal = nullptr;
  QPushButton* btnRendererStartColor = nullptr;
  QPushButton* btnRendererEndColor = nullptr;
  QPushButton* btnRendererDefaultColor = nullptr;
  TGIS_SpinEdit* spnRendererStartSize = nullptr;
  TGIS_SpinEdit* spnRendererEndSize = nullptr;
  TGIS_SpinEdit* spnRendererDefaultSize = nullptr;
  TGIS_SpinEdit* spnRendererExZones = nullptr;
  TGIS_SpinEdit* spnRendererExMinVal = nullptr;
  TGIS_SpinEdit* spnRendererExMaxVal = nullptr;
  QPushButton* btnRendererExStartColor = nullptr;
  QPushButton* btnRendererExEndColor = nullptr;
  QPushButton* btnRendererExDefaultColor = nullptr;
  TGIS_SpinEdit* spnRendererExStartSize = nullptr;
  TGIS_SpinEdit* spnRendererExEndSize = nullptr;
  TGIS_SpinEdit* spnRendererExDefaultSize = nullptr;

  // Line, Area and Marker pages.
  //
  // What a page enables follows the stored symbol and bitmap of its group:
  // F a font character or CGM drawing, P a picture, B a bitmap and no symbol
  // (on the Marker page any bitmap), N none of these (a dash pattern is none).
  enum TFeatureState : std::uint8_t { featureF, featureP, featureB, featureN };
  static TFeatureState FeatureState(const TGIS_SymbolAbstract* symbol, bool bitmap, bool markerPage);
  // A cell of an enabling table: off; on; R on unless the group's "Use
  // renderer" box is checked (the box itself on); NB on while no outline
  // bitmap is stored; NBR on while no outline bitmap is stored and the box is
  // unchecked.
  enum TFeatureEnabling : std::uint8_t { enableOff, enableOn, enableR, enableNB, enableNBR };
  // The groups of controls a row enables (a caption label goes with its control).
  enum TFeatureGroup : std::uint8_t {
    groupStyle, groupSize, groupColor, groupBitmap, groupPattern, groupSymbol, groupSymbolGap,
    groupSymbolRotate, groupSymbolSize, groupOutlineStyle, groupOutlineWidth, groupOutlineColor,
    groupOutlineColorBox, groupOutlineBitmap, groupOutlinePattern, groupOutlineSymbol,
    groupOutlineSymbolGap, groupOutlineSymbolRotate
  };
  struct TFeatureRow {
    TFeatureGroup Group;
    TFeatureEnabling In[4];  // by TFeatureState
  };
  // The rows of each page; the Area page's outline rows follow the state of
  // its outline symbol and outline bitmap.
  static const std::vector<TFeatureRow>& LineEnabling();
  static const std::vector<TFeatureRow>& AreaEnabling();
  static const std::vector<TFeatureRow>& AreaOutlineEnabling();
  static const std::vector<TFeatureRow>& MarkerEnabling();
  // Whether a group's control and its box are enabled under a cell.
  static void FeatureEnabled(TFeatureEnabling cell, bool boxChecked, bool outlineBitmap, bool& control, bool& box);
  // What an update writes, one parameter after the other, under the key it
  // is stored with (after the page's "Line.", "Area." or "Marker.").
  struct TFeatureWrite {
    const char* Key;
    void (*Write)(TGIS_ControlLegendForm& form, TGIS_ParamsSectionVector& section);
  };
  static const std::vector<TFeatureWrite>& LineWrites();
  static const std::vector<TFeatureWrite>& AreaWrites();
  static const std::vector<TFeatureWrite>& MarkerWrites();

  void actLineSetupExecute();
  void actLineReadExecute();
  void actLineUpdateExecute();
  void btnLineColorClick();
  void btnLineBitmapClick();
  void btnLineSymbolClick();
  void btnLineOutlineColorClick();
  void btnLineOutlineBitmapClick();
  void actAreaSetupExecute();
  void actAreaReadExecute();
  void actAreaUpdateExecute();
  void btnAreaColorClick();
  void btnAreaBitmapClick();
  void btnAreaSymbolClick();
  void btnAreaOutlineColorClick();
  void btnAreaOutlineBitmapClick();
  void btnAreaOutlineSymbolClick();
  void actMarkerSetupExecute();
  void actMarkerReadExecute();
  void actMarkerUpdateExecute();
  void btnMarkerColorClick();
  void btnMarkerBitmapClick();
  void btnMarkerSymbolClick();
  void btnMarkerOutlineColorClick();
  void btnMarkerOutlineBitmapClick();

  QComboBox* cmbLineStyle = nullptr;
  TGIS_SpinEdit* spnLineWidth = nullptr;
  QCheckBox* chkLineWidth = nullptr;
  QPushButton* btnLineColor = nullptr;
  QCheckBox* chkLineColor = nullptr;
  QPushButton* btnLineBitmap = nullptr;
  QComboBox* cmbLinePattern = nullptr;
  QPushButton* btnLineSymbol = nullptr;
  TGIS_SpinEdit* spnLineSymbolGap = nullptr;
  TGIS_SpinEdit* spnLineSymbolRotate = nullptr;
  QComboBox* cmbLineOutlineStyle = nullptr;
  TGIS_SpinEdit* spnLineOutlineWidth = nullptr;
  QCheckBox* chkLineOutlineWidth = nullptr;
  QPushButton* btnLineOutlineColor = nullptr;
  QCheckBox* chkLineOutlineColor = nullptr;
  QPushButton* btnLineOutlineBitmap = nullptr;
  QComboBox* cmbLineOutlinePattern = nullptr;
  TGIS_SpinEdit* spnLineSmartSize = nullptr;
  QComboBox* cmbLineSmartField = nullptr;
  QCheckBox* chkLineInLegend = nullptr;

  QPushButton* btnAreaColor = nullptr;
  QCheckBox* chkAreaColor = nullptr;
  QPushButton* btnAreaBitmap = nullptr;
  QComboBox* cmbAreaPattern = nullptr;
  QPushButton* btnAreaSymbol = nullptr;
  TGIS_SpinEdit* spnAreaSymbolGap = nullptr;
  TGIS_SpinEdit* spnAreaSymbolRotate = nullptr;
  TGIS_SpinEdit* spnAreaSymbolSize = nullptr;
  QComboBox* cmbAreaOutlineStyle = nullptr;
  TGIS_SpinEdit* spnAreaOutlineWidth = nullptr;
  QCheckBox* chkAreaOutlineWidth = nullptr;
  QPushButton* btnAreaOutlineColor = nullptr;
  QCheckBox* chkAreaOutlineColor = nullptr;
  QPushButton* btnAreaOutlineBitmap = nullptr;
  QComboBox* cmbAreaOutlinePattern = nullptr;
  QPushButton* btnAreaOutlineSymbol = nullptr;
  TGIS_SpinEdit* spnAreaOutlineSymbolGap = nullptr;
  TGIS_SpinEdit* spnAreaOutlineSymbolRotate = nullptr;
  TGIS_SpinEdit* spnAreaSmartSize = nullptr;
  QComboBox* cmbAreaSmartField = nullptr;
  QCheckBox* chkAreaInLegend = nullptr;

  QComboBox* cmbMarkerStyle = nullptr;
  TGIS_SpinEdit* spnMarkerSize = nullptr;
  QCheckBox* chkMarkerSize = nullptr;
  QPushButton* btnMarkerColor = nullptr;
  QCheckBox* chkMarkerColor = nullptr;
  QPushButton* btnMarkerBitmap = nullptr;
  QComboBox* cmbMarkerPattern = nullptr;
  QPushButton* btnMarkerSymbol = nullptr;
  TGIS_SpinEdit* spnMarkerSymbolRotate = nullptr;
  QComboBox* cmbMarkerOutlineStyle = nullptr;
  TGIS_SpinEdit* spnMarkerOutlineWidth = nullptr;
  QCheckBox* chkMarkerOutlineWidth = nullptr;
  QPushButton* btnMarkerOutlineColor = nullptr;
  QCheckBox* chkMarkerOutlineColor = nullptr;
  QPushButton* btnMarkerOutlineBitmap = nullptr;
  QComboBox* cmbMarkerOutlinePattern = nullptr;
  TGIS_SpinEdit* spnMarkerSmartSize = nullptr;
  QComboBox* cmbMarkerSmartField = nullptr;
  QCheckBox* chkMarkerInLegend = nullptr;

  // Label and Chart pages.
  // The label parameters of the current section, and the chart glyph with
  // the chart expressions its renderer keeps.
  void actLabelSetupExecute();
  void actLabelReadExecute();
  void actLabelUpdateExecute();
  void btnLabelColorClick();
  void btnLabelBitmapClick();
  void btnLabelFontClick();
  void btnLabelOutlineColorClick();
  void btnLabelOutlineBitmapClick();
  void actChartSetupExecute();
  void actChartReadExecute();
  void actChartUpdateExecute();
  // Value row N and its legend: the legend follows the value until the user
  // types a legend of their own.
  void cmbChartValueChange(int n);
  void edtChartLegendChange(int n);
  void cmbChartValue1Change() { cmbChartValueChange(1); }
  void cmbChartValue2Change() { cmbChartValueChange(2); }
  void cmbChartValue3Change() { cmbChartValueChange(3); }
  void cmbChartValue4Change() { cmbChartValueChange(4); }
  void cmbChartValue5Change() { cmbChartValueChange(5); }
  void cmbChartValue6Change() { cmbChartValueChange(6); }
  void cmbChartValue7Change() { cmbChartValueChange(7); }
  void cmbChartValue8Change() { cmbChartValueChange(8); }
  void edtChartLegend1Change() { edtChartLegendChange(1); }
  void edtChartLegend2Change() { edtChartLegendChange(2); }
  void edtChartLegend3Change() { edtChartLegendChange(3); }
  void edtChartLegend4Change() { edtChartLegendChange(4); }
  void edtChartLegend5Change() { edtChartLegendChange(5); }
  void edtChartLegend6Change() { edtChartLegendChange(6); }
  void edtChartLegend7Change() { edtChartLegendChange(7); }
  void edtChartLegend8Change() { edtChartLegendChange(8); }

  // Enabling of the two pages as data: each group of controls is enabled
  // while every fact its row requires holds.
  enum PageFact : std::uint32_t {
    factText = 1u << 0,               // the label has a Field or a Value to write
    factNotFollow = 1u << 1,          // the label's alignment is not Follow
    factArcs = 1u << 2,               // the layer holds arcs
    factNoBitmap = 1u << 3,           // the label has no bitmap
    factNoColorBox = 1u << 4,         // "Use renderer" unchecked beside the colour
    factNoOutlineBitmap = 1u << 5,    // the label has no outline bitmap
    factNoOutlineColorBox = 1u << 6,  // "Use renderer" unchecked beside the outline colour
    factNoSmartField = 1u << 7,       // the smart-size field text is empty
    factNoValueText = 1u << 8,        // the value edit's text is empty
    factNoSizeBox = 1u << 9,          // "Use renderer" unchecked beside the chart size
    factBar = 1u << 10,               // the chart's style is bar
  };
  enum LabelGroup : int {
    labelPositionsAround,  // the eight outer positions and Flow
    labelPositionCenter,
    labelAlignmentText,  // single line, left, centre, right
    labelAlignmentFollow,
    labelCommon,  // overlap, duplicates, box size, bitmap, font, outline style, width and bitmap, smart field, legend, visible
    labelColor,
    labelColorBox,
    labelPattern,
    labelOutlineColor,
    labelOutlineColorBox,
    labelOutlinePattern,
    labelSmartSize,
    labelField,
    labelValue,
    labelGroupCount
  };
  enum ChartGroup : int { chartSize, chartSizeBox, chartMinMax, chartGroupCount };
  static std::uint32_t LabelGroupNeeds(LabelGroup group);
  static std::uint32_t ChartGroupNeeds(ChartGroup group);
  // The facts that hold now (stored values of the current section and the
  // texts and boxes of the page).
  std::uint32_t LabelFacts() const;
  std::uint32_t ChartFacts() const;
  // The controls each group enables (a control's caption goes with it).
  std::vector<QWidget*> LabelGroupControls(LabelGroup group) const;
  std::vector<QWidget*> ChartGroupControls(ChartGroup group) const;
  // The parameters each page's update writes, in the order it writes them.
  static std::vector<std::string> LabelWriteOrder();
  static std::vector<std::string> ChartWriteOrder();

  TGIS_SpinEdit* spnLabelWidth = nullptr;
  TGIS_SpinEdit* spnLabelHeight = nullptr;
  QPushButton* btnLabelColor = nullptr;
  QCheckBox* chkLabelColor = nullptr;
  QPushButton* btnLabelBitmap = nullptr;
  QComboBox* cmbLabelPattern = nullptr;
  QPushButton* btnLabelFont = nullptr;
  QComboBox* cmbLabelField = nullptr;
  QLineEdit* edtLabelValue = nullptr;
  QComboBox* cmbLabelOutlineStyle = nullptr;
  TGIS_SpinEdit* spnLabelOutlineWidth = nullptr;
  QCheckBox* chkLabelOutlineWidth = nullptr;
  QPushButton* btnLabelOutlineColor = nullptr;
  QCheckBox* chkLabelOutlineColor = nullptr;
  QPushButton* btnLabelOutlineBitmap = nullptr;
  QComboBox* cmbLabelOutlinePattern = nullptr;
  TGIS_SpinEdit* spnLabelSmartSize = nullptr;
  QComboBox* cmbLabelSmartField = nullptr;
  QCheckBox* chkLabelAllocator = nullptr;
  QCheckBox* chkLabelDuplicates = nullptr;
  QWidget* grpLabelAlignment = nullptr;
  // The radio buttons of the group, by TGIS_LabelAlignment.
  QAbstractButton* rdbLabelAlignment[5] = {};
  QWidget* grpLabelPosition = nullptr;
  // The check boxes of the group, by TGIS_LabelPosition: the 3 x 3 grid row
  // by row, then Flow.
  QCheckBox* chkLabelPosition[10] = {};
  QCheckBox* chkLabelInLegend = nullptr;
  QCheckBox* chkLabelVisible = nullptr;

  QComboBox* cmbChartStyle = nullptr;
  TGIS_SpinEdit* spnChartSize = nullptr;
  QCheckBox* chkChartSize = nullptr;
  QLineEdit* edtChartMinVal = nullptr;
  QLineEdit* edtChartMaxVal = nullptr;
  QComboBox* cmbChartValue1 = nullptr;
  QComboBox* cmbChartValue2 = nullptr;
  QComboBox* cmbChartValue3 = nullptr;
  QComboBox* cmbChartValue4 = nullptr;
  QComboBox* cmbChartValue5 = nullptr;
  QComboBox* cmbChartValue6 = nullptr;
  QComboBox* cmbChartValue7 = nullptr;
  QComboBox* cmbChartValue8 = nullptr;
  QLineEdit* edtChartLegend1 = nullptr;
  QLineEdit* edtChartLegend2 = nullptr;
  QLineEdit* edtChartLegend3 = nullptr;
  QLineEdit* edtChartLegend4 = nullptr;
  QLineEdit* edtChartLegend5 = nullptr;
  QLineEdit* edtChartLegend6 = nullptr;
  QLineEdit* edtChartLegend7 = nullptr;
  QLineEdit* edtChartLegend8 = nullptr;
  QCheckBox* chkChartInLegend = nullptr;
  // Value row N (1 to 8): its value combo and legend edit.
  QComboBox* ChartValue(int n) const;
  QLineEdit* ChartLegend(int n) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildFrame();
  void actLayerSetupExecute();
  void actSectionSetupExecute();
  void actRendererSetupExecute();
  bool WriteBack(bool ok);
  void WaitForPreview();
  void ReadAllPages();

  TGIS_ControlLegendFormLogic logic_;
  QObject* legend_ = nullptr;
  TGIS_HelpEvent helpEvent_;
  std::int32_t previewBusy_ = 0;
  // 0 while the section legend follows the query text; 1 once the user typed
  // a different legend.
  int legendTag_ = 0;
};

// Creates the form owned by the legend, runs it and frees it.
int GisShowParamsDialog(TGIS_LayerAbstract* layer, QWidget* legend, const TGIS_HelpEvent& helpEvent);
