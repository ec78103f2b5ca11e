// TrovexEntryList: the in-memory directory. Its capacity is counted in steps of 8 places.
#include "archive/archive.h"

TrovexEntryList::TrovexEntryList() : capacity_(8) { items_.reserve(8); }

bool TrovexEntryList::Append(const TrovexEntry& entry) {
  if (count_ == capacity_) capacity_ += 8;
  items_.push_back(entry);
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
  return true;
}

TrovexEntry* TrovexEntryList::Get(int32_t index) {
  return index < 0 || index >= count_ ? nullptr : &items_[static_cast<size_t>(index)];
}

const TrovexEntry* TrovexEntryList::Get(int32_t index) const {
  return index < 0 || index >= count_ ? nullptr : &items_[static_cast<size_t>(index)];
}
