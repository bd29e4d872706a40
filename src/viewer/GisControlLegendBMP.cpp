/*
 * Builds the dialog base that the legend pickers share, and the bitmap picker on top of it. The
 * base constructor makes OK, Cancel and Help as children and wires them to end the form with
 * Accepted or Rejected, or to call the stored help event. A picker places the buttons and calls
 * PreviewKeys once its own controls exist, so that the event filter sees key presses on every
 * child. Execute stores the help event and the path, shows the file's picture, then runs the form
 * modally, centred on the primary screen. The choice lives in bitmap_, which Select replaces only
 * with a readable file and Reset clears.
 */
#include "GisControlLegendBMP.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <stdexcept>

#include "Dialogs.h"
#include "GisDefs.h"
#include "GisResource.h"
#include "QtModal.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---------------------------------------------------------------------------
// TGIS_ControlLegendPicker

TGIS_ControlLegendPicker::TGIS_ControlLegendPicker(QWidget* owner, const std::string& caption, const char* name,
                                                   int clientWidth, int clientHeight)
    : QDialog(owner) {
  setObjectName(name);
  setWindowTitle(Text(caption));
  // A dialog border: fixed size, no resizing grip.
  setFixedSize(clientWidth, clientHeight);
  setSizeGripEnabled(false);
  btnOK = new QPushButton(Text(GIS_RS_BTN_OK), this);
  btnOK->setObjectName("btnOK");
  btnCancel = new QPushButton(Text(GIS_RS_BTN_CANCEL), this);
  btnCancel->setObjectName("btnCancel");
  btnHelp = new QPushButton(Text(GIS_RS_BTN_HELP), this);
  btnHelp->setObjectName("btnHelp");
  btnHelp->setVisible(false);
  // Enter is the form's own key; no button takes it as the default.
  for (QPushButton* b : {btnOK, btnCancel, btnHelp}) b->setAutoDefault(false);
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
}

TGIS_ControlLegendPicker::~TGIS_ControlLegendPicker() = default;

void TGIS_ControlLegendPicker::btnOKClick() { done(QDialog::Accepted); }

void TGIS_ControlLegendPicker::btnCancelClick() { done(QDialog::Rejected); }

void TGIS_ControlLegendPicker::btnHelpClick() {
  // The name is the one the picker passed to the constructor, for example "TGIS_ControlLegendBMP".
  if (helpEvent_) helpEvent_(this, objectName().toStdString());
}

void TGIS_ControlLegendPicker::SetHelpEvent(const TGIS_HelpEvent& helpEvent) {
  helpEvent_ = helpEvent;
  // An empty function hides the button again, so each Execute decides afresh whether Help shows.
  btnHelp->setVisible(static_cast<bool>(helpEvent_));
}

int TGIS_ControlLegendPicker::ShowModal() {
  // Without a primary screen the form keeps its current position; availableGeometry leaves out
  // task bars.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  return RunModal(*this);
}

bool TGIS_ControlLegendPicker::FormKeyDown(QKeyEvent& event) {
  // Ctrl, Alt or Meta combinations are left to the focused control, so Ctrl+Enter never presses OK
  // here.
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (event.key()) {
    case Qt::Key_Escape:
      // click() emits clicked, so Esc takes the same path as the mouse: btnCancelClick, then
      // Rejected.
      btnCancel->click();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A disabled OK (no choice yet) ignores Enter as it ignores a click.
      if (btnOK->isEnabled()) btnOK->click();
      return true;
    case Qt::Key_F1:
      // Called directly rather than through the hidden button; with no help event the key is still
      // taken and nothing happens.
      btnHelpClick();
      return true;
    default:
      return false;
  }
}

