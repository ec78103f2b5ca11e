// Path helpers: separator conversion, base name and directory part. Results are malloc'd.
#include "archive/archive.h"

#include <cstring>

namespace {

char* CopyRange(const char* begin, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, begin, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

char* ConvertSeparators(const char* path, char replacement) {
  char* copy = CopyRange(path, std::strlen(path));
  if (!copy) return nullptr;
  for (char* p = copy; *p; ++p) {
    if (*p == '\\' || *p == '/') *p = replacement;
  }
  return copy;
}

char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  return CopyRange(base, std::strlen(base));
}

char* DirectoryPart(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return CopyRange(path, slash ? static_cast<size_t>(slash - path + 1) : 0);
}

bool IsSafeEntryName(const char* name) {
  if (!name || !*name) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "/\\") == nullptr;
}
