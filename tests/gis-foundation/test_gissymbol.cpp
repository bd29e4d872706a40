// The symbol list and the machinery every symbol kind shares: kinds by name,
// hot spots, preparation, anchors, rotation and drawing along lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "Assert.h"
#include "GisResource.h"
#include "GisSymbol.h"
#include "Variant.h"
#include "common/TempDir.h"
#include "gisgdi_test_support.h"

using namespace gdi_test;

namespace {

// What one call of FakeSymbol::Draw saw: the point it was given, plus the sine and cosine of the
// symbol's turn at that moment. This lets tests check both where each copy went and how it was
// turned.
struct Drawn {
  int x, y;
  double sine, cosine;
};

// A symbol kind of fixed size that records where it is drawn and marks the
// spot with a 3 x 3 square on the surface.
class FakeSymbol : public TGIS_SymbolAbstract {
 public:
  // madeFrom keeps the name exactly as the factory got it. For a file symbol that is the expanded
  // path in its own case, while the list keys the symbol upper-cased.
  FakeSymbol(const std::string& key, const std::string& name, TGIS_SymbolKind kind)
      : TGIS_SymbolAbstract(key, name), kind(kind), madeFrom(name) {}

  // The extent is the unscaled w and h passed through ScaleValue, so changing w or h before a
  // Prepare changes the anchors and the step along a line.
  int GetExtentWidth() override { return ScaleValue(w); }
  int GetExtentHeight() override { return ScaleValue(h); }
  void Draw(int x, int y) override {
    // Draw records the copy before running onDraw, so a nested drawing started from onDraw comes
    // after this copy is counted.
    drawn.push_back({x, y, Sine(), Cosine()});
    if (onDraw) onDraw();
    // The image is marked only when the symbol was prepared with a surface; the square is red
    // (TColor is blue-green-red), which the bitmap checks look for.
    if (GDI()) {
      GDI()->PrepareBrush(0x0000FF, nullptr, bsSolid);
      GDI()->FillRect(TRect{x - 1, y - 1, x + 2, y + 2});
    }
  }
  // SetNative sets the base class's native size, which Prepare divides the requested pixel size by
  // to get Scale: 20 pixels over a native 10 give 2.
  void SetNative(double v) { nativeSize_ = v; }

  TGIS_SymbolKind kind;
  std::string madeFrom;
  double w = 20;
  double h = 10;
  std::vector<Drawn> drawn;
  std::function<void()> onDraw;  // drawing of its own (a symbol that draws another)
};

class GisSymbolTest : public ::testing::Test {
 protected:
  // Puts a fake factory in place for each of the four kinds, keeping every previous factory in
  // saved_ in the same kind order so TearDown can put them back.
  void SetUp() override {
    for (TGIS_SymbolKind kind :
         {TGIS_SymbolKind::Picture, TGIS_SymbolKind::Font, TGIS_SymbolKind::CGM, TGIS_SymbolKind::LinePattern})
      saved_.push_back(TGIS_SymbolList::RegisterKind(kind, [this, kind](const std::string& key, const std::string& name)
                                                         -> std::unique_ptr<TGIS_SymbolAbstract> {
        // made counts every factory call, failed ones included, so a test can tell whether the
        // list reached a factory at all.
        ++made;
        // What making a symbol of a name can run into, told by the name's
        // last part: a file symbol comes with its full path, whose folders
        // (the checkout's among them) may hold any of these words.
        const std::string last = name.substr(name.find_last_of("/\\") + 1);
        // "missing" and "notanumber" stand for bad input, which FindOrCreate turns into no symbol;
        // "broken" and "nomemory" stand for failures that must reach the caller.
        if (last.find("missing") != std::string::npos) throw EGIS_Exception(GIS_RS_ERR_FILEREAD, name, 2);
        if (last.find("notanumber") != std::string::npos) throw EConvertError("'x' is not a valid number");
        if (last.find("broken") != std::string::npos) RaiseAssertion("Assertion failure", "fake", 1);
        if (last.find("nomemory") != std::string::npos) throw std::bad_alloc();
        return std::make_unique<FakeSymbol>(key, name, kind);
      }));
    // Each test gets a fresh folder for the files it writes.
    dir_.emplace("symbol");
  }

