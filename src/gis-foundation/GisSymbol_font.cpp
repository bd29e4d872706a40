// Font-character symbols: one character of a font, centred on the point,
// turned with the symbol and optionally haloed.
#include <charconv>
#include <cmath>
#include <numbers>

#include "CodePages.h"
#include "GisGDI.h"
#include "GisSymbol.h"

namespace {

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

bool IsWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// The character item: one character stands for itself (in the map's text,
// UTF-8, taken to its Windows-1252 byte), anything else is its decimal code,
// of which the low byte counts; an item that is neither gives 0.
std::uint8_t CharacterOf(const std::string& item) {
  std::size_t pos = 0;
  if (!item.empty()) {
    DecodeUtf8(item, pos);
    if (pos == item.size()) {
      const std::string ansi = Utf8ToAnsi(item);
      return ansi.size() == 1 ? static_cast<std::uint8_t>(ansi[0]) : 0;
    }
  }
  long long code = 0;
  const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), code);
  if (item.empty() || ec != std::errc() || end != item.data() + item.size()) return 0;
  return static_cast<std::uint8_t>(static_cast<unsigned long long>(code) & 0xFF);
}

TFontStyles StyleOf(const std::string& word) {
  if (IsWord(word, "BOLD")) return fsBold;
  if (IsWord(word, "ITALIC")) return fsItalic;
  if (IsWord(word, "UNDERLINE")) return fsUnderline;
  if (IsWord(word, "STRIKEOUT")) return fsStrikeOut;
  return 0;  // NORMAL and words of no style
}

}  // namespace

TGIS_SymbolFont::TGIS_SymbolFont(const std::string& name) : TGIS_SymbolAbstract(name) {
  font_.Size = 8;
  font_.Style = 0;
  TGIS_Tokenizer tokens;
  tokens.SplitBySet(name.empty() ? std::string_view("Arial:?") : std::string_view(name), ":", true);
  const auto& items = tokens.Result;
  if (!items.empty()) {
    const std::string face = Trim(items[0]);
    if (!face.empty()) font_.Name = face;
  }
  if (items.size() > 1) character_ = CharacterOf(Trim(items[1]));
  for (std::size_t i = 2; i < items.size(); ++i) font_.Style |= StyleOf(Trim(items[i]));
}

TGIS_SymbolFont::~TGIS_SymbolFont() = default;

std::string TGIS_SymbolFont::Text() const {
  std::string text;
  if (character_ != 0) AppendUtf8(text, Cp1252ToUnicode(character_));
  return text;
}

bool TGIS_SymbolFont::SetupFont() {
  TGIS_GDI* gdi = GDI();
  if (!gdi) return false;
  const auto pixels = static_cast<std::int32_t>(std::trunc(requestedSize_));
  std::int32_t twips = 0;
  if (Viewer()) {
    twips = Viewer()->PixelsToTwips(pixels);
  } else {
    const int ppi = gdi->Font().GetPixelsPerInch();
    twips = static_cast<std::int32_t>(std::lrint(pixels * 1440.0 / (ppi > 0 ? ppi : 96)));
  }
  font_.Size = twips * 72 / 1440;
  gdi->Font().AssignFont(font_);
  return true;
}

int TGIS_SymbolFont::GetExtentWidth() {
  if (!SetupFont()) return 1;
  return GDI()->TextWidth(Text());
}

int TGIS_SymbolFont::GetExtentHeight() {
  if (!SetupFont()) return 1;
  return GDI()->TextHeight(Text());
}

void TGIS_SymbolFont::SetRotation(double angle) {
  TGIS_SymbolAbstract::SetRotation(angle);
  if (!SetupFont()) return;
  // The font angle turns the character by the symbol's own angle.
  double a = -angle;
  if (a < 0) a += 2 * std::numbers::pi;
  GDI()->Font().SetAngle(static_cast<std::int32_t>(std::lrint(a * 180 / std::numbers::pi * 10)));
}

void TGIS_SymbolFont::Draw(int x, int y) {
  TGIS_GDI* gdi = GDI();
  if (!gdi || gdi->Font().GetSize() < 1) return;
  const int bkMode = gdi->SetBkMode(TRANSPARENT);
  const int align = gdi->SetTextAlign(TA_BOTTOM);

  // The character centred on the anchored point and turned with the symbol;
  // with the bottom-left reference point of the text.
  const int d = -Width() / 2;
  const int f = Height() / 2;
  const int px = x + static_cast<int>(std::lrint(d * Cosine() - f * Sine())) + AnchorX();
  const int py = y + static_cast<int>(std::lrint(d * Sine() + f * Cosine())) + AnchorY();
  const std::string text = Text();

  if (FillColor() != OutlineColor()) {
    gdi->Font().SetColor(OutlineColor());
    gdi->Pen().SetColor(OutlineColor());
    const bool device = Viewer() && Viewer()->GetOutputMode() == gisViewerOutputDevice;
    const int s = device ? gdi->Font().GetPixelsPerInch() / 96 : 1;
    for (int k = 1; k <= s; ++k) {
      gdi->TextOut(px - k, py, text);
      gdi->TextOut(px + k, py, text);
      gdi->TextOut(px, py - k, text);
      gdi->TextOut(px, py + k, text);
      if (device) {
        gdi->TextOut(px - k, py - k, text);
        gdi->TextOut(px + k, py + k, text);
        gdi->TextOut(px - k, py + k, text);
        gdi->TextOut(px + k, py - k, text);
      }
    }
  }
  gdi->Font().SetColor(FillColor());
  gdi->TextOut(px, py, text);

  gdi->SetBkMode(bkMode);
  gdi->SetTextAlign(align);
}
