#pragma once
// A link on the way to the file the program's user chooses, not at its last
// name. The program user's private folder "private" (0700) holds
// "x/out.shp" and "readme.txt" (0600) and an empty "maps"; a folder beside
// it holds "sub", a link to "private":
//  - AnotherUsersLink: the program user's sticky folder "shared" (01777),
//    where the other user (kOtherUser) put the link. A write to
//    "shared/sub/x/out.shp" must not reach "private": it is refused in
//    words naming the link and its owner, and "private" stays as it was.
//  - OwnLink: the program user's own folder "mine" (0755), its own link.
//  - FolderOwnersLink: the other user's sticky folder "theirs" (01777),
//    the link the folder's owner put there: its own folder, but "private"
//    is none it could write, so it is refused the same way.
//  - TheirFolderInATeamFolder: the program user's team folder "team"
//    (0777) holds "theirs", a folder the other user made for itself
//    (0755), where it put the link: refused the same way.
//  - TheirLinkToAFolderTheyMayWrite: as the last, but "private" is one
//    everyone may write (0777): the other user could write there itself, so
//    its link is followed.
//  - TheirLinkToAStickyFolder: as the last, but "private" has the sticky
//    bit too (01777): the other user may add names there but replace none
//    of the program user's files, which a write there replaces: refused.
//  - TheirLinkAbovePrivate: as TheirFolderInATeamFolder, but the link
//    leads to the folder that holds "private", one the other user may
//    write (0777), and the path goes on into "private" ("sub/private/…"),
//    whose "x" everyone may write (0777): the other user may not pass into
//    "private" to reach it, so it is refused.
//  - TheirLinkBackOut: as TheirFolderInATeamFolder, but "private" has the
//    sticky bit (01777) and holds "usub", the other user's own folder
//    (0755), where the link leads; the path comes back out of it
//    ("sub/../…"), read by the system, into "private": the other user may
//    replace none of the program user's files there, so it is refused.
// The program user's own link is its own way to its files, still followed.
//
// The other user is a forked child that drops to "nobody"; where the
// machine does not allow it (not run as the superuser), Ready is false for
// the cases that need one.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "WriteEntitlement.h"
#include "common/FileOwners.h"
#include "common/FolderPicture.h"
#include "common/PlantedLinks.h"
#include "common/TempDir.h"

