#include "GisControlLegendFnt.h"

#include <QAction>
#include <QCheckBox>
#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRawFont>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>

#include "ByteSource.h"
#include "CodePages.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisSymbol.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

constexpr int kCharCount = GIS_FONT_LAST_CHAR - GIS_FONT_FIRST_CHAR + 1;
constexpr std::uint8_t kAnsiCharset = 0;
constexpr std::uint8_t kSymbolCharset = 2;
// The text colour of a code that names no character ($0000FF).
const QColor kBadCodeColour(255, 0, 0);

// Letter case ignored, as a sorted list box compares.
bool LessNoCase(const std::string& a, const std::string& b) {
  return QString::compare(Text(a), Text(b), Qt::CaseInsensitive) < 0;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  return QString::compare(Text(a), Text(b), Qt::CaseInsensitive) == 0;
}

QFont FaceFont(const std::string& face, int points, TFontStyles styles = 0) {
  QFont font(Text(face));
  font.setPointSize(points);
  font.setBold(styles & fsBold);
  font.setItalic(styles & fsItalic);
  font.setUnderline(styles & fsUnderline);
  font.setStrikeOut(styles & fsStrikeOut);
  // The face as asked; no hinting toward another family for missing glyphs.
  font.setStyleStrategy(QFont::NoFontMerging);
  return font;
}

// A face's character map (its "cmap" table), read as fontconfig and the
// font engine read it but without the stand-ins the engine puts in while it
// lays out text (the space glyph for a missing no-break space): the picker
// shows which characters the face itself holds. The map is the face's
// Unicode subtable, or its Microsoft Symbol (3,0) one when it has none: a
// symbol-encoded face, whose characters below 256 are found at F000 + code
// as well. Reads subtables of formats 4 and 12, which every TrueType face of
// this century carries; every offset and count is checked against the table
// before it is followed.
class TFaceCharacterMap {
 public:
  explicit TFaceCharacterMap(const QRawFont& raw)
      : cmap_(raw.fontTable("cmap")),
        source_(MemoryViewSource(std::string_view(cmap_.constData(), static_cast<std::size_t>(cmap_.size())),
                                 "cmap")) {
    const QByteArray maxp = raw.fontTable("maxp");
    if (maxp.size() < 6) return;
    glyphCount_ = static_cast<std::uint16_t>(static_cast<unsigned char>(maxp[4]) << 8 |
                                             static_cast<unsigned char>(maxp[5]));
    try {
      ReadDirectory();
    } catch (const EByteSourceError&) {
      map_ = {};
      symbolEncoded_ = false;
    }
  }

  // Whether a subtable could be read.
  bool Readable() const { return map_.format != 0; }
  bool SymbolEncoded() const { return symbolEncoded_; }

  // Whether the face maps c to a glyph of its own.
  bool Has(char32_t c) {
    try {
      std::uint32_t glyph = Glyph(c);
      if (glyph == 0 && symbolEncoded_ && c < 0x100) glyph = Glyph(0xF000 + c);
      // Glyph 0 is the missing-glyph box; a number past the glyphs names none.
      return glyph != 0 && glyph < glyphCount_;
    } catch (const EByteSourceError&) {
      return false;  // a damaged subtable maps nothing
    }
  }

 private:
  struct TSubtable {
    std::uint64_t offset = 0;
    std::uint16_t format = 0;  // 0: none
  };

  std::uint16_t U16(std::uint64_t at) {
    unsigned char b[2];
    source_->ReadExact(at, b, 2);
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
  }
  std::uint32_t U32(std::uint64_t at) { return std::uint32_t{U16(at)} << 16 | U16(at + 2); }

