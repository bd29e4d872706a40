// Timed driver: evaluates a compiled dBASE condition (functions, a
// concatenation and comparisons) over a table of N records, once walking the
// table through the work-area API and once over record images already in
// memory, so that the evaluator alone is measured. In the same run SQLite,
// the same-work peer, evaluates the same condition over the same rows (a
// table in a database file beside ours, its pages in SQLite's cache). The
// runs alternate which side goes first; each figure is the median of the
// runs, each ratio (ours over SQLite's) the median with the range of the
// runs' ratios.
//
//   bench_expression [records] [runs]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "expressions/Expressions.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// dBASE "=" on texts is "begins with"; SQLite says it with substr.
const char* const kExpression = "UPPER(TRIM(LASTNAME) + FIRSTNAME) = 'SMITHJ' .AND. AGE > 30";
const char* const kSql =
    "SELECT count(*) FROM people WHERE substr(upper(rtrim(lastname) || firstname), 1, 6) = 'SMITHJ' AND age > 30";

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

TFieldRecord Field(const char* name, char type, int length, int decimals = 0) {
  TFieldRecord f;
  f.Name = name;
  f.Type = type;
  f.Length = static_cast<std::uint8_t>(length);
  f.Decimals = static_cast<std::uint8_t>(decimals);
  return f;
}

std::string Padded(const std::string& s, std::size_t n, bool right = false) {
  if (s.size() >= n) return s.substr(0, n);
  return right ? std::string(n - s.size(), ' ') + s : s + std::string(n - s.size(), ' ');
}

const char* const kLast[] = {"Smith", "Jones", "Miller", "smith", "Brown"};
const char* const kFirst[] = {"John", "Mary", "james", "Ann"};

std::string LastName(std::int32_t i) { return Padded(kLast[i % 5], 20); }
std::string FirstName(std::int32_t i) { return Padded(kFirst[(i / 5) % 4], 20); }
std::string AgeText(std::int32_t i) {
  char age[32];
  std::snprintf(age, sizeof age, "%.2f", 18 + (i % 700) / 10.0);
  return age;
}

// The table written as the format lays it out after a header made by table
// creation; returns the record images.
std::vector<std::string> WriteTable(const std::string& path, std::int32_t count) {
  std::vector<TFieldRecord> fields = {Field("LASTNAME", 'C', 20), Field("FIRSTNAME", 'C', 20),
                                      Field("AGE", 'N', 10, 2)};
  TDbfFileState scratch;
  CreateDBF(scratch, path, fields);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t headerSize = static_cast<std::uint8_t>(bytes[8]) | (static_cast<std::uint8_t>(bytes[9]) << 8);
  bytes.resize(headerSize);
  for (int k = 0; k < 4; ++k) bytes[4 + k] = static_cast<char>((count >> (8 * k)) & 0xFF);
  std::vector<std::string> images;
  images.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) images.push_back(" " + LastName(i) + FirstName(i) + Padded(AgeText(i), 10, true));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  for (const std::string& r : images) out << r;
  out << '\x1A';
  return images;
}

bool Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
    sqlite3_free(message);
    return false;
  }
  return true;
}

// The same rows in a SQLite table: the texts as the table stores them
// (padded), the age as a number.
sqlite3* WriteSqlite(const std::string& path, std::int32_t count) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return nullptr;
  Exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-200000;");
  Exec(db, "CREATE TABLE people(lastname TEXT, firstname TEXT, age REAL)");
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO people VALUES(?, ?, ?)", -1, &insert, nullptr);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string last = LastName(i), first = FirstName(i);
    sqlite3_bind_text(insert, 1, last.c_str(), static_cast<int>(last.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, first.c_str(), static_cast<int>(first.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, std::strtod(AgeText(i).c_str(), nullptr));
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  return db;
}

std::int64_t CountSqlite(sqlite3* db) {
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, kSql, -1, &query, nullptr);
  std::int64_t matches = -1;
  if (sqlite3_step(query) == SQLITE_ROW) matches = sqlite3_column_int64(query, 0);
  sqlite3_finalize(query);
  return matches;
}

