// Timed driver: builds a table of N records (C, N without and with decimals,
// D, L) by appending and replacing through the work-area API, then walks it
// with Skip reading every field. In the same run it times GDAL's ogr2ogr
// writing the same rows from CSV to .dbf, and shapelib's dbfdump reading our
// file, when those tools are installed.
//
//   bench_dbf_table [records] [folder]
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Regional.h"
#include "dbf4.h"
#include "qdcommon.h"
#include "qddbflow.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Row {
  std::string name;
  std::int64_t population;
  double area;
  int year, month, day;
  bool flag;
};

Row MakeRow(std::int64_t i) {
  Row r;
  r.name = "Tract " + std::to_string(i);
  r.population = 1000000000LL + i * 37;  // ten digits: the wide integer slot
  r.area = static_cast<double>(i % 100000) / 8.0;
  r.year = 1950 + static_cast<int>(i % 70);
  r.month = 1 + static_cast<int>(i % 12);
  r.day = 1 + static_cast<int>(i % 28);
  r.flag = (i % 3) == 0;
  return r;
}

void PutText(std::uint8_t* slot, std::size_t room, const std::string& text) {
  const std::size_t n = std::min(text.size(), room);
  slot[0] = static_cast<std::uint8_t>(n);
  std::memcpy(slot + 1, text.data(), n);
}

double CreateOurs(const std::string& path, std::int64_t count) {
  const auto start = Clock::now();
  std::vector<TFieldRecord> fields = {{"NAME", 'C', 20, 0, 0},
                                      {"POP", 'N', 10, 0, 0},
                                      {"AREA", 'N', 12, 3, 0},
                                      {"BORN", 'D', 8, 0, 0},
                                      {"OK", 'L', 1, 0, 0}};
  TDbfFileState scratch;
  CreateDBF(scratch, path, fields);
  Use(path + " EXCLUSIVE");
  char date[16];
  for (std::int64_t i = 1; i <= count; ++i) {
    ClearRecord();
    Append();
    const Row r = MakeRow(i);
    PutText(FieldAddress(1), 20, r.name);
    std::memcpy(FieldAddress(2), &r.population, sizeof r.population);
    std::memcpy(FieldAddress(3), &r.area, sizeof r.area);
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", r.month, r.day, r.year);
    PutText(FieldAddress(4), 10, date);
    *FieldAddress(5) = r.flag ? 1 : 0;
    Replace();
  }
  CloseWorkArea();
  return Seconds(start);
}

double WalkOurs(const std::string& path, std::int64_t& checksum) {
  const auto start = Clock::now();
  Use(path);
  checksum = 0;
  for (GoTop(); !dEOF(); Skip(1)) {
    const std::uint8_t* name = FieldAddress(1);
    std::int64_t pop;
    double area;
    std::memcpy(&pop, FieldAddress(2), sizeof pop);
    std::memcpy(&area, FieldAddress(3), sizeof area);
    const std::uint8_t* born = FieldAddress(4);
    checksum += name[0] + pop + static_cast<std::int64_t>(area) + born[0] + *FieldAddress(5);
  }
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

void WriteCsv(const fs::path& csv, std::int64_t count) {
  std::ofstream out(csv);
  out << "NAME,POP,AREA,BORN,OK\n";
  char line[160];
  for (std::int64_t i = 1; i <= count; ++i) {
    const Row r = MakeRow(i);
    std::snprintf(line, sizeof line, "%s,%lld,%.3f,%04d-%02d-%02d,%c\n", r.name.c_str(),
                  static_cast<long long>(r.population), r.area, r.year, r.month, r.day, r.flag ? 'T' : 'F');
    out << line;
  }
  std::ofstream(fs::path(csv).replace_extension(".csvt")) << "String(20),Integer64(10),Real(12.3),Date,String(1)\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t count = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "orvane_bench_dbf";
  fs::create_directories(dir);
  ResetRegional();
  EngineStart();
  CenturyOn = true;

  const std::string ours = (dir / "ours.dbf").string();
  const double create = CreateOurs(ours, count);
  std::int64_t checksum = 0;
  const double walk = WalkOurs(ours, checksum);
  std::printf("records            %lld\n", static_cast<long long>(count));
  std::printf("create (ours)      %8.3f s\n", create);
  std::printf("walk (ours)        %8.3f s   checksum %lld\n", walk, static_cast<long long>(checksum));

  if (HaveTool("ogr2ogr")) {
    const fs::path csv = dir / "rows.csv";
    WriteCsv(csv, count);
    fs::remove(dir / "ogr.dbf");
    const double ogr = TimeCommand("ogr2ogr -f 'ESRI Shapefile' '" + (dir / "ogr.dbf").string() + "' '" +
                                   csv.string() + "' >/dev/null 2>&1");
    std::printf("create (ogr2ogr)   %8.3f s   ratio ours/ogr2ogr %.2f\n", ogr, ogr > 0 ? create / ogr : 0.0);
  } else {
    std::printf("create (ogr2ogr)   not installed\n");
  }
  if (HaveTool("dbfdump")) {
    const double dump = TimeCommand("dbfdump '" + ours + "' >/dev/null 2>&1");
    std::printf("walk (dbfdump)     %8.3f s   ratio ours/dbfdump %.2f\n", dump, dump > 0 ? walk / dump : 0.0);
  } else {
    std::printf("walk (dbfdump)     not installed\n");
  }
  return 0;
}
