// The CGM reader: both encodings walk the same element handlers; only the
// taking of the next element and of each value differs.
#include "GisDefs.h"
#include "GisCgm.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

#include "ByteSource.h"
#include "GisResource.h"
#include "Variant.h"

namespace {

// A drawing for a symbol never comes near these; they only keep a hostile
// file from asking for unbounded memory.
constexpr std::size_t kMaxPoints = std::size_t{1} << 22;           // 32 MB of display list
// Read checks the source size against this before taking any byte, so a larger input fails at once
// without being read.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{64} << 20;  // 64 MB
// The input is read through a window of at most this many bytes.
constexpr std::size_t kWindow = std::size_t{64} << 10;

constexpr double kPi = std::numbers::pi;

std::int32_t ClampRound(double v) { return GisRoundClamped(v); }

// Writes V least significant byte first, whatever the host's byte order; 0x11223344 becomes 44 33
// 22 11. GetLE32 undoes it.
void PutLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Folds only the ASCII letters a to z, so "begmf" matches "BEGMF" while any other byte must match
// exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Element codes (class x 100 + id).
enum : int {
  kVdcType = 103,
  kIntegerPrecision = 104,
  kRealPrecision = 105,
  kScaleMode = 201,
  kColourMode = 202,
  kLineWidthMode = 203,
  kEdgeWidthMode = 205,
  kVdcExtent = 206,
  kLine = 401,
  kPolygon = 407,
  kPolygonSet = 408,
  kRectangle = 411,
  kCircle = 412,
  kCircularArcCentre = 415,
  kEllipse = 417,
  kEllipticalArc = 418,
  kLineWidth = 503,
  kLineColour = 504,
  kInteriorStyle = 522,
  kFillColour = 523,
  kEdgeWidth = 528,
  kEdgeColour = 529,
  kEdgeVisibility = 530,
  kColourTable = 534,
};

struct Keyword {
  const char* text;
  int code;
};

// NextElement scans this in order and takes the first case-insensitive match; "RECT" and
// "RECTANGLE" both give the rectangle code, and any word not listed gives code 0.
constexpr std::array<Keyword, 21> kKeywords{{
    {"SCALEMODE", kScaleMode},       {"COLRMODE", kColourMode},    {"LINEWIDTHMODE", kLineWidthMode},
    {"EDGEWIDTHMODE", kEdgeWidthMode}, {"VDCEXT", kVdcExtent},     {"COLRTABLE", kColourTable},
    {"INTSTYLE", kInteriorStyle},    {"FILLCOLR", kFillColour},    {"EDGECOLR", kEdgeColour},
    {"EDGEWIDTH", kEdgeWidth},       {"EDGEVIS", kEdgeVisibility}, {"LINECOLR", kLineColour},
    {"LINEWIDTH", kLineWidth},       {"LINE", kLine},              {"POLYGON", kPolygon},
    {"RECTANGLE", kRectangle},       {"RECT", kRectangle},         {"CIRCLE", kCircle},
    {"ARCCTR", kCircularArcCentre},  {"ELLIPSE", kEllipse},        {"ELLIPARC", kEllipticalArc},
}};

struct DPoint {
  double x = 0;
  double y = 0;
};

// The bytes of a source taken in order through a window: a value is taken
// only when the source holds all of it, so nothing is read past the end and
// nothing is allocated beyond the window (or the source, when it is smaller).
class T_CgmInput {
 public:
  // The size is taken once here; Fill may lower it later if the source turns out shorter.
  explicit T_CgmInput(TByteSource& source) : source_(source), size_(source.Size()) {}

  std::uint64_t Size() const { return size_; }
  bool AtEnd() const { return pos_ >= size_; }

  // The next byte without taking it; false at the end.
  bool Peek(std::uint8_t& byte) {
    if (!Fill(1)) return false;
    byte = window_[static_cast<std::size_t>(pos_ - windowStart_)];
    return true;
  }
  void Advance() {
    // At the end this does nothing, so Peek-and-Advance loops cannot run the position past the
    // size.
    if (pos_ < size_) ++pos_;
  }
  // The next Count bytes (at most the window), valid until the next call;
  // null, taking nothing, when the source does not hold them all.
  const std::uint8_t* Take(std::size_t count) {
    if (!Fill(count)) return nullptr;
    const std::uint8_t* bytes = window_.data() + (pos_ - windowStart_);
    // The pointer stays valid only until the next Fill moves the window, which any later Peek or
    // Take may do.
    pos_ += count;
    return bytes;
  }
  // Back to the first byte.
  void Rewind() { pos_ = 0; }
  // Passes over up to Count bytes, never beyond the end.
  void Skip(std::uint64_t count) { pos_ += std::min(count, size_ - pos_); }

