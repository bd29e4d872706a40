// The bitmap (QImage) and metafile (QPicture) wrappers.
#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QSvgGenerator>
#include <QSvgRenderer>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "GisDefs.h"
#include "GisResource.h"
#include "InOutError.h"
#include "NewFiles.h"

namespace {

// Every failure in these wrappers leaves as EGIS_Exception carrying a resource template, the path
// or source label, and an errno-style code (0 when there is none).
[[noreturn]] void Raise(const std::string& templ, const std::string& data, int code = 0) {
  throw EGIS_Exception(templ, data, code);
}

// True only for an existing regular file; a folder, a missing path or a failing stat give false.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The whole file, or raises the read error.
QByteArray ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An opened stream alone does not prove the path is a regular file, so the stat check also
  // refuses folders; both cases report ENOENT.
  if (!in || !FileExists(path)) Raise(GIS_RS_ERR_FILEREAD, path, ENOENT);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading to the end sets eof and fail but not bad, so only a real read failure reaches EIO.
  if (in.bad()) Raise(GIS_RS_ERR_FILEREAD, path, EIO);
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QByteArray ReadStream(std::istream& stream) {
  std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void WriteStream(std::ostream& stream, const QByteArray& data) {
  stream.write(data.constData(), static_cast<std::streamsize>(data.size()));
}

// Puts the written bytes in place of the file at target in one step: a
// stop or a full disk on the way leaves the old file whole and no temporary
// behind. written false: the bytes could not be made.
void Commit(const QByteArray& bytes, const std::string& target, bool written) {
  // A failed encoding raises before the target is touched, leaving the old file as it was.
  if (!written) Raise(GIS_RS_ERR_FILEWRITE, target, EIO);
  try {
    ReplaceFileContents(target, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const EInOutError& e) {
    // Write errors keep their code but leave as EGIS_Exception, like every other failure here.
    Raise(GIS_RS_ERR_FILEWRITE, target, e.ErrorCode());
  }
}

std::string LowerExtension(const std::string& path) {
  // Only '/' is searched, as expanded paths use it, so a dot inside a folder name gives no
  // extension. For example, '/maps/Road.PNG' gives 'png' and '/maps.v2/road' gives ''.
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  // Only ASCII letters are lowered, which makes the format comparison case-blind for them.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

QClipboard* Clipboard(const char* operation) {
  // The clipboard needs a GUI application. With no application, or a non-GUI one, the call is
  // refused with GIS_RS_ERR_BAD_CALL instead of reaching QGuiApplication::clipboard.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    Raise(GIS_RS_ERR_BAD_CALL, std::string(operation) + ": no application to reach the clipboard");
  return QGuiApplication::clipboard();
}

}  // namespace

// ---------------------------------------------------------------------------
// Bitmap

struct TGIS_Bitmap::Impl {
  QImage image;
};

TGIS_Bitmap::TGIS_Bitmap() : impl_(std::make_unique<Impl>()) {}
TGIS_Bitmap::~TGIS_Bitmap() = default;

void TGIS_Bitmap::Assign(const TGIS_Bitmap& source) {
  // Assigning to itself returns early, leaving image and Path untouched.
  if (&source == this) return;
  impl_->image = source.impl_->image;
  path_ = source.path_;
}

void TGIS_Bitmap::Assign(const QImage& source) {
  impl_->image = source;
  path_.clear();
}

void TGIS_Bitmap::LoadFromFile(std::string_view name) {
  const std::string full = GisExpandPath(name);
  // The image and Path are replaced only after a successful decode, so a read or format failure
  // leaves both unchanged.
  const QByteArray data = ReadFile(full);
  QImage image;
  if (!image.loadFromData(data)) Raise(GIS_RS_ERR_FILEBADFORMAT, full);
  impl_->image = std::move(image);
  path_ = full;
}

void TGIS_Bitmap::LoadFromStream(std::istream& stream) {
  QImage image;
  if (!image.loadFromData(ReadStream(stream))) Raise(GIS_RS_ERR_FILEBADFORMAT, "(stream)");
  impl_->image = std::move(image);
  path_.clear();
}

void TGIS_Bitmap::LoadFromClipboard() {
  const QImage image = Clipboard("LoadFromClipboard")->image();
  if (image.isNull()) Raise(GIS_RS_ERR_FILEBADFORMAT, "(clipboard)");
  impl_->image = image;
  path_.clear();
}

void TGIS_Bitmap::SaveToFile(std::string_view name) const {
  const std::string full = GisExpandPath(name);
  QByteArray format = QByteArray::fromStdString(LowerExtension(full));
  // The format comes from the lowercase extension when a writer supports it, so 'a.JPG' saves as
  // jpg. A name like 'a.xyz', or one with no extension, saves BMP data under that name.
  if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format)) format = "bmp";
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The image is encoded into memory first so that Commit can replace the whole file in one step.
  buffer.open(QIODevice::WriteOnly);
  const bool written = impl_->image.save(&buffer, format.constData());
  Commit(bytes, full, written);
}

void TGIS_Bitmap::SaveToStream(std::ostream& stream) const {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  // Always BMP, whatever the image was loaded from.
  impl_->image.save(&buffer, "BMP");
  WriteStream(stream, data);
}

int TGIS_Bitmap::Width() const { return impl_->image.width(); }
int TGIS_Bitmap::Height() const { return impl_->image.height(); }
bool TGIS_Bitmap::Empty() const { return impl_->image.isNull(); }

void TGIS_Bitmap::SetSize(int width, int height) {
  // A zero or negative side empties the picture.
  if (width <= 0 || height <= 0) {
    impl_->image = QImage();
    return;
  }
  // The old image is drawn at the top-left onto white. Resizing 100x50 to 80x80, for example,
  // crops the right 20 columns and fills the bottom 30 rows with white.
  QImage resized(width, height, QImage::Format_ARGB32);
  resized.fill(Qt::white);
  if (!impl_->image.isNull()) {
    QPainter p(&resized);
    p.drawImage(0, 0, impl_->image);
  }
  impl_->image = std::move(resized);
}

QImage& TGIS_Bitmap::Image() { return impl_->image; }
const QImage& TGIS_Bitmap::Image() const { return impl_->image; }

// ---------------------------------------------------------------------------
// Metafile

struct TGIS_Metafile::Impl {
  QPicture picture;
  std::unique_ptr<QPainter> canvas;  // destroyed before the picture
  // Holds the size taken from the pending values when the canvas opened, or from a loaded picture;
  // 0 or less means no size is known.
  int width = 0;
  int height = 0;

