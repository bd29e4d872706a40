/*
 * Opens and reads small files that sit beside a data file, refusing those another user could have
 * planted. OpenFileBeside follows the path's links, holds the folder they lead to, opens the name
 * without following a link or blocking, and judges the folder while it is held. OpenMemberBeside
 * adds the owner rule to that open. ReadFileBeside applies the same rule using the data file's
 * owner, then checks the file's type and size and reads it. `found` separates nothing at the name
 * (ENOENT) from something present but refused or unreadable.
 */
#include "BesideFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ByteSource.h"
#include "FolderWalk.h"
#include "HeldFolder.h"
#include "WhoseFile.h"
#include "WriteEntitlement.h"

namespace {

// Closes the descriptor when the read ends, however it ends.
struct TOpenFile {
  // An fd of -1 means the descriptor was handed on; ReadFileBeside sets it to -1 after
  // AdoptedFileSource takes it.
  int fd;
  ~TOpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Used both for the size fstat reports and for the count actually read when the file grew.
std::string TooLongWords(std::uint64_t size, std::size_t longest, const std::string& whose) {
  return "it holds " + std::to_string(size) + " bytes, more than such a file ever holds (" + std::to_string(longest) +
         " at most), so it is not taken for one of " + whose + " files";
}

}  // namespace

std::string ForeignFileWords(const std::string& path, unsigned owner, const std::string& dataFile,
                             const std::string& whose, const std::string& teamUnshown) {
  // teamUnshown is appended as given, starting with "; " when it is not empty.
  return "it belongs to " + UserNameWords(owner) + ", neither this program's user nor the owner of \"" + dataFile +
         "\", in " + FolderInWords(FolderOfPath(path)) + ", a folder others may write, so it is not taken for one of " +
         whose + " files" + teamUnshown;
}

// Empty when the folder cannot be looked at or the owner's group membership is not in question;
// the folder's stat is used only for its group.
std::string TeamUnshownWords(int folderFd, unsigned owner) {
  struct stat folder {};
  if (::fstat(folderFd, &folder) != 0 || !TeamMembershipUnshownIn(folderFd, owner)) return {};
  const std::string who = UserNameWords(owner);
  return "; it could not be shown that " + who + " is in a group that may write that folder (its group is " +
         GroupNameWords(static_cast<unsigned>(folder.st_gid)) + "): the system lists " + who +
         " in none, and a group given only at login is not seen, so a team's group must be listed in the group "
         "file or the directory service";
}

TBesideOpen OpenFileBeside(const std::string& path, int folderFd) {
  TBesideOpen out;
  TRefusedLink refused;
  // An absent target leaves found false; a refused link gives words, and any other failure gives
  // the errno.
  if (const int err = FollowLinks(path, out.real, &refused)) {
    if (err == EACCES && !refused.path.empty()) {
      out.found = true;
      out.refused = RefusedLinkText(refused);
    } else if (err != ENOENT) {
      out.found = true;
      out.error = err;
    }
    return out;
  }
  // The folder the file lies in, reached without following another user's
  // link, is the one judged, and the file is opened from it.
  const THeldFolder folder(FolderOfPath(out.real), out.real == path ? folderFd : -1);
  if (folder.Fd() < 0) {
    // A folder that is missing or not a folder means nothing stands at the name.
    if (FolderWalkRefused(folder.Error(), folder.Refused())) {
      out.found = true;
      out.refused = FolderWalkFailureText(folder.Error(), folder.Refused());
    } else if (folder.Error() != ENOENT && folder.Error() != ENOTDIR) {
      out.found = true;
      out.error = folder.Error();
    }
    return out;
  }
  // Without waiting: the open of a pipe put at the name would wait for a
  // writer forever.
  const int fd =
      ::openat(folder.Fd(), NameOfPath(out.real).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  // Only ENOENT means absent; any other failure, such as a link at the final name refused by
  // O_NOFOLLOW, counts as found with an error.
  if (fd < 0) {
    if (errno != ENOENT) {
      out.found = true;
      out.error = errno;
    }
    return out;
  }
  out.found = true;
  // On fstat failure the descriptor is closed here, and fd stays -1.
  if (::fstat(fd, &out.st) != 0) {
    out.error = errno;
    ::close(fd);
    return out;
  }
  // Whether others may write the folder, and the file's owner could not
  // have replaced the user's files there (a teammate's file in the team's
  // folder is the data's): judged while the folder is held.
  out.putByAStranger = PutByAStrangerAt(folder.Fd(), static_cast<unsigned>(out.st.st_uid));
  // The team wording is worked out only for a file already judged put by a stranger.
  if (out.putByAStranger) out.teamUnshown = TeamUnshownWords(folder.Fd(), static_cast<unsigned>(out.st.st_uid));
  out.fd = fd;
  return out;
}

TBesideOpen OpenMemberBeside(const std::string& path, const std::string& dataFile, unsigned dataOwner,
                             const std::string& whose, int folderFd) {
  TBesideOpen out = OpenFileBeside(path, folderFd);
  if (out.fd < 0) return out;
  const auto owner = static_cast<unsigned>(out.st.st_uid);
  // Refusing closes the descriptor, so the caller gets fd -1 with found true and the refusal
  // words.
  if (AnothersFileIn(out.putByAStranger, owner, dataOwner)) {
    ::close(out.fd);
    out.fd = -1;
    out.refused = ForeignFileWords(out.real, owner, dataFile, whose, out.teamUnshown);
  }
  return out;
}

TBesideFile ReadFileBeside(const std::string& path, const std::string& dataFile, std::size_t longest,
                           const std::string& whose, std::unique_ptr<TByteSource>* opened, int folderFd) {
  TBesideFile out;
  const TBesideOpen open = OpenFileBeside(path, folderFd);
  out.found = open.found;
  out.unread = open.refused;
  out.error = open.error;
  if (open.fd < 0) return out;
  TOpenFile file{open.fd};
  const struct stat& st = open.st;
  const std::string& real = open.real;
  out.file = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  const auto owner = static_cast<unsigned>(st.st_uid);
  struct stat data {};
  // The data file's owner is looked up through its links; an empty name or a failed stat gives
  // kNoFileOwner.
  const unsigned dataOwner = !dataFile.empty() && ::stat(dataFile.c_str(), &data) == 0
                                 ? static_cast<unsigned>(data.st_uid)
                                 : kNoFileOwner;
  // A refused file still reports found and its identity; TOpenFile closes the descriptor.
  if (AnothersFileIn(open.putByAStranger, owner, dataOwner)) {
    out.unread = ForeignFileWords(real, owner, dataFile, whose, open.teamUnshown);
    return out;
  }
  // EISDIR for a folder, EINVAL for anything else that is not a plain file (a pipe, a device).
  if (!S_ISREG(st.st_mode)) {
    out.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return out;
  }
  // The fstat size is checked first, so an oversized file is refused without being read.
  if (static_cast<std::uint64_t>(st.st_size) > longest) {
    out.unread = TooLongWords(static_cast<std::uint64_t>(st.st_size), longest, whose);
    return out;
  }
  // One byte past the bound tells a file that grew since its look.
  std::string text(longest + 1, '\0');
  std::size_t got = 0;
  // pread at explicit offsets, retrying on EINTR, until end of file or a full buffer; with longest
  // 4096 the buffer is 4097, and 4097 bytes read mean the file grew past the bound.
  while (got < text.size()) {
    const ssize_t n = ::pread(file.fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = errno;
      return out;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > longest) {
    out.unread = TooLongWords(got, longest, whose);
    return out;
  }
  text.resize(got);
  out.text = std::move(text);
  out.read = true;
  // The byte source takes the same descriptor and the count read; clearing file.fd keeps TOpenFile
  // from closing it.
  if (opened != nullptr) {
    *opened = AdoptedFileSource(file.fd, path, got);
    file.fd = -1;
  }
  return out;
}
