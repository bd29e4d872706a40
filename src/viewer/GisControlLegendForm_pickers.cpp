// The bitmap, symbol and font buttons the feature, label and chart pages share.
#include <QAbstractButton>
#include <QVariant>

#include "Canvas.h"
#include "GisControlLegendForm.h"

void TGIS_ControlLegendForm::ShowBitmap(QAbstractButton* button, TGIS_Bitmap* bitmap) {
  (void)bitmap;
  button->setProperty("Hint", QString());
}

bool TGIS_ControlLegendForm::PickBitmap(QAbstractButton* button) {
  (void)button;
  return false;
}

void TGIS_ControlLegendForm::ShowSymbol(QAbstractButton* button, TGIS_SymbolAbstract* symbol) {
  (void)symbol;
  button->setProperty("Hint", QString());
}

bool TGIS_ControlLegendForm::PickSymbol(QAbstractButton* button) {
  (void)button;
  return false;
}

void TGIS_ControlLegendForm::ShowFont(QAbstractButton* button, const TFont& font) {
  button->setText(QString::fromStdString(font.Name));
}

TFont TGIS_ControlLegendForm::FontOf(const QAbstractButton* button) {
  TFont font;
  font.Name = button->text().toStdString();
  return font;
}

bool TGIS_ControlLegendForm::PickFont(QAbstractButton* button) {
  (void)button;
  return false;
}

std::string TGIS_ControlLegendForm::Hint(const QAbstractButton* button) {
  return button->property("Hint").toString().toStdString();
}
