// The faces of the run-time text: the program draws the picture list's captions, counters
// and dates itself, at the output's resolution, shaped with faces the archive carries. They
// are cut down (HarfBuzz's subsetter) to the characters those lines use, so a party's faces
// weigh tens of kilobytes rather than the megabytes of the whole fonts.
#include <hb-subset.h>
#include <hb.h>

#include <filesystem>
#include <map>
#include <set>

#include "common/picture_list.h"
#include "common/utf8.h"
#include "canvas/canvas.h"
#include "canvas/shaping.h"
#include "tools/content/typeset.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

// What the program draws besides the list's own text: counters, the list's messages and
// the cut mark; printable ASCII and Latin-1 cover them.
void AddBaseCharacters(std::set<uint32_t>& points) {
  for (uint32_t c = 0x20; c < 0x7F; ++c) points.insert(c);
  for (uint32_t c = 0xA0; c <= 0xFF; ++c) points.insert(c);
  points.insert(0x2026);
}

// The face as a file cut down to the characters, or empty when it cannot be.
std::vector<uint8_t> SubsetFace(const std::string& path, unsigned index, const std::set<uint32_t>& points) {
  std::vector<uint8_t> out;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (!blob) return out;
  hb_face_t* face = hb_face_create(blob, index);
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input) {
    hb_set_t* unicodes = hb_subset_input_unicode_set(input);
    for (uint32_t c : points) hb_set_add(unicodes, c);
    // The program hints lightly with FreeType's own hinter: the fonts' instructions would
    // only add weight.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
    if (hb_face_t* subset = hb_subset_or_fail(face, input)) {
      hb_blob_t* bytes = hb_face_reference_blob(subset);
      unsigned length = 0;
      const char* data = hb_blob_get_data(bytes, &length);
      out.assign(data, data + length);
      hb_blob_destroy(bytes);
      hb_face_destroy(subset);
    }
    hb_subset_input_destroy(input);
  }
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return out;
}

std::string FaceName(const std::string& path) { return fs::path(path).stem().string(); }

}  // namespace

TextFaceUse ChooseTextFaces(const std::vector<std::string>& texts, const std::string& fontDir) {
  TextFaceUse use;
  ptc::TextShaper shaper(ptc::TextShaper::Hinting::Light);
  std::vector<int> order;
  const std::string first = fontDir + "/DejaVuSans.ttf";
  use.files.push_back({first, 0, {}});
  order.push_back(shaper.addFile(first));
  for (const FallbackFont& font : FallbackFonts())
    if (const std::string path = FindFallbackFont(fontDir, font.regular); !path.empty()) {
      use.files.push_back({path, font.index, {}});
      order.push_back(shaper.addFile(path, font.index));
    }
  if (!shaper.opens(order.front())) {
    use.files.clear();
    return use;
  }
  std::set<uint32_t> base;
  AddBaseCharacters(base);
  for (uint32_t c : base)
    if (shaper.covers(order.front(), c)) use.files.front().points.insert(c);
  // Each text shaped as the program shapes it: every character goes with the face that
  // draws its cluster.
  std::set<uint32_t> missing;
  for (const std::string& text : texts) {
    const ptc::TextShaper::Line line = shaper.shape(text, 32, order, ptc::TextShaper::Direction::LeftToRight);
    for (const ptc::TextShaper::Glyph& g : line.glyphs) {
      const auto next = std::upper_bound(line.cuts.begin(), line.cuts.end(), g.cluster);
      const size_t end = next == line.cuts.end() ? text.size() : *next;
      const auto which = static_cast<size_t>(std::find(order.begin(), order.end(), g.face) - order.begin());
      for (size_t i = g.cluster; i < end;) {
        const Utf8Char c = DecodeUtf8(text, i);
        if (c.length == 0) {
          ++i;
          continue;
        }
        if (which < use.files.size()) use.files[which].points.insert(c.code);
        if (g.id == 0 && c.code > 0x20) missing.insert(c.code);
        i += c.length;
      }
    }
  }
  use.missing = missing.size();
  // A fallback that draws nothing is left out; DejaVu Sans always goes, first.
  std::vector<TextFaceUse::File> kept;
  for (size_t k = 0; k < use.files.size(); ++k)
    if (k == 0 || !use.files[k].points.empty()) kept.push_back(std::move(use.files[k]));
  use.files = std::move(kept);
  return use;
}

void StageTextFaces(ReportStaging& run, const ReportOptions& options, ReportLog& log) {
  run.textFaces.clear();
  if (run.listed.empty()) return;  // the fixed table draws its captions into the pictures
  Bytes list;
  std::string error;
  if (!ReadBytes(run.staging / PictureListName, list, error, PictureListMaxBytes)) return;
  const std::optional<std::vector<ListedPicture>> pictures =
      ParsePictureList({reinterpret_cast<const char*>(list.data()), list.size()}, nullptr);
  if (!pictures) return;
  std::vector<std::string> texts;
  for (const ListedPicture& picture : *pictures) {
    if (!picture.caption.empty()) texts.push_back(picture.caption);
    if (std::string facts = ShownFacts(picture); !facts.empty()) texts.push_back(std::move(facts));
  }
  const TextFaceUse use = ChooseTextFaces(texts, options.fontDir);
  if (use.files.empty()) {
    log.Say("no DejaVuSans.ttf in " + options.fontDir + ": the captions are drawn with the program's own glyphs");
    return;
  }
  std::string names;
  size_t total = 0;
  for (const TextFaceUse::File& file : use.files) {
    const std::vector<uint8_t> bytes = SubsetFace(file.path, file.index, file.points);
    if (bytes.empty()) {
      log.Say("cannot cut down " + file.path + " for the captions; its characters are drawn as boxes");
      continue;
    }
    if (static_cast<int>(run.textFaces.size()) == ptc::TextFaceEntryMax) break;
    const std::string entry = ptc::TextFaceEntryName(static_cast<int>(run.textFaces.size()) + 1);
    WriteBytes(run.staging / entry, bytes);
    run.textFaces.push_back(entry);
    total += bytes.size();
    names += (names.empty() ? "" : ", ") + FaceName(file.path);
  }
  log.Say("the captions' faces: " + names + " (" + SizeText(total) + ")");
  if (use.missing > 0)
    log.Say("no font here has " + std::to_string(use.missing) +
            (use.missing == 1 ? " character" : " characters") + " of the captions: drawn as boxes");
}
