#pragma once
// The attribute table (.dbf) of a shapefile layer: a small dBASE III reader
// and writer of its own, independent of the table engine. Field types C, N,
// F, L and D; no memo fields, indexes or locks. Text is written in the
// layer's code page (TGIS_LayerAbstract::GetCodePage), which the header's
// language-driver byte names where it has a byte for it.
//
// Reading takes its bytes from a TByteSource (a file, memory, a zip member):
// the header's record count, header length, record length and every
// descriptor width are checked against what the source holds before anything
// is read, and a damaged header raises "0034 File ... has wrong format or was
// corrupted". The descriptors become the layer's field list. A record is read
// whole (a walk in record order reads the records ahead in blocks) and its
// values are decoded from those bytes on demand, with a cache for the last
// record read. Records the
// source does not hold read as Unassigned, like record numbers beyond the
// count. Rows flagged deleted ('*') are told by IsRecordDeleted.
//
// Writing builds a new table record by record: WriteHeader, WriteFields,
// AppendRecord for every shape, WriteHeader again (now with the counts), then
// Close (or the destructor) appends the end-of-file byte. A number that cannot
// be written in its field without changing it, and a layout whose header or
// record would be longer than the format's 16-bit lengths, raise "0032 Error
// during writing file ..." naming what does not fit; no wrong value is written.
// A value nobody edited comes back as the same value: where the value read
// does not carry the stored text through the writing, the text is written as
// it is stored (KeepStoredTextOf). A save keeps the layouts other programs
// write that the writer's own would cut: a C 255 field the file holds stays
// 255 wide, and an F field wider than 20 keeps its width and decimals where
// the 20-character form would change a value it holds. A save of a table
// whose records hold bytes no field describes is refused, naming the file:
// it would drop them from every row.
//
// What a value reads as, where the format leaves room for doubt: blank or
// asterisks in N and F, blank or '?' in L, blank or zeros in D read as Null;
// an N field's integer that a double cannot hold exactly (beyond 2^53) as a
// 64-bit integer, in any N field; other numbers as an integer in N of width
// 6 or less without decimals, else as a float (a fraction in a field without
// decimals too); a text that is no number in N as the integer 0, a date that
// is none as the integer 1900, a letter of no logical of the format as false
// (each of these three written back as stored).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "GisDefs.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "Variant.h"

class TByteSource;
class TCodePageConversion;
class TGIS_LayerVector;
class TGIS_Shape;

class TGIS_FileDBF {
 public:
  // Write mode creates the file (emptying an existing one); read mode opens it
  // for reading without denying others, then reads the header and the
  // descriptors into the layer's field list. A file that cannot be opened
  // raises EByteSourceError (read; EByteSourceLinkRefused for another
  // user's link in a folder others may write, which is not followed) or
  // EGIS_Exception 0032 (write).
  TGIS_FileDBF(const std::string& path, bool writeMode, TGIS_LayerVector* layer);
  // Write mode on a new file a write has just made (TFileSetWrite::NewFile):
  // written through the descriptor it was made with, never opened by name.
  TGIS_FileDBF(TNewFile&& file, TGIS_LayerVector* layer);
  // Read mode on bytes from anywhere; source->Name() names it in messages.
  TGIS_FileDBF(std::unique_ptr<TByteSource> source, TGIS_LayerVector* layer);
  // The code page the language-driver byte of the table in Source names
  // (read before a table is opened on it, whose field names depend on it);
  // 0 for none.
  static std::int32_t LanguageDriverCodePage(TByteSource& source);
  // Write mode: appends the end-of-file byte (errors are swallowed here; call
  // Close to see them).
  ~TGIS_FileDBF();
  TGIS_FileDBF(const TGIS_FileDBF&) = delete;
  TGIS_FileDBF& operator=(const TGIS_FileDBF&) = delete;

  // ---- Reading ----
  // Clears the layer's field list and reads the 32-byte header.
  void ReadHeader();
  // The descriptors into the layer's field list (a name in use takes its first
  // 9 characters and a two-digit hex counter; "_DUMMY" is flagged deleted).
  void ReadFields();
  // The value of one field of record n (from 1): by its stored name when name
  // is not empty, else by index in the layer's field list. Unassigned for a
  // record number outside 1..RecordCount or a record the source no longer
  // holds; raises 0051 for a field that cannot be read.
  void ReadValue(std::int32_t record, const std::string& name, std::int32_t index, Variant& value);
  // True when record n carries the deleted flag '*' (false outside the table).
  bool IsRecordDeleted(std::int32_t record);
  // The records the table has: the header's count, limited to the whole
  // records the source held when it was opened.
  std::int32_t RecordCount() const { return recordCount_; }
  // The count the header states.
  std::uint32_t HeaderRecordCount() const;
  std::uint16_t HeaderLength() const;
  std::uint16_t RecordLength() const;