 private:
  // Returns whether Count bytes from the position are now in the window, reading a new window only
  // when they are not all there already.
  bool Fill(std::size_t count) {
    // Refuses requests reaching past the known size before any read, so a length that is too long
    // never triggers a read or an allocation.
    if (pos_ > size_ || count > size_ - pos_) return false;
    if (pos_ >= windowStart_ && pos_ - windowStart_ + count <= windowLength_) return true;
    // The new window starts at the position and holds at most kWindow bytes, fewer near the end,
    // so the buffer never grows past kWindow.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - pos_));
    if (window_.size() < want) window_.resize(want);
    const std::size_t got = source_.ReadAt(pos_, window_.data(), want);
    windowStart_ = pos_;
    windowLength_ = got;
    // A source that ends early (a file cut meanwhile) ends where it ends.
    if (got < want) size_ = pos_ + got;
    // A request larger than the window, or one that a shortened source cannot meet, fails here
    // with nothing taken.
    return count <= got;
  }

  TByteSource& source_;
  // This may shrink when a read returns less than asked; AtEnd, Skip and Fill all go by the
  // current value.
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
  std::vector<std::uint8_t> window_;
  // WindowStart_ and windowLength_ together describe which bytes of the source window_ now holds.
  std::uint64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
};

class T_CgmReader {
 public:
  // The name is kept only for Fail's messages.
  explicit T_CgmReader(TByteSource& source) : in_(source), name_(source.Name()) {}

  TGIS_CgmDrawing Read();

 private:
  [[noreturn]] void Fail(const std::string& why) const;

  // -- input
  int NextElement();
  bool HasMore();
  // binary
  bool TakeBytes(std::size_t count, const std::uint8_t*& bytes);
  bool TakeByte(std::uint8_t& byte);
  std::uint32_t ReadUnsigned16();
  std::int64_t ReadSignedBits(int bits);
  std::int32_t ReadInteger();
  int PrecisionWidth(int countInElement) const;
  int ReadPrecision(int bits);
  double ReadBinaryReal();
  // clear text
  std::string_view Token();
  void SkipSeparators();
  std::int64_t ReadTextInteger();
  double ReadTextReal();

  // -- values, both encodings
  double ReadReal();
  std::int32_t ReadVdc();
  DPoint ReadPoint();
  TColor ReadDirectColour();
  TColor ReadColour();
  std::int32_t ReadWidth(int mode, const char* what);

  // -- elements
  void Handle(int code);
  void BeginRecord(std::int32_t kind);
  void AddPoint(double x, double y);
  void Arc(DPoint c, DPoint p1, DPoint p2, DPoint s, DPoint e);

  T_CgmInput in_;
  std::string name_;
  std::string token_;  // the clear-text token last read
  bool clearText_ = false;
  // Once set, every value read reads as 0 or nothing; NextElement clears it in clear text and sets
  // it from the length in binary.
  bool endOfElement_ = false;
  // Set when the input runs out, in Token, HasMore or NextElement; Read stops its loop on it.
  bool endOfFile_ = false;
  std::size_t paramsLeft_ = 0;  // binary: unread parameter bytes, padding excluded
  std::size_t bytesLeft_ = 0;   // binary: unread bytes of the element, padding included

  int colourMode_ = 0;  // 0 indexed, 1 direct
  int lineWidthMode_ = 0;
  int edgeWidthMode_ = 0;
  int vdcType_ = 0;  // 0 integer, 1 real
  // The defaults used until the file's precision elements change them: 16-bit integers and the
  // real layout that case 9 of ReadBinaryReal reads.
  int integerPrecision_ = 16;
  int realPrecision_ = 9;
  // Read fills every entry before the first element, so an index the file never defines still
  // gives that fill value.
  std::array<TColor, 256> colourTable_{};
  std::uint8_t interiorStyle_ = GIS_CGM_INTERIOR_HOLLOW;
  TColor fillColour_ = 65793;
  TColor edgeColour_ = 65793;
  std::int32_t edgeWidth_ = 1;
  bool edgeVisible_ = true;
  TColor lineColour_ = 65793;
  std::int32_t lineWidth_ = 1;
  // Counts points over the whole drawing, not per record, so kMaxPoints bounds the entire display
  // list.
  std::size_t points_ = 0;

