#pragma once
// Symbols: markers, line decorations and area outlines drawn with a picture,
// a font character, a vector drawing or a dash pattern instead of the
// built-in shapes.
//
// TGIS_SymbolList keeps one shared symbol per name (names compare without
// regard to letter case) and chooses the kind of a new symbol by the form of
// its name. Symbols live until the list is cleared or freed, so holders keep
// plain pointers.
//
// TGIS_SymbolAbstract is what the kinds share: the hot spot read from the
// symbol's ".ini" file, the preparation for one drawing pass (size, colours,
// rotation, anchor) and drawing a symbol repeated along a line. A pass runs
// Prepare, then Draw for each point (or DrawSymbolAlongLine for a line), then
// Unprepare; a symbol is prepared for one shape at a time (single thread).
//
// Sizes given to Prepare are twips when positive and pixels when negative.
// Rotations are radians, clockwise on the screen.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "GisDefs.h"
#include "GisInterfaces.h"

class TGIS_GDI;

// The prepared colour that keeps a symbol's own colours.
constexpr TColor GIS_RENDER_COLOR = 0x8000000D;

// Symbol positions relative to the drawing point.
enum TGIS_SymbolPosition : std::uint8_t {
  gisSymbolUpLeft = 0, gisSymbolUpCenter, gisSymbolUpRight,
  gisSymbolMiddleLeft, gisSymbolMiddleCenter, gisSymbolMiddleRight,
  gisSymbolDownLeft, gisSymbolDownCenter, gisSymbolDownRight,
};

// The symbol kinds, chosen by the form of the name.
enum class TGIS_SymbolKind : std::uint8_t { Picture, Font, CGM, LinePattern };

class TGIS_SymbolAbstract {
 public:
  // Name is the key the list holds the symbol under. The hot spot is read from
  // the file FileName (Name when empty) with ".ini" appended: section
  // "Kelvaran Symbol", keys "Center.X" and "Center.Y" in percent of the size,
  // "0" when missing. A value that is no number raises.
  explicit TGIS_SymbolAbstract(const std::string& name, const std::string& fileName = {});
  virtual ~TGIS_SymbolAbstract();
  TGIS_SymbolAbstract(const TGIS_SymbolAbstract&) = delete;
  TGIS_SymbolAbstract& operator=(const TGIS_SymbolAbstract&) = delete;

  // max(prepared width, prepared height).
  virtual int GetSize();
  // The box centred on the drawing point; the extent in the base.
  virtual int GetWidth();
  virtual int GetHeight();
  // The drawn size in pixels at the current scale.
  virtual int GetExtentWidth() = 0;
  virtual int GetExtentHeight() = 0;
  // The unrotated offset from the drawing point to the symbol's centre.
  virtual void SetAnchor(int position);
  // Sine and cosine of the angle plus the viewer's rotation, and the anchor turned by it.
  virtual void SetRotation(double angle);
  // Binds the pass to the viewer and surface (the viewer's current one when
  // none is given). Size and gap follow the size convention; a size of 0 keeps
  // scale 1 with a requested size of 280 pixels. Colours keep black non-black;
  // GIS_RENDER_COLOR keeps the symbol's own colours.
  virtual void Prepare(IGIS_Viewer* viewer, std::int32_t size, TColor fillColor, TColor outlineColor, double angle,
                       std::int32_t gap, int position, TGIS_GDI* gdi = nullptr);
  virtual void Unprepare();
  // Drops data that can be built again.
  virtual void ReleaseCache();
  // Draws at the device point; nothing in the base.
  virtual void Draw(int x, int y);
  // Draws along the first Count points (device pixels): the symbol repeated
  // at the line's resampled points, turned with each segment.
  virtual void DrawAlongLine(const TPoint* points, int count);

  // round(v * scale)
  int ScaleValue(double v) const;
  // (x, y) turned by the rotation and scaled.
  TPoint TransformPoint(double x, double y) const;
  // The prepared colour, or the symbol's own where the render colour was prepared.
  TColor GetFillColor(TColor own) const;
  TColor GetOutlineColor(TColor own) const;

