#pragma once
// A folder held by its descriptor (reached by the one walk, FolderWalk.h)
// and the looks and changes made from it by name.
#include <cstddef>
#include <string>
#include <vector>

#include "FolderWalk.h"
#include "PlatformFile.h"

// ---- Changes made from a folder's descriptor ----
//
// A write that acts in one folder holds a descriptor of it, opened once
// without following a link in its last name, and makes each change there by
// name relative to it (openat, renameat, linkat, unlinkat), so that a folder
// renamed or swapped for a link after its checks is never written through.
// Each change passes the file-change checkpoint under checkPath (the path
// the user's folder gives the name), as the path forms do.

// A folder held for a run of changes: a descriptor opened once
// (OpenFolderNoLink) and every change made relative to it; its path, for
// the words and the file-change checkpoint.
class THeldFolder {
 public:
  // Opens the folder at path (with its closing "/", "" for the current
  // one); with given (0 or more), takes a copy of that descriptor instead.
  explicit THeldFolder(std::string path, int given = -1);
  ~THeldFolder();
  THeldFolder(const THeldFolder&) = delete;
  THeldFolder& operator=(const THeldFolder&) = delete;

  // The descriptor, or -1 where the folder could not be opened (Error
  // tells why).
  int Fd() const { return fd_; }
  int Error() const { return err_; }
  // The link on the way that was not followed, where that is why.
  const TRefusedLink& Refused() const { return refused_; }
  const std::string& Path() const { return path_; }
  std::string In(const std::string& name) const { return path_ + name; }
  // Whether the folder at path now is the one held (a folder renamed, or
  // swapped for a link or another folder, is not).
  bool IsAt(const std::string& path) const;
  void Sync() const;

 private:
  std::string path_;
  TRefusedLink refused_;
  int fd_;
  int err_;
};
// A write to path, a file in the held folder, refused where the folder
// could not be held: in words (EWriteRefused naming path) where the walk met
// a link it does not follow or links that lead round, else EInOutError with
// the system's reason ("Cannot write \"path\": ..."). Nothing where it is held.
void CheckHeldFolder(const std::string& path, const THeldFolder& folder);
// The file the name itself is in the folder fd (no link followed, nothing
// opened that could wait or act: one fstatat): exists false where none is.
// With st given, what it told of it.
FileIdentity FileIdentityAt(int folderFd, const std::string& name, struct stat* st = nullptr);
// Whether the name in the folder fd (no link followed) is the plain file
// `file`.
bool NameLeadsToFileAt(int folderFd, const std::string& name, const FileIdentity& file);
// The bytes of the plain file at name in the folder fd, read through no
// link and never waited on (a pipe put at its name): false where it is no
// plain file, or one longer than longest (what the caller reads is short:
// a longer one is none of its files, and not a byte of it is read). With st
// given, what fstat told of the file read; with lookedAt given (what the
// caller's fstatat told of the name), nothing is read where the file opened
// is not that one.
bool ReadPlainFileAt(int folderFd, const std::string& name, std::size_t longest, std::string& text,
                     struct stat* st = nullptr, const struct stat* lookedAt = nullptr);
// The bytes of the file fd opened (st: its fstat), read from its position
// and added to text: false where it is no plain file, or one longer than
// longest (not a byte of it read where its size says so), or a read
// fails. Read in as few calls as its size allows: the one reader of every
// journal a recovery reads.
bool ReadOpenPlainFile(int fd, const struct stat& st, std::size_t longest, std::string& text);
// The names in the folder fd (read through a descriptor of its own, so that
// the folder looked through is the one held, and its descriptor is left as
// it was), "." and ".." aside; none where it cannot be read.
std::vector<std::string> NamesInFolderAt(int folderFd);
// Renames from to to in one folder only where nothing stands at to, no
// checkpoint passed: 0, EEXIST where something stands there (put there up
// to the rename itself, where the file system has a rename that leaves it;
// else looked at right before a plain rename), or another errno value.
int RenameAtLeavingWhatStands(int folderFd, const std::string& from, const std::string& to);
// renameat(2), unlinkat(2) and linkat(2) (the file itself, never where a
// link leads) through the checkpoint (a Rename of checkTo, a Remove and a
// Create of checkPath): 0, or -1 with errno set. With expect given, the
// change is made only while, after the checkpoint, from (the name removed)
// still leads to that plain file: EEXIST where it leads to another one,
// ENOENT where it leads to none. flags are renameat2(2)'s: with
// RENAME_NOREPLACE, whatever stands at to (put there up to the rename
// itself) stays, and the rename fails with EEXIST; where the file system
// has no such rename, to is looked at right before a plain rename.
int RenameAtChecked(int folderFd, const std::string& from, const std::string& to, const std::string& checkTo,
                    const FileIdentity* expect = nullptr, unsigned flags = 0);
int RemoveAtChecked(int folderFd, const std::string& name, const std::string& checkPath,
                    const FileIdentity* expect = nullptr);
int LinkAtChecked(int folderFd, const std::string& from, const std::string& to, const std::string& checkPath);
// RemoveAtChecked for a name judged as it stood (judged: its fstatat, no
// link followed; a plain file or a link itself): removed only while, after
// the checkpoint, the name still leads to that very file (device, inode,
// kind and owner), never to one put at the name since: EEXIST where it
// leads to another, ENOENT where it leads to none.
int RemoveJudgedAtChecked(int folderFd, const std::string& name, const std::string& checkPath,
                          const struct stat& judged);
// Puts the folder fd on the disk (path, when fd cannot be flushed itself:
// SyncFolderOf). 0 or an errno value.
int SyncFolderAt(int folderFd, const std::string& pathInFolder);
