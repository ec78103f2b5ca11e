// The few POSIX calls of the program and its tools that Windows' C runtime (mingw-w64) lacks,
// given to every file of the Windows build with -include (windows/windows.cmake). The memory
// map of sys/mman.h is in include/sys/mman.h; all are implemented in posix_compat.cpp.
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// A descriptor open() makes is not handed to child processes: Windows' name for it.
#ifndef O_CLOEXEC
#define O_CLOEXEC O_NOINHERIT
#endif

// Opening never waits on Windows (its named pipes are not files in a folder) and a console
// is never made the controlling terminal: the flags that ask for that are nothing here.
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
// No sockets are files on Windows.
#ifndef S_ISSOCK
#define S_ISSOCK(mode) 0
#endif

// sysconf(_SC_PAGESIZE) answers the granularity a mapping's file offset must keep, which on
// Windows is the allocation granularity (64 KiB), not the page size.
#define _SC_PAGESIZE 30
long sysconf(int name);

// A block free() releases and realloc() resizes, as POSIX promises, so it comes from malloc:
// the alignment asked for is kept only as far as malloc's own (16 bytes). The program asks
// for more only to let Linux back a large block with huge pages.
int posix_memalign(void** block, size_t alignment, size_t size);

// Files on Windows have no numeric owner and group to hand on: nothing to do.
int fchown(int fd, int owner, int group);

// The file's data and size written through to the disk (_commit).
int fsync(int fd);

// Makes a new folder named after the template, its trailing XXXXXX replaced; the template
// then holds the name. Null with errno when none could be made.
char* mkdtemp(char* name);

// Reads and writes at a position of the file (the descriptor's own position moves too,
// which POSIX's forms leave alone; no caller relies on it).
long long pread(int fd, void* buffer, size_t count, long long offset);
long long pwrite(int fd, const void* buffer, size_t count, long long offset);

#ifdef __cplusplus
}
#endif
#endif
