/*
 * A dialog for adding, modifying or deleting one field of a vector layer, together with the
 * widget-free rules it applies to field types and new names. Each Execute call checks the layer
 * through Prepare, sets mode_ (0 add, 1 modify, 2 delete) and copies a field description into
 * fieldInfo_. Run then loads that description into the controls and shows the form modally. Every
 * change to the name, type, width or decimals goes through fldChange, which reapplies the type's
 * limits under the updating_ guard and enables or disables OK. btnOKClick writes the settled
 * values back into fieldInfo_ before it accepts.
 */
#include "GisControlAttributesFrm.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "GisControlVarious.h"
#include "GisLayerVector.h"
#include "GisResource.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// Strips spaces, tabs and line breaks from both ends, so "  a b \n" becomes "a b". Text made only
// of whitespace gives an empty string.
std::string Trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const std::size_t last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// If the template cannot be formatted with the name, the template is shown unchanged rather than
// an empty title.
std::string FormatName(const std::string& templ, const std::string& name) {
  std::string out;
  if (!GisTryFormat(templ, {name}, out)) out = templ;
  return out;
}

// The form is laid out on a 307 x 88 grid of dialog pixels, scaled by how
// much taller the font in use is than the one it was drawn for.
constexpr int kClientWidth = 307;
constexpr int kClientHeight = 88;
constexpr double kDesignLineHeight = 13.0;

// A font 26 pixels tall gives 26 / 13 = 2.0, which doubles every design coordinate. The floor of
// 1.0 keeps a smaller font from shrinking the form.
double FormScale(const QWidget& w) {
  return std::max(1.0, QFontMetrics(w.font()).height() / kDesignLineHeight);
}

}  // namespace

// ---------------------------------------------------------------------------
// Rules

TGIS_FieldTypeRules GisFieldTypeRules(TGIS_FieldType type, double width, double decimal, bool nameEnabled) {
  // For a number field the width is capped at 19, and the decimals may be at most the width minus
  // 2, never below 0. For example, width 10 with decimal 9 gives DecimalMax 8 and Decimal 8, while
  // width 1 gives DecimalMax 0. A string field keeps the width it is given.
  TGIS_FieldTypeRules r;
  switch (type) {
    case gisFieldTypeString:
      r.WidthEnabled = nameEnabled;
      r.WidthMin = 1;
      r.WidthMax = 254;  // the widest text field of the attribute file
      r.Width = width;
      r.DecimalEnabled = false;
      r.DecimalMin = r.DecimalMax = 0;
      r.Decimal = 0;
      break;
    case gisFieldTypeNumber: {
      r.WidthEnabled = r.DecimalEnabled = nameEnabled;
      r.WidthMin = 1;
      r.WidthMax = 19;
      r.Width = width > 19 ? 19 : width;
      r.DecimalMin = 0;
      r.DecimalMax = std::max(std::min(r.Width, 19.0) - 2, 0.0);
      r.Decimal = decimal > r.DecimalMax ? r.DecimalMax : decimal;
      break;
    }
    case gisFieldTypeFloat:
    case gisFieldTypeDate:
      r.WidthMin = r.WidthMax = r.Width = 8;
      r.DecimalMin = r.DecimalMax = r.Decimal = 0;
      break;
    case gisFieldTypeBoolean:
      r.WidthMin = r.WidthMax = r.Width = 1;
      r.DecimalMin = r.DecimalMax = r.Decimal = 0;
      break;
  }
  return r;
}

// Tries the name itself, then name_0, name_1 and so on until the layer finds no field by that
// name. If AREA and AREA_0 already exist, the result is AREA_1.
std::string GisUniqueFieldName(const TGIS_LayerVector& layer, const std::string& name) {
  std::string candidate = name;
  for (int n = 0; layer.FindFieldIndex(candidate) >= 0; ++n) candidate = name + "_" + std::to_string(n);
  return candidate;
}

// ---------------------------------------------------------------------------
// The form

