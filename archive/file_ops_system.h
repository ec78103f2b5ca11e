// What each system's file (file_ops_posix.cpp, file_ops_windows.cpp) gives the part of
// file_ops.h they share (file_ops.cpp): the plain calls, without the fault hooks, which the
// shared part adds. Only the three file_ops files include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fileops::system {

// 0 or an errno.
int Sync(int fd);
int Cut(int fd, int64_t length);
// One write of up to count bytes at position: how many were written, or -1 with errno set.
int64_t WriteSome(int fd, int64_t position, const void* bytes, size_t count);
// True when something is at path or the system cannot say that nothing is.
bool MaybeSomethingAt(const std::string& path);
// The names in folder ("." and ".." among them where the system lists them); none when it
// cannot be read.
std::vector<std::string> NamesIn(const std::string& folder);
// Where the last separator of a path is (npos for none): what names the folder ends there.
size_t LastSeparator(const std::string& path);

}  // namespace fileops::system

namespace fileops {

// What the shared part gives the systems' files back: whether a fault hook counts bytes
// (a kernel copy would pass it by), and CopyRange's form through a buffer and WriteFully.
bool HooksCountBytes();
int CopyThroughBuffer(int in, int64_t from, int out, int64_t to, int64_t count);

}  // namespace fileops
