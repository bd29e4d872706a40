// Timed driver: drawing through TGIS_GDI against bare QPainter, the same
// shapes in the same styles into two 1920 x 1080 images in one run. For each
// kind of drawing (lines, rectangles, small ellipses, text, small polygons,
// large polygons in one style, and large and small polygons, rectangles and
// small ellipses in a style per shape) it prints both
// times (the median of several runs, taken in turn, in the thread's CPU time
// so that other work on a shared machine counts less) and their ratio, and
// checks that both images are equal pixel for pixel; it fails when they are
// not. The wrapper should stay within 5% of bare QPainter. The first case
// draws the same QPainter calls both ways (the second through the surface's
// own painter): its ratio shows how far the measurement itself wanders.
//
//   bench_gdi [runs] [scale] [case]   scale multiplies the number of shapes;
//                                     case runs only the cases whose name
//                                     begins so
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Canvas.h"
#include "GisGDI.h"

namespace {

// Milliseconds of CPU time this thread has used.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr TColor kColors[8] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x008000, 0x808080, 0x010101};

QColor QtColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Shapes as point lists of a fixed number of vertices, scattered over the image.
struct TShapes {
  int vertices = 0;
  std::vector<TPoint> points;    // for the wrapper
  std::vector<QPoint> qpoints;   // the same for bare QPainter
  int Count() const { return vertices ? static_cast<int>(points.size()) / vertices : 0; }
  const TPoint* At(int i) const { return &points[static_cast<std::size_t>(i) * vertices]; }
  const QPoint* QAt(int i) const { return &qpoints[static_cast<std::size_t>(i) * vertices]; }
};

// Star-shaped rings of the given vertex count and radius range.
TShapes Rings(int count, int vertices, double rmin, double rmax, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> cx(0, kWidth), cy(0, kHeight), size(rmin, rmax), jitter(0.6, 1.0);
  TShapes s;
  s.vertices = vertices;
  for (int p = 0; p < count; ++p) {
    const double x = cx(random), y = cy(random), r = size(random);
    for (int v = 0; v < vertices; ++v) {
      const double a = 2 * M_PI * v / vertices;
      const double k = r * jitter(random);
      s.points.push_back(TPoint{static_cast<std::int32_t>(std::lrint(x + k * std::cos(a))),
                                static_cast<std::int32_t>(std::lrint(y + k * std::sin(a)))});
    }
  }
  for (const TPoint& p : s.points) s.qpoints.emplace_back(p.X, p.Y);
  return s;
}

// Open polylines: random walks of short steps.
TShapes Walks(int count, int vertices, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> cx(0, kWidth), cy(0, kHeight), step(-30, 30);
  TShapes s;
  s.vertices = vertices;
  for (int p = 0; p < count; ++p) {
    double x = cx(random), y = cy(random);
    for (int v = 0; v < vertices; ++v) {
      s.points.push_back(TPoint{static_cast<std::int32_t>(std::lrint(x)), static_cast<std::int32_t>(std::lrint(y))});
      x += step(random);
      y += step(random);
    }
  }
  for (const TPoint& p : s.points) s.qpoints.emplace_back(p.X, p.Y);
  return s;
}

// Boxes: left, top, right, bottom (right and bottom outside).
std::vector<TRect> Boxes(int count, int smin, int smax, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> x(0, kWidth), y(0, kHeight), size(smin, smax);
  std::vector<TRect> boxes;
  for (int i = 0; i < count; ++i) {
    const int l = x(random), t = y(random);
    boxes.push_back(TRect{l, t, l + size(random), t + size(random)});
  }
  return boxes;
}

// The cosmetic pen the surface makes for a one-pixel solid pen.
QPen ThinPen(TColor c) { return QPen(QBrush(QtColor(c)), 0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// The font the surface makes for a label font (8-bit text, no antialiasing,
// whole-pixel advances).
QFont LabelFont(int pixels) {
  QFont f;
  f.setFamily(QStringLiteral("Liberation Sans"));
  f.setPixelSize(pixels);
  f.setWeight(QFont::Normal);
  f.setKerning(false);
  f.setHintingPreference(QFont::PreferFullHinting);
  f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferNoShaping));
  return f;
}

struct TCase {
  const char* name;
  std::function<void(QPainter&)> bare;
  std::function<void(TGIS_GDI&)> gdi;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs one case: both ways in turn, Runs times; the images of the first runs
// are compared.
bool RunCase(const TCase& c, int runs) {
  QImage bareImage(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  TGIS_Bitmap bitmap;
  bitmap.Assign(QImage(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied));
  std::vector<double> bareTimes, gdiTimes;
  const auto bareRun = [&] {
    bareImage.fill(Qt::white);
    const double start = CpuMs();
    {
      QPainter painter(&bareImage);
      c.bare(painter);
    }
    bareTimes.push_back(CpuMs() - start);
  };
  const auto gdiRun = [&] {
    bitmap.Image().fill(Qt::white);
    const double start = CpuMs();
    {
      auto gdi = TGIS_GDI::CreateOnBitmap(bitmap);
      c.gdi(*gdi);
    }
    gdiTimes.push_back(CpuMs() - start);
  };
  // One run each to warm caches (glyphs, engines), then the runs in turn,
  // each way first every other time.
  bareRun();
  gdiRun();
  const bool equal = bareImage == bitmap.Image();
  bareTimes.clear();
  gdiTimes.clear();
  for (int run = 0; run < runs; ++run) {
    if (run % 2) {
      gdiRun();
      bareRun();
    } else {
      bareRun();
      gdiRun();
    }
  }
  const double bare = Median(bareTimes), gdi = Median(gdiTimes);
  std::printf("%-26s bare %9.2f ms   gdi %9.2f ms   ratio %5.3f   %s\n", c.name, bare, gdi, gdi / bare,
              equal ? "same pixels" : "PIXELS DIFFER");
  std::fflush(stdout);
  return equal;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const double scale = argc > 2 ? std::max(0.01, std::atof(argv[2])) : 1.0;
  const auto n = [scale](int count) { return std::max(1, static_cast<int>(count * scale)); };
  CanvasEnsureApplication();

  const TShapes lines = Walks(n(100000), 4, 11);
  const std::vector<TRect> rects = Boxes(n(100000), 4, 40, 12);
  const std::vector<TRect> ellipses = Boxes(n(100000), 3, 12, 13);
  const TShapes small = Rings(n(100000), 6, 3, 10, 14);
  const TShapes large = Rings(n(30000), 50, 6, 40, 15);
  const std::vector<TRect> labels = Boxes(n(20000), 1, 1, 16);
  const std::vector<std::string> words = {"Tract 1201", "Baltimore", "Block 3", "21201", "County", "MD"};

  std::vector<TCase> cases;
  cases.push_back({"harness (no wrapper)",
                   [&](QPainter& p) {
                     p.setPen(ThinPen(0x010101));
                     p.setBrush(QBrush(QtColor(0xFF0000)));
                     for (const TRect& r : ellipses)
                       p.drawEllipse(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
                   },
                   [&](TGIS_GDI& g) {
                     QPainter& p = *g.GetHandle();
                     p.setPen(ThinPen(0x010101));
                     p.setBrush(QBrush(QtColor(0xFF0000)));
                     for (const TRect& r : ellipses)
                       p.drawEllipse(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
                   }});
  cases.push_back({"lines",
                   [&](QPainter& p) {
                     p.setPen(ThinPen(0x0000FF));
                     for (int i = 0; i < lines.Count(); ++i) p.drawPolyline(lines.QAt(i), lines.vertices);
                   },
                   [&](TGIS_GDI& g) {
                     g.Pen().SetColor(0x0000FF);
                     for (int i = 0; i < lines.Count(); ++i) g.Polyline(lines.At(i), lines.vertices);
                   }});
  cases.push_back({"rectangles",
                   [&](QPainter& p) {
                     p.setPen(ThinPen(0x010101));
                     p.setBrush(QBrush(QtColor(0x00FF00)));
                     for (const TRect& r : rects) p.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
                   },
                   [&](TGIS_GDI& g) {
                     g.Pen().SetColor(0x010101);
                     g.PrepareBrush(0x00FF00, nullptr, bsSolid);
                     for (const TRect& r : rects) g.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
                   }});
  cases.push_back({"small ellipses",
                   [&](QPainter& p) {
                     p.setPen(ThinPen(0x010101));
                     p.setBrush(QBrush(QtColor(0xFF0000)));
                     for (const TRect& r : ellipses)
                       p.drawEllipse(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
                   },
                   [&](TGIS_GDI& g) {
                     g.Pen().SetColor(0x010101);
                     g.PrepareBrush(0xFF0000, nullptr, bsSolid);
                     for (const TRect& r : ellipses) g.Ellipse(r.Left, r.Top, r.Right, r.Bottom);
                   }});
  // The labels come as the map holds its text, UTF-8, both ways.
  cases.push_back({"text",
                   [&](QPainter& p) {
                     const QFont font = LabelFont(13);
                     p.setFont(font);
                     p.setPen(QPen(QtColor(0x010101)));
                     const int ascent = QFontMetrics(p.font(), p.device()).ascent();
                     for (std::size_t i = 0; i < labels.size(); ++i)
                       p.drawText(QPointF(labels[i].Left, labels[i].Top + ascent),
                                  QString::fromUtf8(words[i % words.size()]));
                   },
                   [&](TGIS_GDI& g) {
                     g.SetBkMode(TRANSPARENT);
                     g.Font().SetName("Liberation Sans");
                     g.Font().SetStyle(0);
                     g.Font().SetSize(10);  // 13 pixels at 96 pixels per inch
                     g.Font().SetColor(0x010101);
                     for (std::size_t i = 0; i < labels.size(); ++i)
                       g.TextOut(labels[i].Left, labels[i].Top, words[i % words.size()]);
                   }});
  // Polygons of one set in one pen and brush.
  const auto polygonsInOneStyle = [&](const char* name, const TShapes& set, TColor fill) {
    cases.push_back({name,
                     [&set, fill](QPainter& p) {
                       p.setPen(ThinPen(0x010101));
                       p.setBrush(QBrush(QtColor(fill)));
                       for (int i = 0; i < set.Count(); ++i)
                         p.drawPolygon(set.QAt(i), set.vertices, Qt::OddEvenFill);
                     },
                     [&set, fill](TGIS_GDI& g) {
                       g.Pen().SetColor(0x010101);
                       g.PrepareBrush(fill, nullptr, bsSolid);
                       for (int i = 0; i < set.Count(); ++i) g.Polygon(set.At(i), set.vertices);
                     }});
  };
  polygonsInOneStyle("small polygons", small, 0x00FFFF);
  polygonsInOneStyle("large polygons, one style", large, 0x00FF00);
  cases.push_back({"large polygons, varied",
                   [&](QPainter& p) {
                     for (int i = 0; i < large.Count(); ++i) {
                       p.setPen(ThinPen(kColors[i % 8]));
                       p.setBrush(QBrush(QtColor(kColors[(i + 3) % 8])));
                       p.drawPolygon(large.QAt(i), large.vertices, Qt::OddEvenFill);
                     }
                   },
                   [&](TGIS_GDI& g) {
                     for (int i = 0; i < large.Count(); ++i) {
                       g.Pen().SetColor(kColors[i % 8]);
                       g.PrepareBrush(kColors[(i + 3) % 8], nullptr, bsSolid);
                       g.Polygon(large.At(i), large.vertices);
                     }
                   }});

  // Small shapes in a style per shape: each its own pen and brush colour,
  // where the cost of changing the style weighs most against the drawing.
  cases.push_back({"small polygons, varied",
                   [&](QPainter& p) {
                     for (int i = 0; i < small.Count(); ++i) {
                       p.setPen(ThinPen(kColors[i % 8]));
                       p.setBrush(QBrush(QtColor(kColors[(i + 3) % 8])));
                       p.drawPolygon(small.QAt(i), small.vertices, Qt::OddEvenFill);
                     }
                   },
                   [&](TGIS_GDI& g) {
                     for (int i = 0; i < small.Count(); ++i) {
                       g.Pen().SetColor(kColors[i % 8]);
                       g.PrepareBrush(kColors[(i + 3) % 8], nullptr, bsSolid);
                       g.Polygon(small.At(i), small.vertices);
                     }
                   }});
  cases.push_back({"rectangles, varied",
                   [&](QPainter& p) {
                     for (std::size_t i = 0; i < rects.size(); ++i) {
                       const TRect& r = rects[i];
                       p.setPen(ThinPen(kColors[i % 8]));
                       p.setBrush(QBrush(QtColor(kColors[(i + 3) % 8])));
                       p.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
                     }
                   },
                   [&](TGIS_GDI& g) {
                     for (std::size_t i = 0; i < rects.size(); ++i) {
                       const TRect& r = rects[i];
                       g.Pen().SetColor(kColors[i % 8]);
                       g.PrepareBrush(kColors[(i + 3) % 8], nullptr, bsSolid);
                       g.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
                     }
                   }});
  cases.push_back({"small ellipses, varied",
                   [&](QPainter& p) {
                     for (std::size_t i = 0; i < ellipses.size(); ++i) {
                       const TRect& r = ellipses[i];
                       p.setPen(ThinPen(kColors[i % 8]));
                       p.setBrush(QBrush(QtColor(kColors[(i + 3) % 8])));
                       p.drawEllipse(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
                     }
                   },
                   [&](TGIS_GDI& g) {
                     for (std::size_t i = 0; i < ellipses.size(); ++i) {
                       const TRect& r = ellipses[i];
                       g.Pen().SetColor(kColors[i % 8]);
                       g.PrepareBrush(kColors[(i + 3) % 8], nullptr, bsSolid);
                       g.Ellipse(r.Left, r.Top, r.Right, r.Bottom);
                     }
                   }});

  std::printf("%d runs each; median times\n", runs);
  bool same = true;
  const std::string only = argc > 3 ? argv[3] : "";
  for (const TCase& c : cases)
    if (std::string(c.name).rfind(only, 0) == 0) same = RunCase(c, runs) && same;
  return same ? 0 : 1;
}