  // The Unicode subtable the engine takes (one of all of Unicode before one
  // of the basic plane only), else the symbol one.
  void ReadDirectory() {
    const std::uint16_t count = U16(2);
    TSubtable unicode, symbol;
    int unicodeRank = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
      const std::uint64_t record = 4 + std::uint64_t{8} * i;
      const std::uint16_t platform = U16(record);
      const std::uint16_t encoding = U16(record + 2);
      const std::uint64_t offset = U32(record + 4);
      const std::uint16_t format = U16(offset);
      if (format != 4 && format != 12) continue;
      if (platform == 3 && encoding == 0) {
        if (symbol.format == 0) symbol = {offset, format};
        continue;
      }
      int rank = 0;
      if ((platform == 3 && encoding == 10) || (platform == 0 && (encoding == 4 || encoding == 6)))
        rank = 2;
      else if ((platform == 3 && encoding == 1) || (platform == 0 && encoding <= 3))
        rank = 1;
      if (rank > unicodeRank) {
        unicode = {offset, format};
        unicodeRank = rank;
      }
    }
    map_ = unicode.format != 0 ? unicode : symbol;
    symbolEncoded_ = unicode.format == 0 && symbol.format != 0;
  }

  std::uint32_t Glyph(char32_t c) {
    if (map_.format == 4) return Glyph4(map_.offset, c);
    if (map_.format == 12) return Glyph12(map_.offset, c);
    return 0;
  }

  // Segments of the basic plane: a delta added to the code, or a list of
  // glyph numbers behind the segment's range offset.
  std::uint32_t Glyph4(std::uint64_t at, char32_t c) {
    if (c > 0xFFFF) return 0;
    const std::uint16_t segX2 = U16(at + 6);
    const std::uint64_t ends = at + 14;
    const std::uint64_t starts = ends + segX2 + 2;
    const std::uint64_t deltas = starts + segX2;
    const std::uint64_t ranges = deltas + segX2;
    for (std::uint16_t i = 0; i + 1u < segX2; i += 2) {
      if (U16(ends + i) < c) continue;
      const std::uint16_t start = U16(starts + i);
      if (start > c) return 0;
      const std::uint16_t delta = U16(deltas + i);
      const std::uint16_t range = U16(ranges + i);
      if (range == 0) return (c + delta) & 0xFFFFu;
      const std::uint16_t glyph = U16(ranges + i + range + 2 * std::uint64_t{c - start});
      return glyph == 0 ? 0 : (glyph + delta) & 0xFFFFu;
    }
    return 0;
  }

  // Groups of consecutive codes on consecutive glyphs, for all of Unicode.
  std::uint32_t Glyph12(std::uint64_t at, char32_t c) {
    const std::uint32_t groups = U32(at + 12);
    if (!source_->Holds(at + 16, std::uint64_t{12} * groups)) return 0;
    for (std::uint32_t i = 0; i < groups; ++i) {
      const std::uint64_t group = at + 16 + std::uint64_t{12} * i;
      const std::uint32_t first = U32(group);
      if (c < first || c > U32(group + 4)) continue;
      return U32(group + 8) + (c - first);
    }
    return 0;
  }

  QByteArray cmap_;
  std::unique_ptr<TByteSource> source_;
  std::uint32_t glyphCount_ = 0;
  TSubtable map_;
  bool symbolEncoded_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// The rules

std::vector<TGIS_FontFace> GisTrueTypeFaces() {
  std::vector<TGIS_FontFace> faces;
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isPrivateFamily(family)) continue;
    QFont font(family);
    font.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont raw = QRawFont::fromFont(font);
    // TrueType outlines live in the "glyf" table (PostScript outlines in "CFF ").
    if (!raw.isValid() || raw.familyName().compare(family, Qt::CaseInsensitive) != 0) continue;
    if (raw.fontTable("glyf").isEmpty()) continue;
    const bool symbol = TFaceCharacterMap(raw).SymbolEncoded();
    faces.push_back({family.toStdString(), symbol ? kSymbolCharset : kAnsiCharset});
  }
  std::sort(faces.begin(), faces.end(),
            [](const TGIS_FontFace& a, const TGIS_FontFace& b) { return LessNoCase(a.Name, b.Name); });
  return faces;
}

std::bitset<256> GisFontFaceCharacters(const std::string& face) {
  std::bitset<256> has;
  const QRawFont raw = QRawFont::fromFont(FaceFont(face, 14));
  if (!raw.isValid()) return has;
  TFaceCharacterMap map(raw);
  for (int code = GIS_FONT_FIRST_CHAR; code <= GIS_FONT_LAST_CHAR; ++code) {
    const char32_t cp = Cp1252ToUnicode(static_cast<unsigned char>(code));
    // A face whose map is of another kind answers as the engine draws it.
    if (map.Readable() ? map.Has(cp) : raw.supportsCharacter(cp)) has.set(static_cast<std::size_t>(code));
  }
  return has;
}

