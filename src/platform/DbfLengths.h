#pragma once
// What a dBASE table's header says of the file's length, against the file's
// size: the one check the table engine's open and the layers' attribute
// reader make of it, so that a table whose header length is wrong (every
// value then read from the wrong place) is told, not read.
#include <cstdint>
#include <string>

// The lengths as a header holds them (16 and 32 bits), and the file's size.
struct TDbfLengths {
  std::uint64_t headerLength = 0;  // where the records begin
  std::uint64_t recordLength = 0;
  std::uint64_t recordCount = 0;  // as the header counts them
  std::uint64_t fileSize = 0;
  bool endsWithEndMark = false;  // the file's last byte is the end mark (0x1A)
  // Where a header of the right length would end: just after the field
  // descriptors' terminator (0x0D); 0 where the header holds none.
  std::uint64_t descriptorsEnd = 0;
  // The byte at the header's length, the first record's deleted flag ('
  // ' or '*'); -1 where the file ends there.
  int firstFlag = -1;
};

// The end mark a writer puts after a table's last record.
inline constexpr std::uint8_t kDbfEndMark = 0x1A;

// Empty where the lengths agree: the file holds the header and the records
// it counts, with or without the end mark after them, and perhaps more
// (the slack some programs leave); or fewer records than counted where the
// file does not end with its end mark (a file cut short, whole records or
// not, or another program's count ahead of its records: the records there
// are the table). Otherwise the words of what disagrees, to follow "its
// header disagrees with its size: ": a file longer than its header is
// shorter than the header says, or one that holds fewer records than
// counted and ends with its end mark after no whole record (its writer
// finished it, so its header length or record length is wrong, and every
// value would be read from the wrong place). Where the descriptors end
// before the header's length, also the words of a header length too long:
// the descriptors' end gives the file's size exactly with the counted
// records (and the end mark, where it is there) while the header's length
// does not, or the first record at the header's length begins with neither
// a blank nor "*". A header longer on purpose (bytes a writer leaves after
// the terminator) agrees with the size, and its first record begins with
// its flag.
std::string DbfLengthsDisagreement(const TDbfLengths& lengths);
