#pragma once
// Text between a code page (in the Windows numbering the map files store:
// 1252, 437, 65001...) and UTF-8, through iconv.
//
// Code page 0 (the system ANSI code page) and 65001 are UTF-8 on this
// platform; 1 (the OEM code page) is 437. Bytes that are no character of the
// source code page, and characters the target code page lacks, become "?";
// invalid UTF-8 input likewise. The five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) are the exception: they convert to the C1
// controls of their value and back (U+0081 <-> 0x81...), as the engine's own
// tables (CodePages) do, so engine text keeps every byte on the map side. No input makes these functions fail, except an
// unknown code page number, which raises ECodePageError.
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

class ECodePageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr int kUtf8CodePage = 65001;

// The iconv name of a code page; empty when the number is unknown.
std::string IconvNameOfCodePage(int codePage);
// Known and available in this system's iconv.
bool IsCodePageSupported(int codePage);

std::string CodePageToUtf8(std::string_view text, int codePage);
std::string Utf8ToCodePage(std::string_view text, int codePage);
// From one code page to another; the very text when both are the same page.
std::string ConvertCodePage(std::string_view text, int fromCodePage, int toCodePage);
// UTF-16 text into a code page (unpaired surrogates become "?").
std::string Utf16ToCodePage(std::u16string_view text, int codePage);

// The conversion between one pair of code pages, prepared once: what
// ConvertCodePage(text, from, to) gives, byte for byte, without a look-up per
// text. Equal pages give the very text; plain ASCII text between pages that
// keep ASCII as it is stays as it is; a single-byte page converts through
// tables built from the converter's own answers for each byte and character
// (so they agree with it); anything else (multi-byte, stateful or wide pages,
// text a table does not cover) goes through the converter.
class TCodePageConversion {
 public:
  // Raises ECodePageError for an unknown page, unless the two are equal.
  TCodePageConversion(int fromCodePage, int toCodePage);
  std::string Convert(std::string_view text) const;
  int FromCodePage() const { return from_; }
  int ToCodePage() const { return to_; }
  // The same code page on both sides: Convert gives the text unchanged.
  bool Identity() const { return mode_ == Mode::identity; }

 private:
  enum class Mode { identity, byteTable, fromUtf8, utf8ToUtf8, converter };
  std::string Slow(std::string_view text) const;

  int from_;
  int to_;
  Mode mode_ = Mode::converter;
  // ASCII bytes come out as they went in.
  bool asciiKept_ = false;
  // byteTable: what each byte of the source page becomes.
  std::array<std::string, 256> bytes_;
  // fromUtf8: what each character the target page holds becomes.
  std::unordered_map<char32_t, std::string> characters_;
};

// The prepared conversion of a pair, made on its first use and kept for the
// life of the process (it never changes once made). Raises ECodePageError as
// the constructor does.
std::shared_ptr<const TCodePageConversion> CodePageConversionOf(int fromCodePage, int toCodePage);
