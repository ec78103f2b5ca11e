// The caption line on arbitrary text: the first two bytes choose the text size and the
// width, the rest is the caption. The fitted line keeps within its width and is a start of
// what it was given, and drawing it (the gallery's line over the frame, the full view's
// foot line) stays inside the surfaces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/picture_list.h"
#include "sections/sections.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int textSize = 1 + data[0] % 64;
  const int width = data[1] * 4;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  const std::string fitted = FitText(text, textSize, width);
  if (ptc::TextWidth(fitted, textSize) > width) __builtin_trap();
  if (fitted != text) {
    const std::string_view mark = CaptionCutMark;
    if (!fitted.empty() && (!fitted.ends_with(mark) || !text.starts_with(fitted.substr(0, fitted.size() - mark.size()))))
      __builtin_trap();
  }

  // The caption as a list gives it to the gallery.
  Gallery gallery;
  UsePictureList(gallery, {{1, "a.jpg", "", "2026-03-01 20:15:00", "", picture_list_detail::CleanField(LimitCaption(text))}});
  const std::string line = FittedFootLine(gallery, 0, textSize, width);
  if (ptc::TextWidth(line, textSize) > std::max(width, 0)) __builtin_trap();

  const std::vector<ptc::FrameText> caption = PictureCaption(gallery);
  if (caption.size() > static_cast<size_t>(CaptionMaxLines)) __builtin_trap();
  for (const ptc::FrameText& shown : caption)
    if (ptc::TextWidth(shown.text, shown.size) > CaptionWidth) __builtin_trap();
  for (const std::string& wrapped : WrappedFootLines(gallery, 0, textSize, width, 1 + data[0] % 8))
    if (ptc::TextWidth(wrapped, textSize) > std::max(width, 0)) __builtin_trap();
  ptc::Surface frame(200, 150), output(320, 180);
  ComposeFrame(frame, caption, output);

  FullView view;
  view.open = true;
  view.row = 0;
  FullPictures pictures;
  ptc::Surface screen(16 + width, 24 + textSize);
  DrawFullView(view, nullptr, pictures, gallery, screen, true);
  for (const ptc::TextMask& mask : pictures.foot)
    if (mask.width > screen.width()) __builtin_trap();
  return 0;
}
