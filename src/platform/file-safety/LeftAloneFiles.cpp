/*
 * Gathers files left alone, each path once, and puts them in words: TLeftAloneOnce appends to the
 * caller's list only paths its set has not seen, and LeftAloneListText names the first few and
 * counts the rest.
 */
#include "LeftAloneFiles.h"

// Seeded from the list as given, so a path already there is never added twice.
TLeftAloneOnce::TLeftAloneOnce(std::vector<TFileLeftAlone>& left) : left_(left) {
  for (const TFileLeftAlone& l : left_) paths_.insert(l.path);
}

void TLeftAloneOnce::Add(const TFileLeftAlone& file) {
  // insert's second is false for a path seen before, so only a new one is appended.
  if (!file.path.empty() && paths_.insert(file.path).second) left_.push_back(file);
}

void TLeftAloneOnce::Add(const std::vector<TFileLeftAlone>& files) {
  for (const TFileLeftAlone& file : files) Add(file);
}

std::string LeftAloneListText(const std::vector<TFileLeftAlone>& left, const std::string& separator) {
  std::string words;
  for (std::size_t i = 0; i < left.size() && i < kLeftAloneNamed; ++i)
    words += (i == 0 ? "" : separator) + LeftAloneText(left[i]);
  // With 7 files, 5 are named and "and 2 more files were left alone likewise" follows.
  if (const std::size_t more = left.size() > kLeftAloneNamed ? left.size() - kLeftAloneNamed : 0; more != 0)
    words += separator + "and " + std::to_string(more) + (more == 1 ? " more file was" : " more files were") +
             " left alone likewise";
  return words;
}
