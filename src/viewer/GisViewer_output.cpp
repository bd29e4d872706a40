// Device output of the viewer: drawing into a painter, bitmap, metafile or
// printer that the owner supplies.
#include "GisGDI.h"
#include "GisViewer.h"

void TGIS_Viewer::DrawToDC(QPainter*, std::int32_t, double&, const TGIS_Extent&, const TRect&) {}
void TGIS_Viewer::PrintBmp(TGIS_Bitmap*) {}
void TGIS_Viewer::PrintMetafile(TGIS_Metafile*) {}
void TGIS_Viewer::CopyToClipboard() {}
void TGIS_Viewer::PrintCanvas(QPainter*, const TRect&, double&, const TGIS_Extent&) {}
void TGIS_Viewer::Print(TGIS_Printer*) {}
