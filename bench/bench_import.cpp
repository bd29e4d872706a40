// Timed driver: appends a CSV of N lines and 6 columns (a quoted name, some
// with a comma inside, a ten-digit integer, a number with 3 decimals, a date
// as YYYYMMDD, a logical, a small integer) to a new table through
// AppendFromDelimited, and in the same run times GDAL's ogr2ogr converting
// the same file to .dbf, when it is installed. ogr2ogr reads the date column
// as text of 8 characters (it does not read YYYYMMDD as a date), which stores
// the same bytes as our date field.
//
//   bench_import [lines] [folder]
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Regional.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void WriteCsv(const fs::path& csv, std::int64_t count) {
  std::ofstream out(csv, std::ios::binary);
  char line[200];
  for (std::int64_t i = 1; i <= count; ++i) {
    const char* sep = (i % 5) == 0 ? ", " : " ";
    std::snprintf(line, sizeof line, "\"Tract%s%lld\",%lld,%.3f,%04d%02d%02d,%c,%d\r\n", sep,
                  static_cast<long long>(i), static_cast<long long>(1000000000LL + i * 37),
                  static_cast<double>(i % 100000) / 8.0, 1950 + static_cast<int>(i % 70),
                  1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28), (i % 3) == 0 ? 'T' : 'F',
                  static_cast<int>(i % 1000));
    out << line;
  }
  std::ofstream(fs::path(csv).replace_extension(".csvt")) << "String(20),Integer64(10),Real(12.3),String(8),String(1),Integer(6)\n";
}

double AppendOurs(const std::string& table, const std::string& csv, bool progress, std::int32_t& count) {
  const auto start = Clock::now();
  std::vector<TFieldRecord> fields = {{"NAME", 'C', 20, 0, 0}, {"POP", 'N', 10, 0, 0}, {"AREA", 'N', 12, 3, 0},
                                      {"BORN", 'D', 8, 0, 0},  {"OK", 'L', 1, 0, 0},   {"CODE", 'N', 6, 0, 0}};
  TDbfFileState scratch;
  CreateDBF(scratch, table, fields);
  Use(table + " EXCLUSIVE");
  count = AppendFromDelimited(csv, progress);
  CloseWorkArea();
  return Seconds(start);
}

bool HaveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

double TimeCommand(const std::string& cmd) {
  const auto start = Clock::now();
  const int rc = std::system(cmd.c_str());
  const double s = Seconds(start);
  return rc == 0 ? s : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t lines = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "orvane_bench_import";
  fs::create_directories(dir);
  ResetRegional();
  EngineStart();
  SetErrorCheck(false);
  CenturyOn = true;

  const fs::path csv = dir / "rows.csv";
  WriteCsv(csv, lines);
  std::printf("lines                    %lld (%.1f MB)\n", static_cast<long long>(lines),
              static_cast<double>(fs::file_size(csv)) / 1e6);

  std::int32_t count = 0;
  const double ours = AppendOurs((dir / "ours.dbf").string(), csv.string(), false, count);
  std::printf("append (ours)            %8.3f s   %d records, error %d\n", ours, count, ErrorCode);
  const double withBar = AppendOurs((dir / "ours_bar.dbf").string(), csv.string(), true, count);
  std::printf("append, progress (ours)  %8.3f s   %d records\n", withBar, count);

  if (HaveTool("ogr2ogr")) {
    fs::remove(dir / "ogr.dbf");
    const double ogr = TimeCommand("ogr2ogr -f 'ESRI Shapefile' -oo HEADERS=NO '" + (dir / "ogr.dbf").string() + "' '" +
                                   csv.string() + "' >/dev/null 2>&1");
    std::printf("convert (ogr2ogr)        %8.3f s   ours/ogr2ogr %.2f\n", ogr, ogr > 0 ? ours / ogr : 0.0);
  } else {
    std::printf("convert (ogr2ogr)        not installed\n");
  }
  return 0;
}