std::string GisFontCharText(int code) {
  std::string text;
  if (code >= 1 && code <= 255) AppendUtf8(text, Cp1252ToUnicode(static_cast<unsigned char>(code)));
  return text;
}

std::optional<int> GisFontCharCode(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (text.front() == '-' || value < 0 || value > 255) return std::nullopt;
  return value;
}

bool GisFontCharCodeKeyAllowed(char32_t c) { return (c >= U'0' && c <= U'9') || c == U'\b'; }

std::string GisFontSymbolName(const std::string& face, int code, TFontStyles styles) {
  return face + ":" + std::to_string(code) + ":" + FontStyleToParam(styles);
}

// ---------------------------------------------------------------------------
// The form

TGIS_ControlLegendFNT::TGIS_ControlLegendFNT(QWidget* owner)
    : TGIS_ControlLegendPicker(owner, GIS_RS_LEGEND_DLGFONT, "TGIS_ControlLegendFNT", 297, 259) {
  lblFonts = new QLabel(Text(GIS_RS_LEGEND_DLGFONT_LBLFONTS), this);
  lblFonts->setObjectName("lblFonts");
  lblFonts->setGeometry(8, 6, 148, 16);
  lstFonts = new QListWidget(this);
  lstFonts->setObjectName("lstFonts");
  lstFonts->setGeometry(8, 24, 148, 118);
  lblFonts->setBuddy(lstFonts);

  lblChars = new QLabel(Text(GIS_RS_LEGEND_DLGFONT_LBLCHARS), this);
  lblChars->setObjectName("lblChars");
  lblChars->setGeometry(162, 6, 127, 16);
  lstChars = new QListWidget(this);
  lstChars->setObjectName("lstChars");
  lstChars->setGeometry(162, 24, 127, 118);
  lstChars->setFlow(QListView::LeftToRight);
  lstChars->setWrapping(true);
  lstChars->setResizeMode(QListView::Adjust);
  lstChars->setUniformItemSizes(true);
  lstChars->setGridSize(QSize(22, 26));
  lblChars->setBuddy(lstChars);
  for (int code = GIS_FONT_FIRST_CHAR; code <= GIS_FONT_LAST_CHAR; ++code) {
    auto* item = new QListWidgetItem(Text(GisFontCharText(code)), lstChars);
    item->setTextAlignment(Qt::AlignCenter);
    item->setToolTip(QString::number(code));
  }

  grpStyles = new QGroupBox(Text(GIS_RS_LEGEND_DLGFONT_GRPSTYLES), this);
  grpStyles->setObjectName("grpStyles");
  grpStyles->setGeometry(8, 148, 152, 74);
  chkBold = new QCheckBox(Text(GIS_RS_LEGEND_DLGFONT_CHKBOLD), grpStyles);
  chkBold->setObjectName("chkBold");
  chkItalic = new QCheckBox(Text(GIS_RS_LEGEND_DLGFONT_CHKITALIC), grpStyles);
  chkItalic->setObjectName("chkItalic");
  chkUnderline = new QCheckBox(Text(GIS_RS_LEGEND_DLGFONT_CHKUNDELINE), grpStyles);
  chkUnderline->setObjectName("chkUnderline");
  chkStrikeout = new QCheckBox(Text(GIS_RS_LEGEND_DLGFONT_STRIKEOUT), grpStyles);
  chkStrikeout->setObjectName("chkStrikeout");
  chkBold->setGeometry(6, 22, 78, 20);
  chkItalic->setGeometry(84, 22, 66, 20);
  chkUnderline->setGeometry(6, 46, 78, 20);
  chkStrikeout->setGeometry(84, 46, 66, 20);
  actStyle = new QAction(this);
  actStyle->setObjectName("actStyle");
  connect(actStyle, &QAction::triggered, this, [this] { actStyleExecute(); });
  for (QCheckBox* box : {chkBold, chkItalic, chkUnderline, chkStrikeout})
    connect(box, &QCheckBox::toggled, actStyle, &QAction::trigger);

  edtCharCode = new QLineEdit(this);
  edtCharCode->setObjectName("edtCharCode");
  edtCharCode->setGeometry(166, 154, 44, 22);
  edtCharCode->setMaxLength(9);

  pnlPreview = new QLabel(this);
  pnlPreview->setObjectName("pnlPreview");
  pnlPreview->setGeometry(214, 148, 75, 76);
  pnlPreview->setAlignment(Qt::AlignCenter);
  pnlPreview->setTextFormat(Qt::PlainText);
  pnlPreview->setFrameStyle(QFrame::NoFrame);

  btnOK->setGeometry(56, 228, 75, 25);
  btnCancel->setGeometry(135, 228, 75, 25);
  btnHelp->setGeometry(214, 228, 75, 25);
  // OK is the default button: Enter presses it (the form's own key rule).
  btnOK->setDefault(true);

  for (const TGIS_FontFace& face : GisTrueTypeFaces()) {
    auto* item = new QListWidgetItem(Text(face.Name), lstFonts);
    item->setData(Qt::UserRole, face.Charset);
  }

  connect(lstFonts, &QListWidget::currentRowChanged, this, [this] {
    if (updating_ == 0) lstFontsClick();
  });
  connect(lstChars, &QListWidget::itemClicked, this, [this] { lstCharsClick(); });
  connect(lstChars, &QListWidget::currentRowChanged, this, [this] {
    if (updating_ == 0) lstCharsClick();
  });
  connect(edtCharCode, &QLineEdit::textChanged, this, [this] { edtCharCodeChange(); });
  PreviewKeys();
  actListUpdate();
}

