// ParsePictureList on arbitrary text: it refuses with a reason or gives rows that keep the
// list's rules and limits, and what it gives is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/picture_list.h"

namespace {

size_t CodePoints(std::string_view text) {
  size_t points = 0;
  for (size_t at = 0; at < text.size(); at = picture_list_detail::NextCodePoint(text, at)) ++points;
  return points;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace picture_list_detail;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto pictures = ParsePictureList(text, &why);
  if (!pictures) {
    if (!why.starts_with("line ")) __builtin_trap();
    return 0;
  }
  if (pictures->size() > PictureListMaxRows) __builtin_trap();
  for (const ListedPicture& picture : *pictures) {
    if (picture.category < 1 || picture.category > 5) __builtin_trap();
    if (!IsEntryName(picture.picture) || (!picture.fullView.empty() && !IsEntryName(picture.fullView)))
      __builtin_trap();
    if (!IsDate(picture.date)) __builtin_trap();
    if (CodePoints(picture.caption) > CaptionMaxCodePoints) __builtin_trap();
    for (const std::string* field : {&picture.source, &picture.caption})
      for (unsigned char c : *field)
        if (c < 0x20 || c == 0x7f) __builtin_trap();
  }
  const auto again = ParsePictureList(FormatPictureList(*pictures));
  if (!again || *again != *pictures) __builtin_trap();
  return 0;
}
