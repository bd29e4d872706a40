#include "DbfLengths.h"

namespace {

std::string Bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string Records(const TDbfLengths& l) {
  return std::to_string(l.recordCount) + (l.recordCount == 1 ? " record of " : " records of ") +
         Bytes(l.recordLength);
}

// The file is a header of headerLength and the counted records, with the
// end mark after them where the file ends with it.
bool SizeAgreesWith(const TDbfLengths& l, std::uint64_t headerLength) {
  const std::uint64_t records = l.recordCount * l.recordLength;
  return l.fileSize == headerLength + records || (l.endsWithEndMark && l.fileSize == headerLength + records + 1);
}

const char kWrongHeaderLength[] = "; its header length is wrong, and every value would be read from the wrong place";

// A header length past the descriptors' end, which the descriptors and the
// size, or the first record's flag, show to be too long.
std::string HeaderTooLong(const TDbfLengths& l) {
  if (l.descriptorsEnd == 0 || l.descriptorsEnd >= l.headerLength || l.recordLength == 0 || l.recordCount == 0)
    return std::string();
  if (SizeAgreesWith(l, l.descriptorsEnd) && !SizeAgreesWith(l, l.headerLength))
    return "a header of " + Bytes(l.headerLength) + " and " + Records(l) + ", but its field descriptors end at " +
           Bytes(l.descriptorsEnd) + ", which with those records gives the file's size of " + Bytes(l.fileSize) + " exactly" +
           kWrongHeaderLength;
  if (l.firstFlag >= 0 && l.firstFlag != ' ' && l.firstFlag != '*')
    return "a header of " + Bytes(l.headerLength) + ", but its field descriptors end at " + Bytes(l.descriptorsEnd) +
           " and its first record begins with neither a blank nor \"*\"" + kWrongHeaderLength;
  return std::string();
}

}  // namespace

std::string DbfLengthsDisagreement(const TDbfLengths& l) {
  if (l.fileSize < l.headerLength)
    return "a header of " + Bytes(l.headerLength) + " in a file of " + Bytes(l.fileSize);
  if (l.recordLength == 0 || !l.endsWithEndMark || l.fileSize == l.headerLength) return HeaderTooLong(l);
  // Where the records end: before the end mark.
  const std::uint64_t held = l.fileSize - 1 - l.headerLength;
  const std::uint64_t whole = held / l.recordLength;
  if (whole >= l.recordCount || held % l.recordLength == 0) return HeaderTooLong(l);
  return "a header of " + Bytes(l.headerLength) + " and " + Records(l) + ", " +
         Bytes(l.headerLength + l.recordCount * l.recordLength) + " in all, but the file of " + Bytes(l.fileSize) + " ends with its end mark after no whole record; its header " +
         "length or record length is wrong, and every value would be read from the wrong place";
}
