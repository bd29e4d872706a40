// The bitmap, symbol and font buttons the feature, label and chart pages
// share. A bitmap or symbol button shows its object as a small picture and
// keeps what names it (the bitmap's path, the symbol's name) as its Hint,
// which the page writes back; a font button shows the font's name in that
// font and keeps the whole font.
#include <QAbstractButton>
#include <QApplication>
#include <QFontDialog>
#include <QFontInfo>
#include <QPainter>
#include <QPixmap>
#include <QVariant>

#include <algorithm>
#include <exception>

#include "Canvas.h"
#include "GisControlLegendBMP.h"
#include "GisControlLegendForm.h"
#include "GisControlLegendSYM.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "GisSymbol.h"
#include "GisViewerBmp.h"
#include "QtModal.h"

Q_DECLARE_METATYPE(TFont)

namespace {

QColor ToQColor(TColor c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | (static_cast<TColor>(c.green()) << 8) | (static_cast<TColor>(c.blue()) << 16);
}

// The frame drawn around every glyph.
constexpr TColor kFrameColor = 0x010816;

QSize GlyphSize(const QAbstractButton* button) {
  return QSize(std::max(button->width() - 8, 1), std::max(button->height() - 8, 1));
}

void Frame(QPainter& painter, const QSize& size) {
  painter.setPen(ToQColor(kFrameColor));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
}

void SetGlyph(QAbstractButton* button, const QPixmap& glyph) {
  button->setIcon(QIcon(glyph));
  button->setIconSize(glyph.size());
}

// The Hint is also what the button's tooltip shows.
void SetHint(QAbstractButton* button, const std::string& hint) {
  button->setProperty("Hint", QString::fromStdString(hint));
  button->setToolTip(QString::fromStdString(hint));
}

// A font as the screen shows it. The face is looked up by name; fontconfig
// gives the installed metric twin of a face this system lacks (Arial,
// Times New Roman, Courier New).
QFont ToQFont(const TFont& font) {
  QFont result(QString::fromStdString(font.Name));
  if (font.Size > 0) result.setPointSize(font.Size);
  result.setBold((font.Style & fsBold) != 0);
  result.setItalic((font.Style & fsItalic) != 0);
  result.setUnderline((font.Style & fsUnderline) != 0);
  result.setStrikeOut((font.Style & fsStrikeOut) != 0);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bitmaps

void TGIS_ControlLegendForm::ShowBitmap(QAbstractButton* button, TGIS_Bitmap* bitmap) {
  const QSize size = GlyphSize(button);
  QPixmap glyph(size);
  glyph.fill(button->palette().color(QPalette::Window));
  {
    QPainter painter(&glyph);
    Frame(painter, size);
    if (bitmap != nullptr && !bitmap->Empty()) {
      painter.drawImage(0, 0, bitmap->Image());
      Frame(painter, size);
    }
  }
  SetGlyph(button, glyph);
  SetHint(button, bitmap != nullptr ? bitmap->Path() : std::string());
}

bool TGIS_ControlLegendForm::PickBitmap(QAbstractButton* button) {
  TGIS_ControlLegendBMP picker(this);
  if (picker.Execute(Hint(button), helpEvent_) != QDialog::Accepted) return false;
  ShowBitmap(button, picker.Bitmap());
  return true;
}

// ---------------------------------------------------------------------------
// Symbols

void TGIS_ControlLegendForm::ShowSymbol(QAbstractButton* button, TGIS_SymbolAbstract* symbol) {
  const QSize size = GlyphSize(button);
  QPixmap glyph(size);
  glyph.fill(button->palette().color(QPalette::Window));
  {
    QPainter painter(&glyph);
    Frame(painter, size);
    if (symbol != nullptr) {
      // The symbol drawn as a black marker 15 pixels wide, by a one-point
      // layer of an off-screen map.
      TGIS_ViewerBmp viewer(nullptr, size.width(), size.height());
      viewer.BorderStyle = gisBorderNone;
      auto* layer = new TGIS_LayerVector();
      layer->SetName("symbol");
      layer->UseConfig = false;
      layer->Setup();
      layer->IsOpened = true;
      viewer.Add(layer);
      layer->SetExtent(GisMakeExtent(-50, -50, 50, 50));
      TGIS_Shape* shape = layer->CreateShape(gisShapeTypePoint);
      shape->Lock(2);
      shape->AddPart();
      shape->AddPoint(GisMakePoint(0, 0));
      shape->Unlock();
      viewer.SetColor(FromQColor(button->palette().color(QPalette::Button)));
      viewer.FullExtent();
      TGIS_ParamsMarker* marker = shape->GetParams()->GetMarker();
      marker->SetSymbol(symbol);
      marker->SetColor(0);
      marker->SetSize(-15);
      try {
        viewer.Paint();
      } catch (const std::exception&) {
        // A symbol that cannot be drawn leaves the glyph empty; its name is still kept.
        viewer.Bitmap().Image().fill(button->palette().color(QPalette::Button));
      }
      {
        QPainter over(&viewer.Bitmap().Image());
        Frame(over, size);
      }
      painter.drawImage(0, 0, viewer.Bitmap().Image());
    }
  }
  SetGlyph(button, glyph);
  // A symbol made from a file is kept under its upper-cased path; the path as
  // it was chosen still opens the file where names are case-sensitive.
  std::string hint;
  if (symbol != nullptr) hint = symbol->FileBased() ? symbol->FileName() : symbol->Name();
  SetHint(button, hint);
}

bool TGIS_ControlLegendForm::PickSymbol(QAbstractButton* button) {
  TGIS_ControlLegendSYM picker(this);
  if (picker.Execute(Hint(button), helpEvent_) != QDialog::Accepted) return false;
  ShowSymbol(button, picker.Symbol);
  return true;
}

// ---------------------------------------------------------------------------
// Fonts

void TGIS_ControlLegendForm::ShowFont(QAbstractButton* button, const TFont& font) {
  TFont kept = font;
  kept.Color = GisNonBlackColor(kept.Color);
  button->setProperty("Font", QVariant::fromValue(kept));
  button->setFont(ToQFont(kept));
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, ToQColor(ColorToRGB(kept.Color)));
  button->setPalette(palette);
  // An "&" in a face name is shown, not taken as a shortcut mark.
  button->setText(QString::fromStdString(kept.Name).replace("&", "&&"));
}

TFont TGIS_ControlLegendForm::FontOf(const QAbstractButton* button) {
  const QVariant kept = button->property("Font");
  if (kept.canConvert<TFont>()) return kept.value<TFont>();
  TFont font;
  font.Name = button->text().replace("&&", "&").toStdString();
  return font;
}

bool TGIS_ControlLegendForm::PickFont(QAbstractButton* button) {
  TFont font = FontOf(button);
  // The dialog lists the installed faces: it opens on the face that stands in
  // for the font's own.
  const QFont shown = ToQFont(font);
  const QString installed = QFontInfo(shown).family();
  QFont preset = shown;
  preset.setFamily(installed);
  QFontDialog dialog(preset, this);
  dialog.setObjectName("dlgFont");
  // The same dialog everywhere, one that a test can answer.
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  if (RunModal(dialog) != QDialog::Accepted) return false;

  const QFont chosen = dialog.selectedFont();
  // Keeping the stand-in's face keeps the font's own name, so a project
  // stays readable where the original face is installed.
  if (chosen.family() != installed) font.Name = chosen.family().toStdString();
  if (chosen.pointSize() > 0) font.Size = chosen.pointSize();
  TFontStyles style = 0;
  if (chosen.bold()) style |= fsBold;
  if (chosen.italic()) style |= fsItalic;
  if (chosen.underline()) style |= fsUnderline;
  if (chosen.strikeOut()) style |= fsStrikeOut;
  font.Style = style;
  ShowFont(button, font);
  return true;
}

std::string TGIS_ControlLegendForm::Hint(const QAbstractButton* button) {
  return button->property("Hint").toString().toStdString();
}
