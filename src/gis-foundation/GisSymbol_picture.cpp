// Picture symbols: a picture file stretched to the symbol's size.
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#ifdef ORVANE_HAVE_LIBWMF
#include <libwmf/api.h>
#include <libwmf/svg.h>
#endif

#include "Assert.h"
#include "GisGDI.h"
#include "GisResource.h"
#include "GisSymbol.h"

namespace {

// Upper-cases ASCII letters only; other bytes pass unchanged.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// The Boolean words; any other word counts as true.
bool TransparentWord(const std::string& word) {
  // Trimmed and compared without case, so " no " counts as false; an empty word, as in "pin.bmp?",
  // counts as true.
  const std::string w = Upper(Trim(word));
  return !(w == "NO" || w == "FALSE" || w == "0");
}

// The extension runs from the last dot, upper-cased with the dot kept. A dot before the last '/'
// belongs to a folder, so "maps.v2/pin" has none and "pin.wmf" gives ".WMF".
std::string ExtensionOf(const std::string& path) {
  const auto dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return {};
  return Upper(path.substr(dot));
}

// Locks the surface's canvas for the length of a stretch, also when it fails.
class T_CanvasLock {
 public:
  // Locks on construction and unlocks in the destructor, so a stretch that throws still unlocks.
  // Copying is deleted so each lock is released once.
  explicit T_CanvasLock(TGIS_GDI& gdi) : gdi_(gdi) { gdi_.Lock(); }
  ~T_CanvasLock() { gdi_.Unlock(); }
  T_CanvasLock(const T_CanvasLock&) = delete;
  T_CanvasLock& operator=(const T_CanvasLock&) = delete;

 private:
  TGIS_GDI& gdi_;
};

}  // namespace

// The path is the file, then optionally '?' and a transparency word that ends at the next '?';
// without '?' transparent_ keeps its initial value. .WMF and .EMF load as metafiles, all else as
// bitmaps. An .EMF always throws from GisLoadWindowsMetafile as defined in this file, as does any
// metafile without libwmf, so construction throws too.
TGIS_SymbolPicture::TGIS_SymbolPicture(const std::string& key, const std::string& path)
    : TGIS_SymbolAbstract(key, path) {
  fileBased_ = true;
  const auto mark = path.find('?');
  const std::string file = path.substr(0, mark);
  if (mark != std::string::npos) {
    const auto next = path.find('?', mark + 1);
    transparent_ = TransparentWord(path.substr(mark + 1, next == std::string::npos ? next : next - mark - 1));
  }
  const std::string ext = ExtensionOf(file);
  if (ext == ".WMF" || ext == ".EMF") {
    metafile_ = std::make_unique<TGIS_Metafile>();
    GisLoadWindowsMetafile(file, *metafile_);
  } else {
    bitmap_ = std::make_unique<TGIS_Bitmap>();
    bitmap_->LoadFromFile(file);
  }
  // The native size is the picture's height, taken once after loading.
  nativeSize_ = PictureHeight();
}

TGIS_SymbolPicture::~TGIS_SymbolPicture() = default;

int TGIS_SymbolPicture::PictureWidth() const {
  // The bitmap is used when both exist; with neither the size is 0.
  return bitmap_ ? bitmap_->Width() : metafile_ ? metafile_->Width() : 0;
}

int TGIS_SymbolPicture::PictureHeight() const {
  return bitmap_ ? bitmap_->Height() : metafile_ ? metafile_->Height() : 0;
}

int TGIS_SymbolPicture::GetExtentWidth() { return ScaleValue(PictureWidth()); }
int TGIS_SymbolPicture::GetExtentHeight() { return ScaleValue(PictureHeight()); }

// The angle is not used and the base class is not told of it: the picture stays upright, and only
// the anchor is set again from Position().
void TGIS_SymbolPicture::SetRotation(double /*angle*/) { SetAnchor(Position()); }

