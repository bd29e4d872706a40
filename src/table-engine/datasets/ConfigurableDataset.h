#pragma once
// The dataset a form or program configures: the table properties of the
// engine's dataset and a small xBase-style method set (append a blank
// record, replace, field queries, skip, field values by name as text or
// number) over the platform's dataset operations. The import, export and
// merge tool copies structures and merges records with exactly these.
//
// Field names given to the by-name methods count with their first 10
// characters only, the length of a dBASE field name.
#include <cstdint>
#include <string>

#include "datasets/EngineDataset.h"

class TConfigurableDataset : public TEngineDataset {
 public:
  using TEngineDataset::TEngineDataset;

  bool ReadOnly = false;
  // Set while the component is read from its form: the file name then
  // changes without closing and reopening the dataset.
  bool Loading = false;

  // A blank record appended under the append lock.
  void AppendBlank();
  // The engine's current typed record written back under the record lock.
  void ReplaceRec();
  void CopyStruTo(const std::string& fileName, const TTableFileRule& rule = {});
  std::string Field(std::uint8_t n);
  std::uint8_t FieldCount();
  std::uint8_t FieldDec(int n);
  std::uint8_t FieldLen(int n);
  char FieldType(int n);
  void Skip(int n);
  void GoTop() { First(); }
  bool dEOF() const { return Eof(); }
  std::int32_t RecCount() { return TableGetRecordCount(); }

  std::string GetFieldStr(const std::string& fieldName);
  double GetFieldFloat(const std::string& fieldName);
  void PutFieldStr(const std::string& fieldName, const std::string& value);
  void PutFieldInt(const std::string& fieldName, std::int64_t value);
  void PutFieldFloat(const std::string& fieldName, double value);

  bool CanModify() override { return !ReadOnly; }

  void SetHideDeletedRecs(bool value);
  void SetDbfFileName(const std::string& value);

 protected:
  // After the engine positioned itself (a search): past the end the dataset
  // goes to its last record, otherwise it follows the engine.
  void SyncAfterEnginePositioning();
  // The engine's cursor onto the dataset's current record.
  void UpdateEnginePosition();

 private:
  TField* FieldNamed(const std::string& fieldName) const;
  void EnsureEditing();
};