TGIS_ControlAttributesFrm::TGIS_ControlAttributesFrm(QWidget* owner)
    : TGIS_ControlLegendPicker(owner, std::string(), "TGIS_ControlAttributesFrm", kClientWidth, kClientHeight),
      fieldInfo_(std::make_unique<TGIS_FieldInfo>()) {
  lblName = new QLabel(this);
  edtName = new QLineEdit(this);
  lblType = new QLabel(this);
  cmbType = new QComboBox(this);
  lblWidth = new QLabel(this);
  edtWidth = new TGIS_SpinEdit(this);
  lblDecimal = new QLabel(this);
  edtDecimal = new TGIS_SpinEdit(this);
  lblName->setObjectName("lblName");
  edtName->setObjectName("edtName");
  lblType->setObjectName("lblType");
  cmbType->setObjectName("cmbType");
  lblWidth->setObjectName("lblWidth");
  edtWidth->setObjectName("edtWidth");
  lblDecimal->setObjectName("lblDecimal");
  edtDecimal->setObjectName("edtDecimal");
  lblName->setBuddy(edtName);
  lblType->setBuddy(cmbType);
  lblWidth->setBuddy(edtWidth);
  lblDecimal->setBuddy(edtDecimal);

  // Both spin edits step by whole numbers. The limits set just below only hold until
  // ApplyTypeRules replaces them for the current type.
  for (TGIS_SpinEdit* e : {edtWidth, edtDecimal}) {
    e->SetMode(spinVALUE);
    e->SetIncrement(1);
    e->SetPrecision(0);
  }
  edtWidth->SetMinVal(1);
  edtWidth->SetMaxVal(19);
  edtDecimal->SetMinVal(0);
  edtDecimal->SetMaxVal(18);

  // OK settles the working info before it closes (the base only closes).
  QObject::disconnect(btnOK, &QPushButton::clicked, this, nullptr);
  // The base form's handler is removed first so that btnOKClick can check and write the field
  // description before the dialog closes.
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  btnOK->setDefault(true);

  connect(edtName, &QLineEdit::textChanged, this, [this] { fldChange(); });
  // Any change to any of the four controls runs the same check.
  connect(cmbType, &QComboBox::currentIndexChanged, this, [this] { fldChange(); });
  edtWidth->OnChange = [this](TGIS_SpinEdit*) { fldChange(); };
  edtDecimal->OnChange = [this](TGIS_SpinEdit*) { fldChange(); };

  frmCreate();

  // Placed on the design grid.
  const double s = FormScale(*this);
  auto place = [s](QWidget* w, int x, int y, int width, int height) {
    w->setGeometry(static_cast<int>(x * s), static_cast<int>(y * s), static_cast<int>(width * s),
                   static_cast<int>(height * s));
  };
  // Coordinates are in design pixels and are multiplied by the font scale.
  place(lblName, 8, 6, 121, 14);
  place(edtName, 8, 22, 121, 21);
  place(lblType, 136, 6, 73, 14);
  place(cmbType, 136, 22, 73, 21);
  place(lblWidth, 216, 6, 40, 14);
  place(edtWidth, 216, 22, 40, 21);
  place(lblDecimal, 262, 6, 37, 14);
  place(edtDecimal, 262, 22, 37, 21);
  place(btnHelp, 8, 56, 68, 25);
  place(btnOK, 154, 56, 68, 25);
  place(btnCancel, 231, 56, 68, 25);
  // A label keeps its place but takes the width its text needs (a font
  // wider than the design's would cut "Decimal"); the form grows to hold it.
  int right = static_cast<int>(kClientWidth * s);
  // The form's width becomes the widest label's right edge plus an 8-pixel margin, and never less
  // than the design width.
  for (QLabel* l : {lblName, lblType, lblWidth, lblDecimal}) {
    l->resize(std::max(l->width(), l->sizeHint().width()), l->height());
    right = std::max(right, l->geometry().right() + static_cast<int>(8 * s));
  }
  setFixedSize(right, static_cast<int>(kClientHeight * s));

  PreviewKeys();
}

