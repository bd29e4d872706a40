#include "DbfLengths.h"

namespace {

std::string Bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

std::string DbfLengthsDisagreement(const TDbfLengths& l) {
  if (l.fileSize < l.headerLength)
    return "a header of " + Bytes(l.headerLength) + " in a file of " + Bytes(l.fileSize);
  if (l.recordLength == 0 || !l.endsWithEndMark || l.fileSize == l.headerLength) return std::string();
  // Where the records end: before the end mark.
  const std::uint64_t held = l.fileSize - 1 - l.headerLength;
  const std::uint64_t whole = held / l.recordLength;
  if (whole >= l.recordCount || held % l.recordLength == 0) return std::string();
  return "a header of " + Bytes(l.headerLength) + " and " + std::to_string(l.recordCount) +
         (l.recordCount == 1 ? " record of " : " records of ") + Bytes(l.recordLength) + ", " +
         Bytes(l.headerLength + l.recordCount * l.recordLength) + " in all, but the file of " + Bytes(l.fileSize) + " ends with its end mark after no whole record; its header " +
         "length or record length is wrong, and every value would be read from the wrong place";
}
