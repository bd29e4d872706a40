// Evaluating a compiled dBASE expression (functions, a concatenation and
// comparisons) over a table of 1,000,000 records: once walking the table
// through the work-area API, once over record images already in memory so
// that the evaluator alone is measured.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbf4.h"
#include "qdcommon.h"
#include "qddbflow.h"
#include "qdparser.h"

namespace {

constexpr std::int32_t kRecords = 1000000;
const char* const kExpression = "UPPER(TRIM(LASTNAME) + FIRSTNAME) = 'SMITHJ' .AND. AGE > 30";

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

std::string RecordImage(std::int32_t i) {
  static const char* const last[] = {"Smith", "Jones", "Miller", "smith", "Brown"};
  static const char* const first[] = {"John", "Mary", "james", "Ann"};
  char age[32];
  std::snprintf(age, sizeof age, "%.2f", 18 + (i % 700) / 10.0);
  return " " + Padded(last[i % 5], 20) + Padded(first[(i / 5) % 4], 20) + Padded(age, 10, true);
}

// A table of kRecords records, written as the format lays it out after a
// header made by table creation; opened in work area 1.
class Table {
 public:
  Table() {
    EngineStart();
    ParserStart();
    SetErrorCheck(false);
    dir_ = std::filesystem::temp_directory_path() / ("orvane_bench_expr_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string path = (dir_ / "people.dbf").string();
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
    for (int k = 0; k < 4; ++k) bytes[4 + k] = static_cast<char>((kRecords >> (8 * k)) & 0xFF);
    images_.reserve(kRecords);
    for (std::int32_t i = 0; i < kRecords; ++i) images_.push_back(RecordImage(i));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    for (const std::string& r : images_) out << r;
    out << '\x1A';
    out.close();
    Select(1);
    Use(path + " EXCLUSIVE");
  }
  ~Table() {
    CloseAllWorkAreas();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::vector<std::string>& images() const { return images_; }

 private:
  std::filesystem::path dir_;
  std::vector<std::string> images_;
};

Table& TheTable() {
  static Table table;
  return table;
}

void BM_ExpressionWalkingTheTable(benchmark::State& state) {
  TheTable();
  TExpr* e = AssignExpr(kExpression);
  std::int64_t matches = 0;
  for (auto _ : state) {
    for (GoTop(); !dEOF(); Skip(1)) matches += *static_cast<const std::uint8_t*>(Evaluate(e));
  }
  benchmark::DoNotOptimize(matches);
  state.SetItemsProcessed(state.iterations() * kRecords);
  ReleaseExpr(e);
}
BENCHMARK(BM_ExpressionWalkingTheTable)->Unit(benchmark::kMillisecond);

void BM_ExpressionOverRecordImages(benchmark::State& state) {
  const Table& table = TheTable();
  TExpr* e = AssignExpr(kExpression);
  std::string& record = CurrentWorkAreaRecord()->Dbf.Record;
  std::int64_t matches = 0;
  for (auto _ : state) {
    for (const std::string& image : table.images()) {
      std::memcpy(record.data(), image.data(), image.size());
      matches += *static_cast<const std::uint8_t*>(Evaluate(e));
    }
  }
  benchmark::DoNotOptimize(matches);
  state.SetItemsProcessed(state.iterations() * kRecords);
  ReleaseExpr(e);
}
BENCHMARK(BM_ExpressionOverRecordImages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
