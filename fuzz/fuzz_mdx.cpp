// Arbitrary bytes as the production index of a small table: opening may be
// refused with the engine's error, never a crash; an index that opens is
// walked forward and back in every tag (the walks must end), searched, and
// one record is changed so its keys move through the damaged tree.
//
// The first input byte picks the form: odd - the remaining bytes are the
// whole .mdx; even - they are patches (2-byte offset, byte) applied to a
// sound index of the table, optionally cut short, which reaches the trees
// far sooner than raw bytes do.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "PeopleTable.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "index/ProductionIndex.h"
#include "expressions/Expressions.h"

namespace {

using fuzz::SetNumber;
using fuzz::SetText;

struct Fixture {
  std::string table, mdx, tableBytes, goodIndex;
};

const Fixture& Setup() {
  static const Fixture f = [] {
    EngineStart();
    ParserStart();
    IndexStart();
    SetErrorCheck(false);
    Fixture x;
    const std::string dir = fuzz::ScratchFolder("fuzz_mdx", CloseAllWorkAreas);
    x.table = dir + "/people.dbf";
    x.mdx = dir + "/people.MDX";
    fuzz::WritePeopleTable(x.table, 150);
    x.tableBytes = fuzz::ReadBytes(x.table);
    x.goodIndex = fuzz::ReadBytes(x.mdx);
    return x;
  }();
  return f;
}

void Exercise() {
  for (const char* tag : {"NAME", "AGE", "BORN"}) {
    if (!HasIndex()) return;
    SetOrderToTag(tag);
    GoTop();
    for (int steps = 0; !dEOF() && steps < 2000; ++steps) Skip(1);
    GoBottom();
    for (int steps = 0; !dBOF() && steps < 2000; ++steps) Skip(-1);
    Find("N1");
    Find("5");
    Go(7);
  }
  if (!HasIndex()) return;
  Go(3);
  if (RecNo() == 3 && !dEOF()) {
    SetText(1, "ZZTOP");
    SetNumber(2, 42);
    Replace();
  }
  ClearRecord();
  SetText(1, "NEW");
  Append();
  GoTop();
  for (int steps = 0; !dEOF() && steps < 2000; ++steps) Skip(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fixture& f = Setup();
  if (size == 0) return 0;
  std::string mdx;
  if (data[0] & 1) {
    mdx.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  } else {
    mdx = f.goodIndex;
    std::size_t i = 1;
    for (; i + 3 <= size; i += 3) {
      const std::size_t offset = (std::size_t{data[i]} | (std::size_t{data[i + 1]} << 8)) % mdx.size();
      mdx[offset] = static_cast<char>(data[i + 2]);
    }
    if (i < size && (data[i] & 0x80)) mdx.resize(mdx.size() * (data[i] & 0x7F) / 128);
  }
  fuzz::WriteBytes(f.table, f.tableBytes);
  fuzz::WriteBytes(f.mdx, mdx);
  SetErrorCheck(false);
  Select(1);
  Use(f.table + " EXCLUSIVE");
  if (SetIndexTo("")) Exercise();
  CloseAllWorkAreas();
  ErrorCode = 0;
  return 0;
}
