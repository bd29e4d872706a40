#pragma once
// The files a write made for itself where nothing stood (its work tables,
// their memo files and indexes, its text files, a copy it builds beside a
// table), each by name with the file it was when made: its device and
// inode, taken from the descriptor that made it. A write that must open
// such a file again by its name (the engine opening a table it built, a
// tool reading back its text file) reaches it only where the name still
// leads to the file it made: another file put at that name since, in a
// folder others may write, is never read or written, and the write is
// refused in words naming the file ("Cannot write "<file>": it is no longer
// the file the merge made").
//
// A write keeps the list for as long as it runs: TWorkFilesMade is a scope
// that the engine's makes (a work table by its TTableFileRule, a new index)
// and its opens (OpenEngineFile) find while it lasts. Scopes nest: the
// innermost records, and every one in force is looked at.
#include <cstdint>
#include <map>
#include <string>

#include "PlatformFile.h"

class TWorkFilesMade {
 public:
  // maker: who made the files, as the refusal names it ("the merge").
  explicit TWorkFilesMade(std::string maker);
  ~TWorkFilesMade();
  TWorkFilesMade(const TWorkFilesMade&) = delete;
  TWorkFilesMade& operator=(const TWorkFilesMade&) = delete;

  // The innermost scope in force; null where none is.
  static TWorkFilesMade* Current();
  // The scope in force that made the file at path, and what that file was
  // (made); null where none did.
  static const TWorkFilesMade* MakerOf(const std::string& path, FileIdentity& made);
  const std::string& Maker() const { return maker_; }

  // The file just made at path, open on fd.
  void Made(const std::string& path, int fd);
  // A file put at path by the write itself through a rename (the maker
  // took it in place by its name): the file the name leads to now in its
  // folder as the one walk reaches it, no link at the name followed.
  // Nothing where none stands there, or where the walk is refused.
  void MadeAt(const std::string& path);

 private:
  std::string maker_;
  std::map<std::string, FileIdentity> made_;  // by the path in one spelling
  TWorkFilesMade* outer_;
};

// Records the file just made at path, open on fd, in the scope in force
// (nothing where none is).
void RecordWorkFileMade(const std::string& path, int fd);

// Whether path names a file a scope in force made.
bool IsWorkFileMade(const std::string& path);

// The file a scope in force made at path, as the descriptor that made it
// told (its device and inode); none (exists false) where no scope made one
// there. For a caller that hands the file on to be placed by identity.
FileIdentity WorkFileMadeIdentity(const std::string& path);

// Raises EWriteRefused naming path where path names a file a scope in force
// made and what is there now is another: the file open on fd (fd >= 0), else
// what stands at the name (no link followed; nothing there counts as
// another). Nothing for any other path.
void CheckWorkFileMade(const std::string& path, int fd = -1);

// Opens a file a scope in force made, again by its name in its folder held
// by the one walk (THeldFolder), never through a link at the name, and
// only where it is still that file:
// 0 or an I/O code, or EWriteRefused (above) where the name leads elsewhere
// now (the file is not kept open then).
int OpenWorkFileMade(PlatformFile& file, const std::string& path, std::uint8_t mode);
