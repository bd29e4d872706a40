#pragma once
// The tables both readers of .dbf files (the table engine's open and the
// layers' attribute reader) are given to show how they judge a header
// length against the file's size: the counties' table (tests/fixtures/
// sids.dbf: a header of 737 bytes, 100 records of 626 bytes and the end
// mark) with its header length raised or lowered, its end mark left out,
// bytes cut from its end or blanks added, or bytes put after its
// descriptors; and two tables another program wrote with the same faults.
// A header length that disagrees with the file would have every value read
// from the wrong place, and is refused in words naming the lengths; without
// the end mark, a header too long looks like a table cut short, and is told
// by its descriptors' end, which gives the file's size with the records, or
// by a first record that begins with no deleted flag. A table cut short, one
// with slack after its records and one whose writer left bytes after the
// descriptors on purpose open, with "Ashe" the first county.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane_test {

struct TDbfHeaderLengthCase {
  const char* name;  // what the case shows, as a file name
  std::uint16_t headerLength;
  std::size_t padding;  // bytes put after the descriptors' terminator
  bool endMark;
  int sizeChange;  // bytes cut from the end (negative) or blanks added
  // What the reader says after "its header disagrees with its size: ";
  // empty where the table opens, or where the header length ends inside the
  // descriptors (insideDescriptors), which each reader tells in its own way.
  std::string words;
  bool insideDescriptors;
  std::int32_t records;  // where it opens
};

inline const char* const kDbfHeaderWrong =
    "; its header length is wrong, and every value would be read from the wrong place";

inline std::vector<TDbfHeaderLengthCase> DbfHeaderLengthCases() {
  const auto longer = [](const char* header, const char* all) {
    return std::string("a header of ") + header + " bytes and 100 records of 626 bytes, " + all +
           " bytes in all, but the file of 63338 bytes ends with its end mark after no whole record; its header "
           "length or record length is wrong, and every value would be read from the wrong place";
  };
  const auto pastDescriptors = [](const char* header, const char* size) {
    return std::string("a header of ") + header +
           " bytes and 100 records of 626 bytes, but its field descriptors end at 737 bytes, which with those "
           "records gives the file's size of " + size + " bytes exactly" + kDbfHeaderWrong;
  };
  const auto noFlag = [](const char* header) {
    return std::string("a header of ") + header +
           " bytes, but its field descriptors end at 737 bytes and its first record begins with neither a blank "
           "nor \"*\"" + kDbfHeaderWrong;
  };
  return {
      {"header_37_too_long.dbf", 774, 0, true, 0, longer("774", "63374"), false, 0},
      {"header_1_too_long.dbf", 738, 0, true, 0, longer("738", "63338"), false, 0},
      {"header_37_too_short.dbf", 700, 0, true, 0, "", true, 0},
      {"header_1_too_short.dbf", 736, 0, true, 0, "", true, 0},
      {"header_37_too_long_no_end_mark.dbf", 774, 0, false, 0, pastDescriptors("774", "63337"), false, 0},
      {"header_a_record_too_long.dbf", 1363, 0, true, 0, pastDescriptors("1363", "63338"), false, 0},
      {"header_37_too_long_cut_short.dbf", 774, 0, false, -100, noFlag("774"), false, 0},
      {"header_right.dbf", 737, 0, true, 0, "", false, 100},
      {"header_right_no_end_mark.dbf", 737, 0, false, 0, "", false, 100},
      {"header_right_cut_short.dbf", 737, 0, false, -100, "", false, 99},
      {"header_right_with_slack.dbf", 737, 0, false, 50, "", false, 100},
      {"header_longer_on_purpose.dbf", 1000, 263, true, 0, "", false, 100},
      {"header_longer_on_purpose_cut_short.dbf", 1000, 263, false, -100, "", false, 99},
  };
}

// The counties' table's bytes (sids) as the case has them.
inline std::string DbfHeaderLengthCaseBytes(const std::string& sids, const TDbfHeaderLengthCase& c) {
  std::string bytes = c.endMark ? sids : sids.substr(0, sids.size() - 1);
  bytes.insert(737, c.padding, '\0');
  if (c.sizeChange < 0) bytes.resize(bytes.size() - static_cast<std::size_t>(-c.sizeChange));
  bytes.append(static_cast<std::size_t>(std::max(c.sizeChange, 0)), ' ');
  bytes[8] = static_cast<char>(c.headerLength & 0xFF);
  bytes[9] = static_cast<char>(c.headerLength >> 8);
  return bytes;
}

// Tables in tests/fixtures/dbf written by shapelib with the same faults,
// and the words after "its header disagrees with its size: ".
struct TDbfHeaderLengthFixture {
  const char* fixture;
  std::string words;
};

inline std::vector<TDbfHeaderLengthFixture> DbfHeaderLengthFixtures() {
  return {
      {"header_37_too_long_no_end_mark.dbf",
       std::string("a header of 134 bytes and 4 records of 21 bytes, but its field descriptors end at 97 bytes, "
                   "which with those records gives the file's size of 181 bytes exactly") + kDbfHeaderWrong},
      {"header_3_too_long_cut_short.dbf",
       std::string("a header of 100 bytes, but its field descriptors end at 97 bytes and its first record begins "
                   "with neither a blank nor \"*\"") + kDbfHeaderWrong},
  };
}

}  // namespace orvane_test
