/*
 * Builds the symbol picker. A framed panel holds an off-screen viewer with a single-point layer
 * whose marker draws the chosen symbol, and the font, file and reset buttons plus Help run through
 * actions. Execute looks Symbol up by name, paints the sample and runs the dialog modally. Font
 * and file choices replace Symbol and repaint; reset clears Symbol. actListUpdate shows the
 * picture only while Symbol is non-null, so with none the panel's own "None" text shows. The
 * picture control only copies the viewer's last bitmap, so ShowSample must call Paint before it
 * asks for a repaint.
 */
#include "GisControlLegendSYM.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include <cmath>
#include <stdexcept>

#include "Dialogs.h"
#include "GisControlLegendFnt.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisShape.h"
#include "GisSymbol.h"
#include "GisViewerBmp.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// Gives the viewer the panel's button colour as its background; alpha is dropped.
TColor ToColor(const QColor& c) {
  return GisRGB(static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                static_cast<std::uint8_t>(c.blue()));
}

// The picture control of the panel: shows what the viewer last drew.
class T_SamplePicture : public QWidget {
 public:
  T_SamplePicture(QWidget* parent, TGIS_ViewerBmp& viewer) : QWidget(parent), viewer_(viewer) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Copies the bitmap unscaled at the origin. The viewer is created at the panel's contents
    // size, so the image fills the control.
    p.drawImage(0, 0, viewer_.Bitmap().Image());
  }

 private:
  TGIS_ViewerBmp& viewer_;
};

}  // namespace

std::string GisSymbolFileName(const TGIS_SymbolAbstract* symbol) {
  // Null and font symbols give an empty name, so the open dialog starts without a file.
  if (!symbol || dynamic_cast<const TGIS_SymbolFont*>(symbol)) return {};
  return symbol->FileName();
}

// The value is negative, meaning pixels in the params' size convention. For example, a width of
// 151 gives floor(-75.5) = -76, and a width of 150 gives -75.
int GisSymbolSampleSize(int viewerWidth) { return static_cast<int>(std::floor(-viewerWidth / 2.0)); }

TGIS_ControlLegendSYM::TGIS_ControlLegendSYM(QWidget* owner)
    : TGIS_ControlLegendPicker(owner, GIS_RS_LEGEND_DLGSYMBOL, "TGIS_ControlLegendSYM", 248, 223) {
  pnlMain = new QLabel(Text(GIS_RS_LEGEND_NONE), this);
  pnlMain->setObjectName("pnlMain");
  pnlMain->setGeometry(8, 8, 153, 153);
  pnlMain->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pnlMain->setLineWidth(1);
  pnlMain->setAlignment(Qt::AlignCenter);
  pnlMain->setTextFormat(Qt::PlainText);

  // The sample map fills the panel inside its bevel.
  const QRect inside = pnlMain->contentsRect();
  // The viewer is sized from contentsRect so that the sample sits inside the panel's bevel.
  viewer_ = std::make_unique<TGIS_ViewerBmp>(this, inside.width(), inside.height());
  viewer_->SetColor(ToColor(palette().color(QPalette::Button)));
  GIS = new T_SamplePicture(pnlMain, *viewer_);
  GIS->setObjectName("GIS");
  GIS->setGeometry(inside);
  // The picture stays disabled and hidden until actListUpdate shows it for a non-null Symbol.
  GIS->setEnabled(false);
  GIS->setVisible(false);

  // The sample layer has no file and no config. It is marked opened so the viewer will draw it.
  auto* layer = new TGIS_LayerVector();
  layer->SetName("sample");
  layer->UseConfig = false;
  layer->Setup();
  layer->IsOpened = true;
  viewer_->Add(layer);
  // Extent -1..1 around the single point at 0,0, so that FullExtent centres the marker.
  layer->SetExtent(GisMakeExtent(-1, -1, 1, 1));
  SampleShape = layer->CreateShape(gisShapeTypePoint);
  SampleShape->Lock(2);
  SampleShape->AddPart();
  SampleShape->AddPoint(GisMakePoint(0, 0));
  SampleShape->Unlock();
  viewer_->FullExtent();

  btnSelectFont = new QPushButton(Text(GIS_RS_LEGEND_DLGSYMBOL_FONT), this);
  btnSelectFont->setObjectName("btnSelectFont");
  btnSelectFont->setGeometry(8, 168, 75, 25);
  btnSelectFile = new QPushButton(Text(GIS_RS_LEGEND_DLGSYMBOL_FILE), this);
  btnSelectFile->setObjectName("btnSelectFile");
  btnSelectFile->setGeometry(86, 168, 75, 25);
  btnReset = new QPushButton(Text(GIS_RS_BTN_RESET), this);
  btnReset->setObjectName("btnReset");
  btnReset->setGeometry(8, 196, 75, 25);
  // The OK, Cancel and Help buttons come from the base picker and are moved into the right-hand
  // column.
  btnOK->setGeometry(166, 8, 75, 25);
  btnCancel->setGeometry(166, 40, 75, 25);
  btnHelp->setGeometry(166, 72, 75, 25);

  actSelectFont = new QAction(this);
  actSelectFont->setObjectName("actSelectFont");
  actSelectFile = new QAction(this);
  actSelectFile->setObjectName("actSelectFile");
  actReset = new QAction(this);
  actReset->setObjectName("actReset");
  actHelp = new QAction(this);
  actHelp->setObjectName("actHelp");
  connect(actSelectFont, &QAction::triggered, this, [this] { actSelectFontExecute(); });
  connect(actSelectFile, &QAction::triggered, this, [this] { actSelectFileExecute(); });
  connect(actReset, &QAction::triggered, this, [this] { actResetExecute(); });
  connect(actHelp, &QAction::triggered, this, [this] { actHelpExecute(); });
  // With autoDefault off, Enter does not press these buttons.
  for (QPushButton* b : {btnSelectFont, btnSelectFile, btnReset}) b->setAutoDefault(false);
  connect(btnSelectFont, &QPushButton::clicked, actSelectFont, &QAction::trigger);
  connect(btnSelectFile, &QPushButton::clicked, actSelectFile, &QAction::trigger);
  connect(btnReset, &QPushButton::clicked, actReset, &QAction::trigger);
  // Help runs through the form's action, as the buttons above do.
  disconnect(btnHelp, &QPushButton::clicked, this, nullptr);
  // Help now runs only through actHelp, which calls btnHelpClick.
  connect(btnHelp, &QPushButton::clicked, actHelp, &QAction::trigger);
  PreviewKeys();
}

