/*
 * Shows the attributes of one shape in a tool window that stays on top of the main window. The
 * window stacks a strip with the "Edit enabled" box and the Savedata button, the attribute panel,
 * and a footer. ShowShape passes the shape to the panel and brings the window forward. ForgetLayer
 * clears the window when the panel shows a shape on a layer that is about to be freed. The check
 * box decides whether the panel may be edited.
 */
#include "map-tools/InformationWindow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "GisControlAttributes.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisShape.h"

// The Tool and WindowStaysOnTopHint flags keep the window above its parent without a taskbar entry
// of its own.
TInformationWindow::TInformationWindow(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("InformationWindow");
  setWindowTitle("Information");
  resize(260, 360);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  EditOptionsPanel = new QWidget(this);
  auto* top = new QHBoxLayout(EditOptionsPanel);
  top->setContentsMargins(6, 4, 6, 4);
  EditEnabledCheckBox = new QCheckBox("Edit enabled", EditOptionsPanel);
  SaveDataButton = new QPushButton("Savedata", EditOptionsPanel);
  SaveDataButton->setEnabled(false);
  top->addWidget(EditEnabledCheckBox);
  top->addStretch(1);
  top->addWidget(SaveDataButton);

  GIS_ControlAttributes = new TGIS_ControlAttributes(this);
  GIS_ControlAttributes->setObjectName("GIS_ControlAttributes");
  GIS_ControlAttributes->setFont(QFont("Verdana"));
  // The menu colour as the panel's background.
  QPalette palette = GIS_ControlAttributes->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  GIS_ControlAttributes->setPalette(palette);
  GIS_ControlAttributes->setAutoFillBackground(true);

  FooterPanel = new QWidget(this);
  auto* bottom = new QHBoxLayout(FooterPanel);
  bottom->setContentsMargins(6, 4, 6, 4);
  FooterEdit = new QLineEdit(FooterPanel);
  bottom->addWidget(FooterEdit);

  layout->addWidget(EditOptionsPanel, 0);
  layout->addWidget(GIS_ControlAttributes, 1);
  layout->addWidget(FooterPanel, 0);

  QObject::connect(EditEnabledCheckBox, &QCheckBox::toggled, this, [this] { EditEnabledClick(); });
  // The panel follows the box from the start: not checked, nothing editable.
  EditEnabledClick();
}

TInformationWindow::~TInformationWindow() = default;

// A null shape clears the panel and the caption but leaves the window as it is: it is neither
// hidden nor raised.
void TInformationWindow::ShowShape(TGIS_Shape* shape) {
  if (shape == nullptr) {
    GIS_ControlAttributes->ShowShape(nullptr);
    setWindowTitle("Shape: nil");
    return;
  }
  setWindowTitle(QString::fromStdString("Shape: " + std::to_string(shape->Uid())));
  GIS_ControlAttributes->ShowShape(shape);
  show();
  raise();
}

// One box drives both switches, so values and the layer's fields are either both editable or both
// locked.
void TInformationWindow::EditEnabledClick() {
  const bool checked = EditEnabledCheckBox->isChecked();
  GIS_ControlAttributes->SetAllowRestructure(checked);
  GIS_ControlAttributes->SetReadOnly(!checked);
}

// When the panel shows nothing, the caption is left untouched. A null layer clears the window
// whenever any shape is shown.
void TInformationWindow::ForgetLayer(const TGIS_LayerAbstract* layer) {
  const TGIS_LayerVector* shown = GIS_ControlAttributes->Layer();
  if (shown == nullptr) return;
  // The comparison goes through the base pointer, so a caller that only holds the abstract layer
  // still matches.
  if (layer == nullptr || static_cast<const TGIS_LayerAbstract*>(shown) == layer) ShowShape(nullptr);
}
