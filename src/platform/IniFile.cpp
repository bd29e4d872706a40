#include "IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "InOutError.h"
#include "PlatformFile.h"

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The key of a line: the text before its first "="; false for a line without one.
bool LineKey(std::string_view line, std::string_view& key) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = line.substr(0, eq);
  return true;
}

[[noreturn]] void RaiseErrno(int err, const std::string& what, const std::string& path) {
  throw EInOutError(IoCodeFromErrno(err), what + " \"" + path + "\": " + std::strerror(err));
}

// A file descriptor closed on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

bool IniFile::SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

void IniFile::LoadFromBuffer(std::string_view bytes) {
  sections_.clear();
  std::size_t pos = 0;
  // Editors that save text as UTF-8 may put their mark before the first
  // header; read as text it would hide that header and drop its section.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(pos, end - pos);
    pos = end;
    if (pos < bytes.size()) {
      // CR LF is one line end; a lone CR or LF is one too.
      if (bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n') ++pos;
      ++pos;
    }
    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections_.push_back(Section{std::string(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    if (sections_.empty()) continue;  // before the first section
    sections_.back().Lines.emplace_back(line);
  }
}

bool IniFile::LoadFromFile(const std::string& path) {
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) {
    if (errno == ENOENT) {
      sections_.clear();
      return false;
    }
    RaiseErrno(errno, "Cannot open", path);
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(f.fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno, "Cannot read", path);
    }
    if (got == 0) break;
    bytes.append(buf, static_cast<std::size_t>(got));
  }
  LoadFromBuffer(bytes);
  return true;
}

std::string IniFile::SaveToBuffer() const {
  std::string out;
  for (const Section& s : sections_) {
    out += '[';
    out += s.Name;
    out += "]\r\n";
    for (const std::string& line : s.Lines) {
      out += line;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

void IniFile::SaveToFile(const std::string& path) const {
  // Write through the link when the name is a symbolic link, so the link stays.
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) RaiseErrno(EISDIR, "Cannot write", path);

  static std::atomic<unsigned> counter{0};
  Fd f;
  std::string temp;
  for (int attempt = 0; f.fd < 0; ++attempt) {
    temp = target + "~" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    // 0666 under the process's umask, as any new file; an existing file's mode is copied below.
    f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0 && (errno != EEXIST || attempt > 100)) RaiseErrno(errno, "Cannot create", temp);
  }
  const auto fail = [&](const char* what) {
    const int err = errno;
    ::close(f.fd);
    f.fd = -1;
    ::unlink(temp.c_str());
    RaiseErrno(err, what, temp);
  };
  if (exists && ::fchmod(f.fd, st.st_mode & 07777) != 0) fail("Cannot set the permissions of");
  const std::string bytes = SaveToBuffer();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write");
    }
    if (n == 0) {
      errno = ENOSPC;
      fail("Cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(f.fd) != 0) fail("Cannot write");
  if (::close(f.fd) != 0) {
    f.fd = -1;
    const int err = errno;
    ::unlink(temp.c_str());
    RaiseErrno(err, "Cannot write", temp);
  }
  f.fd = -1;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    RaiseErrno(err, "Cannot replace", path);
  }
}

int IniFile::FindSection(std::string_view name) const {
  for (std::size_t i = 0; i < sections_.size(); ++i)
    if (SameText(sections_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> IniFile::SectionLines(std::string_view name) const {
  const int i = FindSection(name);
  return i < 0 ? std::vector<std::string>() : sections_[static_cast<std::size_t>(i)].Lines;
}

bool IniFile::ReadValue(std::string_view section, std::string_view key, std::string& value) const {
  const int i = FindSection(section);
  if (i < 0) return false;
  for (const std::string& line : sections_[static_cast<std::size_t>(i)].Lines) {
    std::string_view k;
    if (LineKey(line, k) && SameText(k, key)) {
      value = line.substr(k.size() + 1);
      return true;
    }
  }
  return false;
}

void IniFile::WriteValue(std::string_view section, std::string_view key, std::string_view value) {
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
    throw std::invalid_argument("INI: a line break cannot be stored in a section name, key or value");
  if (key.find('=') != std::string_view::npos)
    throw std::invalid_argument("INI: a key cannot hold \"=\": " + std::string(key));
  if (!key.empty() && (key.front() == '[' || key.front() == ';'))
    throw std::invalid_argument("INI: a key cannot start with \"[\" or \";\": " + std::string(key));
  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key).append("=").append(value);

  int i = FindSection(section);
  if (i < 0) {
    sections_.push_back(Section{std::string(section), {}});
    i = static_cast<int>(sections_.size()) - 1;
  }
  std::vector<std::string>& lines = sections_[static_cast<std::size_t>(i)].Lines;
  for (std::string& existing : lines) {
    std::string_view k;
    if (LineKey(existing, k) && SameText(k, key)) {
      existing = std::move(line);
      return;
    }
  }
  lines.push_back(std::move(line));
}

bool IniFile::EraseSection(std::string_view name) {
  const int i = FindSection(name);
  if (i < 0) return false;
  sections_.erase(sections_.begin() + i);
  return true;
}