  TGIS_CgmDrawing out_;
};

void T_CgmReader::Fail(const std::string& why) const {
  // Error messages carry the source name, or "CGM" when the source has none.
  const std::string what = (name_.empty() ? std::string("CGM") : name_) + ": " + why;
  throw EGIS_Exception(GIS_RS_ERR_FILEBADFORMAT, what);
}

// ---------------------------------------------------------------------------
// Binary input

bool T_CgmReader::TakeBytes(std::size_t count, const std::uint8_t*& bytes) {
  // A request larger than what is left of the parameters fails even if the file holds the bytes,
  // so a value never runs into the next element.
  const std::uint8_t* taken = endOfElement_ || count > paramsLeft_ ? nullptr : in_.Take(count);
  if (!taken) {
    // A value past the end of the element or of the data reads as 0 and ends the element.
    endOfElement_ = true;
    return false;
  }
  bytes = taken;
  paramsLeft_ -= count;
  bytesLeft_ -= count;
  // Taking the last parameter byte ends the element, so HasMore turns false; bytesLeft_ still
  // counts any padding byte, which NextElement skips.
  if (paramsLeft_ == 0) endOfElement_ = true;
  return true;
}

bool T_CgmReader::TakeByte(std::uint8_t& byte) {
  const std::uint8_t* b = nullptr;
  if (!TakeBytes(1, b)) return false;
  byte = b[0];
  return true;
}

std::uint32_t T_CgmReader::ReadUnsigned16() {
  const std::uint8_t* b = nullptr;
  if (!TakeBytes(2, b)) return 0;
  // Big-endian: bytes 01 02 give 258.
  return static_cast<std::uint32_t>(b[0]) << 8 | b[1];
}

std::int64_t T_CgmReader::ReadSignedBits(int bits) {
  const std::size_t n = static_cast<std::size_t>(bits) / 8;
  const std::uint8_t* b = nullptr;
  if (!TakeBytes(n, b)) return 0;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | b[i];
  // Sign extension by flipping the top bit and subtracting it: 16 bits of FF FE give 0xFFFE, xor
  // 0x8000 is 32766, minus 32768 gives -2.
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  return static_cast<std::int64_t>(v ^ sign) - static_cast<std::int64_t>(sign);
}

std::int32_t T_CgmReader::ReadInteger() {
  switch (integerPrecision_) {
    case 8:
    case 16:
    case 24:
    case 32:
      return static_cast<std::int32_t>(ReadSignedBits(integerPrecision_));
    default:
      // A precision this reader does not know: the value reads as 0, and the
      // element ends, since nothing tells how far its values reach.
      endOfElement_ = true;
      return 0;
  }
}

// The precision elements carry their values as integers of the current
// integer precision; a file that always writes them in 16 bits is read too:
// the element's length tells which. Gives the width in bits.
int T_CgmReader::PrecisionWidth(int countInElement) const {
  const int bits = integerPrecision_;
  // With a 32-bit integer precision, an element of one value holding 4 bytes is read at 32 bits,
  // while one holding 2 bytes is read at 16. A current precision of 16 always gives 16.
  const bool current = (bits == 8 || bits == 24 || bits == 32) &&
                       paramsLeft_ == static_cast<std::size_t>(countInElement) * static_cast<std::size_t>(bits / 8);
  return current ? bits : 16;
}

int T_CgmReader::ReadPrecision(int bits) {
  if (bits == 16) return static_cast<int>(ReadUnsigned16());
  const std::int64_t v = ReadSignedBits(bits);
  // Non-16-bit precision values are clamped to 0 through 65535, so a negative one reads as 0 and
  // then matches no case in ReadInteger or ReadBinaryReal.
  return static_cast<int>(std::clamp<std::int64_t>(v, 0, 0xFFFF));
}

double T_CgmReader::ReadBinaryReal() {
  const std::uint8_t* b = nullptr;
  switch (realPrecision_) {
    case 9: {
      // A big-endian IEEE single, widened to double.
      if (!TakeBytes(4, b)) return 0;
      const std::uint32_t v = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                              static_cast<std::uint32_t>(b[2]) << 8 | b[3];
      return static_cast<double>(std::bit_cast<float>(v));
    }
    case 12: {
      if (!TakeBytes(8, b)) return 0;
      std::uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = v << 8 | b[i];
      // A big-endian IEEE double, its bits used as they stand.
      return std::bit_cast<double>(v);
    }
    case 16: {
      if (!TakeBytes(4, b)) return 0;
      // Fixed point: a signed 16-bit whole part plus an unsigned 16-bit fraction; FF FF 80 00
      // gives -1 + 0.5 = -0.5.
      const auto whole = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] << 8 | b[1]));
      const std::uint32_t fraction = static_cast<std::uint32_t>(b[2]) << 8 | b[3];
      return whole + fraction / 65536.0;
    }
    case 32: {
      if (!TakeBytes(8, b)) return 0;
      const auto whole = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) << 24 |
                                                   static_cast<std::uint32_t>(b[1]) << 16 |
                                                   static_cast<std::uint32_t>(b[2]) << 8 | b[3]);
      const std::uint32_t fraction = static_cast<std::uint32_t>(b[4]) << 24 | static_cast<std::uint32_t>(b[5]) << 16 |
                                     static_cast<std::uint32_t>(b[6]) << 8 | b[7];
      // The same with 32-bit halves, the fraction over 2 to the 32nd.
      return whole + fraction / 4294967296.0;
    }
    default:
      endOfElement_ = true;
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Clear-text input

bool IsSeparator(std::uint8_t c) { return c == 7 || c == 10 || c == 13 || c == 32; }

// Stops at the first byte that is not a separator (bytes 7, 10, 13 and 32), or at the end.
void T_CgmReader::SkipSeparators() {
  std::uint8_t c = 0;
  while (in_.Peek(c) && IsSeparator(c)) in_.Advance();
}

