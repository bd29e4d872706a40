#pragma once
// The steps every archive of the download tool goes through: probing the
// address, downloading it into a file, unpacking it (only into the
// destination folder), stamping file dates, extracting a county's roads from
// its edges shapefile, and packing the run's shapefiles into one zip archive.
// Widget-free, so that tests drive them against a local server; the window
// (DownloadWindow.cpp) strings them together and shows their messages.
//
// Paths and texts are UTF-8.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileOwnership.h"
#include "WriteEntitlement.h"

class TGIS_Viewer;

// What a probe learned of an address.
struct TProbeResult {
  // The server answered 404.
  bool NotFound = false;
  // The status code as text ("200", "302", "404"); empty when none came.
  std::string Status;
};

// Milliseconds without data after which a download or a probe gives up
// (30000 by default; also the limit for connecting); a setting so that tests
// need not wait that long. A download that keeps receiving runs as long as
// it takes.
extern long SkardenReadTimeoutMs;

// Runs while a probe or a download waits (the window repaints its status
// lines): the bytes of the body received so far and their total (0 while
// unknown). Empty (the default): the platform's process-wide pump hook.
using TSkardenPump = std::function<void(std::uint64_t received, std::uint64_t total)>;
// Replaces the pump; returns the previous one.
TSkardenPump SetSkardenPump(TSkardenPump pump);

// Asked with the pump (also while a server is silent): true gives the probe
// or the download up at once, as the user stopped the run. Empty (the
// default): never.
using TSkardenStop = std::function<bool()>;
// Replaces the stop; returns the previous one.
TSkardenStop SetSkardenStop(TSkardenStop stop);

// The user stopped the run (or a step of it that polls for Esc): nothing of
// the step is kept.
class ESkardenStopped : public std::runtime_error {
 public:
  ESkardenStopped() : std::runtime_error("Stopped.") {}
};

// The status code as text when the server answers, without following a
// redirect (a "302" counts as available) and without reading the body.
// "http://" is put in front of an address that names no scheme. Never raises.
TProbeResult ProbeAddress(const std::string& address);

// Fetches the address (redirects followed) into `destination`, replacing an
// older file only once the whole body arrived. Returns the empty text on
// success, otherwise the error's message (the caller shows
// "error downloading: " + it); never raises. On success, where the new
// archive could not keep the owner or group of the older one and that took
// someone's access away, that change is added to ownershipChanges when
// given (OwnershipChangesText tells it in words).
std::string DownloadArchive(const std::string& address, const std::string& destination,
                            std::vector<TOwnershipChange>* ownershipChanges = nullptr);

// A member's output name names a shapefile's main file: its file name
// (folders aside) contains ".shp" and not ".shp." (so "x.shp.xml" does not).
bool IsShapefileMember(const std::string& outputName);

struct TUnzipResult {
  // Full paths of the files written, in the archive's order.
  std::vector<std::string> Extracted;
  // Members refused: paths leaving the destination folder, absolute paths,
  // links and other entries that are not regular files or folders, and
  // names one of whose parts is one of this program's work names
  // (IsWorkFileName: a journal, a waiting new file, a backup...).
  std::vector<std::string> Skipped;
  // The files written over older ones that could not keep their owner or
  // group, where that took someone's access away (OwnershipChangesText
  // tells them in words).
  std::vector<TOwnershipChange> OwnershipChanges;
  // The files at the names of stopped writes' work files that were left as
  // they are, being another user's, each once with its owner
  // (LeftAloneText tells each in words).
  std::vector<TFileLeftAlone> LeftAlone;
};
// Unpacks every member of the archive into `destFolder` (used as a prefix as
// typed; a text without a final "/" still names the folder the members go
// into, and an empty text the current folder), making the member's folders
// and replacing existing files. The folders on a member's way below the
// destination are made and entered one name at a time from the
// destination's, never through a link: a link (or anything but a folder)
// at a folder's name is refused in words naming it before anything is
// written. Each folder is held open from that look to the last write into
// it, and every change there is made from its descriptor: a folder renamed
// or swapped for a link meanwhile is never written through, and a set
// whose folder no longer stands at its name right before its files come
// into place is refused in words naming the folder. Only regular files and folders whose names
// stay inside the destination are written: names that are absolute ("/x",
// "C:x"), hold a ".." part or a backslash or name one of this program's
// work files (a later open or recovery would act on it as its own), links
// and special entries are passed over and listed in Skipped. The members come in sets, each the way
// every writer of the user's files goes (TFileSetWrite): each shapefile's
// files (named as its main ".shp" file up to that ending, then a dot) as
// one set journalled under the main file, as the shapefile layer's writers
// journal theirs, and each folder's other members as one set known by the
// folder ("<folder>/."). Every set is held against other programs' writes
// of it first (another unpacking of the same archive into the folder waits
// for this one, the wait shown through the pump and ended by the stop:
// ESkardenStopped), then what a stopped write left is finished or removed,
// and a member that cannot be replaced (marked read-only, links that lead
// nowhere or out of its set's folder, a folder in its place) is refused in
// words before anything is written. Each member is written whole into a
// new file of its set's, made only where nothing stood with the owner,
// group and bits of the file it replaces from before its first byte (a
// file with no name while written, where the file system allows), and the
// members come into place set by set only once every one is written. A
// stop or a failure half-way leaves the files they replace as they were; a
// stop while names move is finished by the next unpacking into the folder,
// or for a shapefile by the next open of its layer. Raises EInOutError when
// the archive is missing or damaged (ioFileNotFound, ioReadError), or a
// file cannot be written (another code).
TUnzipResult UnzipArchive(const std::string& archive, const std::string& destFolder);