void TGIS_SymbolPicture::Draw(int x, int y) {
  TGIS_GDI* gdi = GDI();
  ORV_ASSERT(gdi != nullptr, "Assertion failure");
  // Halves are truncated, so an odd size loses a pixel: a width of 7 gives a box 6 wide, centred
  // on the anchored point.
  const int w = Width() / 2;
  const int h = Height() / 2;
  const TRect box{x + AnchorX() - w, y + AnchorY() - h, x + AnchorX() + w, y + AnchorY() + h};
  T_CanvasLock lock(*gdi);
  // Only bitmaps take the transparency flag.
  if (bitmap_)
    gdi->StretchDraw(box, *bitmap_, transparent_);
  else if (metafile_)
    gdi->StretchDraw(box, *metafile_);
}

namespace {

// Raises a bad-format error whose text is the path, a colon and the reason.
[[noreturn]] void MetafileError(const std::string& path, const std::string& why) {
  throw EGIS_Exception(GIS_RS_ERR_FILEBADFORMAT, path + ": " + why);
}

// Any extension other than .EMF is named as WMF in messages.
std::string MetafileFormat(const std::string& path) {
  return ExtensionOf(path) == ".EMF" ? "Enhanced Metafile (EMF)" : "Windows Metafile (WMF)";
}

}  // namespace

#ifdef ORVANE_HAVE_LIBWMF

namespace {

// The player measures text with the standard PostScript faces; these are
// their metric twins from fonts-liberation (the drawing itself is SVG, whose
// text the platform's fonts render).
wmfMapping* PostScriptFonts() {
  static const char* const kFolder = "/usr/share/fonts/truetype/liberation/";
  static const char* const kFaces[][2] = {
      {"Times-Roman", "LiberationSerif-Regular.ttf"},   {"Times-Italic", "LiberationSerif-Italic.ttf"},
      {"Times-Bold", "LiberationSerif-Bold.ttf"},       {"Times-BoldItalic", "LiberationSerif-BoldItalic.ttf"},
      {"Helvetica", "LiberationSans-Regular.ttf"},      {"Helvetica-Oblique", "LiberationSans-Italic.ttf"},
      {"Helvetica-Bold", "LiberationSans-Bold.ttf"},    {"Helvetica-BoldOblique", "LiberationSans-BoldItalic.ttf"},
      {"Courier", "LiberationMono-Regular.ttf"},        {"Courier-Oblique", "LiberationMono-Italic.ttf"},
      {"Courier-Bold", "LiberationMono-Bold.ttf"},      {"Courier-BoldOblique", "LiberationMono-BoldItalic.ttf"},
  };
  // A constant table, built once: the face names and the paths of their files.
  struct TFontMap {
    std::vector<std::string> files;
    std::vector<wmfMapping> map;
  };
  // Built once, on first call. The paths are reserved up front so appending never moves strings
  // that earlier entries point into. The names point at the literals of kFaces.
  static const TFontMap table = [] {
    TFontMap t;
    t.files.reserve(std::size(kFaces));
    for (const auto& face : kFaces) {
      t.files.push_back(std::string(kFolder) + face[1]);
      wmfMapping m{};
      m.name = const_cast<char*>(face[0]);
      m.mapping = const_cast<char*>(t.files.back().c_str());
      t.map.push_back(m);
    }
    // A zeroed entry ends the table.
    t.map.push_back(wmfMapping{});
    return t;
  }();
  // The player takes the table as writable but only reads it.
  return const_cast<wmfMapping*>(table.map.data());
}

}  // namespace

