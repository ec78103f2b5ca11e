// The archive room: file loading with the directory fallback, the Trovex archive
// (format, directory, reading, maintenance) and the LZW block coder.
// (Filled in by the archive work; the declarations below are what the rest relies on.)
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

// ---- file loading -----------------------------------------------------------------------

// Mounts the archive (created empty when missing) and remembers the fallback directory,
// a plain prefix that carries its own trailing separator ("data/").
bool FileSystemInit(const char* archivePath, const char* fallbackDirectory);
// Returns a new heap block (release with free) holding exactly the file's bytes, and
// its length in *size; null when the name is in neither place (*size is then untouched).
unsigned char* FileLoad(const char* name, int32_t* size);

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using FileBuffer = std::unique_ptr<unsigned char[], FreeDeleter>;