// The next token, valid until the next one is read.
std::string_view T_CgmReader::Token() {
  token_.clear();
  SkipSeparators();
  if (in_.AtEnd()) {
    endOfElement_ = true;
    endOfFile_ = true;
    return {};
  }
  std::uint8_t c = 0;
  // A token is any run of bytes up to a separator or ';', so "10;" gives "10" and ends the
  // element.
  while (in_.Peek(c) && !IsSeparator(c) && c != ';') {
    token_.push_back(static_cast<char>(c));
    in_.Advance();
  }
  // Only a ';' directly after the token is consumed here; one after blanks is found later by
  // HasMore, or comes back from NextElement as an empty word.
  if (in_.Peek(c) && c == ';') {
    in_.Advance();
    endOfElement_ = true;
  }
  return token_;
}

std::int64_t T_CgmReader::ReadTextInteger() {
  if (endOfElement_) return 0;
  std::string_view t = Token();
  const std::string text(t);
  // std::from_chars does not accept a leading '+', so it is dropped; the copy above keeps the
  // token as written for the message.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // An empty token (as from a ';' where a number belongs), trailing characters such as "12x", or
  // overflow beyond 64 bits all fail.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size())
    Fail("\"" + text + "\" is not an integer");
  return v;
}

double T_CgmReader::ReadTextReal() {
  if (endOfElement_) return 0;
  const std::string text(Token());
  try {
    // Both a conversion error and an infinite or NaN result end the reading with the same message;
    // Fail never returns, so the catch needs no return.
    const double v = GisStrToFloat(text);
    if (!std::isfinite(v)) Fail("\"" + text + "\" is not a number");
    return v;
  } catch (const EConvertError&) {
    Fail("\"" + text + "\" is not a number");
  }
}

// ---------------------------------------------------------------------------
// Elements and values

int T_CgmReader::NextElement() {
  // Clear text: the element is the next word, and its values follow as tokens up to ';'.
  if (clearText_) {
    endOfElement_ = false;
    const std::string_view word = Token();
    if (endOfFile_) return -1;
    for (const Keyword& k : kKeywords)
      if (EqualNoCase(word, k.text)) return k.code;
    // An unknown word gives code 0, which Handle's default case reads up to ';'; a lone ";"
    // arrives as an empty word and its element is already over.
    return 0;
  }
  // Passes over whatever the last element left unread, its padding included, so each element
  // starts on its own header whatever Handle took.
  in_.Skip(bytesLeft_);
  paramsLeft_ = bytesLeft_ = 0;
  const std::uint8_t* h = in_.Take(2);
  if (!h) {
    endOfFile_ = true;
    return -1;
  }
  const std::uint32_t header = static_cast<std::uint32_t>(h[0]) << 8 | h[1];
  // The header packs the class in the top 4 bits, the id in the next 7 and the length in the low
  // 5; 0x4028 is class 4, id 1, that is code 401, with 8 bytes of parameters.
  std::size_t length = header & 0x1F;
  if (length == 31) {
    const std::uint8_t* l = in_.Take(2);
    if (!l) {
      endOfFile_ = true;
      return -1;
    }
    // The long form; its top bit marks a partition to follow, which this
    // reader does not join, so only the length itself counts. A length the
    // source does not hold is read as far as it goes.
    length = (static_cast<std::size_t>(l[0]) << 8 | l[1]) & 0x7FFF;
  }
  paramsLeft_ = length;
  // Odd lengths carry one padding byte: a length of 5 takes 6 bytes.
  bytesLeft_ = length + (length & 1);
  // An element with no parameters ends at once, so its handler reads only zeros.
  endOfElement_ = length == 0;
  return static_cast<int>(header >> 12) * 100 + static_cast<int>(header >> 5 & 0x7F);
}

// Whether the element has another value. In clear text a ";" after blanks
// also ends the element, so that "LINE 0 0 10 10 ;" reads as "LINE 0 0 10 10;".
bool T_CgmReader::HasMore() {
  // In binary this simply reflects whether TakeBytes has used up the parameters.
  if (endOfElement_) return false;
  if (clearText_) {
    SkipSeparators();
    std::uint8_t c = 0;
    if (!in_.Peek(c)) {
      endOfElement_ = endOfFile_ = true;
    } else if (c == ';') {
      in_.Advance();
      endOfElement_ = true;
    }
  }
  return !endOfElement_;
}

double T_CgmReader::ReadReal() { return clearText_ ? ReadTextReal() : ReadBinaryReal(); }

std::int32_t T_CgmReader::ReadVdc() {
  // Clear-text coordinates are always read as reals; either way they are rounded and clamped to 32
  // bits.
  if (clearText_ || vdcType_ == 1) return ClampRound(ReadReal());
  return ClampRound(ReadInteger());
}

DPoint T_CgmReader::ReadPoint() {
  const std::int32_t x = ReadVdc();
  const std::int32_t y = ReadVdc();
  // Y is negated so that it grows downwards: the point (10, 20) becomes (10, -20).
  return {static_cast<double>(x), -static_cast<double>(y)};
}

TColor T_CgmReader::ReadDirectColour() {
  std::uint8_t rgb[3] = {0, 0, 0};
  // Binary direct colours take one byte per component, so a missing byte leaves that component 0;
  // the result passes through GisNonBlackColor.
  for (std::uint8_t& c : rgb) {
    if (clearText_)
      c = static_cast<std::uint8_t>(ReadTextInteger() & 0xFF);
    else
      TakeByte(c);
  }
  return GisNonBlackColor(GisRGB(rgb[0], rgb[1], rgb[2]));
}