// Windows metafiles are played by libwmf into SVG, which the vector picture
// reads; enhanced metafiles have no player on this system.
void GisLoadWindowsMetafile(const std::string& path, TGIS_Metafile& picture) {
  const std::string format = MetafileFormat(path);
  if (ExtensionOf(path) == ".EMF") MetafileError(path, format + " pictures cannot be read on this system");

  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened is a read error rather than a format error.
  if (!in) throw EGIS_Exception(GIS_RS_ERR_FILEREAD, path, 2);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Empty files and files above 64 MiB (67,108,864 bytes) are refused before the player sees them.
  if (bytes.empty() || bytes.size() > (std::size_t{64} << 20)) MetafileError(path, "not a readable " + format);

  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  options.font.ps = PostScriptFonts();
  const unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_FONTMAP | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  wmfAPI* api = nullptr;
  // A failed start may still leave an API object, which is destroyed before throwing.
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    MetafileError(path, "the " + format + " player cannot start");
  }
  // From here the API is destroyed on every exit, including the throws below.
  struct Guard {
    wmfAPI* api;
    ~Guard() { wmf_api_destroy(api); }
  } guard{api};

  wmfD_Rect bbox{};
  unsigned int width = 0, height = 0;
  // Runs in order and stops at the first failure: open the bytes, scan them, then size the display
  // at 96 dots per inch. A zero width or height is refused as well.
  if (wmf_mem_open(api, bytes.data(), static_cast<long>(bytes.size())) != wmf_E_None ||
      wmf_scan(api, 0, &bbox) != wmf_E_None ||
      wmf_display_size(api, &width, &height, 96, 96) != wmf_E_None || width == 0 || height == 0)
    MetafileError(path, "not a readable " + format);

  // The picture is the metafile's whole frame, not only its ink: the player
  // works in points from the window origin.
  bbox.TL.x = 0;
  bbox.TL.y = 0;
  // Display pixels at 96 per inch become points: 96 pixels wide gives 72 points.
  bbox.BR.x = static_cast<float>(width * 72.0 / 96.0);
  bbox.BR.y = static_cast<float>(height * 72.0 / 96.0);
  wmf_svg_t* svg = WMF_SVG_GetData(api);
  svg->out = wmf_stream_create(api, nullptr);
  svg->Description = const_cast<char*>("symbol");
  svg->bbox = bbox;
  svg->width = width;
  svg->height = height;
  svg->flags |= WMF_SVG_INLINE_IMAGES;
  const wmf_error_t played = wmf_play(api, 0, &bbox);
  char* text = nullptr;
  unsigned long length = 0;
  // Destroying the memory stream hands back its text and length. out is cleared so nothing refers
  // to the destroyed stream.
  wmf_stream_destroy(api, svg->out, &text, &length);
  svg->out = nullptr;
  // The text is copied before it is freed, and the play result is checked only after the stream
  // and buffer are released.
  std::string document = text ? std::string(text, length) : std::string();
  if (text) wmf_free(api, text);
  if (played != wmf_E_None || document.empty()) MetafileError(path, "not a readable " + format);

  std::istringstream stream(document);
  picture.LoadFromStream(stream);
}

#else

// Without a metafile player: a clear error that names the format.
void GisLoadWindowsMetafile(const std::string& path, TGIS_Metafile& /*picture*/) {
  MetafileError(path, MetafileFormat(path) + " pictures cannot be read on this system");
}

#endif

// ---------------------------------------------------------------------------
// The makers of the symbol kinds

std::map<TGIS_SymbolKind, TGIS_SymbolList::TFactory> GisSymbolKindMakers() {
  // Picture and CGM symbols are built from key and name; font and line-pattern symbols take
  // everything from the key.
  return {
      {TGIS_SymbolKind::Picture,
       [](const std::string& key, const std::string& name) -> std::unique_ptr<TGIS_SymbolAbstract> {
         return std::make_unique<TGIS_SymbolPicture>(key, name);
       }},
      {TGIS_SymbolKind::Font,
       [](const std::string& key, const std::string&) -> std::unique_ptr<TGIS_SymbolAbstract> {
         return std::make_unique<TGIS_SymbolFont>(key);
       }},
      {TGIS_SymbolKind::CGM,
       [](const std::string& key, const std::string& name) -> std::unique_ptr<TGIS_SymbolAbstract> {
         return std::make_unique<TGIS_SymbolCGM>(key, name);
       }},
      {TGIS_SymbolKind::LinePattern,
       [](const std::string& key, const std::string&) -> std::unique_ptr<TGIS_SymbolAbstract> {
         return std::make_unique<TGIS_SymbolLine>(key);
       }},
  };
}

void GisSymbolRegisterKinds() {
  for (auto& [kind, maker] : GisSymbolKindMakers()) TGIS_SymbolList::RegisterKind(kind, maker);
}
