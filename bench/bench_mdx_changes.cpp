// Profiling driver for the key changes of bench_mdx, without the peer and
// without timing: for running under callgrind or perf, and for comparing the
// bytes an engine change leaves in the table and its production index.
//
//   bench_mdx_changes make <records> <folder>     the table and its index, as bench_mdx builds them
//   bench_mdx_changes change <records> <folder>   bench_mdx's 10,000 seeks, then its 5,000 key changes
//
// The changes run inside ChangeKeys, so that callgrind can count only them
// (--toggle-collect='*ChangeKeys*').
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_mdx_fields.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "index/ProductionIndex.h"
#include "expressions/Expressions.h"

namespace fs = std::filesystem;

namespace {

using bench_mdx::Name;
using bench_mdx::SetText;

__attribute__((noinline)) void ChangeKeys(std::uint32_t records, std::mt19937& rng) {
  for (int i = 0; i < 5000; ++i) {
    Go(static_cast<std::int32_t>(1 + rng() % records));
    SetText(1, Name(records + static_cast<std::uint32_t>(i)));
    Replace();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_mdx_changes make|change records folder\n");
    return 2;
  }
  const std::string mode = argv[1];
  const auto records = static_cast<std::uint32_t>(std::atoi(argv[2]));
  const fs::path folder = argv[3];
  fs::create_directories(folder);
  EngineStart();
  ParserStart();
  IndexStart();
  const std::string table = (folder / "keys.dbf").string();
  Select(1);
  if (mode == "make") {
    bench_mdx::CreateKeysTable(table, records);
    if (!MakeIndex({TTagDesc{"NAME", "NAME", "", false, false}, TTagDesc{"AGE", "AGE", "", false, false}}, "")) {
      std::fprintf(stderr, "MakeIndex failed: %s\n", ErrorDetail.c_str());
      return 1;
    }
    CloseWorkArea();
    return 0;
  }
  Use(table + " EXCLUSIVE");
  SetIndexTo("");
  SetExact(true);
  std::mt19937 rng(7);
  int found = 0;
  for (int i = 0; i < 10000; ++i) found += Find(Name(rng() % records)) ? 1 : 0;
  const auto t0 = std::chrono::steady_clock::now();
  ChangeKeys(records, rng);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fprintf(stderr, "changes: %.4f s\n", seconds);
  CloseWorkArea();
  std::printf("found %d, error %u\n", found, static_cast<unsigned>(ErrorCode));
  return 0;
}
