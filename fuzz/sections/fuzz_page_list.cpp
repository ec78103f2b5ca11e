// ParsePageList on arbitrary text: it refuses with a reason or gives counts within the
// list's limits, and what it gives is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/page_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto counts = ParsePageList(text, &why);
  if (!counts) {
    if (!why.starts_with("line ")) __builtin_trap();
    return 0;
  }
  if (size > PageListMaxBytes) __builtin_trap();
  for (int count : {counts->report, counts->results})
    if (count < 1 || count > PageListMaxPages) __builtin_trap();
  const auto again = ParsePageList(FormatPageList(*counts));
  if (!again || *again != *counts) __builtin_trap();
  return 0;
}
