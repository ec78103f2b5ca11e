// Command-line values shared by the content generator and qv-report.
#pragma once

#include <string>
#include <string_view>

// Work done at once: more threads than this only add memory, never speed, on any machine
// these tools run on.
inline constexpr int MaxThreads = 64;

// A --threads value: a whole number from 1 to MaxThreads. Otherwise false, with the
// problem for a usage message.
bool ParseThreadCount(std::string_view text, int* threads, std::string* problem);

// Text from outside (file names, option values, library messages) made safe to print: bytes
// that would drive a terminal (C0 controls, DEL, C1 controls) and bytes that are not UTF-8
// are shown as \xNN, and a backslash as \\, so that no two different names print alike.
std::string Printable(std::string_view text);
