// Writes the seeds of the fuzz targets whose inputs are files the program
// itself writes (production indexes, tables with them, memo files, spatial
// indexes, semaphore records): each made through the program's own writers,
// so a seed is a sound file for the fuzzer to damage.
//   make_fuzz_seeds CORPUS_FOLDER   (fuzz/corpus in the source tree)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "GisRTree.h"
#include "GisDefs.h"
#include "PeopleTable.h"
#include "tables/WorkAreas.h"
#include "memo/MemoFiles.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "index/ProductionIndex.h"
#include "expressions/Expressions.h"

namespace fs = std::filesystem;

namespace {

using fuzz::ReadBytes;

void Seed(const fs::path& corpus, const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(corpus / target);
  fuzz::WriteBytes(corpus / target / name, bytes);
}

std::string LE16(std::size_t n) { return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)}; }

// A table of 25 people with a production index of three tags.
void IndexedTable(const fs::path& dir, std::string& table, std::string& index) {
  const std::string path = (dir / "people.dbf").string();
  fuzz::WritePeopleTable(path, 25);
  table = ReadBytes(path);
  index = ReadBytes(dir / "people.MDX");
}

// A memo file of the given version holding two memos; block is the first's.
std::string MemoFile(const fs::path& dir, std::uint8_t version, std::int32_t& block) {
  const std::string table = (dir / ("m" + std::to_string(version) + ".dbf")).string();
  std::vector<TFieldRecord> fields(2);
  fields[0].Name = "NAME"; fields[0].Type = 'C'; fields[0].Length = 4;
  fields[1].Name = "NOTE"; fields[1].Type = 'M'; fields[1].Length = 10;
  TDbfFileState scratch;
  CreateDBF(scratch, table, fields);
  {
    std::fstream f(table, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(0);
    f.put(static_cast<char>(version));
  }
  const std::string base = table.substr(0, table.size() - 3);
  for (const char* ext : {"dbt", "fpt", "DBT", "FPT"}) std::remove((base + ext).c_str());
  const std::string memo = base + (version == 0xF5 ? "fpt" : "dbt");
  MakeMemoFile(memo, version, version == 0x83 ? 512 : 64, "seeds");
  Select(1);
  Use(table + " EXCLUSIVE");
  block = AddMemo("Census tract 9501\r\nAñasco Municipio\r\nsecond line");
  AddMemo(std::string(300, 'x'));
  if (block == 0) std::cerr << "memo " << int(version) << ": " << ErrorCode << " " << TakeErrorDetail() << "\n";
  CloseAllWorkAreas();
  return ReadBytes(memo);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_seeds CORPUS_FOLDER\n";
    return 2;
  }
  const fs::path corpus = argv[1];
  EngineStart();
  ParserStart();
  MemoStart();
  IndexStart();
  SetErrorCheck(false);
  const fs::path dir = fuzz::ScratchFolder("seeds", CloseAllWorkAreas);

  std::string table, index;
  IndexedTable(dir, table, index);
  Seed(corpus, "fuzz_mdx", "whole_index", "\x01" + index);
  Seed(corpus, "fuzz_mdx", "patched_root", std::string("\x00\x00\x04\x00\x01\x04\x7F", 7));
  Seed(corpus, "fuzz_taglist", "three_tags.mdx", index);
  Seed(corpus, "fuzz_taglist", "cut_header.mdx", index.substr(0, 1500));
  Seed(corpus, "fuzz_table_engine", "indexed_exclusive", "\x02" + LE16(table.size()) + table);
  Seed(corpus, "fuzz_table_engine", "shared", "\x01" + LE16(table.size()) + table);
  // The component opens the index because the table's header says it has one.
  Seed(corpus, "fuzz_table_component", "with_index", "\x02" + LE16(table.size()) + table + index);
  Seed(corpus, "fuzz_table_component", "ansi_no_index", "\x01" + LE16(table.size()) + table);
  Seed(corpus, "fuzz_semaphore", "two_users", std::string("\x02\x00\x00\x00", 4));
  Seed(corpus, "fuzz_semaphore", "changed_index", std::string("\x01\x00\x07\x00", 4));
  Seed(corpus, "fuzz_semaphore", "stale_with_reader", std::string("\x01\x01\x00\x00\x00", 5));

  const std::uint8_t versions[] = {0x83, 0x8B, 0xF5};
  for (int k = 0; k < 3; ++k) {
    std::int32_t block = 0;
    const std::string memo = MemoFile(dir, versions[k], block);
    Seed(corpus, "fuzz_memo", "version_" + std::to_string(k),
         std::string(1, static_cast<char>(k)) + LE16(static_cast<std::size_t>(block)) + memo);
    if (k == 0) {
      const std::string memoTable = ReadBytes(dir / "m131.dbf");
      // The flag byte as a string of its own: a literal "\x00" would end before it.
      Seed(corpus, "fuzz_table_engine", "memo", std::string(1, '\0') + LE16(memoTable.size()) + memoTable + memo);
    }
  }

  for (const int count : {12, 300}) {
    const fs::path path = dir / ("seed" + std::to_string(count) + ".rtree");
    {
      TGIS_RTree tree(path.string());
      for (int i = 0; i < count; ++i) {
        const double x = (i * 37) % 200 - 100.0;
        const double y = (i * 53) % 160 - 80.0;
        tree.Insert(GisMakeExtent(x, y, x + 1 + i % 5, y + 1 + i % 3), i + 1);
      }
    }
    Seed(corpus, "fuzz_rtree", "sound_" + std::to_string(count) + ".rtree", ReadBytes(path));
  }
  return 0;
}