TGIS_ControlLegendFNT::~TGIS_ControlLegendFNT() = default;

std::optional<int> TGIS_ControlLegendFNT::ChosenCode() const {
  const int row = lstChars->currentRow();
  if (row < 0 || !lstChars->currentItem() || !lstChars->currentItem()->isSelected()) return std::nullopt;
  return row + GIS_FONT_FIRST_CHAR;
}

TFontStyles TGIS_ControlLegendFNT::PreviewStyle() const {
  TFontStyles s = 0;
  if (chkBold->isChecked()) s |= fsBold;
  if (chkItalic->isChecked()) s |= fsItalic;
  if (chkUnderline->isChecked()) s |= fsUnderline;
  if (chkStrikeout->isChecked()) s |= fsStrikeOut;
  return s;
}

void TGIS_ControlLegendFNT::lstFontsClick() {
  const QListWidgetItem* item = lstFonts->currentItem();
  if (!item) return;
  previewFace_ = item->text().toStdString();
  previewCharset_ = static_cast<std::uint8_t>(item->data(Qt::UserRole).toInt());
  lstChars->setFont(FaceFont(previewFace_, 14));
  // The characters the face lacks stay in their places (index = code - 32),
  // greyed, so that a symbol using one still finds it.
  const std::bitset<256> has = GisFontFaceCharacters(previewFace_);
  const QBrush normal = lstChars->palette().brush(QPalette::Active, QPalette::Text);
  const QBrush missing = lstChars->palette().brush(QPalette::Disabled, QPalette::Text);
  for (int row = 0; row < lstChars->count(); ++row)
    lstChars->item(row)->setForeground(has.test(static_cast<std::size_t>(row + GIS_FONT_FIRST_CHAR)) ? normal
                                                                                                      : missing);
  pnlPreview->setFont(FaceFont(previewFace_, 48, PreviewStyle()));
}

void TGIS_ControlLegendFNT::ShowPreviewCharacter() {
  // Plain text: an "&" shows as itself, never as an accelerator mark.
  const std::optional<int> code = ChosenCode();
  pnlPreview->setText(code ? Text(GisFontCharText(*code)) : QString());
}

void TGIS_ControlLegendFNT::lstCharsClick() {
  const std::optional<int> code = ChosenCode();
  if (code) {
    ++updating_;
    edtCharCode->setText(QString::number(*code));
    --updating_;
    QPalette p = edtCharCode->palette();
    p.setColor(QPalette::Text, palette().color(QPalette::Text));
    edtCharCode->setPalette(p);
  }
  ShowPreviewCharacter();
  actListUpdate();
}

