// TrovexEntryList: the in-memory directory, growing and shrinking in steps of 8 places.
#include "archive/archive.h"

#include <utility>

TrovexEntryList::TrovexEntryList() { Reallocate(8); }

void TrovexEntryList::Reallocate(int32_t capacity) {
  auto items = std::make_unique<TrovexEntry[]>(static_cast<size_t>(capacity));
  for (int32_t i = 0; i < count_; ++i) items[i] = std::move(items_[i]);
  items_ = std::move(items);
  capacity_ = capacity;
}

bool TrovexEntryList::Append(const TrovexEntry& entry) {
  if (count_ == capacity_) Reallocate(capacity_ + 8);
  items_[count_++] = entry;
  return true;
}

bool TrovexEntryList::RemoveAt(int32_t index) {
  if (index < 0 || index >= count_) return false;
  for (int32_t i = index; i + 1 < count_; ++i) items_[i] = std::move(items_[i + 1]);
  items_[--count_] = TrovexEntry{};  // releases the strings of the vacated place
  if (count_ > 0 && count_ <= capacity_ - 8) Reallocate(capacity_ - 8);
  return true;
}

TrovexEntry* TrovexEntryList::Get(int32_t index) {
  return index < 0 || index >= count_ ? nullptr : &items_[index];
}

const TrovexEntry* TrovexEntryList::Get(int32_t index) const {
  return index < 0 || index >= count_ ? nullptr : &items_[index];
}
