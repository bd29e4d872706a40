#pragma once
// A file's access list beyond its bits, set and read with the system's own
// tools (setfacl and getfacl, of the "acl" package), for tests of writers
// that put new files in place of the user's own: a new file has what the
// old one had, never what its folder's default list gives every new file.
#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "common/Shell.h"
#include "common/TempDir.h"

namespace orvane_test {

// Runs setfacl with the arguments (an option and its entries: "-m u:65534:r",
// "-d -m u:65534:rw") on path: "" once done, else what it said.
inline std::string SetAccessList(const std::string& arguments, const std::string& path) {
  const std::string out = RunCommand("setfacl " + arguments + " " + Quote(path) + " 2>&1 && echo done");
  return out == "done\n" ? std::string() : "setfacl " + arguments + ": " + (out.empty() ? "did not run" : out);
}

// Why access lists cannot be tried in folder ("" where they can): the tools
// are missing, or the file system there keeps no access lists.
inline std::string AccessListsUnavailable(const std::string& folder) {
  if (RunCommand("command -v setfacl getfacl >/dev/null 2>&1 && echo here") != "here\n")
    return "setfacl and getfacl (the \"acl\" package) are not installed";
  const std::string probe = folder + "/access list probe";
  if (!TempDir::WriteAt(probe, "")) return "cannot write in " + folder;
  const std::string said = SetAccessList("-m u:65534:r", probe);
  std::remove(probe.c_str());
  return said.empty() ? std::string() : "the file system under " + folder + " takes no access lists: " + said;
}

// The entries of path's access list that name a user or a group, as getfacl
// prints them with numbers for names ("user:65534:r--"), one after another
// with ", "; "" where it has none (its bits alone give access).
inline std::string NamedAccessEntries(const std::string& path) {
  std::istringstream lines(RunCommand("getfacl -c -n -E " + Quote(path) + " 2>&1"));
  std::string named;
  for (std::string line; std::getline(lines, line);) {
    const bool user = line.rfind("user:", 0) == 0 && line.rfind("user::", 0) != 0;
    const bool group = line.rfind("group:", 0) == 0 && line.rfind("group::", 0) != 0;
    if (user || group || line.find("No such file") != std::string::npos)
      named += (named.empty() ? "" : ", ") + line;
  }
  return named;
}

// The umask of the process for the length of a scope (the system's touch,
// run from it, takes it too).
class UmaskFor {
 public:
  explicit UmaskFor(mode_t mask) : before_(::umask(mask)) {}
  ~UmaskFor() { ::umask(before_); }
  UmaskFor(const UmaskFor&) = delete;
  UmaskFor& operator=(const UmaskFor&) = delete;

 private:
  mode_t before_;
};

// What the file at path is to the file system beyond its bytes, as stat
// and getfacl tell it: "0664 0:12345" and its whole access list, a line an
// entry, numbers for names ("user::rw-", "group:12345:rwx\t#effective:rw-",
// "mask::rw-", ...); "none" where there is no file.
inline std::string BitsAndAccessList(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "none";
  char bits[64];
  std::snprintf(bits, sizeof bits, "%04o %u:%u\n", static_cast<unsigned>(st.st_mode & 07777),
                static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid));
  return bits + RunCommand("getfacl -p -c -n " + Quote(path) + " 2>&1");
}

// The same for a file the system's own touch makes in folder now (under
// the umask of the calling process, which touch takes), removed after:
// what any new file made there gets.
inline std::string WhatTouchGives(const std::string& folder) {
  const std::string touched = folder + "/touched by the system";
  if (RunCommand("touch " + Quote(touched) + " && echo made") != "made\n") return "touch made nothing in " + folder;
  const std::string has = BitsAndAccessList(touched);
  std::remove(touched.c_str());
  return has;
}

}  // namespace orvane_test