  void TearDown() override {
    int i = 0;
    // Walks the kinds in the same order as SetUp, so each saved factory goes back to its own kind
    // before the folder is removed.
    for (TGIS_SymbolKind kind :
         {TGIS_SymbolKind::Picture, TGIS_SymbolKind::Font, TGIS_SymbolKind::CGM, TGIS_SymbolKind::LinePattern})
      TGIS_SymbolList::RegisterKind(kind, saved_[static_cast<std::size_t>(i++)]);
    dir_.reset();
  }

  // Gives null both when the list gives no symbol and when it gives one these factories did not
  // make.
  FakeSymbol* Find(const std::string& name) { return dynamic_cast<FakeSymbol*>(list.FindOrCreate(name)); }

  // Returns the written file's full path, which is what file symbols are looked up by.
  std::string WriteFile(const std::string& name, const std::string& text) { return dir_->Write(name, text); }

  TGIS_SymbolList list;
  int made = 0;

 private:
  std::vector<TGIS_SymbolList::TFactory> saved_;
  std::optional<orvane_test::TempDir> dir_;
};

}  // namespace

// Brackets decide first, so "x.cgm<[1T]>" is a pattern. A "?" word after the extension does not
// hide it. A dot counts as an extension only in the path's last part, so "maps.v2/star" falls to
// Font, as do the colon names here.
TEST_F(GisSymbolTest, KindsAreChosenByTheFormOfTheName) {
  struct Case {
    const char* name;
    TGIS_SymbolKind kind;
  };
  const Case cases[] = {
      {"house.cgm", TGIS_SymbolKind::CGM},          {"house.CGM", TGIS_SymbolKind::CGM},
      {"house.wmf", TGIS_SymbolKind::Picture},      {"house.bmp?NO", TGIS_SymbolKind::Picture},
      {"Wingdings:74", TGIS_SymbolKind::Font},      {"Arial:A:BOLD", TGIS_SymbolKind::Font},
      {"<[10T5W]>", TGIS_SymbolKind::LinePattern},  {"x.cgm<[1T]>", TGIS_SymbolKind::LinePattern},
      {"maps.v2/star", TGIS_SymbolKind::Font},      {"maps.v2\\star", TGIS_SymbolKind::Font},
      {"Times New Roman:65", TGIS_SymbolKind::Font},
  };
  for (const Case& c : cases) {
    FakeSymbol* s = Find(c.name);
    ASSERT_NE(nullptr, s) << c.name;
    EXPECT_EQ(c.kind, s->kind) << c.name;
  }
  // The extension comes back upper-cased with its dot; a font name has none.
  EXPECT_EQ(".CGM", GisSymbolExtension("house.cgm"));
  EXPECT_EQ("", GisSymbolExtension("Arial:65"));
}

TEST_F(GisSymbolTest, NamesShareOneSymbolWhateverTheirCase) {
  FakeSymbol* a = Find("star.bmp");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, Find("STAR.BMP"));
  EXPECT_EQ(a, Find("./star.bmp"));
  // File symbols are kept under their upper-cased full path; the kind gets
  // the path in its own case to open the file.
  const std::string full = GisExpandPath("star.bmp");
  std::string upper = full;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(upper, a->Name());
  EXPECT_EQ(full, a->madeFrom);

  // Font names match without regard to case but keep the case of the first lookup. "Arial:A" is a
  // separate symbol although it names the same character.
  FakeSymbol* f = Find("Arial:65");
  EXPECT_EQ(f, Find("arial:65"));
  EXPECT_EQ("Arial:65", f->Name());
  EXPECT_NE(f, Find("Arial:A"));
  // made equals Count: a lookup of a name already in the list never calls a factory again.
  EXPECT_EQ(3, list.Count());
  EXPECT_EQ(3, made);
  list.Clear();
  EXPECT_EQ(0, list.Count());
}

