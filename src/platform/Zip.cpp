// Zip archives on libzip.
#include "Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "InOutError.h"
#include "FolderWalk.h"
#include "HeldFolder.h"
#include "PlatformFile.h"

namespace {

// Turns a libzip error code into its message text, finalizing the error structure before
// returning.
std::string LibzipMessage(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

[[noreturn]] void RaiseDamaged(const std::string& archive, const std::string& why) {
  throw EInOutError(ioReadError, "The archive \"" + archive + "\" is damaged: " + why);
}

[[noreturn]] void RaiseNotWritten(const std::string& path, int err) {
  throw EInOutError(ioWriteError, "Cannot write \"" + path + "\": " + std::strerror(err));
}

// Takes an entry's kind from its external attributes: for Unix the file type sits in the upper 16
// bits, for DOS bit 0x10 marks a folder, and otherwise, or with no type recorded, a trailing '/'
// in the name means a folder. A regular-file mode on a name ending in '/' gives Other, since name
// and mode disagree.
ZipEntryKind KindOf(zip_t* archive, zip_uint64_t index, const std::string& name) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  const bool named = !name.empty() && name.back() == '/';
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) == 0) {
    if (opsys == ZIP_OPSYS_UNIX) {
      const mode_t mode = static_cast<mode_t>(attributes >> 16);
      switch (mode & S_IFMT) {
        case 0:
          break;  // no type recorded: the name tells
        case S_IFREG:
          return named ? ZipEntryKind::Other : ZipEntryKind::File;
        case S_IFDIR:
          return ZipEntryKind::Folder;
        case S_IFLNK:
          return ZipEntryKind::Link;
        default:
          return ZipEntryKind::Other;
      }
    } else if (opsys == ZIP_OPSYS_DOS && (attributes & 0x10u) != 0) {
      return ZipEntryKind::Folder;
    }
  }
  return named ? ZipEntryKind::Folder : ZipEntryKind::File;
}

// Deleter that closes a member opened by zip_fopen_index on every path out of ReadMember, throws
// included.
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

// Opens the archive read-only with consistency checks and lists every entry up front. A missing
// archive, an unreadable one and any other failure each raise a different EInOutError.
ZipReader::ZipReader(const std::string& archive) : archive_(archive) {
  int code = 0;
  zip_ = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (zip_ == nullptr) {
    if (code == ZIP_ER_NOENT) throw EInOutError(ioFileNotFound, "The archive \"" + archive + "\" does not exist");
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ)
      throw EInOutError(ioReadError, "Cannot read the archive \"" + archive + "\": " + LibzipMessage(code));
    RaiseDamaged(archive, LibzipMessage(code));
  }
  const zip_int64_t count = zip_get_num_entries(zip_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // The handle is discarded here because the destructor does not run for a constructor that
    // throws.
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(i), 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
      const std::string why = zip_strerror(zip_);
      zip_discard(zip_);
      RaiseDamaged(archive, why);
    }
    ZipEntryInfo info;
    info.name = st.name;
    info.kind = KindOf(zip_, static_cast<zip_uint64_t>(i), info.name);
    // Size and time are set only when libzip marks them valid.
    if ((st.valid & ZIP_STAT_SIZE) != 0) info.size = st.size;
    if ((st.valid & ZIP_STAT_MTIME) != 0) info.mtime = st.mtime;
    entries_.push_back(std::move(info));
  }
}

ZipReader::~ZipReader() {
  if (zip_ != nullptr) zip_discard(zip_);
}

// Streams one member in 64 KiB chunks to write, which returns 0 or an error number; a nonzero
// result raises a write error naming target, and a failed open or read reports the archive as
// damaged, naming the member.
void ZipReader::ReadMember(std::size_t index, const std::string& target,
                           const std::function<int(const char*, std::size_t)>& write) const {
  std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(zip_, index, 0));
  if (!member) RaiseDamaged(archive_, entries_.at(index).name + ": " + zip_strerror(zip_));
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const zip_int64_t n = zip_fread(member.get(), buffer.data(), buffer.size());
    if (n < 0) RaiseDamaged(archive_, entries_[index].name + ": " + zip_file_strerror(member.get()));
    if (n == 0) break;
    if (const int err = write(buffer.data(), static_cast<std::size_t>(n))) RaiseNotWritten(target, err);
  }
}

