#pragma once
// The thematic map wizard: three pages that turn a formula (usually a field
// name) into a styling of a vector layer. The formula is evaluated over the
// shapes in view, its distinct values or its value range are shown, and the
// user picks the feature kind and the property to vary. Apply rewrites the
// layer dialog's working sections: one section per distinct value, each
// chosen by a query, or one renderer that maps the range to classes.
//
// What the wizard decides lives in the widget-free
// TGIS_ControlLegendVectorWizLogic (the analysis and the rewrite of the
// sections), so tests run it on a real layer without any widget; the form
// only moves values between its controls and that logic.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "GisControlLegendBMP.h"  // TGIS_HelpEvent, shared with the pickers
#include "GisDefs.h"
#include "Variant.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TGIS_LayerVector;
class TGIS_ParamsList;
class TGIS_SpinEdit;

// At most this many distinct values are kept; further ones still count for
// the range.
inline constexpr std::int32_t GIS_WIZARD_VALUE_LIMIT = 99;
// At most this many shapes are read by one analysis.
inline constexpr std::int32_t GIS_WIZARD_RECORD_LIMIT = 16384;

// The feature whose parameters the styling varies.
enum TGIS_WizardFeature : int { gisWizardFeatureMarker, gisWizardFeatureLine, gisWizardFeatureArea };
// The property that varies.
enum TGIS_WizardProperty : int {
  gisWizardPropertySize,  // marker size or line width
  gisWizardPropertyColor,
  gisWizardPropertyOutlineWidth,
  gisWizardPropertyOutlineColor
};

// The texts of the range edits, as the user left them.
struct TGIS_WizardRange {
  std::string Minimum;
  std::string Maximum;
  std::string Average;
  // The range split at the average: its upper half is the first renderer
  // range, its lower half the second.
  bool UseAverage = false;
  bool Logarithmic = false;
};

class TGIS_ControlLegendVectorWizLogic {
 public:
  TGIS_ControlLegendVectorWizLogic();

  // Takes the layer and the dialog's working list (neither may be nil: the
  // assertion fails otherwise). Kind 0 means the layer's default shape type.
  void Open(TGIS_LayerVector* layer, std::int32_t kind, TGIS_ParamsList* paramsList);

  TGIS_LayerVector* Layer = nullptr;
  // The feature kind asked for (2 point, 3 multipoint, 4 arc, 5 polygon).
  std::int32_t Kind = 0;
  // The working list of the layer dialog (not owned).
  TGIS_ParamsList* ParamsList = nullptr;

  // The result of the last analysis.
  std::string Formula;
  TGIS_VariantList Values;  // sorted, at most GIS_WIZARD_VALUE_LIMIT
  Variant Minimum = 1.7e308;
  Variant Maximum = -1.7e308;
  bool IsText = false;       // the first value found was a text
  bool ValueLimit = false;   // more distinct values than were kept
  bool RecordLimit = false;  // more shapes in view than were read
  bool NoValue = false;      // the formula gave no value (Null) for a shape read

  // The names offered for the formula: the new names of the fields that are
  // neither deleted, excluded from listings nor hidden, in field order.
  std::vector<std::string> FormulaItems() const;

  // Evaluates the formula over the shapes touching the viewer's visible
  // extent (the whole layer outside a viewer). A formula that does not
  // compile, or fails on a shape, raises EGIS_Exception (0020) and leaves the
  // previous analysis in place.
  void Analyze(const std::string& formula);

  // The memo: the limit notes, then one line per value in sorted order.
  std::vector<std::string> MemoLines() const;
  // The range edits' texts: Minimum, Maximum and their midpoint.
  std::string MinimumText() const;
  std::string MaximumText() const;
  std::string AverageText() const;
  // Whether the values form a range a renderer can classify: numbers, and at
  // least two different ones.
  bool ContinuousAllowed() const;
  // Whether the analysis suggests a range rather than one section per value.
  bool ContinuousPreselected() const;

  // The feature radio checked when the render page opens, by Kind; any other
  // kind fails the assertion "0002 Untested case".
  TGIS_WizardFeature FeatureOfKind() const;
  // Whether the layer holds shapes of the feature's kinds.
  bool FeatureAllowed(TGIS_WizardFeature feature) const;
  // Size / Width is offered only for layers without polygons.
  bool SizeAllowed() const;