TColor T_CgmReader::ReadColour() {
  if (colourMode_ == 1) return ReadDirectColour();
  std::int64_t index = 0;
  if (clearText_) {
    index = ReadTextInteger();
    // Clear-text indices outside 0 to 255 fall back to entry 0; a binary index is one byte, so it
    // is always in range.
    if (index < 0 || index > 255) index = 0;
  } else {
    std::uint8_t b = 0;
    if (TakeByte(b)) index = b;
  }
  return colourTable_[static_cast<std::size_t>(index)];
}

std::int32_t T_CgmReader::ReadWidth(int mode, const char* what) {
  double v = 0;
  switch (mode) {
    case 0: v = ReadVdc(); break;
    // A value of 1.0 becomes 1440 / 25.4, about 56.7, rounded to 57.
    case 1: v = ReadReal() * 1440 / 25.4; break;
    // A fraction of the extent's width: 0.01 with X1 = 0 and X2 = 1000 gives 10; with no extent
    // read yet the width is 0.
    case 2: v = ReadReal() * (static_cast<double>(out_.X2) - static_cast<double>(out_.X1)); break;
    // A value of 1.0 becomes 96 / 25.4, about 3.78, rounded to 4.
    case 3: v = ReadReal() * 96 / 25.4; break;
    // An unknown mode reads no value and gives width 0; whatever the element still holds is
    // skipped with it.
    default: v = 0; break;
  }
  const std::int32_t width = ClampRound(v);
  // Only a negative result fails; 0 is accepted.
  if (width < 0) Fail(std::string("negative ") + what + " width");
  return width;
}

void T_CgmReader::BeginRecord(std::int32_t kind) {
  // Polylines take the line colour and width, every other kind the edge ones, with an invisible
  // edge stored as STROKE_NONE.
  if (kind == GIS_CGM_RECORD_POLYLINE)
    out_.DisplayList.BeginRecord(kind, fillColour_, interiorStyle_, lineColour_, lineWidth_, GIS_CGM_STROKE_SOLID);
  else
    out_.DisplayList.BeginRecord(kind, fillColour_, interiorStyle_, edgeColour_, edgeWidth_,
                                 edgeVisible_ ? GIS_CGM_STROKE_SOLID : GIS_CGM_STROKE_NONE);
}

void T_CgmReader::AddPoint(double x, double y) {
  // Counted before the add, so the point that would exceed kMaxPoints fails and is never stored.
  if (++points_ > kMaxPoints) Fail("too many points for a symbol");
  out_.DisplayList.AddPoint(ClampRound(x), ClampRound(y));
}

// An elliptical arc from S to E (or the whole ellipse when they are equal)
// about centre C with the conjugate diameter ends P1 and P2; all points come
// with y already turned downwards.
void T_CgmReader::Arc(DPoint c, DPoint p1, DPoint p2, DPoint s, DPoint e) {
  // The tilt of the P1 diameter from the centre, measured with x reversed; for a circle, P1 = (c.x
  // - r, c.y) gives 0 and no rotation.
  const double phi = std::atan2(p1.y - c.y, c.x - p1.x);
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  auto turn = [&](DPoint p) -> DPoint {
    // At zero tilt points are used unrounded; otherwise each is rotated and rounded to whole
    // units.
    if (phi == 0) return p;
    return {static_cast<double>(ClampRound(p.x * cosPhi - p.y * sinPhi)),
            static_cast<double>(ClampRound(p.x * sinPhi + p.y * cosPhi))};
  };
  const DPoint c1 = turn(c), q1 = turn(p1), q2 = turn(p2), s1 = turn(s), e1 = turn(e);
  // Semi-axes A and B are the lengths of the two conjugate diameters, measured in the rotated
  // frame.
  const double a = std::hypot(q1.x - c1.x, q1.y - c1.y);
  const double b = std::hypot(q2.x - c1.x, q2.y - c1.y);

  // The parameter angle of a point: its vector scaled onto the ellipse, then
  // atan2, so that a vector off the ellipse still gives its own direction.
  auto angle = [&](DPoint p) {
    // Points level with or straight above or below the centre get exact angles instead of going
    // through atan2.
    if (p.y == c1.y) return c1.x > p.x ? kPi : 0.0;
    if (p.x == c1.x) return c1.y > p.y ? -kPi / 2 : kPi / 2;
    return std::atan2((p.y - c1.y) * a, (p.x - c1.x) * b);
  };

  double alpha = angle(s1);
  double sweep = 0;
  // Equal start and end mean a whole turn from angle 0.
  if (e1.x == s1.x && e1.y == s1.y) {
    alpha = 0;
    sweep = 2 * kPi;
  } else {
    // The sweep runs downwards from the start angle to the end angle, wrapped into 0 to 2 pi: a
    // start of pi/2 and an end of 0 give pi/2.
    sweep = std::fmod(alpha - angle(e1) + 4 * kPi, 2 * kPi);
  }
  // Segment count by sweep: pi/2 falls in the "below pi" band and gives 45 segments; a whole turn
  // gives 89, so 90 points.
  const int n = sweep < kPi / 4 ? 11 : sweep < kPi / 2 ? 22 : sweep < kPi ? 45 : 89;
  for (int k = 0; k <= n; ++k) {
    // Decreasing parameter: for a circle of radius 10 at the origin, k = 0 gives (10, 0) and k =
    // 89 returns to (10, 0), closing the ring.
    const double t = alpha - k * sweep / n;
    const double ct = std::cos(t), st = std::sin(t);
    // Points are placed about the unrotated centre C, rotated back by phi, with offsets rounded to
    // whole units.
    AddPoint(c.x + ClampRound(a * ct * cosPhi + b * st * sinPhi), c.y - ClampRound(a * ct * sinPhi - b * st * cosPhi));
  }
}