namespace orvane_test {

enum class TWay {
  AnotherUsersLink,
  OwnLink,
  FolderOwnersLink,
  TheirFolderInATeamFolder,
  TheirLinkToAFolderTheyMayWrite,
  TheirLinkToAStickyFolder,
  TheirLinkAbovePrivate,
  TheirLinkBackOut
};

inline const char* WayWords(TWay way) {
  switch (way) {
    case TWay::AnotherUsersLink: return "another user's link in the program user's sticky folder";
    case TWay::OwnLink: return "the program user's own link in its own folder";
    case TWay::FolderOwnersLink: return "the folder owner's link in the other user's sticky folder";
    case TWay::TheirFolderInATeamFolder: return "the other user's link in its own folder in a team folder";
    case TWay::TheirLinkToAFolderTheyMayWrite: return "the other user's link to a folder it may write";
    case TWay::TheirLinkToAStickyFolder: return "the other user's link to a sticky folder it may add names in";
    case TWay::TheirLinkAbovePrivate: return "the other user's link to a folder it may write above a private one";
    case TWay::TheirLinkBackOut: return "the other user's link to its own folder in a sticky one, and \"..\"";
  }
  return "";
}

class LinkOnTheWay {
 public:
  LinkOnTheWay(const TempDir& dir, TWay way) : way_(way), private_(dir / "private") {
    namespace fs = std::filesystem;
    if (::chmod(dir.path().c_str(), 0755) != 0) throw std::runtime_error("cannot open " + dir.path().string());
    fs::create_directories(private_ + "/x");
    fs::create_directories(private_ + "/maps");
    for (const char* name : {"x/out.shp", "readme.txt"}) {
      const std::string path = private_ + "/" + name;
      if (!TempDir::WriteAt(path, std::string("the program user's own ") + name + ", which stays as it is\n") ||
          ::chmod(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot write " + path);
    }
    const bool open = way == TWay::TheirLinkToAFolderTheyMayWrite || way == TWay::TheirLinkToAStickyFolder;
    const bool sticky = way == TWay::TheirLinkToAStickyFolder || way == TWay::TheirLinkBackOut;
    const unsigned privateMode = sticky ? 01777 : open ? 0777 : 0700;
    if (::chmod(private_.c_str(), privateMode) != 0) throw std::runtime_error("cannot close " + private_);
    if (way == TWay::TheirLinkAbovePrivate &&
        (::chmod(dir.path().c_str(), 0777) != 0 || ::chmod((private_ + "/x").c_str(), 0777) != 0))
      throw std::runtime_error("cannot share " + dir.path().string());
    if (way == TWay::TheirLinkBackOut) {
      fs::create_directories(private_ + "/usub");
      if (Superuser() && (::chown((private_ + "/usub").c_str(), kOtherUser, kOtherGroup) != 0 ||
                          ::chmod((private_ + "/usub").c_str(), 0755) != 0))
        throw std::runtime_error("cannot give " + private_ + "/usub to the other user");
    }
    const bool inTeam = way == TWay::TheirFolderInATeamFolder || way == TWay::TheirLinkAbovePrivate ||
                        way == TWay::TheirLinkBackOut || open;
    if (inTeam) {
      fs::create_directories(dir / "team");
      if (::chmod((dir / "team").c_str(), 0777) != 0) throw std::runtime_error("cannot share " + (dir / "team"));
    }
    folder_ = dir / (way == TWay::AnotherUsersLink ? "shared"
                     : way == TWay::OwnLink        ? "mine"
                     : inTeam                      ? "team/theirs"
                                                   : "theirs");
    fs::create_directories(folder_);
    const std::string link = Link();
    if (way == TWay::OwnLink) {
      ready_ = ::chmod(folder_.c_str(), 0755) == 0 && ::symlink(private_.c_str(), link.c_str()) == 0;
    } else if (Superuser()) {
      const bool theirs = way != TWay::AnotherUsersLink;
      if ((theirs && ::chown(folder_.c_str(), kOtherUser, kOtherGroup) != 0) ||
          ::chmod(folder_.c_str(), inTeam ? 0755 : 01777) != 0)
        throw std::runtime_error("cannot share " + folder_);
      const std::string target = way == TWay::TheirLinkAbovePrivate ? dir.path().string()
                                 : way == TWay::TheirLinkBackOut    ? private_ + "/usub"
                                                                    : private_;
      ready_ = AsUser([&] { return std::string(::symlink(target.c_str(), link.c_str()) == 0 ? "put" : "no"); })
                   .value_or("") == "put";
    }
    picture_.Take();
  }

  // Copies the file from into the private folder as name (the program
  // user's own, 0600), part of what stays as it was.
  void Put(const std::string& from, const std::string& name) {
    const std::string to = private_ + "/" + name;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    if (::chmod(to.c_str(), 0600) != 0) throw std::runtime_error("cannot close " + to);
    picture_.Take();
  }

  // Whether the link stands (false where no other user can be made).
  bool Ready() const { return ready_; }
  // Whether a write through the link must be refused.
  bool Refused() const { return way_ != TWay::OwnLink && way_ != TWay::TheirLinkToAFolderTheyMayWrite; }
  // The link ("<folder>/sub"), and a path through it.
  std::string Link() const { return folder_ + "/sub"; }
  std::string Through(const std::string& rest) const {
    return Link() + (way_ == TWay::TheirLinkAbovePrivate ? "/private/" : way_ == TWay::TheirLinkBackOut ? "/../" : "/") +
           rest;
  }
  const std::string& Private() const { return private_; }
  // The words a refusal of a file through the link gives.
  std::string RefusalWords() const {
    return "the folder \"" + Link() + "\" on its way is a link of another user's (" + UserNameWords(kOtherUser) +
           ") in \"" + folder_ + "\", a folder others may write, which is not followed";
  }

  // The same owner's link at a last name: "<folder>/name", put there beside
  // the link on the way, leading to the file at (a path under "private").
  // Its path; empty where it could not be put.
  std::string LastName(const std::string& name, const std::string& at) const {
    const std::string link = folder_ + "/" + name;
    const std::string to = private_ + (way_ == TWay::TheirLinkBackOut ? "/usub/../" : "/") + at;
    const auto put = [&] { return std::string(::symlink(to.c_str(), link.c_str()) == 0 ? "put" : "no"); };
    if (way_ == TWay::OwnLink) return put() == "put" ? link : std::string();
    return AsUser(put).value_or("") == "put" ? link : std::string();
  }
  // The words a refusal of a file at such a last name gives.
  std::string LastNameRefusalWords() const {
    return "it is a link of another user's (" + UserNameWords(kOtherUser) + ") in \"" + folder_ +
           "\", a folder others may write, which is not followed";
  }

  // What changed in the private folder, or was made there: empty where
  // nothing did.
  std::string Untouched() const { return picture_.Changes(); }

 private:
  TWay way_;
  std::string private_;
  std::string folder_;
  bool ready_ = false;
  FolderPicture picture_{private_};
};

}  // namespace orvane_test