  // Rewrites ParamsList: section 0 becomes the catch-all "Other", followed by
  // one section per value in sorted order. "Other" shows in the legend when
  // it takes shapes the analysis met: values beyond a limit, or shapes
  // without a value. A combination of feature and property that has no
  // meaning fails the assertion "0002 Untested case".
  void ApplyUnique(TGIS_WizardFeature feature, TGIS_WizardProperty property);
  // Rewrites ParamsList: section 0's renderer maps the range of the edits to
  // classes. When the analysis met shapes without a value, a section
  // "No value" follows that paints them as "Other" would, so that the legend
  // tells them apart from every class; otherwise only section 0 is kept.
  // Edit texts that are no number, or beyond +/-1e308 (the limits the
  // analysis starts from), raise before anything is changed.
  void ApplyContinuous(TGIS_WizardFeature feature, TGIS_WizardProperty property, const TGIS_WizardRange& range);

  // One draw in 0..254 for the colour of a value section; tests replace it.
  std::function<std::int32_t()> NextRandom;

 private:
  std::minstd_rand random_;
};

class TGIS_ControlLegendVectorWiz : public QDialog {
 public:
  explicit TGIS_ControlLegendVectorWiz(QWidget* owner = nullptr);
  ~TGIS_ControlLegendVectorWiz() override;

  // Runs the wizard through RunModal: QDialog::Accepted after Apply,
  // QDialog::Rejected otherwise.
  int Execute(TGIS_LayerVector* layer, std::int32_t kind, const TGIS_HelpEvent& helpEvent,
              TGIS_ParamsList* paramsList);

  TGIS_ControlLegendVectorWizLogic& Logic() { return logic_; }
  // The page shown: 0 formula, 1 analysis, 2 rendering.
  int Page() const { return page_; }

  // Handlers.
  void actListUpdate();
  void actNextPageExecute();
  void actPreviousPageExecute();
  void btnCancelClick();
  void btnHelpClick();
  void btnApplyClick();

  // Controls (named as the user knows them).
  QWidget* pnlFormula = nullptr;
  QLabel* lblFormula = nullptr;
  QComboBox* cmbFormula = nullptr;

  QWidget* pnlAnalyze = nullptr;
  QRadioButton* rdbAnalyzeUnique = nullptr;
  QRadioButton* rdbAnalyzeContinous = nullptr;
  QLabel* lblAnalyzeUnique = nullptr;
  QPlainTextEdit* memAnalyzeUnique = nullptr;
  QLabel* lblAnalyzeMin = nullptr;
  TGIS_SpinEdit* edtAnalyzeMin = nullptr;
  QLabel* lblAnalyzeMax = nullptr;
  TGIS_SpinEdit* edtAnalyzeMax = nullptr;
  QCheckBox* chkAnalyzeAvg = nullptr;
  TGIS_SpinEdit* edtAnalyzeAvg = nullptr;
  QCheckBox* chkAnalyzeLog = nullptr;

  QWidget* pnlRender = nullptr;
  QGroupBox* grpRenderFeature = nullptr;
  QRadioButton* rdbRenderMarker = nullptr;
  QRadioButton* rdbRenderLine = nullptr;
  QRadioButton* rdbRenderArea = nullptr;
  QGroupBox* grpRenderValue = nullptr;
  QRadioButton* rdbRenderSize = nullptr;
  QRadioButton* rdbRenderColor = nullptr;
  QRadioButton* rdbRenderOutlineWidth = nullptr;
  QRadioButton* rdbRenderOutlineColor = nullptr;

  QPushButton* btnPreviousPage = nullptr;
  QPushButton* btnNextPage = nullptr;
  QPushButton* btnApply = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnHelp = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildForm();
  // Runs the analysis of the formula and shows its result on page 1.
  void Analyze();
  // Shows an error as the application's default handler would.
  void ShowError(const std::exception& e);

  TGIS_ControlLegendVectorWizLogic logic_;
  TGIS_HelpEvent helpEvent_;
  QButtonGroup* grpAnalyze_ = nullptr;
  int page_ = 0;
};
