// The thematic map wizard as a form: three panels shown one at a time in the
// same place, and the button row that moves between them.
#include "GisControlLegendVectorWiz.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "Dialogs.h"
#include "GisControlVarious.h"
#include "GisLayerVector.h"
#include "GisResource.h"
#include "QtModal.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The panels all sit at this place and size; the button row runs along
// their lower edge.
constexpr int kPanelLeft = 8;
// The panel band is 250 high. Panels are given kButtonTop-8 = 217, which leaves an 8-pixel gap
// above the buttons at y 225 within the band.
constexpr int kPanelTop = 8;
constexpr int kPanelWidth = 377;
constexpr int kPanelHeight = 250;
constexpr int kButtonWidth = 81;
constexpr int kButtonHeight = 25;
constexpr int kButtonTop = kPanelHeight - kButtonHeight;  // within the panel band

// The buddy lets the label's mnemonic move focus to its control.
QLabel* Caption(QWidget* parent, const std::string& text, int x, int y, int width, QWidget* buddy) {
  auto* label = new QLabel(Text(text), parent);
  label->setGeometry(x, y, width, 18);
  label->setBuddy(buddy);
  return label;
}

// A value spin wide enough for any finite double, used for the range edits on the analysis page.
TGIS_SpinEdit* RangeEdit(QWidget* parent, int x, int y, int width) {
  auto* edit = new TGIS_SpinEdit(parent);
  edit->SetMode(spinVALUE);
  edit->SetMinVal(-1e308);
  edit->SetMaxVal(1e308);
  edit->SetPrecision(20);  // the general number format
  edit->setGeometry(x, y, width, 21);
  return edit;
}

}  // namespace

TGIS_ControlLegendVectorWiz::TGIS_ControlLegendVectorWiz(QWidget* owner)
    : QDialog(owner) {
  setObjectName("TGIS_ControlLegendVectorWiz");
  BuildForm();
}

