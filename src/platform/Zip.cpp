// Zip archives on libzip.
#include "Zip.h"

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "InOutError.h"
#include "PlatformFile.h"

namespace {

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

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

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
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(i), 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
      const std::string why = zip_strerror(zip_);
      zip_discard(zip_);
      RaiseDamaged(archive, why);
    }
    ZipEntryInfo info;
    info.name = st.name;
    info.kind = KindOf(zip_, static_cast<zip_uint64_t>(i), info.name);
    if ((st.valid & ZIP_STAT_SIZE) != 0) info.size = st.size;
    if ((st.valid & ZIP_STAT_MTIME) != 0) info.mtime = st.mtime;
    entries_.push_back(std::move(info));
  }
}

ZipReader::~ZipReader() {
  if (zip_ != nullptr) zip_discard(zip_);
}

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

void WriteZipArchive(const std::string& archive, const std::vector<ZipFileToAdd>& files, ZipWriteMode mode) {
  int code = 0;
  const int flags = mode == ZipWriteMode::Overwrite ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_CREATE | ZIP_CHECKCONS;
  zip_t* za = zip_open(archive.c_str(), flags, &code);
  if (za == nullptr) {
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_NOENT)
      throw EInOutError(ioWriteError, "Cannot open the archive \"" + archive + "\": " + LibzipMessage(code));
    RaiseDamaged(archive, LibzipMessage(code));
  }
  const auto fail = [&](const std::string& message) {
    zip_discard(za);
    throw EInOutError(ioWriteError, message);
  };
  for (const ZipFileToAdd& file : files) {
    struct stat st {};
    const int err = ::stat(file.path.c_str(), &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EISDIR;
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
    zip_source_t* source = zip_source_file(za, file.path.c_str(), 0, -1);
    if (source == nullptr) fail("Cannot read \"" + file.path + "\": " + zip_strerror(za));
    if (zip_file_add(za, file.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      fail("Cannot add \"" + file.path + "\" to the archive \"" + archive + "\": " + zip_strerror(za));
    }
  }
  if (zip_close(za) != 0) fail("Cannot write the archive \"" + archive + "\": " + zip_strerror(za));
}