  // Without a usable stored size, the drawn bounds are measured from the origin. Bounds reaching
  // right 59 and bottom 29 give 60x30, and an empty picture gives at least 1x1.
  QSize OutputSize() const {
    QSize s(width, height);
    if (s.width() <= 0 || s.height() <= 0) {
      const QRect r = picture.boundingRect();
      s = QSize(std::max(1, r.right() + 1), std::max(1, r.bottom() + 1));
    }
    return s;
  }
};

namespace {

// A picture from bytes: our own stream form, or SVG.
bool PictureFromData(const QByteArray& data, QPicture& picture, int& width, int& height) {
  // Bytes starting with 'QPIC' are loaded as a QPicture stream, the form SaveToStream writes;
  // anything else is tried as SVG.
  if (data.startsWith("QPIC")) {
    QPicture p;
    // QBuffer needs a modifiable array, hence the copy of the const input.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    if (!p.load(&buffer)) return false;
    picture = p;
    width = p.boundingRect().width();
    height = p.boundingRect().height();
    return true;
  }
  QSvgRenderer renderer(data);
  if (!renderer.isValid()) return false;
  // The view box is in pixels; the declared size may be in physical units.
  const QRect box = renderer.viewBox();
  const QSize size = box.isValid() && !box.isEmpty() ? box.size() : renderer.defaultSize();
  QPicture p;
  QPainter painter(&p);
  renderer.render(&painter, QRectF(0, 0, size.width(), size.height()));
  painter.end();
  // The bounds start at the origin with the rendered size, so Width, Height and later saves match
  // the SVG's view box.
  p.setBoundingRect(QRect(QPoint(0, 0), size));
  picture = p;
  width = size.width();
  height = size.height();
  return true;
}

bool WriteSvg(const QPicture& picture, QSize size, QIODevice& file) {
  QSvgGenerator generator;
  generator.setOutputDevice(&file);
  generator.setResolution(96);  // the CSS pixel, so other readers see the same size
  generator.setSize(size);
  // Size and view box are equal, so one picture unit is one SVG unit.
  generator.setViewBox(QRect(QPoint(0, 0), size));
  QPainter painter;
  if (!painter.begin(&generator)) return false;
  painter.drawPicture(0, 0, picture);
  // Returns the painter's finishing result; a failed begin returns false before anything is drawn.
  return painter.end();
}

// Returns false when painting cannot begin or end. The inner block destroys the writer before
// SaveToFile commits the buffer.
bool WritePdf(const QPicture& picture, QSize size, QIODevice& file) {
  {
    // One page of the picture's size, one pixel at 96 per inch.
    QPdfWriter writer(&file);
    writer.setResolution(96);
    // The page size converts pixels at 96 per inch into points, so 960x480 pixels gives 720x360
    // points, a 10x5 inch page.
    writer.setPageSize(QPageSize(QSizeF(size.width() * 72.0 / 96.0, size.height() * 72.0 / 96.0), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    painter.drawPicture(0, 0, picture);
    if (!painter.end()) return false;
  }
  return true;
}

}  // namespace

TGIS_Metafile::TGIS_Metafile() : impl_(std::make_unique<Impl>()) {}

// Ends any open drawing so the painter finishes while the picture it records into still exists.
TGIS_Metafile::~TGIS_Metafile() { CloseCanvas(); }

QPainter* TGIS_Metafile::GetCanvas() {
  // Opening a canvas starts a fresh picture, dropping the old drawing, and fixes Width and Height
  // from the pending size. Later calls return the same painter until CloseCanvas.
  if (!impl_->canvas) {
    impl_->width = pendingWidth_;
    impl_->height = pendingHeight_;
    impl_->picture = QPicture();
    auto canvas = std::make_unique<QPainter>();
    canvas->begin(&impl_->picture);
    canvas->setRenderHint(QPainter::SmoothPixmapTransform);
    impl_->canvas = std::move(canvas);
  }
  return impl_->canvas.get();
}

void TGIS_Metafile::CloseCanvas() {
  if (!impl_->canvas) return;
  impl_->canvas->end();
  impl_->canvas.reset();
  // Only a positive stored size replaces the bounds; otherwise the picture keeps the bounds its
  // drawing produced, which OutputSize then measures.
  if (impl_->width > 0 && impl_->height > 0)
    impl_->picture.setBoundingRect(QRect(0, 0, impl_->width, impl_->height));
}

bool TGIS_Metafile::HasCanvas() const { return impl_->canvas != nullptr; }

int TGIS_Metafile::Width() const { return impl_->width; }
int TGIS_Metafile::Height() const { return impl_->height; }

void TGIS_Metafile::SetWidth(int value) {
  // The drawing under way is finished at its old size before the new value is stored.
  CloseCanvas();
  pendingWidth_ = value;
}

void TGIS_Metafile::SetHeight(int value) {
  CloseCanvas();
  pendingHeight_ = value;
}

void TGIS_Metafile::Assign(TGIS_Metafile& source) {
  // Assigning to itself only finishes the open drawing.
  if (&source == this) {
    CloseCanvas();
    return;
  }
  // The source's drawing is finished so the copied picture is complete, and this object's own
  // drawing is finished before it is replaced.
  source.CloseCanvas();
  CloseCanvas();
  path_ = source.path_;
  pendingWidth_ = source.pendingWidth_;
  pendingHeight_ = source.pendingHeight_;
  impl_->picture = source.impl_->picture;
  impl_->width = source.impl_->width;
  impl_->height = source.impl_->height;
}

void TGIS_Metafile::Assign(const QPicture& source) {
  CloseCanvas();
  path_.clear();
  impl_->picture = source;
  // Width and height come from the picture's bounding rectangle.
  impl_->width = source.boundingRect().width();
  impl_->height = source.boundingRect().height();
}

void TGIS_Metafile::LoadFromFile(std::string_view name) {
  const std::string full = GisExpandPath(name);
  const QByteArray data = ReadFile(full);
  QPicture picture;
  int w = 0, h = 0;
  // The file is parsed before the canvas is closed, so a read or format failure leaves the open
  // drawing, the picture and Path as they were.
  if (!PictureFromData(data, picture, w, h)) Raise(GIS_RS_ERR_FILEBADFORMAT, full);
  CloseCanvas();
  impl_->picture = picture;
  impl_->width = w;
  impl_->height = h;
  path_ = full;
}

void TGIS_Metafile::LoadFromStream(std::istream& stream) {
  QPicture picture;
  int w = 0, h = 0;
  if (!PictureFromData(ReadStream(stream), picture, w, h)) Raise(GIS_RS_ERR_FILEBADFORMAT, "(stream)");
  CloseCanvas();
  impl_->picture = picture;
  impl_->width = w;
  impl_->height = h;
  path_.clear();
}

void TGIS_Metafile::LoadFromClipboard() {
  const QImage image = Clipboard("LoadFromClipboard")->image();
  if (image.isNull()) Raise(GIS_RS_ERR_FILEBADFORMAT, "(clipboard)");
  CloseCanvas();
  // The clipboard image becomes a picture holding one image draw, bounded by the image's
  // rectangle.
  QPicture picture;
  QPainter painter(&picture);
  painter.drawImage(0, 0, image);
  painter.end();
  picture.setBoundingRect(image.rect());
  impl_->picture = picture;
  impl_->width = image.width();
  impl_->height = image.height();
  path_.clear();
}

void TGIS_Metafile::SaveToFile(std::string_view name) {
  // Finishes any open drawing so the saved file includes it.
  CloseCanvas();
  const std::string full = GisExpandPath(name);
  const QSize size = impl_->OutputSize();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Any extension other than 'pdf' gives SVG, even a name such as 'map.png'.
  const bool written = LowerExtension(full) == "pdf" ? WritePdf(impl_->picture, size, buffer)
                                                     : WriteSvg(impl_->picture, size, buffer);
  Commit(bytes, full, written);
}

void TGIS_Metafile::SaveToStream(std::ostream& stream) {
  CloseCanvas();
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  // Written in the picture's own QPicture form rather than SVG; LoadFromStream takes this form
  // back when the data starts with 'QPIC'.
  impl_->picture.save(&buffer);
  WriteStream(stream, data);
}

void TGIS_Metafile::SaveToClipboard() {
  CloseCanvas();
  // The clipboard is reached before rendering, so a missing GUI application raises before any work
  // is done.
  QClipboard* clipboard = Clipboard("SaveToClipboard");
  // The picture is rasterised at OutputSize on a transparent background.
  QImage image(impl_->OutputSize(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.drawPicture(0, 0, impl_->picture);
  painter.end();
  clipboard->setImage(image);
}

// Gives direct access to the picture without closing an open canvas.
QPicture& TGIS_Metafile::Picture() { return impl_->picture; }