void T_CgmReader::Handle(int code) {
  switch (code) {
    case kVdcType:
      if (!clearText_) vdcType_ = static_cast<int>(ReadUnsigned16());
      break;
    case kIntegerPrecision:
      // The integer precision changes how every later integer and integer VDC is read.
      if (!clearText_) integerPrecision_ = ReadPrecision(PrecisionWidth(1));
      break;
    case kRealPrecision:
      if (!clearText_) {
        // Real precision carries three values; the first is read and dropped, the second selects
        // the layout that ReadBinaryReal uses.
        const int bits = PrecisionWidth(3);
        ReadPrecision(bits);
        realPrecision_ = ReadPrecision(bits);
      }
      break;
    case kColourMode:
      if (clearText_) {
        // Any word other than "INDEXED", in any case, selects direct colour; an element with no
        // word leaves the mode as it was.
        if (!endOfElement_) colourMode_ = EqualNoCase(Token(), "INDEXED") ? 0 : 1;
      } else {
        colourMode_ = static_cast<int>(ReadUnsigned16());
      }
      break;
    case kLineWidthMode:
    case kEdgeWidthMode: {
      int& mode = code == kLineWidthMode ? lineWidthMode_ : edgeWidthMode_;
      if (clearText_) {
        if (endOfElement_) break;
        const std::string_view word = Token();
        static constexpr std::array<const char*, 4> kModes{"ABS", "SCALED", "FRACTIONAL", "MM"};
        // The word's position in kModes is the mode ReadWidth uses; an unknown word leaves the
        // mode unchanged.
        for (std::size_t i = 0; i < kModes.size(); ++i)
          if (EqualNoCase(word, kModes[i])) mode = static_cast<int>(i);
      } else {
        mode = static_cast<int>(ReadUnsigned16());
      }
      break;
    }
    case kVdcExtent: {
      out_.X1 = ReadVdc();
      out_.Y1 = ReadVdc();
      out_.X2 = ReadVdc();
      out_.Y2 = ReadVdc();
      // From the extent as read, before any y is turned: Y1 = -500 and Y2 = 300 give 1000.
      out_.NativeSize = 2.0 * std::max(std::abs(static_cast<double>(out_.Y1)), std::abs(static_cast<double>(out_.Y2)));
      break;
    }
    case kColourTable: {
      std::int64_t index = 0;
      if (clearText_) {
        index = ReadTextInteger();
      } else {
        std::uint8_t b = 0;
        if (TakeByte(b)) index = b;
      }
      while (HasMore()) {
        const TColor colour = ReadDirectColour();
        // Entries from a start index onwards; starting at 254 with three colours sets 254 and 255
        // and drops the third.
        if (index >= 0 && index <= 255) colourTable_[static_cast<std::size_t>(index)] = colour;
        ++index;
      }
      break;
    }
    case kInteriorStyle:
      if (clearText_) {
        // A clear-text element with no word selects solid.
        if (endOfElement_) {
          interiorStyle_ = GIS_CGM_INTERIOR_SOLID;
          break;
        }
        const std::string_view word = Token();
        interiorStyle_ = EqualNoCase(word, "HOLLOW") || EqualNoCase(word, "EMPTY") ? GIS_CGM_INTERIOR_HOLLOW
                                                                                   : GIS_CGM_INTERIOR_SOLID;
      } else {
        const std::uint32_t v = ReadUnsigned16();
        // Binary values 0 and 4 give hollow, every other value solid.
        interiorStyle_ = v == 0 || v == 4 ? GIS_CGM_INTERIOR_HOLLOW : GIS_CGM_INTERIOR_SOLID;
      }
      break;
    case kFillColour: fillColour_ = ReadColour(); break;
    case kEdgeColour: edgeColour_ = ReadColour(); break;
    case kLineColour: lineColour_ = ReadColour(); break;
    case kEdgeWidth: edgeWidth_ = ReadWidth(edgeWidthMode_, "edge"); break;
    case kLineWidth: lineWidth_ = ReadWidth(lineWidthMode_, "line"); break;
    case kEdgeVisibility:
      // In clear text only the word "ON" makes edges visible; a missing word hides them.
      if (clearText_)
        edgeVisible_ = !endOfElement_ && EqualNoCase(Token(), "ON");
      else
        edgeVisible_ = ReadUnsigned16() != 0;
      break;
    case kLine:
    case kPolygon:
    case kPolygonSet: {
      BeginRecord(code == kLine ? GIS_CGM_RECORD_POLYLINE : GIS_CGM_RECORD_POLYGON);
      // Every point of the element goes into one record, which EndRecord then closes with its
      // count.
      while (HasMore()) {
        const DPoint p = ReadPoint();
        AddPoint(p.x, p.y);
        // Polygon-set points each carry a 16-bit flag after them, read only so the next point
        // starts in the right place.
        if (code == kPolygonSet) ReadUnsigned16();  // edge flag, not used
      }
      out_.DisplayList.EndRecord();
      break;
    }
    case kRectangle: {
      BeginRecord(GIS_CGM_RECORD_POLYGON);
      while (HasMore()) {
        // Each corner pair becomes a closed five-point ring; several pairs in one element share
        // one record.
        const DPoint a = ReadPoint();
        const DPoint b = ReadPoint();
        AddPoint(a.x, a.y);
        AddPoint(b.x, a.y);
        AddPoint(b.x, b.y);
        AddPoint(a.x, b.y);
        AddPoint(a.x, a.y);
      }
      out_.DisplayList.EndRecord();
      break;
    }
    case kCircle: {
      const DPoint c = ReadPoint();
      // The radius is held to at least 1, so a zero or negative radius still draws a ring.
      const double r = std::max<std::int32_t>(1, ReadVdc());
      BeginRecord(GIS_CGM_RECORD_POLYGON);
      const DPoint p1{c.x - r, c.y};
      // P1 left of the centre and P2 below it, given as both start and end, so Arc draws the whole
      // circle.
      Arc(c, p1, {c.x, c.y + r}, p1, p1);
      out_.DisplayList.EndRecord();
      break;
    }
    case kCircularArcCentre: {
      const DPoint c = ReadPoint();
      const DPoint vs = ReadPoint();  // vectors: y turned like a point
      const DPoint ve = ReadPoint();
      const double r = std::max<std::int32_t>(1, ReadVdc());
      BeginRecord(GIS_CGM_RECORD_POLYLINE);
      // The vectors are added to the centre to give the start and end points Arc expects; the arc
      // stays an open polyline.
      Arc(c, {c.x - r, c.y}, {c.x, c.y + r}, {c.x + vs.x, c.y + vs.y}, {c.x + ve.x, c.y + ve.y});
      out_.DisplayList.EndRecord();
      break;
    }
    case kEllipse:
    case kEllipticalArc: {
      const DPoint c = ReadPoint();
      const DPoint p1 = ReadPoint();
      const DPoint p2 = ReadPoint();
      if (code == kEllipse) {
        BeginRecord(GIS_CGM_RECORD_POLYGON);
        // The start equals the end, so Arc draws the whole ellipse as a polygon.
        Arc(c, p1, p2, p1, p1);
      } else {
        const DPoint vs = ReadPoint();
        const DPoint ve = ReadPoint();
        BeginRecord(GIS_CGM_RECORD_POLYLINE);
        Arc(c, p1, p2, {c.x + vs.x, c.y + vs.y}, {c.x + ve.x, c.y + ve.y});
      }
      out_.DisplayList.EndRecord();
      break;
    }
    default:
      // Unknown or unused elements: binary ones are skipped by their length,
      // clear-text ones token by token up to their ";".
      if (clearText_)
        while (!endOfElement_) Token();
      break;
  }
}