namespace {

// The archive as libzip sees it while it writes a new one: read from the
// old archive's descriptor, written to the new file's.
struct TDescriptorArchive {
  int readFd = -1;  // the old archive; -1 for none
  // Size of the old archive from fstat; reads stop there.
  std::uint64_t readSize = 0;
  std::uint64_t readPos = 0;
  int writeFd = -1;
  std::string writePath;  // for the checkpoint
  std::uint64_t writePos = 0;
  // Highest offset written so far, the end that write seeks relative to the end are measured from.
  std::uint64_t writeEnd = 0;
  // Set by BEGIN_WRITE and cleared by ROLLBACK_WRITE, so after zip_close it tells whether a new
  // archive was written.
  bool written = false;
  // Set when libzip asks to remove the archive, which it does instead of writing when no entries
  // remain.
  bool removed = false;
  // Last error, filled by Failed and handed to libzip on ZIP_SOURCE_ERROR.
  zip_error_t error;
};

// Records the error for the next ZIP_SOURCE_ERROR query and returns -1, libzip's failure result
// for a source command.
zip_int64_t Failed(TDescriptorArchive& a, int zipError, int systemError) {
  zip_error_set(&a.error, zipError, systemError);
  return -1;
}

// The libzip source callback over TDescriptorArchive: reads come from readFd at readPos, writes go
// to writeFd at writePos, and the two positions are kept apart so libzip can copy old members
// while it writes the new file.
zip_int64_t DescriptorArchive(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  TDescriptorArchive& a = *static_cast<TDescriptorArchive*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      a.readPos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // No old archive, or its end reached, reads as end of data.
      if (a.readFd < 0 || a.readPos >= a.readSize) return 0;
      const zip_uint64_t want = std::min<zip_uint64_t>(length, a.readSize - a.readPos);
      ssize_t got = -1;
      // pread leaves the descriptor's own offset alone and is retried when a signal interrupts it.
      while ((got = ::pread(a.readFd, data, want, static_cast<off_t>(a.readPos))) < 0 && errno == EINTR) {
      }
      if (got < 0) return Failed(a, ZIP_ER_READ, errno);
      a.readPos += static_cast<std::uint64_t>(got);
      return got;
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    // Commit needs no work here: the bytes are already in writeFd, and nothing is renamed or
    // synced.
    case ZIP_SOURCE_COMMIT_WRITE:
      return 0;
    case ZIP_SOURCE_STAT: {
      // No old archive: a new one is made (libzip tells a missing file by
      // this pair).
      if (a.readFd < 0) return Failed(a, ZIP_ER_READ, ENOENT);
      // The macro checks that length holds a zip_stat_t and sets the error otherwise.
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &a.error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->valid |= ZIP_STAT_SIZE;
      st->size = a.readSize;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&a.error, data, length);
    case ZIP_SOURCE_SEEK: {
      // The new position is computed from the request against readSize; a position outside the
      // data fails.
      const zip_int64_t at = zip_source_seek_compute_offset(a.readPos, a.readSize, data, length, &a.error);
      if (at < 0) return -1;
      a.readPos = static_cast<std::uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(a.readPos);
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
      // The new file starts (again) from nothing.
      if (::ftruncate(a.writeFd, 0) != 0) return Failed(a, ZIP_ER_WRITE, errno);
      // Rollback leaves written false, so an aborted write reports Unchanged.
      a.written = command == ZIP_SOURCE_BEGIN_WRITE;
      a.writePos = a.writeEnd = 0;
      return 0;
    case ZIP_SOURCE_WRITE: {
      // Each write seeks first, because SEEK_WRITE only moves writePos.
      if (::lseek(a.writeFd, static_cast<off_t>(a.writePos), SEEK_SET) < 0) return Failed(a, ZIP_ER_WRITE, errno);
      if (const int err = WriteAllChecked(a.writeFd, data, length, a.writePath)) return Failed(a, ZIP_ER_WRITE, err);
      a.writePos += length;
      // writeEnd keeps the largest offset reached: writing 100 bytes at 0, seeking to 10 and
      // writing 5 leaves writePos 15 and writeEnd 100.
      a.writeEnd = std::max(a.writeEnd, a.writePos);
      return static_cast<zip_int64_t>(length);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t at = zip_source_seek_compute_offset(a.writePos, a.writeEnd, data, length, &a.error);
      if (at < 0) return -1;
      a.writePos = static_cast<std::uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(a.writePos);
    case ZIP_SOURCE_REMOVE:
      a.removed = true;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Lists the commands handled above, from which libzip treats the source as readable,
      // seekable and writable.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
                                            ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                                            ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS, -1);
    default:
      // Any other command fails as unsupported.
      return Failed(a, ZIP_ER_OPNOTSUPP, 0);
  }
}

}  // namespace

namespace {

// A member read from the open file fd, through a stream of its own on a
// copy of the descriptor (libzip closes the stream when done with it).
zip_source_t* DescriptorMember(zip_t* za, int fd) {
  // The copy is close-on-exec and owned by the stream, so closing the stream leaves the caller's
  // fd open.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  FILE* stream = ::fdopen(copy, "rb");
  if (stream == nullptr) {
    ::close(copy);
    return nullptr;
  }
  // Start 0 and length -1 take the whole file; on failure the stream is still ours to close.
  zip_source_t* member = zip_source_filep(za, stream, 0, -1);
  if (member == nullptr) std::fclose(stream);
  return member;
}

}  // namespace