bool TGIS_ControlLegendPicker::eventFilter(QObject* watched, QEvent* event) {
  // Returning true swallows the key before the child sees it; while hidden the filter passes
  // everything on.
  if (event->type() == QEvent::KeyPress && isVisible()) {
    if (FormKeyDown(*static_cast<QKeyEvent*>(event))) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TGIS_ControlLegendPicker::keyPressEvent(QKeyEvent* event) {
  if (FormKeyDown(*event)) return;
  QDialog::keyPressEvent(event);
}

void TGIS_ControlLegendPicker::PreviewKeys() {
  // Only the children that exist now get the filter; controls added later do not.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

// ---------------------------------------------------------------------------
// TGIS_ControlLegendBMP

std::unique_ptr<TGIS_Bitmap> GisLoadPickerBitmap(const std::string& path) {
  // No file access for an empty path.
  if (path.empty()) return nullptr;
  auto bitmap = std::make_unique<TGIS_Bitmap>();
  try {
    bitmap->LoadFromFile(path);
  } catch (const std::exception&) {
    // Missing, unreadable or no picture: no choice, and no message.
    return nullptr;
  }
  // A file that loads without throwing but yields an empty picture also counts as no choice.
  if (bitmap->Empty()) return nullptr;
  return bitmap;
}

TGIS_ControlLegendBMP::TGIS_ControlLegendBMP(QWidget* owner)
    : TGIS_ControlLegendPicker(owner, GIS_RS_LEGEND_DLGBITMAP, "TGIS_ControlLegendBMP", 248, 181) {
  pnlMain = new QLabel(Text(GIS_RS_LEGEND_NONE), this);
  pnlMain->setObjectName("pnlMain");
  pnlMain->setGeometry(8, 8, 153, 137);
  pnlMain->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pnlMain->setLineWidth(1);
  pnlMain->setAlignment(Qt::AlignCenter);
  pnlMain->setTextFormat(Qt::PlainText);

  imgBitmap = new QLabel(pnlMain);
  imgBitmap->setObjectName("imgBitmap");
  // The image label covers the panel inside its 1-pixel sunken frame, so the picture is centred
  // where "None" is shown; its translucent background lets the panel show through.
  imgBitmap->setGeometry(pnlMain->contentsRect());
  imgBitmap->setAlignment(Qt::AlignCenter);
  imgBitmap->setAttribute(Qt::WA_TranslucentBackground);

  btnSelect = new QPushButton(Text(GIS_RS_BTN_SELECT), this);
  btnSelect->setObjectName("btnSelect");
  btnSelect->setGeometry(8, 152, 75, 25);
  btnReset = new QPushButton(Text(GIS_RS_BTN_RESET), this);
  btnReset->setObjectName("btnReset");
  btnReset->setGeometry(86, 152, 75, 25);
  for (QPushButton* b : {btnSelect, btnReset}) b->setAutoDefault(false);
  connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
  connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });

  btnOK->setGeometry(166, 8, 75, 25);
  btnCancel->setGeometry(166, 40, 75, 25);
  btnHelp->setGeometry(166, 72, 75, 25);
  PreviewKeys();
}

TGIS_ControlLegendBMP::~TGIS_ControlLegendBMP() = default;

void TGIS_ControlLegendBMP::ShowBitmap(const TGIS_Bitmap* bitmap) {
  if (bitmap) {
    if (!bitmap_) bitmap_ = std::make_unique<TGIS_Bitmap>();
    // Passing the form's own Bitmap() skips the assignment, which would otherwise be from itself,
    // and only refreshes the pixmap.
    if (bitmap_.get() != bitmap) bitmap_->Assign(*bitmap);
    imgBitmap->setPixmap(QPixmap::fromImage(bitmap_->Image()));
    // The panel text is cleared so that "None" does not show behind the picture.
    pnlMain->setText(QString());
  } else {
    bitmap_.reset();
    imgBitmap->clear();
    pnlMain->setText(Text(GIS_RS_LEGEND_NONE));
  }
}

int TGIS_ControlLegendBMP::Execute(const std::string& path, const TGIS_HelpEvent& helpEvent) {
  SetHelpEvent(helpEvent);
  dlgOpenFileName = path;
  // loaded is freed when Execute returns; ShowBitmap assigns its contents into bitmap_, so
  // Bitmap() never points at it.
  const std::unique_ptr<TGIS_Bitmap> loaded = GisLoadPickerBitmap(path);
  ShowBitmap(loaded.get());
  return ShowModal();
}

void TGIS_ControlLegendBMP::btnSelectClick() {
  FileDialogRequest request;
  request.filter = GIS_RS_LEGEND_DLGBITMAP_FILTER;
  request.fileName = dlgOpenFileName;
  const std::optional<std::string> chosen = ShowFileDialog(request);
  if (!chosen) return;
  // The name is kept even when the file cannot be read, so the next open dialog starts there while
  // the previous picture stays.
  dlgOpenFileName = *chosen;
  const std::unique_ptr<TGIS_Bitmap> loaded = GisLoadPickerBitmap(*chosen);
  if (loaded) ShowBitmap(loaded.get());
}

// After Reset and OK, Bitmap() returns null.
void TGIS_ControlLegendBMP::btnResetClick() { ShowBitmap(nullptr); }
