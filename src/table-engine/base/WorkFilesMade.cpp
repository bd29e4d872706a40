#include "base/WorkFilesMade.h"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "HeldFolder.h"
#include "InOutError.h"

namespace {

TWorkFilesMade* current = nullptr;

// One spelling per file name: the engine names a table by its full path,
// a caller may have given it relative or with "..".
std::string KeyOf(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

}  // namespace

TWorkFilesMade::TWorkFilesMade(std::string maker) : maker_(std::move(maker)), outer_(current) { current = this; }

TWorkFilesMade::~TWorkFilesMade() { current = outer_; }

TWorkFilesMade* TWorkFilesMade::Current() { return current; }

const TWorkFilesMade* TWorkFilesMade::MakerOf(const std::string& path, FileIdentity& made) {
  if (current == nullptr) return nullptr;
  const std::string key = KeyOf(path);
  for (const TWorkFilesMade* scope = current; scope != nullptr; scope = scope->outer_) {
    const auto it = scope->made_.find(key);
    if (it == scope->made_.end()) continue;
    made = it->second;
    return scope;
  }
  return nullptr;
}

void TWorkFilesMade::Made(const std::string& path, int fd) {
  if (const FileIdentity made = FileIdentityOfDescriptor(fd); made.exists) made_[KeyOf(path)] = made;
}

void TWorkFilesMade::MadeAt(const std::string& path) {
  // By name in its folder as the one walk reaches it, so that another
  // user's link on the way never has a file elsewhere taken for one made.
  const THeldFolder folder(FolderOfPath(path));
  if (folder.Fd() < 0) return;
  struct stat st {};
  const FileIdentity made = FileIdentityAt(folder.Fd(), NameOfPath(path), &st);
  if (made.exists && S_ISREG(st.st_mode)) made_[KeyOf(path)] = made;
}

void RecordWorkFileMade(const std::string& path, int fd) {
  if (TWorkFilesMade* scope = TWorkFilesMade::Current()) scope->Made(path, fd);
}

bool IsWorkFileMade(const std::string& path) {
  FileIdentity made;
  return TWorkFilesMade::MakerOf(path, made) != nullptr;
}

FileIdentity WorkFileMadeIdentity(const std::string& path) {
  FileIdentity made;
  if (TWorkFilesMade::MakerOf(path, made) == nullptr) return {};
  return made;
}

void CheckWorkFileMade(const std::string& path, int fd) {
  FileIdentity made;
  const TWorkFilesMade* maker = TWorkFilesMade::MakerOf(path, made);
  if (maker == nullptr) return;
  if (fd >= 0 ? FileIdentityOfDescriptor(fd) == made : NameLeadsToFile(path, made)) return;
  throw EWriteRefused(path, "it is no longer the file " + maker->Maker() + " made", 0);
}

int OpenWorkFileMade(PlatformFile& file, const std::string& path, std::uint8_t mode) {
  // From its folder held by the walk, never through a link at its name.
  const THeldFolder folder(FolderOfPath(path));
  const int rc = folder.Fd() < 0 ? (file.Close(), IoCodeFromErrno(folder.Error()))
                                 : file.OpenAt(folder.Fd(), NameOfPath(path), path, mode);
  if (rc != ioOk) {
    // Another file at the name (a link, one this program may not open) is
    // told as such; a failure to open the file made, by its code.
    CheckWorkFileMade(path);
    return rc;
  }
  try {
    CheckWorkFileMade(path, file.Handle());
  } catch (...) {
    file.Close();
    throw;
  }
  return rc;
}
