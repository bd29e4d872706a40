#pragma once
// The label allocator a viewer shares among all its layers. During one paint
// it remembers which texts were labelled and which map rectangles labels
// already cover, and refuses a label that would overlap an earlier one. It
// also measures and draws label text on a drawing surface.
//
// The viewer owns it, creates it with itself and resets it before every full
// paint; within one paint it only grows.
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "GisDefs.h"
#include "GisParams.h"

class IGIS_LayerViewer;
class TGIS_GDI;

class TGIS_LabelsArea {
 public:
  // The viewer is not owned; it must outlive the area.
  explicit TGIS_LabelsArea(IGIS_LayerViewer* viewer);
  ~TGIS_LabelsArea();
  TGIS_LabelsArea(const TGIS_LabelsArea&) = delete;
  TGIS_LabelsArea& operator=(const TGIS_LabelsArea&) = delete;

  IGIS_LayerViewer* Viewer() const { return viewer_; }

  // Forgets every text and every occupied rectangle.
  void Reset();

  // Whether the text was labelled in this paint (letter case ignored).
  bool IsDuplicate(const std::string& text) const;
  // Records the text; a text already present (ignoring case) is not added again.
  void AddText(const std::string& text);

  // Takes the map rectangle for a label. Refused when, during a full paint
  // that is not incremental, it reaches outside the visible extent, or when
  // it overlaps (touching counts) a rectangle taken earlier. An overlap that
  // matches the earlier rectangle within half a pixel is the same label place
  // again: accepted, nothing stored.
  bool Allocate(const TGIS_Extent& extent);
  // Allocate of the bounding box of the four corners of a turned label.
  bool AllocateRotated(const TGIS_Point& p1, const TGIS_Point& p2, const TGIS_Point& p3, const TGIS_Point& p4);

  // The width and height the surface lays the text out in within the box
  // (0, 0, boxWidth, boxHeight), wrapped by the alignment (Follow counts as
  // a single line).
  void MeasureText(TGIS_GDI& gdi, const std::string& text, int& width, int& height, TGIS_LabelAlignment alignment,
                   int boxWidth, int boxHeight);
  // Draws the text in Rect with the alignment as in MeasureText, with a halo
  // when asked; OutRect receives the rectangle the surface reports.
  void DrawText(TGIS_GDI& gdi, const std::string& text, TRect& outRect, TGIS_LabelAlignment alignment, bool halo,
                const TRect& rect);

  // For tests and diagnostics: the texts (sorted, case ignored) and the
  // occupied rectangles in the order they were taken.
  const std::vector<std::string>& Texts() const { return texts_; }
  std::size_t RectangleCount() const { return rectangles_ ? rectangles_->size() : 0; }
  const TGIS_Extent& RectangleAt(std::size_t index) const { return *(*rectangles_)[index]; }

 private:
  IGIS_LayerViewer* viewer_;
  std::vector<std::string> texts_;
  // Made on first use.
  std::unique_ptr<std::vector<std::unique_ptr<TGIS_Extent>>> rectangles_;
};