// Finishes or clears what a write stopped in `folder` (ending in "/", or
// empty for the current folder) left: the members of a set whose
// replacement had begun (a shapefile's, also one a layer's own writer
// left, and the folder's own set) are put in place, and the new files of
// writes stopped before their journal ("<name>~tmp.<suffix>") that no live
// write holds and no other writer's journal names are removed, as are the
// members an older unpacking left waiting ("<name>~unzip"). Another user's
// file at such a name is left as it is, and given back, each once with its
// owner. UnzipArchive does this first in every folder it writes to. Raises
// EInOutError when a needed rename fails.
std::vector<TFileLeftAlone> RecoverUnpacking(const std::string& folder);

// Sets the file's modification time to midnight (local time) of the day.
// False when the file cannot be dated; never raises.
bool StampFileDate(const std::string& path, int year, int month, int day);

// The roads of an edges shapefile: opens it in the (hidden) map window,
// writes beside it the shapefile named by the edges path up to the first
// ".shp" of its file name, then `extension`, then ".shp", with the source's fields and the
// shapes that satisfy `query` (an empty shapefile when none does); returns
// that path. The map window is closed afterwards, also after an error;
// errors are raised: among them a query that does not compile, and a name
// that would write over the edges shapefile itself. Esc on the map's window
// while the extraction polls stops it: ESkardenStopped, and no roads file
// is made (a roads file of an earlier run stays as it was).
std::string ExtractRoads(TGIS_Viewer& hiddenMap, const std::string& edgesShp, const std::string& query,
                         const std::string& extension);

enum class TZipAction { Overwrite, Replace, Update };
// Packs every file of each listed shapefile (its name with any
// three-character extension) into `archive`. Overwrite starts from an empty
// archive; Replace and Update add to an existing one (Update keeps a member
// that is not older than its file). Members are stored by file name alone.
// Only the listed shapefiles count: nothing of an earlier call is added. The
// archive is replaced the way every writer of the user's files goes
// (TFileSetWrite): held, refused in words where it may not be replaced, the
// new archive written into a file made beside it where nothing stood, with
// the older archive's owner, group and bits from its first byte, and put in
// place at the end (through a link, where the link leads), so a failure
// leaves it as it was. Gives the archive where it could not keep its owner
// or group and that took someone's access away. Raises EInOutError on
// failure, also when a listed .shp file is missing.
// Only plain files are packed, each read through the descriptor it was
// judged by: a link is followed only as a layer's members' links are
// (FollowLinks: never another user's in a folder others may write), and a
// file that is neither the running user's nor the owner's of its
// shapefile's main file is left out. leftOut, when given, gets each file
// left out so, in words ("\"…/nc.xyz\": it is a link of another user's
// …"). Where every file is left out, nothing is written and EInOutError
// says so with those words.
std::vector<TOwnershipChange> PackShapefiles(const std::vector<std::string>& shapefiles, const std::string& archive,
                                             TZipAction action, std::vector<std::string>* leftOut = nullptr);