TEST_F(GisSymbolTest, AFailedSymbolIsNoneAndIsTriedAgain) {
  // An empty name gives no symbol without reaching any factory, so made stays 0.
  EXPECT_EQ(nullptr, list.FindOrCreate(""));
  EXPECT_EQ(0, made);
  // Failures are not remembered: the second lookup of the same bad name calls the factory again,
  // so made reaches 2, and the list stays empty.
  EXPECT_EQ(nullptr, list.FindOrCreate("missing.bmp"));
  EXPECT_EQ(nullptr, list.FindOrCreate("missing.bmp"));
  EXPECT_EQ(2, made);
  EXPECT_EQ(0, list.Count());

  // With no factory registered for a kind, its names give no symbol; the previous factory goes
  // back straight after.
  const auto previous = TGIS_SymbolList::RegisterKind(TGIS_SymbolKind::CGM, nullptr);
  EXPECT_EQ(nullptr, list.FindOrCreate("house.cgm"));
  TGIS_SymbolList::RegisterKind(TGIS_SymbolKind::CGM, previous);
}

// Bad input gives no symbol; a broken consistency check or exhausted memory
// is no bad input and reaches the caller.
TEST_F(GisSymbolTest, OnlyBadInputGivesNoSymbolOtherFailuresPassOn) {
  // A conversion error counts as bad input; EAssertionFailed and std::bad_alloc leave
  // FindOrCreate, and none of the three adds a symbol.
  EXPECT_EQ(nullptr, list.FindOrCreate("notanumber.png"));
  EXPECT_THROW(list.FindOrCreate("broken.png"), EAssertionFailed);
  EXPECT_THROW(list.FindOrCreate("nomemory.png"), std::bad_alloc);
  EXPECT_EQ(0, list.Count());
}

TEST_F(GisSymbolTest, HotSpotComesFromTheIniFileBesideTheSymbol) {
  // An empty file is enough because the fake factory never reads it; the ini beside it, named by
  // appending ".ini", is read while the symbol is made.
  const std::string path = WriteFile("pin.png", "");
  // Only the symbol's own section counts: Center.X=9 under [Other] is ignored. Spaces around "="
  // are allowed, the ";" line is a comment, and CRLF line ends are read like the LF ones below.
  WriteFile("pin.png.ini", "; a pin's point is at its foot\r\n[Other]\r\nCenter.X=9\r\n[Kelvaran Symbol]\r\n"
                           "Center.X = 50\r\nCenter.Y=-12.5\r\n");
  FakeSymbol* s = Find(path);
  ASSERT_NE(nullptr, s);
  EXPECT_DOUBLE_EQ(50, s->HotSpotX());
  EXPECT_DOUBLE_EQ(-12.5, s->HotSpotY());

  FakeSymbol* plain = Find(WriteFile("plain.png", ""));
  ASSERT_NE(nullptr, plain);
  // Without an ini the hot spot is 0, 0.
  EXPECT_EQ(0, plain->HotSpotX());
  EXPECT_EQ(0, plain->HotSpotY());

  const std::string bad = WriteFile("bad.png", "");
  WriteFile("bad.png.ini", "[Kelvaran Symbol]\nCenter.X=left\n");
  // A value that is not a number makes the whole symbol fail, like other bad input.
  EXPECT_EQ(nullptr, list.FindOrCreate(bad));
}