TGIS_ControlLegendSYM::~TGIS_ControlLegendSYM() = default;

void TGIS_ControlLegendSYM::ShowSample() {
  // Rewrites the marker each time: the current Symbol, a size from GisSymbolSampleSize and colour
  // 0.
  TGIS_ParamsMarker* marker = SampleShape->GetParams()->GetMarker();
  marker->SetSymbol(Symbol);
  marker->SetSize(GisSymbolSampleSize(viewer_->GetWidth()));
  marker->SetColor(0);
  // A layer that failed to draw is switched off by the paint; the sample is
  // drawn afresh each time.
  viewer_->LayerAt(0)->Active = true;
  try {
    viewer_->Paint();
  } catch (const std::exception&) {
    // Only std::exception is caught. The bitmap is then filled with the panel colour, so no stale
    // symbol remains.
    viewer_->Bitmap().Image().fill(palette().color(QPalette::Button));
  }
  GIS->update();
}

void TGIS_ControlLegendSYM::actListUpdate() { GIS->setVisible(Symbol != nullptr); }

// Symbol is set before ShowSample paints it, and actListUpdate then decides whether the picture is
// visible.
int TGIS_ControlLegendSYM::Execute(const std::string& symbolName, const TGIS_HelpEvent& helpEvent) {
  SetHelpEvent(helpEvent);
  Symbol = GisSymbolList().FindOrCreate(symbolName);
  ShowSample();
  actListUpdate();
  return ShowModal();
}

// No repaint is needed, because hiding the picture reveals the panel's text.
void TGIS_ControlLegendSYM::actResetExecute() {
  Symbol = nullptr;
  actListUpdate();
}

void TGIS_ControlLegendSYM::actSelectFontExecute() {
  TGIS_ControlLegendFNT picker(this);
  // The font picker receives the current symbol only when it is a font symbol, and null otherwise.
  // Cancel changes nothing.
  const int result = picker.Execute(dynamic_cast<TGIS_SymbolFont*>(Symbol), HelpEvent());
  if (result != QDialog::Accepted) return;
  Symbol = picker.Symbol;
  actListUpdate();
  ShowSample();
  GIS->update();
}

void TGIS_ControlLegendSYM::actSelectFileExecute() {
  FileDialogRequest request;
  request.filter = GIS_RS_LEGEND_DLGSYMBOL_FILTER;
  request.fileName = GisSymbolFileName(Symbol);
  const std::optional<std::string> chosen = ShowFileDialog(request);
  if (!chosen) return;
  // FindOrCreate may return null for a file that cannot be made into a symbol; actListUpdate then
  // hides the picture.
  Symbol = GisSymbolList().FindOrCreate(*chosen);
  actListUpdate();
  ShowSample();
  GIS->update();
}

void TGIS_ControlLegendSYM::actHelpExecute() { btnHelpClick(); }
