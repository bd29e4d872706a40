// Arbitrary bytes as a table opened through the table component as the
// Import-Export-Merge window opens DB1 and DB2 (exclusive, OEM text, deleted
// records shown, the production index opened when the table's header says
// it has one), with that index beside it: a refusal is the component's
// exception, never a crash; a table that opens is walked with every field
// read as text, and indexed on its first field as the merge indexes DB1.
//
// Input: a flag byte (bit 0 Windows-1252 text, bit 1 index and search), two
// bytes (little-endian) of the table's length, the table, then the
// production index's bytes (none: no index file).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "DataSet.h"
#include "FuzzSupport.h"
#include "InOutError.h"
#include "Variant.h"
#include "tables/WorkAreas.h"
#include "memo/MemoFiles.h"
#include "base/EngineState.h"
#include "index/ProductionIndex.h"
#include "expressions/Expressions.h"
#include "datasets/EngineDataset.h"
#include "datasets/TableComponent.h"

namespace {

struct Files {
  std::string dir, table, index, mergeIndex;
};

const Files& Setup() {
  static const Files files = [] {
    // As the program starts its units.
    EngineStart();
    ParserStart();
    MemoStart();
    IndexStart();
    ApplyRegionalSettings();
    SetRaiseMode(true);
    Files f;
    f.dir = fuzz::ScratchFolder("fuzz_table_component", CloseAllWorkAreas);
    f.table = f.dir + "/db2.dbf";
    f.index = f.dir + "/db2.MDX";
    f.mergeIndex = f.dir + "/dbf1.mdx";
    return f;
  }();
  return files;
}

void ReadAll(TTableComponent& table) {
  // The dataset's fields (the table's xBase-style FieldCount counts the
  // table's own, some of which a dataset may not show).
  const TDataSet& fields = table;
  table.First();
  for (int steps = 0; !table.Eof() && steps < 3000; ++steps) {
    for (int i = 0; i < fields.FieldCount(); ++i) {
      TField* field = fields.Fields(i);
      (void)field->DisplayText();
      (void)field->AsVariant();
    }
    table.Next();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Files& f = Setup();
  const std::optional<fuzz::FlagsAndTwoFiles> in = fuzz::SplitFlagsAndTwoFiles(data, size);
  if (!in) return 0;
  const std::uint8_t flags = in->flags;
  fuzz::WriteBytes(f.table, in->first);
  if (!in->second.empty()) fuzz::WriteBytes(f.index, in->second);
  else std::remove(f.index.c_str());
  std::remove(f.mergeIndex.c_str());

  ErrorCode = 0;
  {
    TTableComponent table;
    table.SetExclusive(true);
    table.TableLanguage = (flags & 1) != 0 ? TTableLanguage::tlAnsi : TTableLanguage::tlOem;
    table.SetHideDeletedRecs(false);
    table.CreateIndex = TCreateIndexType::ciNotFound;
    table.SetDbfFileName(f.table);
    try {
      table.Open();
      (void)table.RecCount();
      ReadAll(table);
      const TDataSet& fields = table;
      if ((flags & 2) != 0 && fields.FieldCount() > 0) {
        if (table.IndexOnOne(fields.Fields(0)->FieldName, f.mergeIndex)) {
          ReadAll(table);
          (void)table.Find("1");
        }
      }
      table.Close();
    } catch (const EDatabaseError&) {
    } catch (const EQuarzelError&) {
    } catch (const EInOutError&) {
    } catch (const EConvertError&) {
    }
  }
  CloseAllWorkAreas();
  ErrorCode = 0;
  (void)TakeErrorDetail();
  return 0;
}
