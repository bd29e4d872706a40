#pragma once
// What this process has read so far, as the system counts it: for a test
// that a file is looked at and not read, without timing anything.
#include <fstream>
#include <string>

namespace orvane_test {

// The bytes this process's reads have returned so far (every read, of any
// file), or -1 where the system does not tell (/proc/self/io).
inline long long BytesReadSoFar() {
  std::ifstream in("/proc/self/io");
  std::string field;
  long long value = -1;
  while (in >> field >> value) {
    if (field == "rchar:") return value;
  }
  return -1;
}

}  // namespace orvane_test
