#pragma once
// Small helpers the layer dialog's page files share.
#include <QString>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "GisControlLegendForm.h"

namespace legend_form {

inline QString Text(const std::string& s) { return QString::fromStdString(s); }

inline std::int32_t Rounded(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }

// The control placed at its position, for chaining in the page setups.
template <class W>
W* Place(W* widget, int x, int y, int width, int height = 21) {
  TGIS_ControlLegendForm::PlaceControl(widget, x, y, width, height);
  return widget;
}

inline QLabel* Caption(QWidget* parent, const std::string& text, int x, int y, int width, QWidget* control) {
  return TGIS_ControlLegendForm::AddCaption(parent, text, x, y, width, control);
}

// The bitmap a button names, loaded afresh from its path (none when it has
// no path or the file cannot be read any more).
inline std::unique_ptr<TGIS_Bitmap> ButtonBitmap(const QAbstractButton* button) {
  return GisLoadPickerBitmap(TGIS_ControlLegendForm::Hint(button));
}

}  // namespace legend_form
