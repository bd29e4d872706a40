// An attribute query (a numeric comparison AND a LIKE AND an IN list) over a
// million feature records held in memory, against sqlite3 running the same
// WHERE over the same rows in an in-memory table, in the same run. The peer's
// line carries the ratio: ours_speed_vs_sqlite3 is sqlite3's time per row over
// ours (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "GisLayerInterfaces.h"
#include "GisSqlQuery.h"

namespace {

// Each per-row time divides a loop's wall time by this count, and both benchmarks read the same
// rows.
constexpr int kRows = 1000000;
// The same text goes to our parser and, after "SELECT count(*) FROM t WHERE ", to sqlite3, so the
// two "selected" counters can be compared.
constexpr const char* kWhere = "POP > 1000 AND NAME LIKE 'S%' AND X IN (1, 3, 5, 7)";

// One row's columns; its index in records equals the uid of the Feature at the same index, which
// is how the value callback finds it.
struct Record {
  double pop;
  std::string name;
  std::int32_t x;
};

// A shape holding only a uid, with no params; the query reaches its attributes through the value
// callback.
class Feature : public IGIS_Shape {
 public:
  explicit Feature(std::int32_t uid) : uid_(uid) {}
  std::int32_t Uid() const override { return uid_; }
  TGIS_ParamsSectionVector* GetParams() override { return nullptr; }
  bool HasOwnParams() const override { return false; }
  void SetOwnParams(TGIS_ParamsSectionVector*) override {}

 private:
  std::int32_t uid_;
};

struct Data {
  std::vector<Record> records;
  std::vector<Feature> features;
  // The fixed seed gives the same rows on every run. pop = (rng() % 200000) / 10 lies in 0.0 to
  // 19999.9, x in 0 to 9, and five of the ten names start with S.
  Data() {
    static const char* const kNames[] = {"Smith",   "Jones",  "Sanchez County", "Miller", "Springfield",
                                         "Garcia",  "Sutton", "Washington",     "Stone",  "Brown"};
    std::mt19937 rng(20240601);
    records.reserve(kRows);
    features.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      // A braced list is evaluated left to right, so the three rng() draws always go to pop, name
      // and x in that order.
      records.push_back({static_cast<double>(rng() % 200000) / 10.0, kNames[rng() % 10], static_cast<std::int32_t>(rng() % 10)});
      features.emplace_back(i);
    }
  }
};

// Seconds per row of our query, measured by the first benchmark for the second.
double gOursSecondsPerRow = 0;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A function-local static, built on the first call and then shared, so both benchmarks read one
// set of rows.
const Data& TheData() {
  static const Data data;
  return data;
}

void BM_SqlQuery(benchmark::State& state) {
  const Data& d = TheData();
  TGIS_SqlQuery q;
  // The code takes -1 from Prepare as success; any other result marks the benchmark as failed.
  if (q.Prepare(kWhere) != -1) state.SkipWithError("query did not compile");
  const TGIS_SqlFieldLookupEvent lookup = [](const std::string& name) -> std::int32_t {
    if (name == "POP") return 0;
    if (name == "NAME") return 1;
    if (name == "X") return 2;
    return -1;
  };
  // The uid indexes records, and the id from lookup picks the column.
  const TGIS_SqlFieldValueEvent value = [&d](IGIS_Shape* shape, std::int32_t id) -> Variant {
    const Record& r = d.records[static_cast<std::size_t>(shape->Uid())];
    switch (id) {
      case 0:
        return Variant(r.pop);
      case 1:
        return Variant(r.name);
      case 2:
        return Variant(static_cast<int>(r.x));
      default:
        return Variant();
    }
  };
  std::int64_t count = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    count = 0;
    // ExecuteAsBoolean is given a non-const pointer, while the features sit in a const Data.
    for (int i = 0; i < kRows; ++i)
      if (q.ExecuteAsBoolean(const_cast<Feature*>(&d.features[static_cast<std::size_t>(i)]), false, value, lookup)) ++count;
    benchmark::DoNotOptimize(count);
  }
  // Kept for BM_Sqlite3. For example, 200 ms per iteration over 1,000,000 rows gives 2e-7 s per
  // row.
  gOursSecondsPerRow = SecondsSince(start) / (static_cast<double>(state.iterations()) * kRows);
  state.counters["selected"] = static_cast<double>(count);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Sqlite3(benchmark::State& state) {
  const Data& d = TheData();
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t(POP REAL, NAME TEXT, X INTEGER)", nullptr, nullptr, nullptr);
  // Putting a million inserts in one transaction keeps the table fill short; it runs before the
  // clock starts.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &ins, nullptr);
  for (const Record& r : d.records) {
    sqlite3_bind_double(ins, 1, r.pop);
    // SQLITE_STATIC means sqlite does not copy the text, and the records live in the static Data.
    sqlite3_bind_text(ins, 2, r.name.c_str(), static_cast<int>(r.name.size()), SQLITE_STATIC);
    sqlite3_bind_int(ins, 3, r.x);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* sel = nullptr;
  const std::string sql = std::string("SELECT count(*) FROM t WHERE ") + kWhere;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &sel, nullptr) != SQLITE_OK) state.SkipWithError(sqlite3_errmsg(db));
  std::int64_t count = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    sqlite3_reset(sel);
    if (sqlite3_step(sel) == SQLITE_ROW) count = sqlite3_column_int64(sel, 0);
    benchmark::DoNotOptimize(count);
  }
  const double peerSecondsPerRow = SecondsSince(start) / (static_cast<double>(state.iterations()) * kRows);
  state.counters["selected"] = static_cast<double>(count);
  // sqlite3's time per row over ours: 4e-7 / 2e-7 = 2 means ours is twice as fast. The counter is
  // left out if our benchmark did not run first.
  if (gOursSecondsPerRow > 0) state.counters["ours_speed_vs_sqlite3"] = peerSecondsPerRow / gOursSecondsPerRow;
  state.SetItemsProcessed(state.iterations() * kRows);
  sqlite3_finalize(sel);
  sqlite3_close(db);
}

}  // namespace

// BM_SqlQuery is registered first so that gOursSecondsPerRow is set before BM_Sqlite3 reads it.
BENCHMARK(BM_SqlQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3)->Unit(benchmark::kMillisecond);