TEST_F(GisSymbolTest, PrepareConvertsSizesAtTheViewersResolution) {
  FakeSymbol* s = Find("Arial:65");
  s->SetNative(10);
  struct Case {
    int ppi;
    std::int32_t size;
    double requested;
    double scale;
    std::int32_t gap;
    int gapPixels;
  };
  // With native size 10: size 0 gives 280 pixels but scale 1. Negative values are pixels: -20
  // gives 20 and scale 2, gap -3 gives 3. Positive values are twips: at 96 ppi 1440 is 96 pixels
  // (scale 9.6) and gap 300 is 300 * 96 / 1440 = 20; at 120 ppi they give 120 and 25. Under a
  // pixel still gives 1.
  const Case cases[] = {
      {96, 0, 280, 1, 0, 0},         {96, -20, 20, 2, -3, 3},     {96, 1440, 96, 9.6, 300, 20},
      {120, 1440, 120, 12, 300, 25}, {120, 10, 1, 0.1, 12, 1},    {96, 15, 1, 0.1, 15, 1},
  };
  for (const Case& c : cases) {
    FakeViewer viewer(c.ppi);
    s->Prepare(&viewer, c.size, 0x00FF00, 0x0000FF, 0, c.gap, gisSymbolMiddleCenter);
    EXPECT_DOUBLE_EQ(c.requested, s->RequestedSize()) << c.ppi << " " << c.size;
    EXPECT_DOUBLE_EQ(c.scale, s->Scale()) << c.ppi << " " << c.size;
    EXPECT_EQ(c.gapPixels, s->Gap()) << c.ppi << " " << c.gap;
    // Width is the fake's 20 through ScaleValue, and Size is the larger of Width and Height.
    EXPECT_EQ(s->ScaleValue(20), s->Width());
    EXPECT_EQ(std::max(s->Width(), s->Height()), s->Size());
  }
}

TEST_F(GisSymbolTest, PreparedColoursKeepBlackNonBlackAndTheRenderColourKeepsTheSymbols) {
  FakeSymbol* s = Find("Arial:66");
  FakeViewer viewer(96);
  // Fill 0 is black; the outline is GIS_RENDER_COLOR, and position 4 is middle centre.
  s->Prepare(&viewer, 0, 0, GIS_RENDER_COLOR, 0, 0, 4);
  // Black comes back as 0x010101, so a prepared black stays apart from 0. GetFillColor then
  // ignores the colour passed in, while GetOutlineColor, prepared as GIS_RENDER_COLOR, returns it.
  EXPECT_EQ(0x010101u, s->FillColor());
  EXPECT_EQ(0x010101u, s->GetFillColor(0x123456));
  EXPECT_EQ(0x123456u, s->GetOutlineColor(0x123456));
  // Unprepare drops both the viewer and the surface.
  s->Unprepare();
  EXPECT_EQ(nullptr, s->Viewer());
  EXPECT_EQ(nullptr, s->GDI());
}

TEST_F(GisSymbolTest, AnchorsPlaceTheSymbolAroundThePoint) {
  FakeSymbol* s = Find("Arial:67");
  FakeViewer viewer(96);
  // Positions 0 to 8 run row by row from up-left to down-right. Each anchor is half the 20 x 10
  // extent in the direction named, so up-left gives -10, -5 and middle-centre 0, 0.
  const int expected[9][2] = {{-10, -5}, {0, -5}, {10, -5}, {-10, 0}, {0, 0},
                              {10, 0},   {-10, 5}, {0, 5},  {10, 5}};
  for (int position = 0; position < 9; ++position) {
    s->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, 0, 0, position);
    EXPECT_EQ(expected[position][0], s->AnchorX()) << position;
    EXPECT_EQ(expected[position][1], s->AnchorY()) << position;
  }
  s->w = 21;  // "div" rounds toward zero
  s->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, 0, 0, gisSymbolUpLeft);
  // 21 div 2 is 10, so up-left gives -10, not -11.
  EXPECT_EQ(-10, s->AnchorX());

  const std::string path = WriteFile("flag.png", "");
  // With Center.X=50 from the ini, the up-left anchor's x becomes 0, while y keeps -5 from the
  // half height.
  WriteFile("flag.png.ini", "[Kelvaran Symbol]\nCenter.X=50\n");
  FakeSymbol* hot = Find(path);
  hot->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, 0, 0, gisSymbolUpLeft);
  EXPECT_EQ(0, hot->AnchorX());
  EXPECT_EQ(-5, hot->AnchorY());
}

