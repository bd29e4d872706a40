#pragma once
// The drawing target of the map: a canvas is an open painter on a paint device
// (an image, a recorded picture or a widget) together with the device-context
// state a painter does not keep itself (text colour and alignment, polygon
// fill mode, graphics mode, current position, the path being recorded).
//
// The drawing tools of the platform are described here too, as plain values:
// the pen, brush and font style enumerations, the font description the map
// code hands around, points, rectangles and world transforms, the colour
// conversion of system colours and the rounding multiply-divide.
//
// No Qt header is included: the painter lives behind a pimpl. Code that draws
// with Qt reaches it through CanvasQt.h, which only .cpp files include.
#include <cstdint>
#include <memory>
#include <string>

// A device point and a device rectangle (right and bottom lie outside).
struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  std::int32_t Width() const { return Right - Left; }
  std::int32_t Height() const { return Bottom - Top; }
};

// x' = x * eM11 + y * eM21 + eDx; y' = x * eM12 + y * eM22 + eDy.
struct TXForm {
  double eM11 = 1;
  double eM12 = 0;
  double eM21 = 0;
  double eM22 = 1;
  double eDx = 0;
  double eDy = 0;
};

enum TPenStyle : std::uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

enum TPenMode : std::uint8_t {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};

enum TBrushStyle : std::uint8_t {
  bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross
};

enum TFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };

// A set of font styles, one bit each.
using TFontStyles = std::uint8_t;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;

// Background modes, polygon fill modes, graphics modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;
constexpr int GM_COMPATIBLE = 1;
constexpr int GM_ADVANCED = 2;

// Text alignment flags: the reference point is the left (default), right or
// centre, and the top (default), bottom or baseline of the text.
constexpr int TA_LEFT = 0;
constexpr int TA_RIGHT = 2;
constexpr int TA_CENTER = 6;
constexpr int TA_TOP = 0;
constexpr int TA_BOTTOM = 8;
constexpr int TA_BASELINE = 24;
constexpr int TA_RTLREADING = 256;

// A font as the map code describes it: a face name and a size in points at a
// resolution. Colours are red in the low byte; a value with the top bit set
// names a system colour by its low byte.
struct TFont {
  std::string Name = "MS Sans Serif";
  std::int32_t Size = 8;            // points
  std::int32_t PixelsPerInch = 96;  // the device the size is meant for
  std::uint8_t Charset = 1;         // 1: the default character set
  std::uint32_t Color = 0x80000008; // the window text colour
  TFontPitch Pitch = fpDefault;
  TFontStyles Style = 0;
  std::int32_t Orientation = 0;     // tenths of a degree, counter-clockwise

  // Negative: the character height in device pixels.
  std::int32_t Height() const;
  void SetHeight(std::int32_t height);
};

// a * b / c rounded to the nearest integer (halves away from zero); -1 when c
// is 0 or the result does not fit 32 bits.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// A colour as a plain RGB value: system colours (top bit set) become the
// colour the system gives them; others lose their high byte.
std::uint32_t ColorToRGB(std::uint32_t color);

// A window of the application, as the map code passes it around (a widget).
using TWindowHandle = void*;

// Marks the rectangle (or the whole window when none) for repainting; false
// for no window.
bool InvalidateWindowArea(TWindowHandle window, const TRect* rect, bool erase);

// Creates the process's GUI application on the off-screen platform when there
// is no application object yet (tools and tests without a display); text needs one.
void CanvasEnsureApplication();

class TCanvas {
 public:
  struct Impl;  // CanvasQt.h

  explicit TCanvas(std::unique_ptr<Impl> impl);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // The painter is open on its device.
  bool Active() const;
  // The device's resolution, which fonts are measured for.
  int PixelsPerInch() const;
  int Width() const;
  int Height() const;

  // Marks drawing from elsewhere; counted, single thread.
  void Lock();
  void Unlock();
  int LockCount() const;

  Impl& Data() { return *impl_; }
  const Impl& Data() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};
