// Read-only file mappings for the Windows build: mmap over a file mapping object and a view
// of it, munmap releasing the view. Only what the program uses: PROT_READ, MAP_PRIVATE or
// MAP_SHARED, an offset that is a multiple of sysconf(_SC_PAGESIZE).
#pragma once

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PROT_READ 1
#define MAP_SHARED 1
#define MAP_PRIVATE 2
#define MAP_FAILED ((void*)-1)

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
int munmap(void* address, size_t length);

#ifdef __cplusplus
}
#endif