TEST_F(GisSymbolTest, RotationTurnsTheAnchorClockwiseWithTheViewer) {
  FakeSymbol* s = Find("Arial:68");
  FakeViewer viewer(96);
  // Turned a quarter, the middle-right anchor (10, 0) becomes (0, 10): angles turn clockwise on a
  // screen whose y grows downward.
  s->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, M_PI / 2, 0, gisSymbolMiddleRight);
  EXPECT_EQ(0, s->AnchorX());
  EXPECT_EQ(10, s->AnchorY());  // below the point
  EXPECT_NEAR(1, s->Sine(), 1e-12);
  // The viewer's rotation adds to the symbol's own: a half turn in all takes (10, 0) to (-10, 0).
  viewer.rotation = M_PI / 2;
  s->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, M_PI / 2, 0, gisSymbolMiddleRight);
  EXPECT_EQ(-10, s->AnchorX());
  EXPECT_EQ(0, s->AnchorY());
  viewer.rotation = 0;
  s->Prepare(&viewer, -40, 0x00FF00, 0x00FF00, M_PI / 2, 0, gisSymbolMiddleCenter);  // scale 40
  // TransformPoint scales and turns a point given in the symbol's own units: 0.5 at scale 40 is 20
  // to the right, which after a quarter turn is 20 below.
  const TPoint p = s->TransformPoint(0.5, 0);
  EXPECT_EQ(0, p.X);
  EXPECT_EQ(20, p.Y);
  EXPECT_EQ(2, s->ScaleValue(0.0625));  // 2.5 rounds to even
}

TEST_F(GisSymbolTest, ResamplingKeepsTheEndsAndStepsAlongTheLine) {
  struct Case {
    int length;
    std::vector<int> points;
  };
  // For a step of 30 along lines starting at (5, 7): the number of points returned and each point
  // as an offset from x = 5. In each case the first point is the start and the last is the end.
  const Case cases[] = {
      {100, {0, 30, 90, 100}},
      {120, {0, 30, 120, 120}},
      {20, {0, 20}},
  };
  for (const Case& c : cases) {
    const TPoint line[2] = {{5, 7}, {5 + c.length, 7}};
    std::vector<TPoint> out;
    ASSERT_EQ(static_cast<int>(c.points.size()), GisResamplePolyline(line, 2, 30, out)) << c.length;
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_EQ(5 + c.points[i], out[i].X) << c.length << " " << i;
      EXPECT_EQ(7, out[i].Y);
    }
  }
}

TEST_F(GisSymbolTest, SymbolsAlongAStraightLine) {
  struct Case {
    int length;
    std::vector<int> at;
  };
  // A copy goes at a point only when at least a step less one pixel of line remains after it: 90
  // with 10 left gets none, 0 with 29 left gets one.
  const Case cases[] = {
      {100, {0, 30, 60}},      // none at 90: the last 10 pixels are shorter than a step
      {120, {0, 30, 60, 90}},
      {28, {}},                // shorter than a step less one
      {29, {0}},               // between a step less one and a step: one, at the start
  };
  // A real surface, so Draw also marks the image.
  auto bitmap = MakeBitmap(200, 40);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  FakeViewer viewer(96, gdi.get());
  FakeSymbol* s = Find("Arial:69");
  // A width of 30 makes the step 30 pixels at scale 1 with no gap.
  s->w = 30;
  for (const Case& c : cases) {
    s->drawn.clear();
    viewer.screenPoints = {{10, 20}, {10 + c.length, 20}};
    s->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, 0, 0, gisSymbolMiddleCenter);
    DrawSymbolAlongLine(&viewer, s, 2);
    ASSERT_EQ(c.at.size(), s->drawn.size()) << c.length;
    for (std::size_t i = 0; i < c.at.size(); ++i) {
      EXPECT_EQ(10 + c.at[i], s->drawn[i].x) << c.length;
      EXPECT_EQ(20, s->drawn[i].y);
    }
  }
  s->drawn.clear();
  // A point count of 0 or below draws nothing.
  DrawSymbolAlongLine(&viewer, s, 0);
  DrawSymbolAlongLine(&viewer, s, -1);
  EXPECT_TRUE(s->drawn.empty());
}

