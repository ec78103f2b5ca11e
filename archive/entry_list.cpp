// TrovexEntryList: the in-memory directory. Its capacity is counted in steps of 8 places.
#include "archive/archive.h"

TrovexEntryList::TrovexEntryList() : capacity_(8) { items_.reserve(8); }

bool TrovexEntryList::Append(const TrovexEntry& entry) {
  if (count_ == capacity_) capacity_ += 8;
  items_.push_back(entry);
  byFold_.emplace(FoldedName(entry.Name), count_);
  ++count_;
  return true;
}

bool TrovexEntryList::RemoveAt(int32_t index) {
  if (index < 0 || index >= count_) return false;
  items_.erase(items_.begin() + index);  // releases the element's strings
  --count_;
  if (count_ > 0 && count_ <= capacity_ - 8) capacity_ -= 8;
  // Give memory back once the storage is far larger than the places counted.
  if (items_.capacity() > 2 * static_cast<size_t>(capacity_) + 64) items_.shrink_to_fit();
  // The places after index moved down by one: the index is made again (a removal rewrites
  // the archive, which costs the same order anyway).
  byFold_.clear();
  for (int32_t i = 0; i < count_; ++i) byFold_.emplace(FoldedName(items_[static_cast<size_t>(i)].Name), i);
  return true;
}

TrovexEntry* TrovexEntryList::Get(int32_t index) {
  return index < 0 || index >= count_ ? nullptr : &items_[static_cast<size_t>(index)];
}

const TrovexEntry* TrovexEntryList::Get(int32_t index) const {
  return index < 0 || index >= count_ ? nullptr : &items_[static_cast<size_t>(index)];
}

int32_t TrovexEntryList::Find(std::string_view name) const {
  int32_t first = -1;
  const auto [from, to] = byFold_.equal_range(FoldedName(name));
  for (auto it = from; it != to; ++it) {
    if (items_[static_cast<size_t>(it->second)].Name == name && (first < 0 || it->second < first)) first = it->second;
  }
  return first;
}

int32_t TrovexEntryList::FindFolded(std::string_view name) const {
  int32_t first = -1;
  const auto [from, to] = byFold_.equal_range(FoldedName(name));
  for (auto it = from; it != to; ++it) {
    if (first < 0 || it->second < first) first = it->second;
  }
  return first;
}
