/*
 * Converts sizes among pixels, millimetres, inches, points and twips, with twips as the common
 * unit, and edits numbers as text. TGIS_SpinEditLogic holds the value, mode, limits, step,
 * precision and display unit. Its FormatValue turns a value into text and its ReadText turns text
 * back into a value, with no widget. TGIS_SpinEdit is a line edit with arrow buttons that sends
 * every text change through that logic, colours out-of-range text red and filters typed
 * characters. Its settingValue_ flag tells text written by SetValue apart from text the user
 * typed. TGIS_StringGrid adds row deletion, closing the editor and a column-width callback to a
 * table.
 */
#include "GisControlVarious.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "GisDefs.h"
#include "Regional.h"
#include "Variant.h"

namespace {

// Pixel width of the arrow column, also used for the text's right margin.
constexpr int kUpDownWidth = 15;
constexpr double kTwipsPerInch = 1440;
constexpr double kMillimetersPerInch = 25.4;
constexpr double kPointsPerInch = 72;
// Above this a scale counts as "no limit" and is shown as an empty text.
constexpr double kScaleNoLimit = 1e300;
// From this many decimals on, numbers are shown in the general form.
constexpr int kGeneralFromPrecision = 15;

// ASCII-only tests, independent of the process locale.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

// Trims only spaces and tabs.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Numbers are written without the process locale, with the regional decimal
// separator, rounded from the exact binary value (ties to even).
std::string FixedText(double v, int decimals) {
  char buf[400];  // the longest fixed text: 309 integer digits, 14 decimals
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  // A failed conversion gives an empty text. Example: 0.125 with 2 decimals is "0.12", and with a
  // ',' separator "0,12".
  std::string text(buf, r.ec == std::errc() ? r.ptr : buf);
  const char separator = Regional().decimalSeparator;
  if (separator != '.') std::replace(text.begin(), text.end(), '.', separator);
  return text;
}

// The unit a units-mode text names, or -1.
int UnitOfSuffix(const std::string& suffix) {
  // Exact lowercase suffixes. Any other text, including an empty one, gives -1.
  if (suffix == "px") return spinUnitPixels;
  if (suffix == "mm") return spinUnitMillimeters;
  if (suffix == "in") return spinUnitInches;
  if (suffix == "pt") return spinUnitPoints;
  return -1;
}

bool ReadFloat(std::string_view text, double& value) {
  try {
    // Only EConvertError is turned into false. Any other exception reaches the caller.
    value = GisStrToFloat(text);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Units

int GisSpinScreenPPI() {
  // Falls back to 96 with no GUI application, no screen, or a resolution outside 1 to 9999.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return 96;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 96;
  const long ppi = std::lrint(screen->logicalDotsPerInch());
  return ppi > 0 && ppi < 10000 ? static_cast<int>(ppi) : 96;
}

// Goes through twips. A unit code not listed counts as twips on either side. Example: 10 mm is 10
// * 1440 / 25.4 = 566.93 twips, which at 96 ppi is 566.93 / 1440 * 96 = 37.8 px.
double GisSpinConvert(int from, int to, double v, double ppi) {
  // Zero, negative and NaN resolutions become 96.
  if (!(ppi > 0)) ppi = 96;
  double twips = v;
  switch (from) {
    case spinUnitPixels: twips = v * kTwipsPerInch / ppi; break;
    case spinUnitMillimeters: twips = v * kTwipsPerInch / kMillimetersPerInch; break;
    case spinUnitInches: twips = v * kTwipsPerInch; break;
    case spinUnitPoints: twips = v * (kTwipsPerInch / kPointsPerInch); break;
    default: break;
  }
  switch (to) {
    case spinUnitPixels: return twips / kTwipsPerInch * ppi;
    case spinUnitMillimeters: return twips * kMillimetersPerInch / kTwipsPerInch;
    case spinUnitInches: return twips / kTwipsPerInch;
    case spinUnitPoints: return twips * kPointsPerInch / kTwipsPerInch;
    default: return twips;
  }
}

// Reads the screen resolution again on every call.
double GisSpinConvert(int from, int to, double v) { return GisSpinConvert(from, to, v, GisSpinScreenPPI()); }

// ---------------------------------------------------------------------------
// TGIS_SpinEditLogic

std::string TGIS_SpinEditLogic::FormatValue(double x) {
  // Besides returning the text, it stores the value. In units mode it also sets Increment and
  // Precision to suit the display unit, with the value held in twips. Example: 1440 twips shown in
  // millimetres is "25.40mm", with a step of 0.01 mm, about 0.567 twips.
  double shown = x;
  std::string suffix;
  if (Mode == spinUNITS) {
    // A negative size is a size in pixels.
    Value = x >= 0 ? x : GisSpinConvert(spinUnitPixels, spinUnitTwips, -x, PPI);
    switch (DisplayUnit) {
      case spinUnitPixels:
        suffix = "px";
        Increment = GisSpinConvert(spinUnitPixels, spinUnitTwips, 1, PPI);
        Precision = 0;
        break;
      case spinUnitMillimeters:
        suffix = "mm";
        Increment = GisSpinConvert(spinUnitMillimeters, spinUnitTwips, 0.01, PPI);
        Precision = 2;
        break;
      case spinUnitInches:
        suffix = "in";
        Increment = GisSpinConvert(spinUnitInches, spinUnitTwips, 0.001, PPI);
        Precision = 3;
        break;
      case spinUnitPoints:
        suffix = "pt";
        Increment = GisSpinConvert(spinUnitPoints, spinUnitTwips, 0.1, PPI);
        Precision = 1;
        break;
      default:
        break;
    }
    // For a display unit not listed, the text shows the twips value with no suffix, and Precision
    // is left as it was.
    if (!suffix.empty()) shown = GisSpinConvert(spinUnitTwips, DisplayUnit, Value, PPI);
  } else {
    Value = x;
  }

  if (Mode == spinSCALE) {
    if (shown == 0 || shown > kScaleNoLimit) return {};
    // Example: 0.0004 gives "1:2500" and 4 gives "4:1".
    if (shown < 1) return "1:" + FixedText(1 / shown, 0) + suffix;
    return FixedText(shown, 0) + ":1" + suffix;
  }
  // Below 15 decimals the fixed form is used. A negative precision counts as 0 decimals.
  if (Precision < kGeneralFromPrecision) return FixedText(shown, std::max(Precision, 0)) + suffix;
  // The general form keeps 15 significant digits, so that the wide ranges
  // edited this way (class limits of a thematic map) show what they hold.
  return FloatToTextGeneral(shown, Regional().decimalSeparator, 15) + suffix;
}

bool TGIS_SpinEditLogic::ReadText(std::string_view text) {
  std::string_view number = text;
  std::string rest;
  if (Mode == spinUNITS) {
    std::size_t i = 0;
    while (i < text.size() && !(IsAsciiLetter(text[i]) && text[i] != 'e')) ++i;
    number = text.substr(0, i);
    rest = LowerText(text.substr(i));
  } else if (Mode == spinSCALE) {
    // Example: "1:2500" splits into "1" and "2500", and the value becomes 0.0004.
    const std::size_t i = text.find_first_of("/:");
    number = text.substr(0, i);
    if (i != std::string_view::npos) rest = LowerText(text.substr(i + 1));
  }

  // A text that names no value can never count as one within the limits.
  LastParsed = std::numeric_limits<double>::quiet_NaN();
  number = Trimmed(number);
  double v = 0;
  // An empty or unreadable number fails with LastParsed left as NaN.
  if (number.empty() || !ReadFloat(number, v)) return false;

  int unit = DisplayUnit;
  if (Mode == spinUNITS) {
    // A bare number without a known suffix fails.
    unit = UnitOfSuffix(rest);
    if (unit < 0) return false;
    v = GisSpinConvert(unit, spinUnitTwips, v, PPI);
    // A precision of 0 or less keeps the twips whole. In pixels, "10px" at 96 ppi is 150 twips.
    if (Precision <= 0) v = std::nearbyint(v);
  } else if (Mode == spinSCALE) {
    double divisor = 0;
    if (!ReadFloat(rest, divisor)) return false;
    v /= divisor;
  }

  // LastParsed is set before InRange, in the same order as in SetValue and TextChanged.
  LastParsed = v;
  if (!InRange()) return false;
  // On success the typed unit becomes the display unit. FormatValue then stores the value and that
  // unit's step and precision, but the text itself is not rewritten.
  DisplayUnit = unit;
  FormatValue(v);
  return true;
}

bool TGIS_SpinEditLogic::KeyAllowed(char c) const {
  // In units mode the suffix letters m, i, n, p, t and x pass in either case.
  if (Mode == spinUNITS && c != 0 && std::string_view("mminptpx").find(Lower(c)) != std::string_view::npos)
    return true;
  if (Mode == spinVALUE && (c == 'e' || c == 'E')) return true;
  if (Precision <= 0 && (c == ',' || c == '.')) return false;
  // Scale texts take only digits, backspace and the separators '/' and ':', so they never take a
  // minus sign or a decimal point.
  if (Mode == spinSCALE) return c == '\b' || c == '/' || c == ':' || IsDigit(c);
  return c == '\b' || c == ',' || c == '-' || c == '.' || IsDigit(c);
}

std::optional<double> TGIS_SpinEditLogic::Stepped(bool up) const {
  // With no step the arrows do nothing (their buttons are hidden then).
  if (Increment == 0 || !std::isfinite(Increment)) return std::nullopt;
  // Steps on a grid of multiples of Increment. Example: with a step of 0.5 and a value of 1.2, k
  // is 2 and 2.4 + 1 rounds to 3, giving 1.5. An off-grid value thus lands on the nearest grid
  // point, then is held within MinVal and MaxVal.
  const double k = 1 / Increment;
  // A step so small that its inverse overflows leaves the value alone.
  if (!std::isfinite(k)) return std::nullopt;
  double v = std::nearbyint(k * Value + (up ? 1 : -1)) / k;
  if (std::isnan(v)) return std::nullopt;
  if (v < MinVal) v = MinVal;
  if (v > MaxVal) v = MaxVal;
  return v;
}

// ---------------------------------------------------------------------------
// TGIS_SpinEdit

TGIS_SpinEdit::TGIS_SpinEdit(QWidget* parent) : QLineEdit(parent), logic_(GisSpinScreenPPI()) {
  // The arrow column is a child of the edit. It stays hidden until SyncUpDown finds a non-zero
  // step, and its buttons auto-repeat without taking focus from the text.
  upDown_ = new QWidget(this);
  upDown_->setCursor(Qt::ArrowCursor);
  auto* layout = new QVBoxLayout(upDown_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const auto makeButton = [this, layout](Qt::ArrowType arrow, bool up) {
    auto* button = new QToolButton(upDown_);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, up] { Step(up); });
    return button;
  };
  upButton_ = makeButton(Qt::UpArrow, true);
  downButton_ = makeButton(Qt::DownArrow, false);
  upDown_->hide();

  // textChanged fires for user edits and for setText alike, and TextChanged tells them apart by
  // settingValue_.
  connect(this, &QLineEdit::textChanged, this, [this] { TextChanged(); });
  SetValue(0);
}

void TGIS_SpinEdit::SetMinVal(double value) {
  logic_.MinVal = value;
  // Recolours against the new limit, once the widget has been created.
  IsValid();
}

void TGIS_SpinEdit::SetMaxVal(double value) {
  logic_.MaxVal = value;
  IsValid();
}

void TGIS_SpinEdit::SetValue(double value) {
  // The flag stays set while setText runs TextChanged synchronously. The destructor clears it,
  // also when an exception leaves.
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(settingValue_);
  const QString shown = QString::fromStdString(FormatValue(value));
  if (shown != text()) {
    setText(shown);
  } else {
    // The text stays, so no change is reported; the colour still follows
    // the value now held.
    logic_.LastParsed = logic_.Value;
    ShowValidity(logic_.InRange());
    SyncUpDown();
  }
}

void TGIS_SpinEdit::SetPrecision(int value) {
  // Only repaints: the text keeps its decimals until the next SetValue. In units mode FormatValue
  // overwrites Precision anyway.
  logic_.Precision = value;
  update();
}

void TGIS_SpinEdit::SetIncrement(double value) {
  logic_.Increment = value;
  // A step of 0 hides the arrows.
  SyncUpDown();
}

std::string TGIS_SpinEdit::FormatValue(double x) { return logic_.FormatValue(x); }

bool TGIS_SpinEdit::IsValid() {
  // Before the window exists it reports valid without touching colours.
  if (!testAttribute(Qt::WA_WState_Created)) return true;
  const bool valid = logic_.InRange();
  ShowValidity(valid);
  return valid;
}

void TGIS_SpinEdit::TextChanged() {
  bool valid = false;
  if (settingValue_) {
    // The text was written from the value just set: the value stays as
    // given, not as read back from its rounded text, so that showing a value
    // and taking it back never changes it.
    logic_.LastParsed = logic_.Value;
    valid = logic_.InRange();
  } else {
    valid = logic_.ReadText(text().toStdString());
  }
  ShowValidity(valid);
  SyncUpDown();
  // OnChange runs for every text change, whether valid or not.
  if (OnChange) OnChange(this);
}

void TGIS_SpinEdit::ShowValidity(bool valid) {
  const QColor colour = valid ? QApplication::palette(this).color(QPalette::Active, QPalette::Text) : QColor(255, 0, 0);
  QPalette p = palette();
  // The palette is set only when a colour differs, so repeated checks change nothing.
  if (p.color(QPalette::Active, QPalette::Text) == colour && p.color(QPalette::Inactive, QPalette::Text) == colour)
    return;
  // Disabled text keeps the grey of a disabled control.
  p.setColor(QPalette::Active, QPalette::Text, colour);
  p.setColor(QPalette::Inactive, QPalette::Text, colour);
  setPalette(p);
}

void TGIS_SpinEdit::Step(bool up) {
  // With no usable step nothing happens. Otherwise SetValue rewrites the text.
  if (const std::optional<double> v = logic_.Stepped(up)) SetValue(*v);
}

void TGIS_SpinEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    Step(event->key() == Qt::Key_Up);
    event->accept();
    return;
  }
  // Only typed characters are filtered; editing keys, Enter, Esc and
  // shortcuts (copy, paste) keep the edit's own handling, and pasted text is
  // checked like typed text.
  const QString typed = event->text();
  // Keys with Ctrl, Alt or Meta are never filtered.
  const bool shortcut = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
  const bool printable = !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [](QChar ch) {
    return ch.unicode() >= 0x20 && ch.unicode() != 0x7f;
  });
  if (printable && !shortcut) {
    for (const QChar ch : typed) {
      // A single non-ASCII or disallowed character drops the whole key event.
      if (ch.unicode() > 0x7f || !logic_.KeyAllowed(static_cast<char>(ch.unicode()))) {
        event->accept();
        return;
      }
    }
  }
  QLineEdit::keyPressEvent(event);
}

