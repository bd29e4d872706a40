// Timed driver: builds a production index (a character and a numeric tag)
// over a table of N records, seeks 10,000 keys, walks the table in key order
// and replaces 5,000 records' keys with the index open. In the same run the
// same-work peer, SQLite, builds an index over the same rows in a file
// database and answers the same 10,000 lookups, and updates the same 5,000
// keys. Both sides hold their files alone (the table opened exclusively; the
// database connection in exclusive locking mode, so no statement pays a lock
// and a change check) and both fetch whole rows: every seek and every step of
// the key-order walk reads the row's columns, as our moves load the record.
// The runs alternate which side goes first; each figure is the median, with
// the range, of the runs.
//
//   bench_mdx [records] [runs] [folder]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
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
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

using bench_mdx::Name;
using bench_mdx::SetText;

struct Figures {
  std::vector<double> build, seek, walk, change;
};

// What the walks read of each row, so neither side can skip the fetch.
std::uint64_t rowSum = 0;

void OurRun(const std::string& table, std::uint32_t records, Figures& out) {
  Select(1);
  Use(table + " EXCLUSIVE");
  auto t0 = Clock::now();
  if (!MakeIndex({TTagDesc{"NAME", "NAME", "", false, false}, TTagDesc{"AGE", "AGE", "", false, false}}, "")) {
    std::fprintf(stderr, "MakeIndex failed: %s\n", ErrorDetail.c_str());
    std::exit(1);
  }
  out.build.push_back(Seconds(t0));
  SetIndexTo("");
  SetExact(true);
  std::mt19937 rng(7);
  int found = 0;
  t0 = Clock::now();
  for (int i = 0; i < 10000; ++i) {
    if (Find(Name(rng() % records))) {
      ++found;
      double age = 0;
      std::memcpy(&age, FieldAddress(2), sizeof age);
      rowSum += FieldAddress(1)[1] + static_cast<std::uint64_t>(age);
    }
  }
  out.seek.push_back(Seconds(t0));
  if (found != 10000) std::fprintf(stderr, "only %d of 10000 keys found\n", found);
  t0 = Clock::now();
  std::uint32_t walked = 0;
  for (GoTop(); !dEOF(); Skip(1)) {
    double age = 0;
    std::memcpy(&age, FieldAddress(2), sizeof age);
    rowSum += FieldAddress(1)[1] + static_cast<std::uint64_t>(age);
    ++walked;
  }
  out.walk.push_back(Seconds(t0));
  if (walked != records) std::fprintf(stderr, "walked %u of %u\n", walked, records);
  t0 = Clock::now();
  for (int i = 0; i < 5000; ++i) {
    Go(static_cast<std::int32_t>(1 + rng() % records));
    SetText(1, Name(records + static_cast<std::uint32_t>(i)));
    Replace();
  }
  out.change.push_back(Seconds(t0));
  CloseWorkArea();
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

void PeerRun(const std::string& file, std::uint32_t records, Figures& out) {
  fs::remove(file);
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db);
  Check(sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                         "CREATE TABLE t(name TEXT, age REAL); BEGIN;", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr), db);
  for (std::uint32_t i = 0; i < records; ++i) {
    const std::string n = Name(i);
    sqlite3_bind_text(ins, 1, n.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 2, (i * 37) % 1000 / 4.0);
    Check(sqlite3_step(ins), db);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
  auto t0 = Clock::now();
  Check(sqlite3_exec(db, "CREATE INDEX tn ON t(name); CREATE INDEX ta ON t(age);", nullptr, nullptr, nullptr), db);
  out.build.push_back(Seconds(t0));
  sqlite3_stmt* q = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT rowid, name, age FROM t WHERE name = ? LIMIT 1", -1, &q, nullptr), db);
  std::mt19937 rng(7);
  int found = 0;
  t0 = Clock::now();
  for (int i = 0; i < 10000; ++i) {
    const std::string n = Name(rng() % records);
    sqlite3_bind_text(q, 1, n.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(q) == SQLITE_ROW) {
      ++found;
      rowSum += sqlite3_column_text(q, 1)[0] + static_cast<std::uint64_t>(sqlite3_column_double(q, 2));
    }
    sqlite3_reset(q);
  }
  out.seek.push_back(Seconds(t0));
  sqlite3_finalize(q);
  t0 = Clock::now();
  Check(sqlite3_prepare_v2(db, "SELECT rowid, name, age FROM t ORDER BY name", -1, &q, nullptr), db);
  std::uint32_t walked = 0;
  while (sqlite3_step(q) == SQLITE_ROW) {
    rowSum += sqlite3_column_text(q, 1)[0] + static_cast<std::uint64_t>(sqlite3_column_double(q, 2));
    ++walked;
  }
  sqlite3_finalize(q);
  out.walk.push_back(Seconds(t0));
  t0 = Clock::now();
  sqlite3_stmt* up = nullptr;
  Check(sqlite3_prepare_v2(db, "UPDATE t SET name = ? WHERE rowid = ?", -1, &up, nullptr), db);
  for (int i = 0; i < 5000; ++i) {
    const std::string n = Name(records + static_cast<std::uint32_t>(i));
    sqlite3_bind_text(up, 1, n.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(up, 2, 1 + rng() % records);
    Check(sqlite3_step(up), db);
    sqlite3_reset(up);
  }
  sqlite3_finalize(up);
  out.change.push_back(Seconds(t0));
  sqlite3_close(db);
  if (found != 10000 || walked != records) std::fprintf(stderr, "peer found %d, walked %u\n", found, walked);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t records = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 100000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path folder = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / ("bench_mdx_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  EngineStart();
  ParserStart();
  IndexStart();
  const std::string table = (folder / "keys.dbf").string();

  Figures ours, peer;
  for (int run = 0; run < runs; ++run) {
    Select(1);
    bench_mdx::CreateKeysTable(table, records);
    CloseWorkArea();
    // Alternating which side runs first, so neither always meets a cold
    // or a warm page cache.
    if (run % 2 == 0) {
      OurRun(table, records, ours);
      PeerRun((folder / "keys.sqlite").string(), records, peer);
    } else {
      PeerRun((folder / "keys.sqlite").string(), records, peer);
      OurRun(table, records, ours);
    }
  }
  std::printf("%u records, %d alternating runs (seconds, median; ours / SQLite = ratio: median [lowest, highest]"
              " of the runs' ratios)\n",
              records, runs);
  auto line = [](const char* what, const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / std::max(b[i], 1e-9));
    std::printf("  %-34s %8.3f  %8.3f  %6.2f [%.2f, %.2f]\n", what, Median(a), Median(b), Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  };
  line("build 2 tags / CREATE INDEX x2", ours.build, peer.build);
  line("10,000 seeks / SELECT row by name", ours.seek, peer.seek);
  line("walk in key order / ORDER BY rows", ours.walk, peer.walk);
  line("5,000 key changes / UPDATE", ours.change, peer.change);
  std::printf("  (rows read: %llu)\n", static_cast<unsigned long long>(rowSum));
  fs::remove_all(folder);
  return 0;
}