TEST_F(GisSymbolTest, SymbolsAlongAPolylineLandAtTheResampledPointsAndTurnWithIt) {
  auto bitmap = MakeBitmap(100, 100);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  FakeViewer viewer(96, gdi.get());
  // Count 3 below leaves (0, 0) out, which the image check at the end confirms.
  viewer.screenPoints = {{10, 10}, {70, 10}, {70, 70}, {0, 0}};  // the last is not part of the line
  FakeSymbol* s = Find("Arial:70");
  s->w = 20;
  s->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, 0, 0, gisSymbolMiddleCenter);
  DrawSymbolAlongLine(&viewer, s, 3);
  // Step 20 from (10, 10): copies at 10, 30 and 50. The corner (70, 10) already takes the second
  // segment's direction (sine 1), followed by (70, 30) and (70, 50). (70, 70) has no line left
  // after it.
  const Drawn expected[] = {{10, 10, 0, 1}, {30, 10, 0, 1}, {50, 10, 0, 1},
                            {70, 10, 1, 0}, {70, 30, 1, 0}, {70, 50, 1, 0}};
  ASSERT_EQ(std::size(expected), s->drawn.size());
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(expected[i].x, s->drawn[i].x) << i;
    EXPECT_EQ(expected[i].y, s->drawn[i].y) << i;
    EXPECT_NEAR(expected[i].sine, s->drawn[i].sine, 1e-9) << i;
    EXPECT_NEAR(expected[i].cosine, s->drawn[i].cosine, 1e-9) << i;
  }
  // On the image: a mark at each point, none between them.
  for (const Drawn& d : expected) EXPECT_TRUE(Near(At(*bitmap, d.x, d.y), 0x0000FF)) << d.x << "," << d.y;
  // The image is white between marks, short of the line's end, and at (0, 0), which is not on the
  // line.
  EXPECT_TRUE(Near(At(*bitmap, 20, 10), 0xFFFFFF));
  EXPECT_TRUE(Near(At(*bitmap, 70, 62), 0xFFFFFF));
  EXPECT_TRUE(Near(At(*bitmap, 0, 0), 0xFFFFFF));
}

// Each symbol walks its own resampled line: one drawn along a line while
// another is being drawn along another leaves the first one's walk alone.
TEST_F(GisSymbolTest, ASymbolDrawnAlongALineInsideAnothersWalkLeavesItsPointsAlone) {
  auto bitmap = MakeBitmap(100, 100);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  FakeViewer viewer(96, gdi.get());
  FakeSymbol* outer = Find("Arial:71");
  FakeSymbol* inner = Find("Arial:72");
  outer->w = 20;
  inner->w = 7;
  // The inner line runs along the right and bottom edges, away from the outer one's path.
  const TPoint innerLine[] = {{90, 0}, {90, 95}, {5, 95}};
  inner->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, 0, 0, gisSymbolMiddleCenter);
  // During each outer copy the inner symbol walks its whole line; the outer copies must still land
  // where the plain polyline case puts them.
  outer->onDraw = [&] { inner->DrawAlongLine(innerLine, 3); };
  viewer.screenPoints = {{10, 10}, {70, 10}, {70, 70}};
  outer->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, 0, 0, gisSymbolMiddleCenter);
  DrawSymbolAlongLine(&viewer, outer, 3);
  const TPoint expected[] = {{10, 10}, {30, 10}, {50, 10}, {70, 10}, {70, 30}, {70, 50}};
  ASSERT_EQ(std::size(expected), outer->drawn.size());
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(expected[i].X, outer->drawn[i].x) << i;
    EXPECT_EQ(expected[i].Y, outer->drawn[i].y) << i;
  }
  EXPECT_FALSE(inner->drawn.empty());
}

