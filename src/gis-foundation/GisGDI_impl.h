#pragma once
// The drawing surface's own data behind its pimpl, shared by the files that
// make up TGIS_GDI (GisGDI.cpp, GisGDI_text.cpp) and by nothing else. What
// the surface keeps from one drawing call to the next lives here, with the
// surface: a paint can run an Esc poll that processes events, so nothing of
// it may be shared between surfaces or held by a function.
#include <QImage>
#include <QPoint>
#include <QString>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "GisGDI.h"

// A text's halo stroked once, as a picture: the stroked pixels in the pen's
// colour, transparent elsewhere.
struct TGIS_HaloPicture {
  QImage image;
  int left = 0;  // where the picture's corner lies from the layout's corner
  int top = 0;
};

struct TGIS_GDI::Impl {
  std::unique_ptr<TCanvas> ownCanvas;
  std::unique_ptr<TGIS_Bitmap> ownBitmap;
  std::unique_ptr<TCanvas> metaCanvas;  // over the metafile's current painter
  QPainter* metaPainter = nullptr;
  std::vector<QPoint> points;  // reused for every point list

  // The description of the font last selected for text, made once per font
  // (known by its handle; 0 is never kept).
  TGIS_Handle fontKeyHandle = 0;
  QString fontKey;
  // Whether the font last asked about (by its description) is an outline
  // font: asked of the font database once per font.
  QString outlineFontKey;
  bool outlineFont = false;
  // Halos of texts already stroked on this surface, by text, font, pen and
  // layout (a bounded number; see DrawText): a label's halo is the same
  // wherever it goes, and stroking glyph outlines with a wide pen costs far
  // more than writing the text.
  std::unordered_map<std::u16string, TGIS_HaloPicture> haloPictures;
};