  const std::string& Name() const { return name_; }
  // The name in its own letter case: for symbols made from a file, the path
  // that opens it (the list's key is upper-cased, which names another file on
  // a case-sensitive file system).
  const std::string& FileName() const { return fileName_; }
  bool FileBased() const { return fileBased_; }
  double HotSpotX() const { return hotSpotX_; }
  double HotSpotY() const { return hotSpotY_; }
  // Prepared size, width and height in pixels.
  int Size() const { return size_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  double Sine() const { return sine_; }
  double Cosine() const { return cosine_; }
  IGIS_Viewer* Viewer() const { return viewer_; }
  TGIS_GDI* GDI() const { return gdi_; }
  double NativeSize() const { return nativeSize_; }
  double RequestedSize() const { return requestedSize_; }
  double Scale() const { return scale_; }
  TColor FillColor() const { return fillColor_; }
  TColor OutlineColor() const { return outlineColor_; }
  double Angle() const { return angle_; }
  int Gap() const { return gap_; }
  int Position() const { return position_; }
  int AnchorX() const { return anchorX_; }
  int AnchorY() const { return anchorY_; }

 protected:
  // Pixels of a size in the size convention, through the viewer.
  int ToPixels(std::int32_t size) const;

  std::string name_;
  std::string fileName_;
  int size_ = 0;
  int width_ = 0;
  int height_ = 0;
  double hotSpotX_ = 0;
  double hotSpotY_ = 0;
  bool fileBased_ = false;
  double sine_ = 0;
  double cosine_ = 1;
  IGIS_Viewer* viewer_ = nullptr;
  TGIS_GDI* gdi_ = nullptr;
  double nativeSize_ = 1;
  double requestedSize_ = 0;
  double scale_ = 1;
  TColor fillColor_ = 0;
  TColor outlineColor_ = 0;
  double angle_ = 0;
  int gap_ = 0;
  int position_ = gisSymbolMiddleCenter;
  int anchorX_ = 0;
  int anchorY_ = 0;

 private:
  // Scratch of DrawAlongLine: the line resampled into symbol steps.
  std::vector<TPoint> resampled_;
};

class TGIS_SymbolList {
 public:
  // Makes a symbol of one kind from its key and, for file symbols, the full
  // path in its own letter case (the key is upper-cased); other names come as
  // they are. Giving null, or raising what bad input raises (EGIS_Exception
  // for a file missing, unreadable or malformed, EConvertError and
  // EInOutError for its hot-spot file), means no symbol; anything else (a
  // failed assertion, exhausted memory) reaches the caller of FindOrCreate.
  using TFactory = std::function<std::unique_ptr<TGIS_SymbolAbstract>(const std::string& key,
                                                                      const std::string& name)>;

  TGIS_SymbolList();
  ~TGIS_SymbolList();
  TGIS_SymbolList(const TGIS_SymbolList&) = delete;
  TGIS_SymbolList& operator=(const TGIS_SymbolList&) = delete;

  // Frees every symbol.
  void Clear();
  int Count() const;
  // The shared symbol of a name, made on first use; null for an empty name and
  // when the name's file or definition is bad input (nothing is kept then, so
  // a later call tries again).
  TGIS_SymbolAbstract* FindOrCreate(const std::string& name);

  // The kind a name makes: "<" anywhere a dash pattern; else by extension
  // ".CGM" a vector drawing, any other extension a picture, none a font character.
  static TGIS_SymbolKind KindOf(const std::string& name);
  // Installs the maker of a kind for every list; returns the previous one.
  static TFactory RegisterKind(TGIS_SymbolKind kind, TFactory factory);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process's symbol list.
TGIS_SymbolList& GisSymbolList();

// The upper-cased extension of a name, with its dot: the text from the last
// "." when no folder separator or ":" follows it; empty when none.
std::string GisSymbolExtension(const std::string& name);

// Resamples a polyline into points Step apart along it (first and last
// vertices kept), into Out; returns the number of points.
int GisResamplePolyline(const TPoint* points, int count, double step, std::vector<TPoint>& out);

// Draws a prepared symbol along the first Count points of the viewer's screen
// points; nothing when Count is 0 or less.
void DrawSymbolAlongLine(IGIS_Viewer* viewer, TGIS_SymbolAbstract* symbol, int count);

// ---------------------------------------------------------------------------
// The symbol kinds

#include <map>
#include <string_view>

#include "GisCgm.h"

// The four symbol kinds of the symbol list: pictures, font characters, CGM
// drawings and line patterns. The list makes them by the form of the name,
// through the makers GisSymbolKindMakers gives.
//
// Pictures: "path" or "path?word", where the word (YES, TRUE, 1, NO, FALSE, 0,
// any case; any other word counts as YES) asks for the automatic transparent
// colour, the colour of the picture's bottom-left pixel. Any format the
// picture readers know (BMP, PNG, JPEG, ICO...); Windows metafiles where the
// metafile renderer is built in, else a clear error naming the format.
//
// Font characters: "font:character[:style...]", the character given as itself
// (one character) or as its decimal code, the styles as NORMAL, BOLD, ITALIC,
// UNDERLINE, STRIKEOUT. A font this system lacks is replaced by the nearest
// installed face (fontconfig), so the symbol still draws.
//
// Line patterns: "<[10T5W]>": steps in twips (T) or in line widths (W),
// drawn alternately in the prepared colour and in the map's background.

class TGIS_SymbolPicture : public TGIS_SymbolAbstract {
 public:
  // Key is the list's key, Path the full path in its own letter case, with
  // the optional "?word". Raises EGIS_Exception when the picture cannot be read.
  TGIS_SymbolPicture(const std::string& key, const std::string& path);
  ~TGIS_SymbolPicture() override;

