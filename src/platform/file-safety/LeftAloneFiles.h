#pragma once
// Files a cleanup left alone (another user's files at the names of this
// program's work files), gathered and told: another user may plant any
// number of them, so each is added once in constant time, and the words
// name a few and count the others.
#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "WriteEntitlement.h"

// Adds files left alone to left each once, by path (as AddLeftAloneOnce),
// the paths in left looked up by name: adding each of n files costs the
// same however many are there already. left is the one list added to while
// this lives.
class TLeftAloneOnce {
 public:
  explicit TLeftAloneOnce(std::vector<TFileLeftAlone>& left);
  // Nothing for an empty path.
  void Add(const TFileLeftAlone& file);
  void Add(const std::vector<TFileLeftAlone>& files);

 private:
  std::vector<TFileLeftAlone>& left_;
  std::unordered_set<std::string> paths_;
};

// The words for files left alone, each as LeftAloneText, joined by
// separator: the first kLeftAloneNamed are named and the others counted
// ("and 99995 more files were left alone likewise"), so that a message
// stays short however many files another user planted.
inline constexpr std::size_t kLeftAloneNamed = 5;
std::string LeftAloneListText(const std::vector<TFileLeftAlone>& left, const std::string& separator);
