// The photos' original files, kept with --originals: their entry names, and a PNG's
// metadata chunks that may say where it was taken left out (a JPEG's are taken out by
// FindPrivateTags).
#include <cstring>

#include "archive/archive.h"
#include "tools/report/report.h"

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::string_view XmpKeyword = "XML:com.adobe.xmp";

// A chunk that may hold a position or a serial: the EXIF block, or an XMP packet.
bool IsPrivateChunk(std::span<const uint8_t> chunk) {
  const std::string_view type(reinterpret_cast<const char*>(chunk.data() + 4), 4);
  if (type == "eXIf") return true;
  if (type != "iTXt" && type != "tEXt" && type != "zTXt") return false;
  const std::string_view data(reinterpret_cast<const char*>(chunk.data() + 8), chunk.size() - 12);
  return data.substr(0, XmpKeyword.size() + 1) == std::string(XmpKeyword) + '\0';
}

}  // namespace

std::string OriginalEntryName(const std::string& file) {
  // The photo's own name, its extension as it is: a backslash or a control character (which
  // no entry name holds, archive/archive.h) becomes '_', as in the large copy's name.
  std::string name = file;
  for (char& c : name) {
    if (!IsEntryNameByte(static_cast<unsigned char>(c))) c = '_';
  }
  if (name.size() > 200) name = name.substr(name.size() - 200);  // the end keeps the extension
  while (!name.empty() && (static_cast<unsigned char>(name[0]) & 0xC0) == 0x80) name.erase(0, 1);
  return "original-" + name;
}

PrivateTags PngWithoutPrivateChunks(std::span<const uint8_t> png, Bytes* without) {
  PrivateTags found;
  if (png.size() < 8 || std::memcmp(png.data(), PngSignature, 8) != 0) return found;
  Bytes kept(png.begin(), png.begin() + 8);
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint64_t length = BigEndian32(png.data() + at);
    if (length > png.size() - at - 12) break;  // a damaged chunk: the rest as it is
    const std::span<const uint8_t> chunk = png.subspan(at, static_cast<size_t>(length) + 12);
    if (IsPrivateChunk(chunk))
      found.location = found.serial = true;  // neither is looked into: both may be there
    else
      kept.insert(kept.end(), chunk.begin(), chunk.end());
    at += chunk.size();
  }
  kept.insert(kept.end(), png.begin() + static_cast<ptrdiff_t>(at), png.end());
  if (found.location && without) *without = std::move(kept);
  return found;
}