  int GetExtentWidth() override;
  int GetExtentHeight() override;
  // Pictures are never turned: only the anchor is set.
  void SetRotation(double angle) override;
  void Draw(int x, int y) override;

  bool Transparent() const { return transparent_; }
  // The picture's size in pixels.
  int PictureWidth() const;
  int PictureHeight() const;

 private:
  std::unique_ptr<TGIS_Bitmap> bitmap_;      // raster pictures
  std::unique_ptr<TGIS_Metafile> metafile_;  // vector pictures
  bool transparent_ = false;
};

class TGIS_SymbolFont : public TGIS_SymbolAbstract {
 public:
  // An empty name stands for "Arial:?".
  explicit TGIS_SymbolFont(const std::string& name);
  ~TGIS_SymbolFont() override;

  // The character's size on the surface, 1 without one.
  int GetExtentWidth() override;
  int GetExtentHeight() override;
  // The base rotation, then the surface's font set up and turned with the symbol.
  void SetRotation(double angle) override;
  void Draw(int x, int y) override;

  const TFont& Font() const { return font_; }
  // The charset of the face the symbol was chosen from (not part of its name).
  void SetCharset(std::uint8_t charset) { font_.Charset = charset; }
  std::uint8_t Character() const { return character_; }
  // The character as text (Windows-1252 code to UTF-8); empty for code 0.
  std::string Text() const;

 private:
  // The font's point size from the requested size, and the surface's font
  // given all the font's attributes; false without a surface.
  bool SetupFont();

  TFont font_;
  std::uint8_t character_ = 0;
};

class TGIS_SymbolCGM : public TGIS_SymbolAbstract {
 public:
  // Reads the file; raises EGIS_Exception when it cannot be read or is malformed.
  TGIS_SymbolCGM(const std::string& key, const std::string& path);
  ~TGIS_SymbolCGM() override;

  int GetWidth() override;
  int GetHeight() override;
  int GetExtentWidth() override;
  int GetExtentHeight() override;
  void SetAnchor(int position) override;
  // Frees the display list; the next drawing reads the file again.
  void ReleaseCache() override;
  void Draw(int x, int y) override;

  bool ClearText() const { return drawing_.ClearText; }
  const TGIS_CgmDrawing& Drawing() const { return drawing_; }
  bool Released() const { return released_; }

 private:
  std::string path_;
  TGIS_CgmDrawing drawing_;
  bool released_ = false;
  // Scratch of Draw: the record being replayed and its device points.
  TGIS_CgmPrimitive record_;
  std::vector<TPoint> points_;
};

class TGIS_SymbolLine : public TGIS_SymbolAbstract {
 public:
  explicit TGIS_SymbolLine(const std::string& name);
  ~TGIS_SymbolLine() override;

  // The line width in pixels: the requested size rounded.
  int GetSize() override;
  int GetExtentWidth() override;
  int GetExtentHeight() override;
  // Nothing: a line pattern is drawn only along lines.
  void Draw(int x, int y) override;
  // The dash pattern along the points, its even steps in the prepared colour
  // (the surface's pen colour when the render colour was prepared), its odd
  // steps in the viewer's background colour. With fewer than two steps the
  // line is drawn plain with the surface's current pen.
  void DrawAlongLine(const TPoint* points, int count) override;

  // Positive: twips; negative: line widths.
  const std::vector<std::int32_t>& Steps() const { return steps_; }

 private:
  std::vector<std::int32_t> steps_;
};

// The steps of a pattern definition: the text between the first "[" and the
// next "]", blanks left out; each decimal number followed by "T" (twips, a
// positive step) or "W" (line widths, a negative step); a number at the end
// counts as twips; other characters, and steps of 0 or beyond 32 bits, are
// dropped.
std::vector<std::int32_t> GisParseLinePattern(std::string_view definition);

// Walks a polyline in dashes of the given lengths (pixels, used in turn and
// repeated), calling Dash with the step index and the dash's points (valid
// for the length of that call); the
// position and the step run on across vertices. Lengths below one pixel count
// as one. When Visible is given, whole cycles of the pattern that lie outside
// it are passed over without calling Dash (the pattern keeps its phase), so a
// line reaching far off the surface costs no more than its visible part.
void GisWalkLinePattern(const TPoint* points, int count, const std::vector<double>& lengths,
                        const std::function<void(int step, const std::vector<TPoint>& dash)>& dash,
                        const TRect* visible = nullptr);

// Reads a Windows metafile (.wmf, .emf) into a vector picture. Raises
// EGIS_Exception naming the format when it cannot be read here.
void GisLoadWindowsMetafile(const std::string& path, TGIS_Metafile& picture);

// The makers of the four kinds, for the symbol list's table of kinds.
std::map<TGIS_SymbolKind, TGIS_SymbolList::TFactory> GisSymbolKindMakers();
// Installs them in the symbol list (TGIS_SymbolList::RegisterKind).
void GisSymbolRegisterKinds();
