#pragma once
// The font character picker, opened from the symbol picker: a list of the
// installed TrueType faces, the 224 characters 32 to 255 of the chosen face
// (Windows-1252 codes, as font symbols number them), the decimal code of the
// chosen character, four style boxes and a large preview. OK makes the font
// symbol "face:code:styles" through the shared symbol list.
//
// The rules behind the form (which faces are listed, which characters a
// face has, what a typed code means, the symbol's name) are plain functions
// below, usable without a form.
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Canvas.h"
#include "GisControlLegendBMP.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class TGIS_SymbolFont;

// The first and last character code the picker offers.
constexpr int GIS_FONT_FIRST_CHAR = 32;
constexpr int GIS_FONT_LAST_CHAR = 255;

// An installed face with the font charset it is listed with: 2 (symbol) for
// symbol-encoded faces (their only character map is the Microsoft Symbol
// one, as fontconfig tells them apart), else 0 (ANSI).
struct TGIS_FontFace {
  std::string Name;
  std::uint8_t Charset = 0;
};

// The installed TrueType faces (outlines in "glyf" tables), sorted by name
// without regard to letter case. Needs a GUI application.
std::vector<TGIS_FontFace> GisTrueTypeFaces();

// Which character codes (Windows-1252) the face has a glyph for, as its own
// character map says (the characters fontconfig lists for it): a stand-in the
// font engine draws in a missing character's place, such as its space for a
// missing no-break space, does not count; a symbol-encoded face keeps code c
// at F000 + c. Bits below 32 stay clear. A face that is not installed answers
// for the face that stands in for it. Needs a GUI application.
std::bitset<256> GisFontFaceCharacters(const std::string& face);

// The character of a code (Windows-1252) as UTF-8; empty outside 1..255.
std::string GisFontCharText(int code);

// The code a text names: a whole decimal number within 0..255; none for any
// other text (empty, signs, letters, larger numbers).
std::optional<int> GisFontCharCode(std::string_view text);

// Only digits and backspace may be typed into the code edit.
bool GisFontCharCodeKeyAllowed(char32_t c);

// "face:code:styles", for example "Wingdings:74:NORMAL" or "Arial:65:BOLD:ITALIC".
std::string GisFontSymbolName(const std::string& face, int code, TFontStyles styles);

class TGIS_ControlLegendFNT : public TGIS_ControlLegendPicker {
 public:
  explicit TGIS_ControlLegendFNT(QWidget* owner = nullptr);
  ~TGIS_ControlLegendFNT() override;

  // Shows the symbol's face, character and styles (the first face when there
  // is none) and runs the form; on OK Symbol is the chosen font symbol. The
  // modal result (QDialog::Accepted for OK).
  int Execute(TGIS_SymbolFont* symbol, const TGIS_HelpEvent& helpEvent);

  // In: the current font symbol or null; out: the choice. Not owned: the
  // shared symbol list keeps it.
  TGIS_SymbolFont* Symbol = nullptr;

  // The face shown in the preview (the chosen face), its charset, and the
  // chosen code (none while no character is selected).
  std::string PreviewFace() const { return previewFace_; }
  std::uint8_t PreviewCharset() const { return previewCharset_; }
  std::optional<int> ChosenCode() const;
  TFontStyles PreviewStyle() const;

  // Handlers.
  void lstFontsClick();
  void lstCharsClick();
  void edtCharCodeChange();
  // True when the key is a typed character the code edit does not take.
  bool edtCharCodeKeyPress(const QKeyEvent& key);
  void actStyleExecute();
  // OK only while a character is selected.
  void actListUpdate();

  QLabel* lblFonts = nullptr;
  QListWidget* lstFonts = nullptr;
  QLabel* lblChars = nullptr;
  QListWidget* lstChars = nullptr;
  QLineEdit* edtCharCode = nullptr;
  QGroupBox* grpStyles = nullptr;
  QCheckBox* chkBold = nullptr;
  QCheckBox* chkItalic = nullptr;
  QCheckBox* chkUnderline = nullptr;
  QCheckBox* chkStrikeout = nullptr;
  QLabel* pnlPreview = nullptr;
  QAction* actStyle = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowPreviewCharacter();
  // The face's row, added when the face is not installed.
  int FaceRow(const std::string& face);

  std::string previewFace_;
  std::uint8_t previewCharset_ = 0;
  int updating_ = 0;
};