TEST_F(GisSymbolTest, StepFollowsTheAngleAndGapAndOnlyTheVisiblePartIsDrawn) {
  auto bitmap = MakeBitmap(300, 40);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  FakeViewer viewer(96, gdi.get());
  viewer.screenPoints = {{0, 20}, {200, 20}};
  FakeSymbol* s = Find("Arial:71");
  s->w = 30;
  s->h = 10;
  struct Case {
    double angle;
    std::int32_t gap;
    int step;
  };
  // The step is the extent along the line plus the gap: width 30 at angle 0, height 10 after a
  // quarter turn, 30 + 6 = 36 with gap -6, and 30 again after a half turn.
  for (const Case& c : {Case{0, 0, 30}, Case{M_PI / 2, 0, 10}, Case{0, -6, 36}, Case{M_PI, 0, 30}}) {
    s->drawn.clear();
    s->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, c.angle, c.gap, gisSymbolMiddleCenter);
    DrawSymbolAlongLine(&viewer, s, 2);
    ASSERT_GE(s->drawn.size(), 2u);
    EXPECT_EQ(c.step, s->drawn[1].x - s->drawn[0].x) << c.angle << " " << c.gap;
  }
  s->w = 1;
  s->h = 1;
  s->drawn.clear();
  s->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, 0, 0, gisSymbolMiddleCenter);
  DrawSymbolAlongLine(&viewer, s, 2);
  EXPECT_EQ(2, s->drawn[1].x - s->drawn[0].x);  // never less than 2 pixels

  // Clipped to x < 40: points up to the box grown by the symbol's size (30) are drawn.
  s->w = 30;
  s->h = 10;
  s->drawn.clear();
  gdi->IntersectClipRect(0, 0, 40, 40);
  s->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, 0, 0, gisSymbolMiddleCenter);
  DrawSymbolAlongLine(&viewer, s, 2);
  // The grown box ends at x 70, so copies at 0, 30 and 60 are drawn and none at 90.
  ASSERT_EQ(3u, s->drawn.size());
  EXPECT_EQ(60, s->drawn.back().x);
}

TEST_F(GisSymbolTest, PrepareTakesTheViewersSurfaceWhenNoneIsGiven) {
  auto bitmap = MakeBitmap(10, 10);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  auto other = TGIS_GDI::CreateOnBitmap(*bitmap);
  FakeViewer viewer(96, gdi.get());
  FakeSymbol* s = Find("Arial:72");
  // Without a surface argument Prepare takes the viewer's; an explicit one replaces it.
  s->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, 0, 0, 4);
  EXPECT_EQ(gdi.get(), s->GDI());
  s->Prepare(&viewer, 0, 0x00FF00, 0x00FF00, 0, 0, 4, other.get());
  EXPECT_EQ(other.get(), s->GDI());
}

TEST(GisSymbolListTest, TheProcessListStartsEmpty) {
  // GisSymbolList() hands back the same object on every call.
  EXPECT_EQ(&GisSymbolList(), &GisSymbolList());
  EXPECT_EQ(nullptr, GisSymbolList().FindOrCreate(""));
}

TEST(GisSymbolAlongLineTest, SymbolsAlongALineReachingFarOffTheSurface) {
  // Ends more than the 32-bit range apart: the direction and the spacing must
  // not wrap round, and the symbols off the surface must not be walked one by one.
  auto bitmap = MakeBitmap(120, 40);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  FakeViewer viewer(96, gdi.get());
  // The ends are 3,000,000,000 pixels apart, more than a 32-bit int holds.
  viewer.screenPoints = {{-1500000000, 20}, {1500000000, 20}};
  TGIS_SymbolAbstract* symbol = GisSymbolList().FindOrCreate("Arial:108");  // "l", a bar
  ASSERT_NE(symbol, nullptr);
  symbol->Prepare(&viewer, -16, 0x0000FF, 0x0000FF, 0, 2, gisSymbolMiddleCenter);
  DrawSymbolAlongLine(&viewer, symbol, 2);
  symbol->Unprepare();
  // Symbols all across the surface.
  EXPECT_GT(CountInk(*bitmap, TRect{0, 0, 40, 40}), 0);
  EXPECT_GT(CountInk(*bitmap, TRect{40, 0, 80, 40}), 0);
  EXPECT_GT(CountInk(*bitmap, TRect{80, 0, 120, 40}), 0);
}