TGIS_CgmDrawing T_CgmReader::Read() {
  // Empty and oversized inputs both fail before anything is decoded.
  if (in_.Size() == 0) Fail("the file is empty");
  if (in_.Size() > kMaxFileSize) Fail("too large for a symbol");
  std::uint8_t first = 0;
  if (!in_.Peek(first)) Fail("the file is empty");
  // A zero first byte means binary, which starts with a header whose first byte is zero; any other
  // byte means clear text.
  clearText_ = first != 0;
  if (clearText_) {
    // Inputs shorter than five bytes compare a shorter string, which never matches, and fail.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(5, in_.Size()));
    const std::uint8_t* head = in_.Take(n);
    if (!head || !EqualNoCase(std::string_view(reinterpret_cast<const char*>(head), n), "BEGMF"))
      Fail("clear text does not begin with BEGMF");
    // Back to the start so that BEGMF is read as a word and passed over like any unknown element.
    in_.Rewind();
  }
  colourTable_.fill(65793);
  out_.ClearText = clearText_;
  // Each element is decoded and handled in file order, so attribute elements affect only the
  // primitives after them.
  while (!endOfFile_) {
    const int code = NextElement();
    if (code < 0) break;
    Handle(code);
  }
  // Records are appended even when the input ends inside an element, so a cut file keeps what was
  // read.
  out_.DisplayList.Finish();
  // An extent whose y values are both 0, like no extent at all, leaves NativeSize at 1.
  if (out_.NativeSize == 0) out_.NativeSize = 1;
  return std::move(out_);
}

}  // namespace

