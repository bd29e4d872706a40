// Arbitrary bytes as a table the Import-Export-Merge tool hands to the
// engine (DB1 or DB2), with an optional memo file beside it: opening may be
// refused through the engine's error state, never a crash; a table that
// opens is walked both ways with every field read raw and as the typed
// record, searched, and indexed on its first field as the merge indexes DB1
// on its key, then walked in key order.
//
// Input: a flag byte (bit 0 shared open, bit 1 index and search), two bytes
// (little-endian) of the table's length, the table, then the memo file's
// bytes (none: no memo file).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "InOutError.h"
#include "Variant.h"
#include "tables/WorkAreas.h"
#include "memo/MemoFiles.h"
#include "base/EngineState.h"
#include "index/ProductionIndex.h"
#include "expressions/Expressions.h"

namespace {

struct Files {
  std::string dir, table, memo, index;
};

const Files& Setup() {
  static const Files files = [] {
    EngineStart();
    ParserStart();
    MemoStart();
    IndexStart();
    SetErrorCheck(false);
    Files f;
    f.dir = fuzz::ScratchFolder("fuzz_table_engine", CloseAllWorkAreas);
    f.table = f.dir + "/db1.dbf";
    f.memo = f.dir + "/db1.dbt";
    f.index = f.dir + "/dbf1.mdx";
    return f;
  }();
  return files;
}

void ReadRecord() {
  const int fields = FieldCount();
  std::string value;
  for (int n = 0; n <= fields; ++n) Peek(n, RecNo(), value);
  LoadTypedRecord();
}

void Walk() {
  GoTop();
  for (int steps = 0; !dEOF() && steps < 3000 && ErrorCode == 0; ++steps) {
    ReadRecord();
    Skip(1);
  }
  GoBottom();
  for (int steps = 0; !dBOF() && steps < 3000 && ErrorCode == 0; ++steps) {
    ReadRecord();
    Skip(-1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Files& f = Setup();
  const std::optional<fuzz::FlagsAndTwoFiles> in = fuzz::SplitFlagsAndTwoFiles(data, size);
  if (!in) return 0;
  const std::uint8_t flags = in->flags;
  fuzz::WriteBytes(f.table, in->first);
  std::remove(f.index.c_str());
  std::remove((f.dir + "/db1.mdx").c_str());
  if (!in->second.empty()) fuzz::WriteBytes(f.memo, in->second);
  else std::remove(f.memo.c_str());

  SetErrorCheck(false);
  ErrorCode = 0;
  Select(1);
  Use(f.table + ((flags & 1) != 0 ? "" : " EXCLUSIVE"));
  // A memo that cannot be read through the text device (a search looks
  // into memo fields) raises EInOutError, the device's error.
  if (ErrorCode == 0) try {
    const int fields = FieldCount();
    for (int n = 1; n <= fields; ++n) {
      (void)Field(n);
      (void)FieldType(n);
      (void)FieldLen(n);
      (void)FieldDec(n);
    }
    (void)RecCount();
    Walk();
    Go(RecCount() + 1);
    Go(-1);
    ErrorCode = 0;
    if (fields > 0 && (flags & 2) != 0) {
      Locate(Field(1), Variant(std::string("1")), true, false);
      ErrorCode = 0;
      if (IndexOnOne(Field(1), f.index)) {
        Walk();
        Find("1");
        Find(std::string(3, '\xFF'));
      }
    }
  } catch (const EInOutError&) {
  }
  CloseAllWorkAreas();
  ErrorCode = 0;
  (void)TakeErrorDetail();
  return 0;
}
