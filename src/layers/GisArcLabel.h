#pragma once
// Labels that follow a line: the text is drawn straight and turned, on a run
// of the line that is nearly straight over the length of the text, beside the
// line (or centred on it). All screen arithmetic is in whole pixels.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "Canvas.h"
#include "GisDefs.h"

class TGIS_Shape;

// Places the text along a part of Shape (the arc clipped for drawing) and
// draws it on the viewer's surface; true when a label was drawn. ArcShape
// must be an arc (anything else fails an assertion); an empty text gives
// false at once.
bool DrawArcLabel(TGIS_Shape* arcShape, TGIS_Shape* shape, std::int32_t part, const std::string& text);

// One placement attempt. The path is kept in the viewer's shared screen-point
// buffer, so an attempt is valid only while no other shape draws.
class T_arcLabel {
 public:
  // The largest deviation a point beside a run counts as.
  static constexpr std::int32_t kBeside = 16777215;
  // Path points closer than this to the last kept one are dropped.
  static constexpr std::int32_t kMinStep = 5;

  T_arcLabel(const std::string& text, std::int32_t part, TGIS_Shape* shape);

  // Measures the text with the prepared surface font; replaceable so that the
  // geometry can be checked without font metrics. Without a surface and
  // without a replacement nothing is placed.
  std::function<void(const std::string& text, std::int32_t& width, std::int32_t& height)> Measure;

  // Finds the place and draws the text (when the viewer has a surface).
  bool Place();

  // The screen path of the part.
  void BuildPath();
  std::int32_t PathCount() const { return pathCount_; }
  TPoint PathPoint(std::int32_t index) const;
  // The sum of the rounded distances of consecutive path points.
  std::int32_t PathLength() const;
  // The first segment (i, i + 1) at whose end the walked length exceeds D;
  // -1 when none (or fewer than two path points).
  std::int32_t SegmentAt(std::int32_t d) const;
  // From path point Start, the first point at least W away ends the run (its
  // index goes to EndIndex); the result is the largest deviation of the path
  // points of the run from its chord, or -1 when the walked length passes
  // Limit before or the path ends first.
  std::int32_t FindRun(std::int32_t start, std::int32_t w, std::int32_t limit, std::int32_t& endIndex) const;

  // The rounded distance of P from the chord S-E; kBeside when P projects
  // outside the chord.
  static std::int32_t Deviation(const TPoint& s, const TPoint& e, const TPoint& p);
  // Moves P and Q by S pixels across the direction P->Q; positive S moves
  // them to the left of it as seen on the screen.
  static void Shift(TPoint& p, TPoint& q, std::int32_t s);
  // The point A pixels from P towards Q.
  static TPoint PointAlong(const TPoint& p, const TPoint& q, std::int32_t a);
  // Rounded Euclidean distance.
  static std::int32_t Distance(const TPoint& p, const TPoint& q);

  // What the last successful Place found: the corners of the text box on the
  // screen (A', B', B'', A''), where the text's top-left corner went and its
  // turn in radians, and whether a halo was asked for.
  std::array<TPoint, 4> Corners{};
  TPoint TextOrigin{};
  double Angle = 0;
  bool Halo = false;

 private:
  std::string text_;
  std::int32_t part_;
  TGIS_Shape* shape_;
  std::int32_t pathCount_ = 0;
  std::int32_t lineOffset_ = 0;
};