// ---------------------------------------------------------------------------
// Display list

void TGIS_CgmDisplayList::BeginRecord(std::int32_t kind, TColor fill, std::uint8_t interior, TColor stroke,
                                      std::int32_t width, std::uint8_t style) {
  // Only one record is open at a time: its position and point count are kept here until EndRecord.
  recordPosition_ = bytes_.size();
  recordCount_ = 0;
  // The 22-byte header: kind at 0, fill at 4, interior at 8, stroke at 9, width at 13, style at 17
  // and point count at 18.
  bytes_.resize(bytes_.size() + RecordSize);
  std::uint8_t* p = bytes_.data() + recordPosition_;
  PutLE32(p + 0, static_cast<std::uint32_t>(kind));
  PutLE32(p + 4, fill);
  p[8] = interior;
  PutLE32(p + 9, stroke);
  PutLE32(p + 13, static_cast<std::uint32_t>(width));
  p[17] = style;
  // The count starts at 0 and is patched by EndRecord once the points are known.
  PutLE32(p + 18, 0);
}

void TGIS_CgmDisplayList::AddPoint(std::int32_t x, std::int32_t y) {
  std::uint8_t p[8];
  PutLE32(p, static_cast<std::uint32_t>(x));
  PutLE32(p + 4, static_cast<std::uint32_t>(y));
  // Each point adds 8 bytes after the header, x then y, so a record of 5 points takes 22 + 40 = 62
  // bytes.
  bytes_.insert(bytes_.end(), p, p + 8);
  ++recordCount_;
}

void TGIS_CgmDisplayList::EndRecord() { PutLE32(bytes_.data() + recordPosition_ + 18, static_cast<std::uint32_t>(recordCount_)); }

void TGIS_CgmDisplayList::Finish() {
  // The end record has kind 0 and count 0; Next stops on it.
  BeginRecord(GIS_CGM_RECORD_END, 0, 0, 0, 0, 0);
  recordCount_ = 0;
}

bool TGIS_CgmDisplayList::Next(std::size_t& position, TGIS_CgmPrimitive& record) const {
  // Positions past the bytes, or too close to their end for a header, end the walk.
  if (position > bytes_.size() || bytes_.size() - position < RecordSize) return false;
  const std::uint8_t* p = bytes_.data() + position;
  record.Kind = static_cast<std::int32_t>(GetLE32(p));
  if (record.Kind == GIS_CGM_RECORD_END) return false;
  record.FillColor = GetLE32(p + 4);
  record.InteriorStyle = p[8];
  record.StrokeColor = GetLE32(p + 9);
  record.StrokeWidth = static_cast<std::int32_t>(GetLE32(p + 13));
  record.StrokeStyle = p[17];
  const std::uint32_t count = GetLE32(p + 18);
  const std::size_t room = (bytes_.size() - position - RecordSize) / 8;
  // A count larger than the bytes after the header can hold ends the walk instead of reading past
  // them.
  if (count > room) return false;
  record.Count = static_cast<std::int32_t>(count);
  // Resizing keeps any room Points already has, so a record reused across calls rarely
  // reallocates.
  record.Points.resize(std::size_t{count} * 2);
  const std::uint8_t* q = p + RecordSize;
  for (std::size_t i = 0; i < record.Points.size(); ++i, q += 4)
    record.Points[i] = static_cast<std::int32_t>(GetLE32(q));
  // The next call starts at the header that follows these points.
  position += RecordSize + std::size_t{count} * 8;
  return true;
}

std::vector<TGIS_CgmPrimitive> TGIS_CgmDisplayList::Records() const {
  std::vector<TGIS_CgmPrimitive> out;
  std::size_t position = 0;
  // One record is decoded in turn into this; push_back stores a copy of each.
  TGIS_CgmPrimitive r;
  while (Next(position, r)) out.push_back(r);
  return out;
}

// ---------------------------------------------------------------------------

TGIS_CgmDrawing GisReadCgm(TByteSource& source) {
  try {
    // Errors raised by Fail leave as they are; only byte-source errors are turned into read errors
    // naming the source.
    return T_CgmReader(source).Read();
  } catch (const EByteSourceError& e) {
    throw EGIS_Exception(GIS_RS_ERR_FILEREAD, source.Name(), e.Errno());
  }
}

TGIS_CgmDrawing GisReadCgm(std::span<const std::uint8_t> data, std::string_view name) {
  // The bytes are wrapped in a memory source given Name, then read like any other source.
  const auto source =
      MemoryViewSource(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), std::string(name));
  return GisReadCgm(*source);
}

TGIS_CgmDrawing GisReadCgmFile(std::string_view path) {
  std::unique_ptr<TByteSource> source;
  try {
    // Open errors are reported here under the path; read errors later are reported by GisReadCgm
    // under the source's name.
    source = OpenFileSource(std::string(path));
  } catch (const EByteSourceError& e) {
    throw EGIS_Exception(GIS_RS_ERR_FILEREAD, std::string(path), e.Errno());
  }
  return GisReadCgm(*source);
}
