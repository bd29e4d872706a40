#include "GisViewerWMF.h"

#include <algorithm>

TGIS_ViewerWMF::TGIS_ViewerWMF(QObject* owner) : TGIS_ViewerWMF(owner, 320, 240) {}

TGIS_ViewerWMF::TGIS_ViewerWMF(QObject*, std::int32_t width, std::int32_t height)
    : metafile_(std::make_unique<TGIS_Metafile>()) {
  metafile_->SetWidth(std::max(0, width));
  metafile_->SetHeight(std::max(0, height));
  AttachTargetMetafile(metafile_.get());
  CachedPaint = false;
  SetIncrementalPaint(false);
  SetFullPaint(true);
  SetColor(0xFFFFFF);
}

TGIS_ViewerWMF::~TGIS_ViewerWMF() {
  // The layers go while the target they may still ask about exists; the
  // viewer then forgets it.
  destroying_ = true;
  CloseTargetSurface();
  Close();
  AttachTargetMetafile(nullptr);
}

void TGIS_ViewerWMF::Paint() { PaintPlain(lastPaintedZoom_, lastPaintedExtent_); }
