#pragma once
// The label allocator a viewer shares among all its layers. During one paint
// it remembers which texts were labelled and which map rectangles labels
// already cover, and refuses a label that would overlap an earlier one. It
// also measures and draws label text on a drawing surface.
//
// The viewer owns it, creates it with itself and resets it before every full
// paint; within one paint it only grows.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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

  // Whether the text was labelled in this paint (letter case ignored: the
  // texts are UTF-8 and fold character by character).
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
  // a single line). The same text in the same font, box and alignment on the
  // same surface is measured once per paint (until Reset).
  void MeasureText(TGIS_GDI& gdi, const std::string& text, int& width, int& height, TGIS_LabelAlignment alignment,
                   int boxWidth, int boxHeight);
  // The width and height of the text as one line (the surface's TextWidth
  // and TextHeight in its current font), measured once per paint likewise.
  void MeasureLine(TGIS_GDI& gdi, const std::string& text, int& width, int& height);
  // Draws the text in Rect with the alignment as in MeasureText, with a halo
  // when asked; OutRect receives the rectangle the surface reports.
  void DrawText(TGIS_GDI& gdi, const std::string& text, TRect& outRect, TGIS_LabelAlignment alignment, bool halo,
                const TRect& rect);

  // For tests and diagnostics: the texts (sorted, case ignored) and the
  // occupied rectangles in the order they were taken.
  const std::vector<std::string>& Texts() const { return texts_; }
  std::size_t RectangleCount() const { return rectangles_.size(); }
  const TGIS_Extent& RectangleAt(std::size_t index) const { return rectangles_[index]; }

 private:
  // The rectangles that may overlap E: every index whose rectangle shares a
  // grid cell with E, and those kept outside the grid. False when E cannot be
  // placed on the grid (every rectangle is then a candidate).
  bool Candidates(const TGIS_Extent& e, std::vector<std::uint32_t>& out);
  // The cells a rectangle covers; false when it is not finite, too far out,
  // or covers too many cells to be listed in each.
  bool CellRange(const TGIS_Extent& e, std::int64_t& x0, std::int64_t& y0, std::int64_t& x1, std::int64_t& y1) const;
  void Index(std::uint32_t index);
  // What a measurement depends on besides the text: the surface and its
  // font's face, size, style, pitch, character set, resolution and angle, and
  // the given layout values.
  static std::string MeasureKey(TGIS_GDI& gdi, const std::string& text, int kind, int boxWidth, int boxHeight);

  IGIS_LayerViewer* viewer_;
  std::vector<std::string> texts_;
  // The occupied rectangles in the order taken. Overlaps are looked up
  // through a grid of square cells laid over the map (its cell size and
  // origin are fixed by the first rectangle after a reset); a rectangle that
  // does not fit the grid is examined for every request. The first
  // overlapping rectangle in the order taken still decides.
  std::vector<TGIS_Extent> rectangles_;
  double cell_ = 0;
  double originX_ = 0;
  double originY_ = 0;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
  std::vector<std::uint32_t> offGrid_;
  std::vector<std::uint32_t> candidates_;
  // Texts measured in this paint.
  std::unordered_map<std::string, std::pair<int, int>> measured_;
};
