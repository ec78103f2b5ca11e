// What each system's file (file_ops_posix.cpp, file_ops_windows.cpp) gives the part of
// file_ops.h they share (file_ops.cpp): the plain calls, without the fault hooks, which the
// shared part adds. Only the three file_ops files include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fileops::system {

// 0 or an errno.
int Sync(int fd);
int Cut(int fd, int64_t length);
// One write of up to count bytes at position: how many were written, or -1 with errno set.
int64_t WriteSome(int fd, int64_t position, const void* bytes, size_t count);
// Renames from over to in one step, whatever is there; fd is from's open descriptor. 0 or an
// errno.
int RenameOver(const std::string& from, const std::string& to, int fd);
// Renames from to `to` only while nothing is at `to` (the check and the rename one step).
// 0, EEXIST when something is there, or another errno.
int RenameIfFree(const std::string& from, const std::string& to);
// Where the last separator of a path is (npos for none): what names the folder ends there.
size_t LastSeparator(const std::string& path);

}  // namespace fileops::system

namespace fileops {

// What the shared part gives the systems' files back: whether a fault hook counts bytes
// (a kernel copy would pass it by), and CopyRange's form through a buffer and WriteFully.
bool HooksCountBytes();
int CopyThroughBuffer(int in, int64_t from, int out, int64_t to, int64_t count);

}  // namespace fileops