// The QObject base deletes the children after this body runs. Dropping each child's connections to
// this form first stops signals fired during that deletion, such as toggled, from reaching
// actListUpdate.
TGIS_ControlLegendVectorWiz::~TGIS_ControlLegendVectorWiz() {
  // No control destroyed with the form may call back into its handlers.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

// Creates all three pages at once at one geometry; Execute shows one at a time. Every connection
// feeds actListUpdate or a page handler.
void TGIS_ControlLegendVectorWiz::BuildForm() {
  setWindowTitle(Text(GIS_RS_LEGEND_WIZARD_RENDER));
  setSizeGripEnabled(false);
  QFont face = font();
  face.setPointSize(8);
  setFont(face);

  // Each panel spans the full band width and stops 8 pixels above the button row.
  const auto panel = [this](const char* name) {
    auto* p = new QWidget(this);
    p->setObjectName(name);
    p->setGeometry(kPanelLeft, kPanelTop, kPanelWidth, kButtonTop - 8);
    return p;
  };

  // Page 0: the formula.
  pnlFormula = panel("pnlFormula");
  cmbFormula = new QComboBox(pnlFormula);
  cmbFormula->setEditable(true);
  cmbFormula->setInsertPolicy(QComboBox::NoInsert);
  cmbFormula->setGeometry(0, 22, kPanelWidth, 22);
  lblFormula = Caption(pnlFormula, GIS_RS_LEGEND_WIZARD_FORMULA, 0, 0, kPanelWidth, cmbFormula);

  // Page 1: the analysis.
  pnlAnalyze = panel("pnlAnalyze");
  rdbAnalyzeUnique = new QRadioButton(Text(GIS_RS_LEGEND_WIZARD_RDBUNIQUE), pnlAnalyze);
  rdbAnalyzeUnique->setGeometry(0, 0, 180, 20);
  rdbAnalyzeContinous = new QRadioButton(Text(GIS_RS_LEGEND_WIZARD_RDBCONTINOUS), pnlAnalyze);
  rdbAnalyzeContinous->setGeometry(192, 0, 185, 20);
  // The group makes the two analysis radios exclusive and is kept so that Analyze can reset them.
  grpAnalyze_ = new QButtonGroup(this);
  grpAnalyze_->addButton(rdbAnalyzeUnique);
  grpAnalyze_->addButton(rdbAnalyzeContinous);
  memAnalyzeUnique = new QPlainTextEdit(pnlAnalyze);
  memAnalyzeUnique->setReadOnly(true);
  memAnalyzeUnique->setLineWrapMode(QPlainTextEdit::NoWrap);
  memAnalyzeUnique->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The memo fills the rest of the panel below its caption: 217 - 46 = 171 pixels.
  memAnalyzeUnique->setGeometry(0, 46, 180, kButtonTop - 8 - 46);
  lblAnalyzeUnique = Caption(pnlAnalyze, GIS_RS_LEGEND_WIZARD_LBLUNIQUE, 0, 26, 180, memAnalyzeUnique);
  edtAnalyzeMin = RangeEdit(pnlAnalyze, 192, 46, 185);
  lblAnalyzeMin = Caption(pnlAnalyze, GIS_RS_LEGEND_WIZARD_LBLMIN, 192, 26, 185, edtAnalyzeMin);
  edtAnalyzeMax = RangeEdit(pnlAnalyze, 192, 92, 185);
  lblAnalyzeMax = Caption(pnlAnalyze, GIS_RS_LEGEND_WIZARD_LBLMAX, 192, 72, 185, edtAnalyzeMax);
  chkAnalyzeAvg = new QCheckBox(Text(GIS_RS_LEGEND_WIZARD_CHKAVG), pnlAnalyze);
  chkAnalyzeAvg->setGeometry(192, 120, 185, 20);
  edtAnalyzeAvg = RangeEdit(pnlAnalyze, 192, 142, 185);
  chkAnalyzeLog = new QCheckBox(Text(GIS_RS_LEGEND_WIZARD_CHKLOG), pnlAnalyze);
  chkAnalyzeLog->setGeometry(192, 172, 185, 20);

  // Page 2: what to render.
  pnlRender = panel("pnlRender");
  grpRenderFeature = new QGroupBox(Text(GIS_RS_LEGEND_WIZARD_GRPSHAPE), pnlRender);
  grpRenderFeature->setGeometry(0, 0, 180, 130);
  rdbRenderMarker = new QRadioButton(Text(GIS_RS_LEGEND_WIZARD_RDBMARKER), grpRenderFeature);
  rdbRenderMarker->setGeometry(12, 24, 160, 20);
  rdbRenderLine = new QRadioButton(Text(GIS_RS_LEGEND_WIZARD_RDBLINE), grpRenderFeature);
  rdbRenderLine->setGeometry(12, 50, 160, 20);
  rdbRenderArea = new QRadioButton(Text(GIS_RS_LEGEND_WIZARD_RDBAREA), grpRenderFeature);
  rdbRenderArea->setGeometry(12, 76, 160, 20);
  grpRenderValue = new QGroupBox(Text(GIS_RS_LEGEND_WIZARD_GRPVALUE), pnlRender);
  grpRenderValue->setGeometry(192, 0, 185, 130);
  rdbRenderSize = new QRadioButton(Text(GIS_RS_LEGEND_WIZARD_RBDSIZE), grpRenderValue);
  rdbRenderSize->setGeometry(12, 24, 165, 20);
  rdbRenderColor = new QRadioButton(Text(GIS_RS_LEGEND_WIZARD_RBDCOLOR), grpRenderValue);
  rdbRenderColor->setGeometry(12, 50, 165, 20);
  rdbRenderOutlineWidth = new QRadioButton(Text(GIS_RS_LEGEND_WIZARD_OUTLINEWIDTH), grpRenderValue);
  rdbRenderOutlineWidth->setGeometry(12, 76, 165, 20);
  rdbRenderOutlineColor = new QRadioButton(Text(GIS_RS_LEGEND_WIZARD_OUTLINECOLOR), grpRenderValue);
  rdbRenderOutlineColor->setGeometry(12, 102, 165, 20);
  // Colour is the preselected value property. Apply falls back to colour when no value radio is
  // checked.
  rdbRenderColor->setChecked(true);

  // The button row: Previous, Next (Apply in its place on the last page), Cancel.
  const int row = kPanelTop + kButtonTop;
  // The row sits at y 233. Cancel is at 8+377-81 = 304, Next 8 pixels to its left at 215, and
  // Previous directly against Next at 134.
  const int cancelLeft = kPanelLeft + kPanelWidth - kButtonWidth;
  const int nextLeft = cancelLeft - 8 - kButtonWidth;
  const int previousLeft = nextLeft - kButtonWidth;
  const auto button = [this, row](const std::string& caption, int left) {
    auto* b = new QPushButton(Text(caption), this);
    b->setGeometry(left, row, kButtonWidth, kButtonHeight);
    b->setAutoDefault(false);
    return b;
  };
  btnHelp = button(GIS_RS_BTN_HELP, kPanelLeft);
  btnPreviousPage = button(GIS_RS_BTN_PREVIOUS, previousLeft);
  btnNextPage = button(GIS_RS_BTN_NEXT, nextLeft);
  // Apply starts 200 pixels right of Next, at 415, outside the fixed width set by Execute, and is
  // hidden there.
  btnApply = button(GIS_RS_BTN_APPLY, nextLeft + 200);  // moved into Next's place by Execute
  btnApply->setDefault(true);
  btnCancel = button(GIS_RS_BTN_CANCEL, cancelLeft);

  connect(btnPreviousPage, &QPushButton::clicked, this, [this] { actPreviousPageExecute(); });
  connect(btnNextPage, &QPushButton::clicked, this, [this] { actNextPageExecute(); });
  connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
  // The enabling follows every change a user can make.
  connect(cmbFormula, &QComboBox::editTextChanged, this, [this] { actListUpdate(); });
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           rdbAnalyzeUnique, rdbAnalyzeContinous, chkAnalyzeAvg, chkAnalyzeLog, rdbRenderMarker, rdbRenderLine,
           rdbRenderArea, rdbRenderSize, rdbRenderColor, rdbRenderOutlineWidth, rdbRenderOutlineColor})
    connect(b, &QAbstractButton::toggled, this, [this] { actListUpdate(); });
}

