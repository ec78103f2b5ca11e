// Path helpers: separator conversion, base name and directory part, as std::string for the
// library and as malloc'd copies at the C-style edge.
#include "archive/archive.h"

#include <cstring>
#include <new>

namespace {

// A malloc'd, zero-terminated copy for a C-style caller, or null when memory runs out.
char* MallocCopy(std::string_view text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());  // an empty view may have no data
  copy[text.size()] = '\0';
  return copy;
}

}  // namespace

std::string WithSeparators(std::string_view path, char replacement) {
  std::string converted(path);
  for (char& c : converted) {
    if (c == '\\' || c == '/') c = replacement;
  }
  return converted;
}

std::string_view BaseNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view DirectoryPartOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return path.substr(0, slash == std::string_view::npos ? 0 : slash + 1);
}

char* ConvertSeparators(const char* path, char replacement) {
  try {
    return MallocCopy(WithSeparators(path, replacement));
  } catch (const std::bad_alloc&) {  // the C-style edge answers null, as malloc does
    return nullptr;
  }
}

char* BaseName(const char* path) { return MallocCopy(BaseNameOf(path)); }

char* DirectoryPart(const char* path) { return MallocCopy(DirectoryPartOf(path)); }

bool IsSafeEntryName(const char* name) { return name && IsSafeEntryName(std::string_view(name)); }
