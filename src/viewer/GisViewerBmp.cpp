#include "GisViewerBmp.h"

#include <QImage>

#include <algorithm>

TGIS_ViewerBmp::TGIS_ViewerBmp(QObject* owner) : TGIS_ViewerBmp(owner, 320, 240) {}

TGIS_ViewerBmp::TGIS_ViewerBmp(QObject*, std::int32_t width, std::int32_t height)
    : bitmap_(std::make_unique<TGIS_Bitmap>()) {
  QImage image(std::max(0, width), std::max(0, height), QImage::Format_RGB888);
  image.fill(Qt::white);
  bitmap_->Image() = image;
  AttachTargetBitmap(bitmap_.get());
  CachedPaint = false;
  SetIncrementalPaint(false);
  SetFullPaint(true);
  SetColor(0xFFFFFF);
}

TGIS_ViewerBmp::~TGIS_ViewerBmp() {
  // The layers go while the target they may still ask about exists; the
  // viewer then forgets it.
  destroying_ = true;
  CloseTargetSurface();
  Close();
  AttachTargetBitmap(nullptr);
}

void TGIS_ViewerBmp::Paint() { PaintPlain(lastPaintedZoom_, lastPaintedExtent_); }