// Each call starts again on page 0. Execute opens the logic, refills the formula list and resets
// the panels and buttons.
int TGIS_ControlLegendVectorWiz::Execute(TGIS_LayerVector* layer, std::int32_t kind, const TGIS_HelpEvent& helpEvent,
                                         TGIS_ParamsList* paramsList) {
  logic_.Open(layer, kind, paramsList);  // nil layer or list fails the assertion
  helpEvent_ = helpEvent;
  btnHelp->setVisible(static_cast<bool>(helpEvent_));

  {
    // The blocker stops editTextChanged from running actListUpdate while the list is being
    // refilled.
    const QSignalBlocker block(cmbFormula);
    cmbFormula->clear();
    for (const std::string& item : logic_.FormulaItems()) cmbFormula->addItem(Text(item));
    // With several formulas the second is preselected; with a single one it is used; with none the
    // text is left empty and Next stays disabled.
    if (cmbFormula->count() > 1)
      cmbFormula->setCurrentIndex(1);
    else if (cmbFormula->count() == 1)
      cmbFormula->setCurrentIndex(0);
  }

  // The later panels take the formula panel's place, Apply takes Next's.
  pnlAnalyze->hide();
  pnlRender->hide();
  pnlAnalyze->setGeometry(pnlFormula->geometry());
  pnlRender->setGeometry(pnlFormula->geometry());
  pnlFormula->show();
  btnApply->hide();
  btnApply->setGeometry(btnNextPage->geometry());
  // The fixed size is 304+81+8 = 393 wide and 250+2·8 = 266 high.
  setFixedSize(btnCancel->x() + btnCancel->width() + pnlFormula->x(), kPanelHeight + 2 * pnlFormula->y());
  page_ = 0;
  actListUpdate();
  btnNextPage->setFocus();

  // Centres the form on the primary screen's available area, if there is one.
  if (QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr)
    move(screen->availableGeometry().center() - rect().center());
  return RunModal(*this);
}

