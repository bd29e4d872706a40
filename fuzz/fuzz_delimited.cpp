// Arbitrary bytes appended as delimited text (and as SDF) to a table with a
// field of every type, under every date picture, with and without the
// progress window's model, from memory or from a file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

namespace {

std::string TablePath() {
  static const std::string path = fuzz::ScratchFolder("fuzz_delimited", CloseAllWorkAreas) + "/t.dbf";
  return path;
}

void CreateTable() {
  std::vector<TFieldRecord> fields = {
      {"NAME", 'C', 10, 0, 0}, {"SMALL", 'N', 5, 0, 0},  {"WIDE", 'N', 12, 0, 0},  {"AMOUNT", 'N', 10, 3, 0},
      {"FLOAT", 'F', 20, 8, 0}, {"BORN", 'D', 8, 0, 0},  {"OK", 'L', 1, 0, 0},     {"NOTE", 'M', 10, 0, 0},
      {"LONG", 'C', 254, 0, 0},
  };
  TDbfFileState scratch;
  CreateDBF(scratch, TablePath(), fields);
}

bool Start() {
  EngineStart();
  SetErrorCheck(false);
  CreateTable();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = Start();
  (void)started;
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  // A second byte of 'F' reads the text from a file instead of memory.
  const bool fromFile = size > 1 && data[1] == 'F';
  const std::size_t skip = fromFile ? 2 : 1;
  const std::string_view text(reinterpret_cast<const char*>(data + skip), size - skip);
  DateFormat = static_cast<std::uint8_t>(flags % 9);
  CenturyOn = (flags & 0x10) != 0;
  DecimalChar = (flags & 0x20) != 0 ? ',' : '.';

  Use(TablePath() + " EXCLUSIVE");
  if (ErrorCode != 0) return 0;
  if (fromFile) {
    const std::string textFile = TablePath() + ".txt";
    fuzz::WriteBytes(textFile, text);
    AppendFromDelimited(textFile, (flags & 0x40) != 0);
    if ((flags & 0x80) != 0) AppendFromSDF(textFile);
  } else {
    AppendFromDelimitedBuffer(text, (flags & 0x40) != 0);
    if ((flags & 0x80) != 0) AppendFromSDFBuffer(text);
  }
  const bool large = RecCount() > 20000;
  CloseWorkArea();
  if (large) CreateTable();
  return 0;
}