  // ---- Writing ----
  // Version 3 and today's date into the header image, written at offset 0.
  void WriteHeader();
  // Before WriteFields: widens the pending width of each text field to what
  // the shape's value takes in bytes of the table's code page (at most the
  // format's 254), for values that come from a layer of another code page.
  void FitTextFields(TGIS_Shape* shape);
  // The descriptors of the layer's fields that are not deleted (widths and
  // decimals clamped by type, or kept as the file holds them in a save, and
  // stored back as the fields' pending ones), "_DUMMY" C(1) when there is
  // none, and the terminator. In a save (KeepStoredTextOf given the layer's
  // own table first) raises 0032 naming the file when its records hold bytes
  // its fields do not describe.
  void WriteFields();
  // One record from the shape's values.
  void AppendRecord(TGIS_Shape* shape);
  // One record from the values the layer has stored for record uid (a record
  // without a shape, whose row is kept as it is).
  void AppendStoredRecord(std::int32_t uid);
  // Write mode: appends the end-of-file byte and closes the file, raising 0032
  // on failure. Nothing more happens on a second call.
  void Close();
  // Before the records are appended: the table the written values were read
  // from (a save's own table, or the source's in an export). A value of its
  // layer that nobody edited, whose value as read does not come back the
  // same through the writing (a date that is no date, a fraction in a field
  // without decimals, more digits than the field's form keeps, a letter of no
  // logical of the format, text that is no number), is written as it is
  // stored there: other readers read the same value as before.
  void KeepStoredTextOf(TGIS_FileDBF* table);
  // The file the table becomes once it is written under a temporary name:
  // the one a refused value names.
  void SetTargetPath(const std::string& path) { targetPath_ = path; }

  bool WriteMode() const { return writeMode_; }
  const std::string& Path() const { return path_; }

 private:
  // Where a field of the file lies within a record.
  struct FileField {
    char type = 'C';
    std::uint32_t offset = 0;  // from the record's flag byte
    std::uint32_t width = 0;
    std::uint32_t decimals = 0;
    bool inFile = false;       // a descriptor of the file (not a field left out)
  };
  // A field as it is written.
  struct OutField {
    std::int32_t fieldIndex = -1;  // in the layer's list; -1 for "_DUMMY"
    TGIS_FieldType type = gisFieldTypeString;
    std::int32_t width = 0;
    std::int32_t decimals = 0;
    std::int32_t askedDecimals = 0;  // the field's decimals before the format's limits
    std::string name;
  };