// Sets what the current page allows and always finishes with Previous, which only pages 1 and 2
// enable.
void TGIS_ControlLegendVectorWiz::actListUpdate() {
  switch (page_) {
    case 0:
      btnNextPage->setEnabled(!cmbFormula->currentText().trimmed().isEmpty());
      break;
    case 1: {
      // A choice's controls are shown only if its radio is enabled, and they are enabled only
      // while that radio is checked. Next needs one of the two radios checked.
      const bool uniqueOffered = rdbAnalyzeUnique->isEnabled();
      const bool unique = rdbAnalyzeUnique->isChecked();
      lblAnalyzeUnique->setVisible(uniqueOffered);
      memAnalyzeUnique->setVisible(uniqueOffered);
      lblAnalyzeUnique->setEnabled(unique);
      memAnalyzeUnique->setEnabled(unique);
      const bool rangeOffered = rdbAnalyzeContinous->isEnabled();
      const bool range = rdbAnalyzeContinous->isChecked();
      for (QWidget* w : std::initializer_list<QWidget*>{lblAnalyzeMin, edtAnalyzeMin, lblAnalyzeMax, edtAnalyzeMax,
                                                        chkAnalyzeAvg, chkAnalyzeLog, edtAnalyzeAvg}) {
        // The average edit additionally stays hidden until its checkbox is ticked.
        w->setVisible(rangeOffered && (w != edtAnalyzeAvg || chkAnalyzeAvg->isChecked()));
        w->setEnabled(range);
      }
      btnNextPage->setEnabled(unique || range);
      break;
    }
    case 2:
      rdbRenderMarker->setEnabled(logic_.FeatureAllowed(gisWizardFeatureMarker));
      rdbRenderLine->setEnabled(logic_.FeatureAllowed(gisWizardFeatureLine));
      rdbRenderArea->setEnabled(logic_.FeatureAllowed(gisWizardFeatureArea));
      // Size is offered only when area is not. For example, a layer that allows areas gets size
      // disabled.
      rdbRenderSize->setEnabled(!rdbRenderArea->isEnabled());
      break;
    default:
      break;
  }
  btnPreviousPage->setEnabled(page_ == 1 || page_ == 2);
}

// Runs the analysis on the current formula and fills the range edits and the unique-value memo.
// Exceptions from logic_ pass to actNextPageExecute.
void TGIS_ControlLegendVectorWiz::Analyze() {
  logic_.Analyze(cmbFormula->currentText().toStdString());

  edtAnalyzeMin->setText(Text(logic_.MinimumText()));
  edtAnalyzeMax->setText(Text(logic_.MaximumText()));
  edtAnalyzeAvg->setText(Text(logic_.AverageText()));
  QStringList lines;
  for (const std::string& line : logic_.MemoLines()) lines << Text(line);
  memAnalyzeUnique->setPlainText(lines.join('\n'));

  // Both radios unchecked first, so that the choice below is the only one.
  grpAnalyze_->setExclusive(false);
  rdbAnalyzeUnique->setChecked(false);
  rdbAnalyzeContinous->setChecked(false);
  grpAnalyze_->setExclusive(true);
  rdbAnalyzeContinous->setEnabled(logic_.ContinuousAllowed());
  if (logic_.ContinuousPreselected())
    rdbAnalyzeContinous->setChecked(true);
  else
    rdbAnalyzeUnique->setChecked(true);
}

