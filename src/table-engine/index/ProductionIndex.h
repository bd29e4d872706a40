#pragma once
// The production index: one ".MDX" file beside a table holding up to 47 tags,
// each a B+ tree of keys (character, numeric or date) over the table's
// records, with an optional FOR condition, descending and unique flags.
//
// The unit builds index files (MakeIndex, IndexOnOne, Reindex), opens them
// on a work area (SetIndexTo), chooses the order (Set_Order_To,
// SetOrderToTag), seeks keys (Find) and keeps every open tag current when
// records are appended or replaced. The work-area API reaches it only through
// the index hook table (EngineState.h), which IndexStart fills. Programs sharing
// a table coordinate through the semaphore file beside it (HandleSemafore).
//
// File layout: 512-byte blocks; blocks 0..3 are the file header and the tag
// table; every tag header and tree page is 1024 bytes named by its first
// block. Pages: a signed 16-bit count, items of a 4-byte pointer and the key
// padded to the item length, then the pointer after the last item (0 in a
// leaf, the last child in a branch). Everything read from a file is checked
// before use: a damaged file gives error 222, never a wild read.
//
// Failures go through the engine's error state (EngineState.h).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr int MaxTags = 47;
inline constexpr std::uint32_t MdxBlockSize = 512;
inline constexpr std::uint32_t MdxPageSize = 1024;
inline constexpr std::uint32_t MdxHeaderSize = 2048;
inline constexpr std::uint32_t TagHeaderUsed = 983;  // meaningful bytes of a tag header

// One tag to build.
struct TTagDesc {
  std::string Name;     // up to 10 characters
  std::string KeyExpr;  // up to 220 characters
  std::string ForExpr;  // empty: every record
  bool Descending = false;
  bool Unique = false;
};

// ---------------------------------------------------------------- start

// Fills the index hook slots and clears the unit's state; call after EngineStart.
void IndexInit();
// IndexInit, then IndexLinked.
void IndexStart();
// Closes the indexes of work areas 1 to 34 and clears IndexLinked.
void IndexEnd();

// ---------------------------------------------------------------- file names

// Empty: the table's name with "MDX"; no extension: "MDX" added; no folder:
// the table's folder.
std::string ResolveIndexName(const std::string& indexFile);
// The table's file name with the extension ".@S@".
std::string SemaphoreFileName();

// ---------------------------------------------------------------- building

// Builds a new index file for the current area's table with the given tags;
// true only when every tag was built.
bool MakeIndex(const std::vector<TTagDesc>& tags, const std::string& indexFile);
// An index file with the single ascending tag "dummy_tag" on keyExpr, then opened.
bool IndexOnOne(const std::string& keyExpr, const std::string& indexFile);
// Rebuilds every tag of the open index and keeps the controlling tag.
void Reindex();
// A callback that the next build calls `steps` times in all; (nullptr, 0) removes it.
void SetIndexBuildProgress(std::function<void()> callback, int steps);
// Two lines per tag of the named index: "NAME,D,U,KEY" (D and U "T" or "F")
// and the FOR expression (or an empty line). Nothing when the file is missing.
void ReadTagList(std::vector<std::string>& list, const std::string& indexFile);

// ---------------------------------------------------------------- opening, order, search

bool SetIndexTo(const std::string& indexFile);
void CloseIndex();
bool HasIndex();
void Set_Order_To(int n);
bool SetOrderToTag(const std::string& name);
int CurrentOrder();
// Name of tag n of the open file (1..count); n = 0: the controlling tag's
// name (empty in natural order).
std::string GetTagName(int n = 0);
int TagCount();
// Seeks key in the controlling tag and positions the work area; the result
// is the found flag.
bool Find(const std::string& key);
bool FoundFlag();
bool SetExact(bool on);
std::string TagDescription(int n);

// ---------------------------------------------------------------- maintenance

// Positions the controlling tag on the current record.
void SyncIndex(bool allTags);

// ---------------------------------------------------------------- semaphore

enum : int {
  semLogin = 0,
  semLogout = 1,
  semIncRead = 2,
  semDecRead = 3,
  semLockSemaphore = 4,
  semUnlockSemaphore = 5,
};
void HandleSemafore(int action);
// How long a program tries for the semaphore's lock region, and for the
// table lock that logging in and out take first, before it gives up with
// 1202: its 1001 tries are spread evenly over this time, sleeping between
// them, so another program's write of ordinary size is waited out, and the
// wait ends when the time is up however the sleeps ran. A login's or
// logout's waits for the table and then the region share one such time.
// Ten seconds, as the time-out's message says; a writer waiting for readers
// tries as often, up to its own 100 seconds. Tests shorten it.
extern std::chrono::milliseconds SemaphoreLockWait;
void SetReadSemaphoreProc(bool on);
void SetLockSemaphoreProc(bool on);
// Another program changed the index since this one last looked: the tag
// headers are read again, the table's count is taken afresh (the keys may
// name records that program appended) and the result is true.
bool IndexChangedByOthers();