  void OpenForReading();
  [[noreturn]] void RaiseBadFormat() const;
  // The same, saying what is wrong.
  [[noreturn]] void RaiseBadFormat(const std::string& detail) const;
  [[noreturn]] void RaiseWriteError(int code, const std::string& detail) const;
  // The same naming file (the user's, for a refused value).
  [[noreturn]] void RaiseWriteError(int code, const std::string& detail, const std::string& file) const;
  // A value the field cannot hold: its text, as stored where it was read
  // from a table, and the record (from 1) it belongs to.
  [[noreturn]] void RaiseValueTooWide(const OutField& field, std::int32_t record, const std::string& value) const;
  // The file named when a value is refused.
  const std::string& RefusalPath() const { return targetPath_.empty() ? path_ : targetPath_; }
  [[noreturn]] void RaiseTextNotInCodePage(const OutField& field, const std::string& value,
                                           std::int32_t codePage) const;
  void WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  // Writes the records kept in the buffer (raising 0032 as WriteAt does);
  // WritePending returns the failure's code instead (ioOk without one).
  void FlushRecords();
  int WritePending();
  // Text from the table's code page into the map's, and back; the text
  // unchanged when the layer's two pages are the same, or one is unknown.
  std::string ToMap(std::string_view text) const;
  std::string ToTable(std::string_view text) const;
  // Loads record n into the cache slot (flag and emptied values); false when
  // the source does not hold the record.
  bool SelectRecord(std::int32_t record);
  // Reads record n and, for a walk in order, the records after it into the
  // block (none when the source cannot give them).
  void LoadBlock(std::int32_t record, bool sequential);
  // The value of a field's stored text. asStored, when given, tells whether
  // the value stands for a text it does not read (a text that is no number,
  // a date that is none, a letter of no logical of the format), which a
  // write then keeps as it is stored.
  Variant DecodeValue(const FileField& field, std::string_view raw, bool* asStored = nullptr) const;
  // Where a value nobody edited is stored: a record of storedTable_ and the
  // index of the field in its layer (none: field -1).
  struct StoredAt {
    std::int32_t record = 0;
    std::int32_t field = -1;
  };
  // The stored bytes of a field of a record, and the field's layout; false
  // when the table does not hold them.
  bool StoredBytes(const StoredAt& at, std::string& text, FileField& layout);
  // Where the value of a field for a shape is stored, when nobody edited it.
  StoredAt StoredPlace(TGIS_Shape* shape, TGIS_LayerVector* owner, std::int32_t field) const;
  // The field of a shape's layer that a written field takes its value from
  // (owner: that layer); -1 for none.
  std::int32_t SourceField(TGIS_Shape* shape, const OutField& field, TGIS_LayerVector*& owner) const;
  // The value of a field for a shape, as the record is written.
  Variant ShapeValue(TGIS_Shape* shape, const OutField& field) const;
  // The stored value of a field of record uid of the layer.
  Variant StoredValue(std::int32_t uid, const OutField& field) const;
  // Appends one record (of number record, from 1, where it came from) whose
  // values come from value(field, stored place).
  template <typename ValueOf>
  void AppendValues(std::int32_t record, const ValueOf& value);
  // The table a save reads its stored values from: storedTable_ when it is
  // this layer's own; null otherwise (an export, or no stored table).
  TGIS_FileDBF* OwnStoredTable() const;
  // In a save, the layout the stored table gives a field of the layer (by
  // index); null for a field the file does not hold.
  const FileField* StoredLayoutOf(std::int32_t field) const;
  // Whether every value the stored table holds in a field (laid out as
  // stored) is written in form without changing what it reads as.
  bool FormKeepsStoredValues(const OutField& form, const FileField& stored);
  // The field's text of a value; none when the field cannot hold it.
  std::optional<std::string> EncodeValue(const OutField& field, const Variant& value) const;
  // The text written for a value: the stored text where the value, written,
  // would not read back as the value stored; else EncodeValue's, raising
  // when the field cannot hold the value.
  std::string WrittenText(const OutField& field, const Variant& value, const StoredAt& at, std::int32_t record);

  TGIS_LayerVector* layer_ = nullptr;
  bool writeMode_ = false;
  std::string path_;
  std::array<std::uint8_t, 32> header_{};

  // Reading.
  std::unique_ptr<TByteSource> source_;
  std::vector<FileField> fileFields_;  // by the layer's field index
  std::vector<Variant> cache_;  // the values of the cached record, one per field
  // The selection of a record each entry of cache_ was decoded in; a new
  // selection (selection_ counts them) leaves every entry stale at once.
  std::vector<std::uint64_t> cacheOf_;
  std::uint64_t selection_ = 1;
  std::string raw_;             // the bytes of the value being read
  // Whole records read ahead (the table is only read through this object),
  // and the bytes of the cached record in it (null: read field by field).
  std::vector<char> block_;
  std::int32_t blockFirst_ = 0;
  std::int32_t blockCount_ = 0;
  const char* record_ = nullptr;
  std::int32_t cachedRecord_ = -1;
  bool cachedDeleted_ = false;
  bool cachedHeld_ = false;
  std::int32_t recordCount_ = 0;
  // The bytes of a record the descriptors account for: the flag byte and
  // every field's width (at most the header's record length).
  std::uint32_t describedLength_ = 1;

  // The conversions of the layer's pair of code pages, found once (and again
  // when the layer's pages change), not for every value.
  mutable std::shared_ptr<const TCodePageConversion> toMap_;
  mutable std::shared_ptr<const TCodePageConversion> toTable_;
  // Whether toMap_ gives every byte 1 to 127 back as it is.
  mutable bool toMapKeepsAscii_ = false;

  // Writing.
  PlatformFile file_;
  std::vector<OutField> outFields_;
  bool closed_ = false;
  TGIS_FileDBF* storedTable_ = nullptr;  // see KeepStoredTextOf
  std::string targetPath_;
  std::string storedText_;              // scratch: the stored text of a value
  // Records appended but not yet written, and where they go: the new file
  // takes them in blocks instead of one write per record.
  std::string pending_;
  std::uint64_t pendingAt_ = 0;
};
