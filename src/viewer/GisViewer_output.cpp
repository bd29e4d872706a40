// Device output of the viewer: the map drawn into a painter, bitmap,
// metafile or printer that its owner supplies. No command of the program
// uses it; it serves the owners of off-screen pictures and printing.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include "GisGDI.h"
#include "GisLabelsArea.h"
#include "GisViewer.h"

namespace {

// The device's horizontal logical resolution in pixels per inch. A null painter, a painter without
// a device, or a device that reports 0 or less gives 96.
std::int32_t DeviceResolution(QPainter* painter) {
  QPaintDevice* device = painter != nullptr ? painter->device() : nullptr;
  return device != nullptr && device->logicalDpiX() > 0 ? device->logicalDpiX() : 96;
}

}  // namespace

// Draws the extent into rect on dc. A positive ppi sets the resolution of the device font. A scale
// above 1e-10 replaces the scale that fits the extent, and the scale actually used is written
// back, so passing 0 only asks for it. Nothing is drawn while the viewer is already painting.
void TGIS_Viewer::DrawToDC(QPainter* dc, std::int32_t ppi, double& scale, const TGIS_Extent& extent,
                           const TRect& rect) {
  if (dc == nullptr || IsPainting()) return;
  // Everything the drawing changes comes back afterwards, also on failure.
  const TGIS_ViewerOutputMode savedMode = outputMode_;
  const TGIS_ViewerOutputMode savedPrevious = previousOutputMode_;
  const double savedZoom = zoom_;
  const double savedX = OffsetX;
  const double savedY = OffsetY;
  const std::int32_t savedShiftX = drawShiftX_;
  const std::int32_t savedShiftY = drawShiftY_;
  const std::int32_t savedWidth = deviceWidth_;
  const std::int32_t savedHeight = deviceHeight_;
  const TGIS_Point savedCenter = Center;
  // The viewer's own GDI is moved out, so that Paint draws only through the device GDI, and
  // restore moves it back.
  std::unique_ptr<TGIS_GDI> savedGdi = std::move(deviceGdi_);

  // The offsets and the centre are assigned after SetZoom, so the saved values remain whatever
  // SetZoom moves.
  const auto restore = [&] {
    deviceGdi_.reset();
    SetZoom(savedZoom);
    OffsetX = savedX;
    OffsetY = savedY;
    drawShiftX_ = savedShiftX;
    drawShiftY_ = savedShiftY;
    deviceWidth_ = savedWidth;
    deviceHeight_ = savedHeight;
    Center = savedCenter;
    deviceGdi_ = std::move(savedGdi);
    outputMode_ = savedMode;
    previousOutputMode_ = savedPrevious;
  };

  try {
    deviceGdi_ = TGIS_GDI::CreateForDC(dc);
    if (ppi > 0) deviceGdi_->Font().SetPixelsPerInch(ppi);
    outputMode_ = gisViewerOutputDevice;
    previousOutputMode_ = gisViewerOutputNone;
    // The device size is the rect's size, with a negative width or height clamped to 0.
    deviceWidth_ = std::max(0, rect.Width());
    deviceHeight_ = std::max(0, rect.Height());
    // The shift stays 0 while the extent and the scale are fitted, so they are computed for a rect
    // at the origin. The rect's corner is applied just before painting: rect {50,20,350,220} fits
    // the extent into 300 x 200 and draws it at 50,20.
    drawShiftX_ = 0;
    drawShiftY_ = 0;
    SetVisibleExtent(extent);
    if (scale > 1e-10) SetScale(scale);
    scale = GetScale();
    ResetLabelsArea();
    drawShiftX_ = rect.Left;
    drawShiftY_ = rect.Top;
    // The clip intersects any clip the painter already has. Saving and restoring keeps it local to
    // this drawing, and the inner handler restores the painter before the failure goes on.
    dc->save();
    dc->setClipRect(rect.Left, rect.Top, rect.Width(), rect.Height(), Qt::IntersectClip);
    try {
      Paint();
    } catch (...) {
      dc->restore();
      throw;
    }
    dc->restore();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TGIS_Viewer::PrintBmp(TGIS_Bitmap* bitmap) {
  if (bitmap == nullptr) return;
  // An empty bitmap takes the window's size, and if that size is still not positive nothing is
  // drawn. Scale 0 keeps the scale that fits the visible extent.
  if (bitmap->Width() == 0 || bitmap->Height() == 0) bitmap->SetSize(GetWidth(), GetHeight());
  if (bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
  double scale = 0;
  const TGIS_Extent extent = GetVisibleExtent();
  QPainter painter(&bitmap->Image());
  DrawToDC(&painter, DeviceResolution(&painter), scale, extent, TRect{0, 0, bitmap->Width(), bitmap->Height()});
}

void TGIS_Viewer::PrintMetafile(TGIS_Metafile* metafile) {
  if (metafile == nullptr) return;
  // The metafile takes the window's size and the visible extent at the resolution of its canvas.
  // The canvas is closed after drawing.
  const std::int32_t width = GetWidth();
  const std::int32_t height = GetHeight();
  metafile->SetWidth(width);
  metafile->SetHeight(height);
  double scale = 0;
  const TGIS_Extent extent = GetVisibleExtent();
  QPainter* canvas = metafile->GetCanvas();
  DrawToDC(canvas, DeviceResolution(canvas), scale, extent, TRect{0, 0, width, height});
  metafile->CloseCanvas();
}

void TGIS_Viewer::CopyToClipboard() {
  // The clipboard needs a running GUI application.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
  TGIS_Metafile metafile;
  PrintMetafile(&metafile);
  metafile.SaveToClipboard();
}

void TGIS_Viewer::PrintCanvas(QPainter* canvas, const TRect& rect, double& scale, const TGIS_Extent& extent) {
  DrawToDC(canvas, DeviceResolution(canvas), scale, extent, rect);
}

// The document title is PrintTitle with " [PrintSubtitle]" appended when both are set, for example
// "Roads" and "North" give "Roads [North]". Without a title it is the application name, or else
// the executable's file name. An empty viewer prints nothing but still fires OnAfterPrint.
void TGIS_Viewer::Print(TGIS_Printer* printer) {
  if (printer == nullptr || IsPainting()) return;
  if (OnBeforePrint) OnBeforePrint(this, printer);

  std::string title = PrintTitle;
  if (!title.empty()) {
    if (!PrintSubtitle.empty()) title += " [" + PrintSubtitle + "]";
  } else {
    title = QCoreApplication::instance() != nullptr ? QCoreApplication::applicationName().toStdString() : "";
    if (title.empty() && QCoreApplication::instance() != nullptr)
      title = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
  }
  if (IsEmpty()) {
    if (OnAfterPrint) OnAfterPrint(this, printer);
    return;
  }

  // Only the output mode, the visible extent and the centre are saved. They are restored also on
  // failure, but OnAfterPrint fires only on success.
  const TGIS_ViewerOutputMode savedMode = outputMode_;
  const TGIS_Extent savedExtent = GetVisibleExtent();
  const TGIS_Point savedCenter = Center;
  const auto restore = [&] {
    outputMode_ = savedMode;
    SetVisibleExtent(savedExtent);
    Center = savedCenter;
  };

  try {
    printer->BeginDoc(title);
    QPainter* canvas = printer->Canvas();
    if (canvas != nullptr) {
      outputMode_ = gisViewerOutputDevice;
      std::unique_ptr<TGIS_GDI> gdi = TGIS_GDI::CreateForDC(canvas);
      gdi->Font().SetPixelsPerInch(printer->PixelsPerInch());
      gdi->Brush().SetStyle(bsSolid);
      gdi->Brush().SetColor(0xFFFFFF);
      gdi->Pen().SetColor(0);
      gdi->Pen().SetWidth(1);
      if (OnPrintPage) {
        // The handler draws each page and sets lastPage. A new page starts until lastPage is set
        // or the printer reports it was aborted.
        for (;;) {
          bool lastPage = false;
          OnPrintPage(this, printer, lastPage);
          if (lastPage || printer->Aborted()) break;
          printer->NewPage();
        }
      } else {
        const std::int32_t pageWidth = printer->PageWidth();
        const std::int32_t pageHeight = printer->PageHeight();
        gdi->SetBkMode(TRANSPARENT);
        // A band 110% of its text's height, the text centred in it.
        const auto bandHeight = [&](const std::string& text, const TFont& font) {
          if (text.empty()) return 0;
          gdi->Font().AssignFont(font);
          return gdi->TextHeight(text) * 11 / 10;
        };
        const auto drawBand = [&](const std::string& text, const TFont& font, std::int32_t top, std::int32_t height) {
          if (text.empty()) return;
          gdi->Font().AssignFont(font);
          const std::int32_t x = (pageWidth - gdi->TextWidth(text)) / 2;
          const std::int32_t y = top + (height - gdi->TextHeight(text)) / 2;
          gdi->TextOut(x, y, text);
        };
        const std::int32_t titleHeight = bandHeight(PrintTitle, PrintTitleFont);
        const std::int32_t subtitleHeight = bandHeight(PrintSubtitle, PrintSubtitleFont);
        const std::int32_t footerHeight = bandHeight(PrintFooter, PrintFooterFont);
        drawBand(PrintTitle, PrintTitleFont, 0, titleHeight);
        drawBand(PrintSubtitle, PrintSubtitleFont, titleHeight, subtitleHeight);
        drawBand(PrintFooter, PrintFooterFont, pageHeight - footerHeight, footerHeight);
        // The header GDI is released before PrintCanvas, which makes its own GDI for the same
        // canvas.
        gdi.reset();
        // The map lies between the two header bands and the footer. On a 1000 x 1400 page with
        // bands of 44, 33 and 22, it spans 0,77 to 1000,1378. It is drawn at the scale that fits
        // the saved extent, and only when both of its sides are positive.
        const TRect map{0, titleHeight + subtitleHeight, pageWidth, pageHeight - footerHeight};
        double scale = 0;
        if (map.Height() > 0 && map.Width() > 0) PrintCanvas(canvas, map, scale, savedExtent);
      }
    }
    printer->EndDoc();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  if (OnAfterPrint) OnAfterPrint(this, printer);
}