double Ratio(double ours, double peer) { return peer > 0 ? ours / peer : 0.0; }

}  // namespace

int main(int argc, char** argv) {
  const std::int32_t count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path dir = fs::temp_directory_path() / ("orvane_bench_expr_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EngineStart();
  ParserStart();
  SetErrorCheck(false);

  const std::string table = (dir / "people.dbf").string();
  const std::vector<std::string> images = WriteTable(table, count);
  sqlite3* db = WriteSqlite((dir / "people.sqlite").string(), count);
  if (db == nullptr) {
    std::fprintf(stderr, "cannot create the SQLite database\n");
    return 1;
  }
  Select(1);
  Use(table + " EXCLUSIVE");
  TExpr* e = AssignExpr(kExpression);
  if (e == nullptr) {
    std::fprintf(stderr, "%s\n", ErrorDetail.c_str());
    return 1;
  }
  std::string& record = CurrentWorkAreaRecord()->Dbf.Record;

  CountSqlite(db);  // its pages into its cache
  std::vector<double> walk, overImages, sqlite;
  std::int64_t walkMatches = 0, imageMatches = 0, sqliteMatches = 0;
  const auto runOurs = [&] {
    auto start = Clock::now();
    walkMatches = 0;
    for (GoTop(); !dEOF(); Skip(1)) walkMatches += *static_cast<const std::uint8_t*>(Evaluate(e));
    walk.push_back(Seconds(start));

    start = Clock::now();
    imageMatches = 0;
    for (const std::string& image : images) {
      std::memcpy(record.data(), image.data(), image.size());
      imageMatches += *static_cast<const std::uint8_t*>(Evaluate(e));
    }
    overImages.push_back(Seconds(start));
  };
  const auto runPeer = [&] {
    const auto start = Clock::now();
    sqliteMatches = CountSqlite(db);
    sqlite.push_back(Seconds(start));
  };
  // Alternating which side goes first, so neither always meets a warm cache.
  for (int run = 0; run < runs; ++run) {
    if (run % 2 == 0) {
      runOurs();
      runPeer();
    } else {
      runPeer();
      runOurs();
    }
  }
  ReleaseExpr(e);
  CloseAllWorkAreas();
  sqlite3_close(db);
  std::error_code ec;
  fs::remove_all(dir, ec);

  // Median and range of the runs' ratios, ours over SQLite's.
  const auto ratios = [&](const std::vector<double>& ours) {
    std::vector<double> r;
    for (std::size_t i = 0; i < ours.size() && i < sqlite.size(); ++i) r.push_back(Ratio(ours[i], sqlite[i]));
    char text[64];
    std::snprintf(text, sizeof text, "%.2f [%.2f, %.2f]", Median(r), *std::min_element(r.begin(), r.end()),
                  *std::max_element(r.begin(), r.end()));
    return std::string(text);
  };
  std::printf("records %d, median of %d alternating runs, condition %s\n", count, runs, kExpression);
  std::printf("ratio: median [lowest, highest] of the runs' ratios\n");
  std::printf("sqlite3 (same condition)     %8.3f s   %lld matches\n", Median(sqlite),
              static_cast<long long>(sqliteMatches));
  std::printf("ours walking the table       %8.3f s   %lld matches   ratio ours/sqlite3 %s\n", Median(walk),
              static_cast<long long>(walkMatches), ratios(walk).c_str());
  std::printf("ours over record images      %8.3f s   %lld matches   ratio ours/sqlite3 %s\n", Median(overImages),
              static_cast<long long>(imageMatches), ratios(overImages).c_str());
  if (walkMatches != sqliteMatches || imageMatches != sqliteMatches) std::printf("the match counts differ\n");
  return 0;
}