// Writes files into a new archive on fd (at newPath), either from nothing (Overwrite) or on top of
// the old archive at old, whose members libzip copies through DescriptorArchive; archive names it
// in messages. Update skips a file no newer than its member. The result is Emptied when libzip
// removed the archive, Written when a new file was written, Unchanged otherwise.
ZipWriteOutcome WriteZipArchive(int fd, const std::string& newPath, const std::string& old, const std::string& archive,
                                const std::vector<ZipFileToAdd>& files, ZipWriteMode mode) {
  TDescriptorArchive state;
  zip_error_init(&state.error);
  state.writeFd = fd;
  state.writePath = newPath;
  // Closes the old archive's descriptor and frees state.error on every exit, throws included.
  struct TCloser {
    TDescriptorArchive& a;
    ~TCloser() {
      if (a.readFd >= 0) ::close(a.readFd);
      zip_error_fini(&a.error);
    }
  } closer{state};
  if (mode != ZipWriteMode::Overwrite && !old.empty()) {
    // By name in its folder as the one walk reaches it (old is where the
    // archive's links lead), never through a link put at the name since,
    // and without waiting on a pipe put there (refused below: no file).
    const THeldFolder folder(FolderOfPath(old));
    // Only ENOENT, a missing old archive, goes on without a readFd, so a new archive is made; any
    // other error is raised.
    int err = folder.Fd() < 0 ? folder.Error() : 0;
    if (err == 0) {
      state.readFd = ::openat(folder.Fd(), NameOfPath(old).c_str(),
                              O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
      if (state.readFd < 0) err = errno;
    }
    struct stat st {};
    if (err != 0 && err != ENOENT)
      throw EInOutError(ioWriteError, "Cannot open the archive \"" + archive + "\": " +
                                          (FolderWalkRefused(err, folder.Refused())
                                               ? FolderWalkFailureText(err, folder.Refused())
                                               : std::string(std::strerror(err))));
    // Anything but a regular file at the name is refused with EISDIR.
    if (state.readFd >= 0 && (::fstat(state.readFd, &st) != 0 || !S_ISREG(st.st_mode)))
      throw EInOutError(ioWriteError, "Cannot open the archive \"" + archive + "\": " + std::strerror(EISDIR));
    // With no old archive st stays zeroed, so readSize is 0.
    state.readSize = static_cast<std::uint64_t>(st.st_size);
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(DescriptorArchive, &state, &error);
  if (source == nullptr) {
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw EInOutError(ioWriteError, "Cannot write the archive \"" + archive + "\": " + why);
  }
  // Overwrite starts empty; otherwise existing members are kept and checked for consistency.
  const int flags = mode == ZipWriteMode::Overwrite ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_CREATE | ZIP_CHECKCONS;
  zip_t* za = zip_open_from_source(source, flags, &error);
  if (za == nullptr) {
    // The source is freed here because zip_open_from_source does not take it when it fails.
    zip_source_free(source);
    const int code = zip_error_code_zip(&error);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_NOENT)
      throw EInOutError(ioWriteError, "Cannot open the archive \"" + archive + "\": " + why);
    RaiseDamaged(archive, why);
  }
  zip_error_fini(&error);
  // Every failure after opening discards the archive before throwing.
  const auto fail = [&](const std::string& message) {
    zip_discard(za);
    throw EInOutError(ioWriteError, message);
  };
  for (const ZipFileToAdd& file : files) {
    struct stat st {};
    // A held descriptor is stat'ed when given, the path otherwise; a non-regular file reads as
    // EISDIR.
    const int err = (file.fd >= 0 ? ::fstat(file.fd, &st) : ::stat(file.path.c_str(), &st)) != 0 ? errno
                    : S_ISREG(st.st_mode)                                                   ? 0
                                                                                            : EISDIR;
    if (err != 0) fail("Cannot read \"" + file.path + "\": " + std::strerror(err));
    if (mode == ZipWriteMode::Update) {
      const zip_int64_t existing = zip_name_locate(za, file.name.c_str(), 0);
      zip_stat_t member;
      zip_stat_init(&member);
      // Member times are kept to two seconds: a file within them of its
      // member is not newer.
      if (existing >= 0 && zip_stat_index(za, static_cast<zip_uint64_t>(existing), 0, &member) == 0 &&
          (member.valid & ZIP_STAT_MTIME) != 0 && st.st_mtime <= member.mtime + 1)
        continue;
    }
    zip_source_t* member = file.fd >= 0 ? DescriptorMember(za, file.fd) : zip_source_file(za, file.path.c_str(), 0, -1);
    if (member == nullptr) fail("Cannot read \"" + file.path + "\": " + zip_strerror(za));
    // ZIP_FL_OVERWRITE replaces a member of the same name; on failure the source was not taken, so
    // it is freed here.
    if (zip_file_add(za, file.name.c_str(), member, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(member);
      fail("Cannot add \"" + file.path + "\" to the archive \"" + archive + "\": " + zip_strerror(za));
    }
  }
  // zip_close does all the writing, copying kept members from the old archive and adding the new
  // files through the callback.
  if (zip_close(za) != 0) {
    // A write the system refused says why in its own words.
    const int err = zip_error_code_system(&state.error);
    fail("Cannot write the archive \"" + archive + "\": " + (err != 0 ? std::strerror(err) : zip_strerror(za)));
  }
  // Removal is checked first, as it outranks any write.
  if (state.removed) return ZipWriteOutcome::Emptied;
  return state.written ? ZipWriteOutcome::Written : ZipWriteOutcome::Unchanged;
}
