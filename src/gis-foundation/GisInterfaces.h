#pragma once
// What the foundation needs of the subsystems above it, as abstract
// interfaces those subsystems implement. No library includes a header of a
// library above it; until the real classes exist, tests use small fakes.
#include <cstdint>
#include <vector>

#include "Canvas.h"
#include "GisDefs.h"

class TGIS_GDI;
class IGIS_Layer;

// ---------------------------------------------------------------------------
// The map viewer, as the symbols and the project file see it.

// The output the viewer is drawing to.
enum TGIS_ViewerOutputMode : std::uint8_t {
  gisViewerOutputNone = 0,
  gisViewerOutputWindow = 1,
  gisViewerOutputDevice = 2,        // a printer or another device context
  gisViewerOutputBitmap = 3,
  gisViewerOutputCache = 4,         // the window's cached image
  gisViewerOutputLabels = 5,
  gisViewerOutputCharts = 6,
  gisViewerOutputTransparency = 7,
  gisViewerOutputTile = 8,
  gisViewerOutputMetafile = 9,
};

class IGIS_Viewer {
 public:
  virtual ~IGIS_Viewer() = default;

  // The layer list, index 0 drawn first.
  virtual int LayerCount() const = 0;
  virtual IGIS_Layer* GetLayer(int index) const = 0;

  // Device pixels of a size: negative sizes are pixels (their absolute value),
  // 0 is 0, positive sizes are twips: round(size * resolution / 1440), but 1
  // whenever size * resolution is at most 1440. The resolution is the pixels
  // per inch of the font of the current drawing surface.
  virtual std::int32_t TwipsToPixels(std::int32_t size) = 0;
  // round(pixels * 1440 / resolution).
  virtual std::int32_t PixelsToTwips(std::int32_t pixels) = 0;

  // The surface of the current output, or null when none is active.
  virtual TGIS_GDI* GetGDI() = 0;
  // The map background colour (may be a system colour).
  virtual TColor GetColor() const = 0;
  // Radians.
  virtual double GetRotationAngle() const = 0;
  virtual TGIS_ViewerOutputMode GetOutputMode() const = 0;
  // The current part of the shape being drawn, in device pixels; the layers
  // fill it before they draw a symbol along it.
  virtual const std::vector<TPoint>& GetScreenPoints() const = 0;
};