void TGIS_ControlLegendVectorWiz::actNextPageExecute() {
  // If Analyze throws, the panels and page_ stay on page 0 and the error is shown. actListUpdate
  // runs in every case.
  try {
    switch (page_) {
      case 0:
        Analyze();
        pnlFormula->hide();
        pnlAnalyze->show();
        page_ = 1;
        break;
      case 1: {
        const TGIS_WizardFeature feature = logic_.FeatureOfKind();  // asserts on a kind without features
        // Preselects the feature the layer kind implies. Moving on swaps Next for Apply in the
        // same place.
        rdbRenderMarker->setChecked(feature == gisWizardFeatureMarker);
        rdbRenderLine->setChecked(feature == gisWizardFeatureLine);
        rdbRenderArea->setChecked(feature == gisWizardFeatureArea);
        pnlAnalyze->hide();
        pnlRender->show();
        btnNextPage->hide();
        btnApply->show();
        page_ = 2;
        break;
      }
      default:
        break;
    }
  } catch (const std::exception& e) {
    ShowError(e);
  }
  actListUpdate();
}

// Page 2 returns to page 1 with Next restored. Page 1 returns to page 0; the analysis is redone
// when Next is pressed again.
void TGIS_ControlLegendVectorWiz::actPreviousPageExecute() {
  switch (page_) {
    case 1:
      pnlAnalyze->hide();
      pnlFormula->show();
      page_ = 0;
      break;
    case 2:
      pnlRender->hide();
      pnlAnalyze->show();
      btnApply->hide();
      btnNextPage->show();
      page_ = 1;
      break;
    default:
      break;
  }
  actListUpdate();
}

void TGIS_ControlLegendVectorWiz::btnCancelClick() { done(QDialog::Rejected); }

void TGIS_ControlLegendVectorWiz::btnHelpClick() {
  if (helpEvent_) helpEvent_(this, objectName().toStdString());
}

// Reads the choices with fallbacks: area when neither marker nor line is checked, and colour when
// no other value radio is checked.
void TGIS_ControlLegendVectorWiz::btnApplyClick() {
  if (page_ != 2) return;
  TGIS_WizardFeature feature = gisWizardFeatureArea;
  if (rdbRenderMarker->isChecked())
    feature = gisWizardFeatureMarker;
  else if (rdbRenderLine->isChecked())
    feature = gisWizardFeatureLine;
  TGIS_WizardProperty property = gisWizardPropertyColor;
  if (rdbRenderSize->isChecked())
    property = gisWizardPropertySize;
  else if (rdbRenderOutlineWidth->isChecked())
    property = gisWizardPropertyOutlineWidth;
  else if (rdbRenderOutlineColor->isChecked())
    property = gisWizardPropertyOutlineColor;
  try {
    if (rdbAnalyzeUnique->isChecked()) {
      logic_.ApplyUnique(feature, property);
    } else {
      // The continuous range takes the edits' text as typed, so logic_ does the number parsing and
      // any failure comes back as an exception.
      TGIS_WizardRange range;
      range.Minimum = edtAnalyzeMin->text().toStdString();
      range.Maximum = edtAnalyzeMax->text().toStdString();
      range.Average = edtAnalyzeAvg->text().toStdString();
      range.UseAverage = chkAnalyzeAvg->isChecked();
      range.Logarithmic = chkAnalyzeLog->isChecked();
      logic_.ApplyContinuous(feature, property, range);
    }
  } catch (const std::exception& e) {
    // The working list is unchanged; the user can mend the edits.
    ShowError(e);
    return;
  }
  // The dialog is accepted only after the apply succeeded.
  done(QDialog::Accepted);
}

void TGIS_ControlLegendVectorWiz::ShowError(const std::exception& e) {
  ShowMessageBox(e.what(), QApplication::applicationName().toStdString(), MsgIcon::Error);
}

// Enter is handled here instead of through QDialog. On pages 0 and 1 it advances only when Next is
// enabled. F1 does nothing when no help event is set, because btnHelpClick checks for one.
void TGIS_ControlLegendVectorWiz::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      btnCancelClick();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // On the last page Enter presses Apply, the default button.
      if (page_ == 2)
        btnApplyClick();
      else if (btnNextPage->isEnabled())
        actNextPageExecute();
      return;
    case Qt::Key_F1:
      btnHelpClick();
      return;
    default:
      break;
  }
  QDialog::keyPressEvent(event);
}