// frmDestroy only drops the layer pointer; the form does not own the layer.
TGIS_ControlAttributesFrm::~TGIS_ControlAttributesFrm() { frmDestroy(); }

void TGIS_ControlAttributesFrm::frmCreate() {
  lblName->setText(Text(GIS_RS_ATTRIBUTES_DLG_LBLNAME));
  lblType->setText(Text(GIS_RS_ATTRIBUTES_DLG_LBLTYPE));
  // One item per field type, in the order of the types; the list ends with
  // a separator, which makes no item of its own.
  updating_ = true;
  // Clearing and refilling the combo fires currentIndexChanged. updating_ makes fldChange ignore
  // those signals while the list is only partly built.
  cmbType->clear();
  std::string item;
  // The list is split at CR and LF, and empty pieces are skipped, so "A\r\nB\r\n" yields the two
  // items A and B.
  for (char c : GIS_RS_ATTRIBUTES_DLG_CMBTYPE) {
    if (c == '\r' || c == '\n') {
      if (!item.empty()) cmbType->addItem(Text(item));
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) cmbType->addItem(Text(item));
  updating_ = false;
  lblWidth->setText(Text(GIS_RS_ATTRIBUTES_DLG_LBLWIDTH));
  lblDecimal->setText(Text(GIS_RS_ATTRIBUTES_DLG_LBLDECIMAL));
  btnOK->setText(Text(GIS_RS_BTN_OK));
  btnCancel->setText(Text(GIS_RS_BTN_CANCEL));
  btnHelp->setText(Text(GIS_RS_BTN_HELP));
}

void TGIS_ControlAttributesFrm::frmDestroy() { layer_ = nullptr; }

bool TGIS_ControlAttributesFrm::Prepare(TGIS_LayerVector* layer, const TGIS_HelpEvent& helpEvent) {
  // With no layer, each Execute returns 0 without showing the form.
  if (layer == nullptr) return false;
  layer_ = layer;
  SetHelpEvent(helpEvent);
  return true;
}

int TGIS_ControlAttributesFrm::Run() {
  ShowInfo();
  return ShowModal();
}

int TGIS_ControlAttributesFrm::ExecuteAdd(TGIS_LayerVector* layer, const TGIS_HelpEvent& helpEvent) {
  if (!Prepare(layer, helpEvent)) return 0;
  mode_ = 0;
  edtName->setEnabled(true);
  cmbType->setEnabled(true);
  *fieldInfo_ = TGIS_FieldInfo();
  // A new field starts as a string 64 wide, under the resource's default name.
  fieldInfo_->NewName = GIS_RS_ATTRIBUTES_DLG_NEWFIELD;
  fieldInfo_->FieldType = gisFieldTypeString;
  fieldInfo_->NewWidth = 64;
  fieldInfo_->NewDecimal = 0;
  setWindowTitle(Text(GIS_RS_ATTRIBUTES_DLG_ADD));
  return Run();
}

int TGIS_ControlAttributesFrm::ExecuteModify(TGIS_LayerVector* layer, const std::string& fieldName,
                                             const TGIS_HelpEvent& helpEvent) {
  if (!Prepare(layer, helpEvent)) return 0;
  const TGIS_FieldInfo* info = layer->FieldInfo(layer->FindFieldIndex(fieldName));
  // A field the layer gives no description for ends the call with 0, and the form is not shown.
  if (info == nullptr) return 0;
  mode_ = 1;
  edtName->setEnabled(true);
  // When a field is modified, its type stays fixed.
  cmbType->setEnabled(false);
  *fieldInfo_ = *info;
  setWindowTitle(Text(FormatName(GIS_RS_ATTRIBUTES_DLG_MODIFY, fieldName)));
  return Run();
}

int TGIS_ControlAttributesFrm::ExecuteDelete(TGIS_LayerVector* layer, const std::string& fieldName,
                                             const TGIS_HelpEvent& helpEvent) {
  if (!Prepare(layer, helpEvent)) return 0;
  const TGIS_FieldInfo* info = layer->FieldInfo(layer->FindFieldIndex(fieldName));
  if (info == nullptr) return 0;
  mode_ = 2;
  // With the name disabled, the type rules also disable width and decimals for a string or number
  // field.
  edtName->setEnabled(false);
  cmbType->setEnabled(false);
  *fieldInfo_ = *info;
  setWindowTitle(Text(FormatName(GIS_RS_ATTRIBUTES_DLG_DELETE, fieldName)));
  return Run();
}

void TGIS_ControlAttributesFrm::ShowInfo() {
  // Setting the index directly relies on the combo items following the order of the field types.
  updating_ = true;
  edtName->setText(Text(fieldInfo_->NewName));
  cmbType->setCurrentIndex(static_cast<int>(fieldInfo_->FieldType));
  updating_ = false;
  fldChange();
  // The limits of the type first, so that the values are read against them.
  edtWidth->SetValue(fieldInfo_->NewWidth);
  edtDecimal->SetValue(fieldInfo_->NewDecimal);
  // The second pass applies the rules to the stored values; for example, a number width of 25 is
  // cut to 19.
  fldChange();
}

void TGIS_ControlAttributesFrm::ApplyTypeRules() {
  const int index = cmbType->currentIndex();
  // With no item selected (index -1), the first type is used.
  const auto type = static_cast<TGIS_FieldType>(index < 0 ? 0 : index);
  const TGIS_FieldTypeRules r =
      GisFieldTypeRules(type, edtWidth->GetValue(), edtDecimal->GetValue(), edtName->isEnabled());
  edtWidth->SetMinVal(r.WidthMin);
  edtWidth->SetMaxVal(r.WidthMax);
  edtWidth->setEnabled(r.WidthEnabled);
  edtDecimal->SetMinVal(r.DecimalMin);
  edtDecimal->SetMaxVal(r.DecimalMax);
  edtDecimal->setEnabled(r.DecimalEnabled);
  // Only a value the rules change is written back, so typing is not undone
  // under the user's fingers.
  if (r.Width != edtWidth->GetValue()) edtWidth->SetValue(r.Width);
  if (r.Decimal != edtDecimal->GetValue()) edtDecimal->SetValue(r.Decimal);
}

void TGIS_ControlAttributesFrm::fldChange() {
  // The spin edits that ApplyTypeRules changes call fldChange again. The guard turns those nested
  // calls into no-ops instead of letting them recurse.
  if (updating_) return;
  updating_ = true;
  ApplyTypeRules();
  updating_ = false;
  const bool nameGiven = !Trimmed(edtName->text().toStdString()).empty();
  // OK needs a name that is not blank once trimmed, plus both spin values within their current
  // limits.
  btnOK->setEnabled(nameGiven && edtWidth->IsValid() && edtDecimal->IsValid());
}

void TGIS_ControlAttributesFrm::btnOKClick() {
  // OK is the default button, and this guard keeps a click that arrives while OK is disabled from
  // closing the form.
  if (!btnOK->isEnabled()) return;
  const std::string name = Trimmed(edtName->text().toStdString());
  const std::string previous = fieldInfo_->NewName;
  fieldInfo_->NewName = name;
  // The comparison ignores case, so changing Area to AREA is not a rename. A name that did not
  // change skips the uniqueness check; otherwise the field's own name would count as taken and
  // receive a suffix.
  const bool renamed = QString::fromStdString(name).compare(Text(previous), Qt::CaseInsensitive) != 0;
  if (layer_ != nullptr && (renamed || mode_ == 0)) fieldInfo_->NewName = GisUniqueFieldName(*layer_, name);
  fieldInfo_->FieldType = static_cast<TGIS_FieldType>(std::max(cmbType->currentIndex(), 0));
  // Spin values are rounded to the nearest whole number before they are stored.
  fieldInfo_->NewWidth = static_cast<std::int32_t>(std::nearbyint(edtWidth->GetValue()));
  fieldInfo_->NewDecimal = static_cast<std::int32_t>(std::nearbyint(edtDecimal->GetValue()));
  done(QDialog::Accepted);
}