void TGIS_SpinEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  // The buttons are placed again after every resize.
  PlaceUpDown();
}

void TGIS_SpinEdit::SyncUpDown() {
  const bool visible = logic_.Increment != 0;
  // Visibility and margins change only when the wanted visibility differs from the current one.
  if (upDown_->isVisibleTo(this) != visible) {
    upDown_->setVisible(visible);
    PlaceUpDown();
  }
}

void TGIS_SpinEdit::PlaceUpDown() {
  const int frame = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
  const QRect inner = rect().adjusted(frame, frame, -frame, -frame);
  // The buttons fill the right edge inside the frame at the full inner height.
  upDown_->setGeometry(inner.right() - kUpDownWidth + 1, inner.top(), kUpDownWidth, inner.height());
  // The text stays clear of the buttons.
  setTextMargins(0, 0, upDown_->isVisibleTo(this) ? kUpDownWidth + 2 : 0, 0);
}

// ---------------------------------------------------------------------------
// TGIS_StringGrid

TGIS_StringGrid::TGIS_StringGrid(QWidget* parent) : QTableWidget(parent) {
  // Every column resize from the header goes through ColWidthsChanged.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int, int, int) { ColWidthsChanged(); });
}

void TGIS_StringGrid::DeleteRow(int row) {
  // A row out of range is ignored.
  if (row >= 0 && row < rowCount()) removeRow(row);
}

void TGIS_StringGrid::HideEditor() {
  if (state() != QAbstractItemView::EditingState) return;
  QWidget* editor = indexWidget(currentIndex());
  if (editor == nullptr) return;
  // Only an editor open on the current cell is committed and then closed. Without one, nothing
  // happens.
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TGIS_StringGrid::ColWidthsChanged() {
  // The callback is optional.
  if (OnColWidthsChanged) OnColWidthsChanged(this);
}
