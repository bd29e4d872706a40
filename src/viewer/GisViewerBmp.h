#pragma once
// A viewer that draws the map into a 24-bit bitmap of its own instead of a
// window, so that other controls can show samples in real styling through
// the real drawing code. It keeps every layer, extent, zoom and event of the
// viewer; its paint is plain: uncached, always full, never incremental.
#include <cstdint>
#include <memory>

#include "GisViewer.h"

class QObject;

// The border of the component interface; it never shows in the picture.
enum TGIS_BorderStyle : std::uint8_t { gisBorderNone, gisBorderSingle };

class TGIS_ViewerBmp : public TGIS_Viewer {
 public:
  // A 320 x 240 target. The owner is kept for the component interface only:
  // whoever creates the viewer frees it.
  explicit TGIS_ViewerBmp(QObject* owner = nullptr);
  // A white 24-bit target of the size (negative sizes count as 0).
  TGIS_ViewerBmp(QObject* owner, std::int32_t width, std::int32_t height);
  ~TGIS_ViewerBmp() override;

  // The drawing target; its size is the viewer's output size. The caller
  // may resize it between paints.
  TGIS_Bitmap& Bitmap() { return *bitmap_; }
  const TGIS_Bitmap& Bitmap() const { return *bitmap_; }
  TGIS_BorderStyle BorderStyle = gisBorderSingle;

  // Draws the whole map into Bitmap: events, background (Color or
  // TilePicture), then the layers, selection, labels and charts. A layer
  // that fails is switched off and the error passes on.
  void Paint() override;

 private:
  std::unique_ptr<TGIS_Bitmap> bitmap_;
  double lastPaintedZoom_ = 0;
  TGIS_Extent lastPaintedExtent_ = GisEmptyExtent();
};
