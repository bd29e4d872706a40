#pragma once
// A new file that has no name while it is written (the system's O_TMPFILE):
// a stop, a kill or a full disk half-way leaves nothing behind, as the file
// goes with its last descriptor. It takes a name only once complete: beside
// the file it replaces, to join a set (TFileSetReplace), or over that file.
//
// Its changes pass the platform's file-change checkpoint (PlatformFile.h):
// creating it as a Create of the path it is made beside, each write as a
// Write of that path, naming it as a Create of the new name, putting it in
// place as a Create of the name it has for a moment, then a Rename of the
// target.
#include <cstddef>
#include <string>

class TUnnamedFile {
 public:
  TUnnamedFile() = default;
  // Closes it; an unnamed file is gone then.
  ~TUnnamedFile();
  TUnnamedFile(const TUnnamedFile&) = delete;
  TUnnamedFile& operator=(const TUnnamedFile&) = delete;
  TUnnamedFile(TUnnamedFile&& other) noexcept;
  TUnnamedFile& operator=(TUnnamedFile&& other) noexcept;

  // Makes one in the folder of `beside` (which need not exist), for reading
  // and writing, close-on-exec, with what the system gives any new file
  // made there (GiveNewFileOwnership: 0666 under the umask, or what the
  // folder's default access list gives). 0, or an errno
  // value: EOPNOTSUPP (and the like) where the file system cannot make such
  // a file, so that the caller writes under a name instead.
  int Create(const std::string& beside);
  // The same in the folder folderFd (a descriptor the caller holds), beside
  // naming the file for the checkpoint.
  int Create(int folderFd, const std::string& beside);
  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }

  // Appends bytes; 0 or an errno value (ENOSPC for a full disk).
  int Write(const void* bytes, std::size_t size);
  // Puts the data on the disk; 0 or an errno value.
  int Flush();
  // Gives it the name `path` in the folder it was made in; the name must be
  // free. 0 or an errno value (EEXIST when it is taken).
  int Name(const std::string& path);
  // The same, name given in the folder folderFd (the one it was made in),
  // checkPath naming it for the checkpoint.
  int Name(int folderFd, const std::string& name, const std::string& checkPath);
  // Flushes it and puts it in place as `target`, replacing a file there
  // (the folder flushed after): the target is the old file or the new one
  // whole at every moment. 0 or an errno value; the file stays unnamed on
  // a failure. On its way the file is named for a moment, hidden and after
  // the target (".<target's name>~orvXXXXXXXX.tmp"), and held locked while
  // it has that name; a stop there (a kill, a power cut) leaves it, and the
  // next Place into that folder removes every such name no live writer
  // holds, so that the next write of the file, or of another file there,
  // takes away what a stopped one left. EEXIST where another file stands
  // at that name when it is to be renamed (another program or user put it
  // there): it is neither put in place nor removed.
  int Place(const std::string& target);
  // The same, the name given in the folder folderFd (the one it was made
  // in), checkPath naming the target for the checkpoint and the folder's
  // flush: the folder held is written in, whatever stands at its path now.
  // With nothingStands, the file takes the name only where nothing stands
  // there (EEXIST where something does).
  int Place(int folderFd, const std::string& name, const std::string& checkPath, bool nothingStands = false);
  // Closes the descriptor (an unnamed file is gone); 0 or an errno value.
  int Close();

 private:
  int fd_ = -1;
  std::string beside_;
};