void TGIS_ControlLegendFNT::edtCharCodeChange() {
  if (updating_ > 0) return;
  const std::optional<int> code = GisFontCharCode(edtCharCode->text().toStdString());
  QPalette p = edtCharCode->palette();
  if (!code) {
    // No character named: red, and the choice stays as it was.
    p.setColor(QPalette::Text, kBadCodeColour);
    edtCharCode->setPalette(p);
    return;
  }
  ++updating_;
  if (*code < GIS_FONT_FIRST_CHAR) {
    lstChars->setCurrentRow(-1);
    lstChars->clearSelection();
  } else {
    lstChars->setCurrentRow(*code - GIS_FONT_FIRST_CHAR);
    lstChars->scrollToItem(lstChars->currentItem());
  }
  --updating_;
  ShowPreviewCharacter();
  p.setColor(QPalette::Text, palette().color(QPalette::Text));
  edtCharCode->setPalette(p);
  actListUpdate();
}

void TGIS_ControlLegendFNT::actStyleExecute() { pnlPreview->setFont(FaceFont(previewFace_, 48, PreviewStyle())); }

void TGIS_ControlLegendFNT::actListUpdate() { btnOK->setEnabled(ChosenCode().has_value()); }

bool TGIS_ControlLegendFNT::edtCharCodeKeyPress(const QKeyEvent& key) {
  // Typed characters: only digits and backspace; editing keys pass.
  const QString text = key.text();
  if (text.size() != 1 || (key.modifiers() & Qt::ControlModifier)) return false;
  const char32_t c = text.at(0).unicode();
  return c >= 32 && c != 127 && !GisFontCharCodeKeyAllowed(c);
}

bool TGIS_ControlLegendFNT::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtCharCode && event->type() == QEvent::KeyPress && isVisible()) {
    auto* key = static_cast<QKeyEvent*>(event);
    return FormKeyDown(*key) || edtCharCodeKeyPress(*key);
  }
  return TGIS_ControlLegendPicker::eventFilter(watched, event);
}

int TGIS_ControlLegendFNT::FaceRow(const std::string& face) {
  for (int row = 0; row < lstFonts->count(); ++row)
    if (SameNoCase(lstFonts->item(row)->text().toStdString(), face)) return row;
  if (face.empty()) return -1;
  // A face this system lacks is listed as it is named, so that OK without a
  // new choice keeps it rather than writing another face in its place.
  int row = 0;
  while (row < lstFonts->count() && LessNoCase(lstFonts->item(row)->text().toStdString(), face)) ++row;
  auto* item = new QListWidgetItem(Text(face));
  item->setData(Qt::UserRole, kAnsiCharset);
  lstFonts->insertItem(row, item);
  return row;
}

int TGIS_ControlLegendFNT::Execute(TGIS_SymbolFont* symbol, const TGIS_HelpEvent& helpEvent) {
  SetHelpEvent(helpEvent);
  Symbol = symbol;
  ++updating_;
  if (symbol) {
    lstFonts->setCurrentRow(FaceRow(symbol->Font().Name));
    const TFontStyles s = symbol->Font().Style;
    chkBold->setChecked(s & fsBold);
    chkItalic->setChecked(s & fsItalic);
    chkUnderline->setChecked(s & fsUnderline);
    chkStrikeout->setChecked(s & fsStrikeOut);
  }
  if (lstFonts->currentRow() < 0 && lstFonts->count() > 0) lstFonts->setCurrentRow(0);
  --updating_;
  lstFontsClick();
  // The symbol's character; a code below 32 names none the list holds.
  if (symbol && symbol->Character() >= GIS_FONT_FIRST_CHAR) {
    ++updating_;
    lstChars->setCurrentRow(symbol->Character() - GIS_FONT_FIRST_CHAR);
    lstChars->scrollToItem(lstChars->currentItem());
    --updating_;
    lstCharsClick();
  }
  actListUpdate();
  const int result = ShowModal();
  if (result == QDialog::Accepted) {
    const std::optional<int> code = ChosenCode();
    if (code) {
      const std::string name = GisFontSymbolName(previewFace_, *code, PreviewStyle());
      Symbol = dynamic_cast<TGIS_SymbolFont*>(GisSymbolList().FindOrCreate(name));
      if (Symbol) Symbol->SetCharset(previewCharset_);
    }
  }
  return result;
}
