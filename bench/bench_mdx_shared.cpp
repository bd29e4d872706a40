// A table shared with other programs (opened without EXCLUSIVE, its
// production index logged in to the semaphore file) while no other program
// is there: a walk in key order, and record replaces that change a key. Every
// step of the walk counts itself in and out as a reader and every replace
// holds the semaphore as the writer, so these show what the semaphore costs
// when nobody else holds it (its waits never start).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_mdx_fields.h"
#include "base/EngineState.h"
#include "expressions/Expressions.h"
#include "index/ProductionIndex.h"
#include "tables/DbfFile.h"
#include "tables/WorkAreas.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRecords = 20000;

// The table and its index, made once per run of the program in a folder of
// its own, then opened shared in work area 1.
class SharedTable {
 public:
  SharedTable() {
    folder_ = fs::temp_directory_path() / ("bench_mdx_shared." + std::to_string(::getpid()));
    fs::create_directories(folder_);
    EngineStart();
    ParserStart();
    IndexStart();
    table_ = (folder_ / "keys.dbf").string();
    Select(1);
    bench_mdx::CreateKeysTable(table_, kRecords);
    if (!MakeIndex({TTagDesc{"NAME", "NAME", "", false, false}, TTagDesc{"AGE", "AGE", "", false, false}}, "")) {
      std::fprintf(stderr, "MakeIndex failed: %s\n", ErrorDetail.c_str());
      std::exit(1);
    }
    CloseWorkArea();
    Use(table_);
    if (ErrorCode != 0 || !SetIndexTo("") || !fs::exists(folder_ / "keys.@S@")) {
      std::fprintf(stderr, "cannot open the table shared: %s\n", ErrorDetail.c_str());
      std::exit(1);
    }
  }
  ~SharedTable() {
    CloseAllWorkAreas();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

 private:
  fs::path folder_;
  std::string table_;
};

SharedTable& Shared() {
  static SharedTable table;
  return table;
}

void BM_SharedWalkInKeyOrder(benchmark::State& state) {
  Shared();
  SetOrderToTag("NAME");
  std::uint64_t sum = 0;
  for (auto _ : state) {
    std::uint32_t walked = 0;
    for (GoTop(); !dEOF(); Skip(1)) {
      sum += FieldAddress(1)[1];
      ++walked;
    }
    if (walked != kRecords) state.SkipWithError("the walk missed records");
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SharedWalkInKeyOrder)->Unit(benchmark::kMillisecond);

void BM_SharedReplaceOfAKey(benchmark::State& state) {
  Shared();
  SetOrderToTag("NAME");
  std::uint32_t i = 0;
  for (auto _ : state) {
    Go(static_cast<std::int32_t>(1 + (i * 7919u) % kRecords));
    if (!RLock()) state.SkipWithError("the record lock failed");
    bench_mdx::SetText(1, bench_mdx::Name(kRecords + i));
    Replace();
    Unlock();
    if (ErrorCode != 0) state.SkipWithError(ErrorDetail.c_str());
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedReplaceOfAKey)->Unit(benchmark::kMicrosecond);

}  // namespace
