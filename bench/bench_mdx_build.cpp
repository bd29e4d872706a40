// Timed driver: builds a production index (a character and a numeric tag)
// over a table of N records written straight to the file, each build in a
// child process whose address space may be limited, and reports the build's
// time and the child's peak resident memory. With a folder given, the table
// and its .MDX stay there (so two builds can be compared byte for byte).
//
//   bench_mdx_build [records] [runs] [limit MB, 0 none] [folder]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "index/ProductionIndex.h"
#include "expressions/Expressions.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// NAME C10 and AGE N8.2 over `records` records, the records written as bytes.
void MakeTable(const std::string& table, std::uint32_t records) {
  std::vector<TFieldRecord> fields(2);
  fields[0].Name = "NAME";
  fields[0].Type = 'C';
  fields[0].Length = 10;
  fields[1].Name = "AGE";
  fields[1].Type = 'N';
  fields[1].Length = 8;
  fields[1].Decimals = 2;
  TDbfFileState scratch;
  CreateDBF(scratch, table, fields);
  std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char head[12];
  f.read(reinterpret_cast<char*>(head), sizeof head);
  const std::uint16_t headerSize = static_cast<std::uint16_t>(head[8] | (head[9] << 8));
  f.seekp(headerSize);
  std::string block;
  char name[16], rec[32];
  for (std::uint32_t i = 0; i < records; ++i) {
    std::snprintf(name, sizeof name, "K%08u", (i * 2654435761u) % 100000000u);
    std::snprintf(rec, sizeof rec, " %-10s%8.2f", name, (i * 37) % 1000 / 4.0);
    block.append(rec, 19);
    if (block.size() > (1u << 20)) {
      f.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  block += '\x1a';
  f.write(block.data(), static_cast<std::streamsize>(block.size()));
  for (int b = 0; b < 4; ++b) head[4 + b] = static_cast<unsigned char>(records >> (8 * b));
  f.seekp(0);
  f.write(reinterpret_cast<const char*>(head), sizeof head);
}

// Builds the index in a child; its seconds and peak resident kilobytes, or
// a negative time when the build failed.
void Build(const std::string& table, std::uint64_t limitMB, double& seconds, long& peakKB) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (limitMB != 0) {
      const rlimit lim{limitMB << 20, limitMB << 20};
      ::setrlimit(RLIMIT_AS, &lim);
    }
    Select(1);
    Use(table + " EXCLUSIVE");
    const auto t0 = Clock::now();
    const bool ok = MakeIndex({TTagDesc{"NAME", "NAME", "", false, false}, TTagDesc{"AGE", "AGE", "", false, false}}, "");
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!ok) {
      std::fprintf(stderr, "MakeIndex failed: %s\n", ErrorDetail.c_str());
      s = -1;
    }
    (void)!::write(pipeFd[1], &s, sizeof s);
    ::_exit(ok ? 0 : 1);
  }
  ::close(pipeFd[1]);  // a child that dies ends the read
  seconds = -1;
  rusage use{};
  int status = 0;
  if (::read(pipeFd[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
  ::wait4(pid, &status, 0, &use);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) seconds = -1;
  peakKB = use.ru_maxrss;
  ::close(pipeFd[0]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t records = argc > 1 ? static_cast<std::uint32_t>(std::atoll(argv[1])) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::uint64_t limitMB = argc > 3 ? static_cast<std::uint64_t>(std::atoll(argv[3])) : 0;
  const bool keep = argc > 4;
  const fs::path folder =
      keep ? fs::path(argv[4]) : fs::temp_directory_path() / ("bench_mdx_build_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  EngineStart();
  ParserStart();
  IndexStart();
  const std::string table = (folder / "keys.dbf").string();
  MakeTable(table, records);
  std::vector<double> times;
  long peak = 0;
  int failed = 0;
  for (int run = 0; run < runs; ++run) {
    double s = 0;
    long kb = 0;
    Build(table, limitMB, s, kb);
    if (s < 0) ++failed;
    else times.push_back(s);
    peak = std::max(peak, kb);
  }
  std::printf("%u records, %d runs%s: build 2 tags median %.3f s (min %.3f, max %.3f), peak RSS %ld MB, %d failed\n",
              records, runs, limitMB ? (" under " + std::to_string(limitMB) + " MB").c_str() : "", Median(times),
              times.empty() ? 0.0 : *std::min_element(times.begin(), times.end()),
              times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()), peak / 1024, failed);
  if (!keep) fs::remove_all(folder);
  return failed == 0 ? 0 : 1;
}
