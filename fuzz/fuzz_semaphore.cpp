// Arbitrary bytes as the index semaphore file beside a shared table (left by
// another program, of today or, for an input of odd length, of an earlier
// day): two work areas open the table and its index shared (each counts
// itself in), read under the reader count, one takes the writer's lock and
// appends a record, both see whether the index changed and close again.
// Errors go to the engine's error state, never a crash; the file left behind
// is gone or a whole record.
//
// The writer's lock waits, by design, up to 100 seconds while the file shows
// readers of another program: it is only taken when the input shows none.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "PeopleTable.h"
#include "tables/WorkAreas.h"
#include "memo/MemoFiles.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "index/ProductionIndex.h"
#include "expressions/Expressions.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  std::string dir, table, index, sem, tableBytes, indexBytes;
};

const Fixture& Setup() {
  static const Fixture fixture = [] {
    EngineStart();
    ParserStart();
    MemoStart();
    IndexStart();
    SetErrorCheck(false);
    Fixture x;
    x.dir = fuzz::ScratchFolder("fuzz_semaphore", CloseAllWorkAreas);
    x.table = x.dir + "/people.dbf";
    x.index = x.dir + "/people.MDX";
    x.sem = x.dir + "/people.@S@";
    std::vector<TFieldRecord> fields(1);
    fields[0].Name = "NAME";
    fields[0].Type = 'C';
    fields[0].Length = 8;
    TDbfFileState scratch;
    CreateDBF(scratch, x.table, fields);
    Select(1);
    Use(x.table + " EXCLUSIVE");
    for (int i = 0; i < 20; ++i) {
      ClearRecord();
      fuzz::SetText(1, "N" + std::to_string((i * 7) % 13));
      Append();
    }
    MakeIndex({TTagDesc{"NAME", "NAME", "", false, false}}, "");
    CloseAllWorkAreas();
    x.tableBytes = fuzz::ReadBytes(x.table);
    x.indexBytes = fuzz::ReadBytes(x.index);
    return x;
  }();
  return fixture;
}

void OpenShared(int area, const Fixture& f) {
  Select(area);
  Use(f.table + (area == 1 ? "" : " ALIAS OTHER"));
  if (ErrorCode == 0) SetIndexTo("");
  ErrorCode = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fixture& f = Setup();
  fuzz::WriteBytes(f.table, f.tableBytes);
  fuzz::WriteBytes(f.index, f.indexBytes);
  fuzz::WriteBytes(f.sem, data, size);
  if (size % 2 == 1) {
    std::error_code ec;
    fs::last_write_time(f.sem, fs::file_time_type::clock::now() - std::chrono::hours(48), ec);
  }
  const bool otherReaders = size >= 2 && data[1] != 0 && size % 2 == 0;
  SetErrorCheck(false);
  ErrorCode = 0;

  OpenShared(1, f);
  OpenShared(2, f);
  for (int area : {1, 2}) {
    Select(area);
    SetReadSemaphoreProc(true);
    GoTop();
    for (int steps = 0; !dEOF() && steps < 100; ++steps) Skip(1);
    SetReadSemaphoreProc(false);
    ErrorCode = 0;
  }
  if (!otherReaders) {
    Select(1);
    SetLockSemaphoreProc(true);
    if (ErrorCode == 0 && HasIndex()) {
      ClearRecord();
      fuzz::SetText(1, "Z");
      Append();
    }
    ErrorCode = 0;
    SetLockSemaphoreProc(false);
    ErrorCode = 0;
  }
  for (int area : {2, 1}) {
    Select(area);
    (void)IndexChangedByOthers();
    ErrorCode = 0;
    if (HasIndex()) {
      GoTop();
      for (int steps = 0; !dEOF() && steps < 100; ++steps) Skip(1);
    }
    ErrorCode = 0;
  }
  CloseAllWorkAreas();
  ErrorCode = 0;
  (void)TakeErrorDetail();
  std::error_code ec;
  if (fs::exists(f.sem, ec) && fs::file_size(f.sem, ec) < 4 && size >= 4) std::abort();
  return 0;
}
