#pragma once
// A viewer that draws the map into a metafile (a recorded vector picture) of
// its own, so that the legend can render sample pictures through the real
// drawing code. Like TGIS_ViewerBmp: every layer, extent, zoom and event of
// the viewer, with a plain paint (uncached, always full, never incremental).
// Metafiles cannot blend: layer transparency and the label buffers are not
// used, labels and charts are drawn in their own passes.
#include <cstdint>
#include <memory>

#include "GisViewer.h"

class QObject;

class TGIS_ViewerWMF : public TGIS_Viewer {
 public:
  // A 320 x 240 target. The owner is kept for the component interface only:
  // whoever creates the viewer frees it.
  explicit TGIS_ViewerWMF(QObject* owner = nullptr);
  TGIS_ViewerWMF(QObject* owner, std::int32_t width, std::int32_t height);
  ~TGIS_ViewerWMF() override;

  // The drawing target; its width and height are the viewer's output size
  // (a change waits for the next paint). Each paint records a new picture.
  TGIS_Metafile& Metafile() { return *metafile_; }
  // Set to single and not used.
  std::uint8_t BorderStyle = 1;

  // Draws the whole map into Metafile (see TGIS_ViewerBmp::Paint).
  void Paint() override;

 private:
  std::unique_ptr<TGIS_Metafile> metafile_;
  double lastPaintedZoom_ = 0;
  TGIS_Extent lastPaintedExtent_ = GisEmptyExtent();
};
