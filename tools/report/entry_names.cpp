// The archive names of the listed pictures: each photo's large copy under its own file
// name, its gallery picture beside it, no two alike in any case (the archive is extracted
// onto file systems that ignore case) and none the same as another entry of the archive.
#include <algorithm>
#include <cctype>

#include "archive/archive.h"
#include "tools/report/report.h"

namespace {

// Names stay well under the 255 bytes most file systems allow, with room for the gallery
// prefix and a number.
constexpr size_t MaxStemBytes = 200;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsJpegExtension(const std::string& extension) {
  const std::string e = Lower(extension);
  return e == ".jpg" || e == ".jpeg" || e == ".jpe" || e == ".jfif";
}

// The stem cut to at most `bytes`, never inside a UTF-8 character.
std::string CutStem(std::string stem, size_t bytes) {
  if (stem.size() <= bytes) return stem;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
  stem.resize(end);
  return stem;
}

// "IMG_0001.jpg" -> {"IMG_0001", ".jpg"}; a leading dot is part of the stem.
std::pair<std::string, std::string> SplitExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

EntryNames::EntryNames(const std::vector<std::string>& reserved) {
  for (const std::string& name : reserved) taken_.insert(Lower(name));
}

std::string EntryNames::Claim(const std::string& wanted) {
  if (taken_.insert(Lower(wanted)).second) return wanted;
  const auto [stem, extension] = SplitExtension(wanted);
  for (int n = 2;; ++n) {
    std::string name = stem + "-" + std::to_string(n) + extension;
    if (taken_.insert(Lower(name)).second) return name;
  }
}

std::string FullViewEntryName(const std::string& file) {
  auto [stem, extension] = SplitExtension(file);
  if (!IsJpegExtension(extension)) extension = ".jpg";
  // A file name from the folder may hold what an entry name may not (archive/archive.h): a
  // backslash, a control character (a slash cannot be in a file name).
  for (char& c : stem) {
    if (!IsEntryNameByte(static_cast<unsigned char>(c))) c = '_';
  }
  stem = CutStem(stem, MaxStemBytes);
  if (stem.empty() || stem.find_first_not_of('.') == std::string::npos) stem = "photo" + stem;
  return stem + extension;
}

std::string GalleryEntryName(const std::string& fullView) { return "gallery-" + fullView; }
