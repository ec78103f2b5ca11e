// Content held in memory, for tests of whatever loads.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"

// Serves loads from two maps keyed by name, one of contents and one of planned failures. Load
// looks at the failures first, so a planned failure hides stored content, and a later Put does not
// lift it; Remove clears both. Each successful Load returns its own copy, which later changes here
// do not touch.
void InMemorySource::Put(const std::string& name, std::span<const unsigned char> bytes) {
  files_[name].assign(bytes.begin(), bytes.end());
}

void InMemorySource::Put(const std::string& name, std::string_view text) {
  Put(name, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

void InMemorySource::Fail(const std::string& name, LoadFailure failure, std::string reason) {
  failures_[name] = {failure, std::move(reason)};
}

void InMemorySource::Remove(const std::string& name) {
  files_.erase(name);
  failures_.erase(name);
}

LoadResult InMemorySource::Load(std::string_view nameView, size_t maxSize) const {
  const std::string name(nameView);
  if (const auto failure = failures_.find(name); failure != failures_.end())
    return {LoadedFile{}, failure->second.first, failure->second.second};
  const auto file = files_.find(name);
  if (file == files_.end()) return {LoadedFile{}, LoadFailure::Missing, "not in " + label_};
  const std::vector<unsigned char>& bytes = file->second;
  // The limit is inclusive: with maxSize 4, four bytes load and five are TooLarge.
  maxSize = std::min<size_t>(maxSize, INT32_MAX);
  if (bytes.size() > maxSize)
    return {LoadedFile{}, LoadFailure::TooLarge,
            "too large in " + label_ + ", more than " + std::to_string(maxSize) + " bytes"};
  LoadResult result;
  // malloc(0) may return null, which the next line would take for exhausted memory.
  result.file.data.reset(static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size())));
  if (!result.file.data) throw std::bad_alloc();
  if (!bytes.empty()) std::memcpy(result.file.data.get(), bytes.data(), bytes.size());
  result.file.size = bytes.size();
  return result;
}
