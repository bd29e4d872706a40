// Painting of the viewer: outputs and their surfaces, the paint sequence,
// blending, label buffers and the selection overlay.
#include <QObject>

#include "GisGDI.h"
#include "GisViewer.h"

TGIS_GDI* TGIS_Viewer::GetGDI() { return nullptr; }

void TGIS_Viewer::SetWindowSurface(QPainter*, const TRect&) {}
void TGIS_Viewer::Paint() {}
void TGIS_Viewer::PaintIncremental() {}
void TGIS_Viewer::PaintBackground() {}
void TGIS_Viewer::DrawLayers() {}
void TGIS_Viewer::DrawSelection() {}
void TGIS_Viewer::PaintTile(const TRect&) {}
std::int32_t TGIS_Viewer::BeginTransparency(std::int32_t, std::int32_t) { return 100; }
void TGIS_Viewer::EndTransparency(std::int32_t) {}
bool TGIS_Viewer::PrepareLabelBuffers() { return false; }
void TGIS_Viewer::MergeLabelBuffers(bool) {}
TGIS_ViewerOutputMode TGIS_Viewer::BeginLabelsOutput() { return outputMode_; }
TGIS_ViewerOutputMode TGIS_Viewer::BeginChartsOutput() { return outputMode_; }
void TGIS_Viewer::RestoreOutput(TGIS_ViewerOutputMode) {}
void TGIS_Viewer::InvalidateWindowArea(const TRect*, bool) {}
void TGIS_Viewer::AttachTargetBitmap(TGIS_Bitmap* bitmap) { targetBitmap_ = bitmap; }
void TGIS_Viewer::AttachTargetMetafile(TGIS_Metafile* metafile) { targetMetafile_ = metafile; }
void TGIS_Viewer::FillBackground(const TRect&) {}
