#pragma once
// The engine's two 8-bit code pages and the border between them and UTF-8.
//
// The table engine keeps text in Windows-1252 ("ANSI") and, for tables marked
// so, stores it in code page 437 ("OEM"). The conversions between the two are
// fixed 256-byte tables built as a bijection: characters one page lacks are
// paired with the other page's unused positions, so text converted one way and
// back is never changed.
#include <cstdint>
#include <string>
#include <string_view>

// ANSI (1252) byte -> OEM (437) byte and back; ToOem(ToAnsi(b)) == b for every b.
unsigned char AnsiToOemChar(unsigned char c);
unsigned char OemToAnsiChar(unsigned char c);
void AnsiToOemBuffer(char* buf, std::size_t n);
void OemToAnsiBuffer(char* buf, std::size_t n);
std::string AnsiToOem(std::string_view s);
std::string OemToAnsi(std::string_view s);

// Unicode code point of a byte of the two pages. Positions 1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of that value.
char32_t Cp1252ToUnicode(unsigned char c);
char32_t Cp437ToUnicode(unsigned char c);

// Windows-1252 letter case and classification, independent of the process locale.
unsigned char AnsiUpperChar(unsigned char c);
unsigned char AnsiLowerChar(unsigned char c);
bool AnsiIsAlpha(unsigned char c);
std::string AnsiUpper(std::string_view s);
std::string AnsiLower(std::string_view s);

// The border between the engine's text and the rest of the program (UTF-8).
std::string AnsiToUtf8(std::string_view s);
// Characters 1252 cannot hold become '?'.
std::string Utf8ToAnsi(std::string_view s);

// Appends the UTF-8 form of a code point; decodes one code point (invalid
// sequences give U+FFFD and consume one byte).
void AppendUtf8(std::string& out, char32_t cp);
char32_t DecodeUtf8(std::string_view s, std::size_t& pos);
