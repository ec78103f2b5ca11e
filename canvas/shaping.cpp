// FriBidi for the levels, HarfBuzz for the shapes, FreeType for the pixels (see shaping.h).
#include "canvas/shaping.h"

#include <fribidi.h>
#include <ft2build.h>
#include <hb-ot.h>
#include <hb.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace ptc {
namespace {

struct FaceData {
  std::string path;  // a file face, opened on first use
  unsigned index = 0;
  std::vector<uint8_t> bytes;  // a face given as bytes (the blob points into them)
  bool tried = false;
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  int fontPx = 0;  // the size the font's scale is set to
  bool colour = false;
  FT_Face ft = nullptr;
  bool ftTried = false;

  FaceData() = default;
  FaceData(const FaceData&) = delete;
  FaceData& operator=(const FaceData&) = delete;
  ~FaceData() {
    if (ft) FT_Done_Face(ft);
    if (font) hb_font_destroy(font);
    if (face) hb_face_destroy(face);
    if (blob) hb_blob_destroy(blob);
  }

  bool open() {
    if (font || tried) return font != nullptr;
    tried = true;
    blob = path.empty() ? hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                                         nullptr)
                        : hb_blob_create_from_file_or_fail(path.c_str());
    if (!blob || hb_face_count(blob) <= index) return false;
    face = hb_face_create(blob, index);
    if (hb_face_get_glyph_count(face) == 0) return false;
    font = hb_font_create(face);
    colour = hb_ot_color_has_png(face);
    return true;
  }

  void scale(int px) {
    if (fontPx == px) return;
    hb_font_set_scale(font, px * 64, px * 64);
    fontPx = px;
  }
};

bool IsRegionalIndicator(hb_codepoint_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// A character that belongs to the cluster before it: marks, joiners, variation selectors,
// emoji modifiers, tags and the keycap.
bool ExtendsCluster(hb_unicode_funcs_t* unicode, hb_codepoint_t c) {
  switch (hb_unicode_general_category(unicode, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      break;
  }
  return c == 0x200D || c == 0x200C || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
         (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// Characters that ask for the emoji presentation of the cluster they are in.
bool AsksForEmoji(hb_codepoint_t c) {
  return c == 0xFE0F || c == 0x200D || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
         (c >= 0xE0020 && c <= 0xE007F);
}

// Characters a face need not have for the cluster to be drawn by it (HarfBuzz hides them).
bool IsIgnorable(hb_codepoint_t c) {
  return c == 0x200D || c == 0x200C || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
         (c >= 0x200E && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

struct Point {
  hb_codepoint_t c;
  size_t begin;
};

}  // namespace

struct TextShaper::Impl {
  Hinting hinting;
  FT_Library library = nullptr;
  std::vector<std::unique_ptr<FaceData>> faces;
  long rendered = 0, shaped = 0;

  ~Impl() {
    faces.clear();  // the faces before the library they were opened with
    if (library) FT_Done_FreeType(library);
  }

  FaceData* at(int face) {
    if (face < 0 || face >= static_cast<int>(faces.size())) return nullptr;
    FaceData* data = faces[face].get();
    return data->open() ? data : nullptr;
  }

  bool covers(int face, hb_codepoint_t c) {
    FaceData* data = at(face);
    hb_codepoint_t glyph = 0;
    return data && hb_font_get_nominal_glyph(data->font, c, &glyph);
  }

  // The face that draws one cluster (points [from, to)): a colour face first when the
  // cluster asks for emoji, else the first of the order that has all its characters, else
  // the first that has its base; .notdef of the first face when none has it.
  int ChooseFace(const std::vector<Point>& points, size_t from, size_t to, std::span<const int> order) {
    bool emoji = false;
    for (size_t i = from + 1; i < to; ++i) emoji |= AsksForEmoji(points[i].c);
    if (emoji)
      for (int face : order)
        if (FaceData* data = at(face); data && data->colour && covers(face, points[from].c)) return face;
    for (int face : order) {
      bool all = true;
      for (size_t i = from; i < to && all; ++i) all = IsIgnorable(points[i].c) || covers(face, points[i].c);
      if (all) return face;
    }
    for (int face : order)
      if (covers(face, points[from].c)) return face;
    return order.empty() ? 0 : order.front();
  }
};

TextShaper::TextShaper(Hinting hinting) : impl_(std::make_unique<Impl>()) {
  impl_->hinting = hinting;
  if (FT_Init_FreeType(&impl_->library) != 0) impl_->library = nullptr;
}

TextShaper::~TextShaper() = default;

int TextShaper::addFile(const std::string& path, unsigned index) {
  auto data = std::make_unique<FaceData>();
  data->path = path;
  data->index = index;
  data->tried = path.empty();  // no file: a face that covers nothing
  impl_->faces.push_back(std::move(data));
  return static_cast<int>(impl_->faces.size()) - 1;
}

int TextShaper::addBytes(std::vector<uint8_t> bytes) {
  auto data = std::make_unique<FaceData>();
  data->bytes = std::move(bytes);
  if (data->bytes.empty() || !data->open()) return -1;
  impl_->faces.push_back(std::move(data));
  return static_cast<int>(impl_->faces.size()) - 1;
}

int TextShaper::faceCount() const { return static_cast<int>(impl_->faces.size()); }

bool TextShaper::opens(int face) { return impl_->at(face) != nullptr; }

bool TextShaper::covers(int face, char32_t point) { return impl_->covers(face, point); }

long TextShaper::glyphsRendered() const { return impl_->rendered; }
long TextShaper::glyphsShaped() const { return impl_->shaped; }

TextShaper::Line TextShaper::shape(std::string_view text, int px, std::span<const int> order, Direction direction) {
  Line line;
  line.cuts.push_back(0);
  if (text.empty() || px <= 0) return line;
  const auto length = static_cast<int>(text.size());
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();

  // The characters as HarfBuzz reads them (a malformed byte is one U+FFFD), each with its
  // byte offset.
  std::vector<Point> points;
  {
    hb_buffer_t* all = hb_buffer_create();
    hb_buffer_add_utf8(all, text.data(), length, 0, length);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(all, &count);
    points.reserve(count);
    for (unsigned i = 0; i < count; ++i) points.push_back({infos[i].codepoint, infos[i].cluster});
    hb_buffer_destroy(all);
  }
  const size_t n = points.size();
  if (n == 0) return line;
  const auto endOf = [&](size_t i) { return i + 1 < n ? points[i + 1].begin : text.size(); };

  // Clusters as the text alone shows them: a base with what extends it, a joined emoji
  // sequence, a flag's two regional indicators, an Indic conjunct.
  std::vector<bool> starts(n, true);
  int indicators = IsRegionalIndicator(points[0].c) ? 1 : 0;  // regional indicators in a row so far
  for (size_t i = 1; i < n; ++i) {
    const hb_codepoint_t c = points[i].c, before = points[i - 1].c;
    const bool secondOfFlag = IsRegionalIndicator(c) && indicators % 2 == 1;
    // A conjunct: the consonant after a virama is joined to the one before.
    const bool conjunct = hb_unicode_combining_class(unicode, before) == HB_UNICODE_COMBINING_CLASS_VIRAMA &&
                          hb_unicode_general_category(unicode, c) == HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER;
    if (secondOfFlag || ExtendsCluster(unicode, c) || before == 0x200D || conjunct) starts[i] = false;
    indicators = IsRegionalIndicator(c) ? indicators + 1 : 0;
  }

  // The embedding levels of the bidirectional algorithm.
  std::vector<FriBidiLevel> levels(n, 0);
  {
    std::vector<FriBidiChar> chars(n);
    for (size_t i = 0; i < n; ++i) chars[i] = points[i].c;
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    fribidi_get_bidi_types(chars.data(), static_cast<FriBidiStrIndex>(n), types.data());
    fribidi_get_bracket_types(chars.data(), static_cast<FriBidiStrIndex>(n), types.data(), brackets.data());
    FriBidiParType base = direction == Direction::Auto ? FRIBIDI_PAR_ON : FRIBIDI_PAR_LTR;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(n), &base,
                                            levels.data()) == 0)
      std::fill(levels.begin(), levels.end(), 0);
  }

  // Scripts: common and inherited characters take their neighbour's.
  std::vector<hb_script_t> scripts(n);
  for (size_t i = 0; i < n; ++i) scripts[i] = hb_unicode_script(unicode, points[i].c);
  hb_script_t current = HB_SCRIPT_INVALID;
  for (size_t i = 0; i < n; ++i) {
    const hb_script_t s = scripts[i];
    if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN)
      scripts[i] = current;
    else
      current = s;
  }
  current = HB_SCRIPT_COMMON;
  for (size_t i = n; i-- > 0;) {
    if (scripts[i] == HB_SCRIPT_INVALID)
      scripts[i] = current;
    else
      current = scripts[i];
  }

  // The face of each cluster; a neutral cluster (spaces, digits, punctuation) stays in
  // the face before it when that face has it, so a run is not broken at every space, but
  // not in a colour face (an emoji font's space is an emoji's width).
  std::vector<int> faceOf(n, order.empty() ? 0 : order.front());
  int previous = -1;
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && !starts[j]) ++j;
    const hb_script_t own = hb_unicode_script(unicode, points[i].c);
    const bool neutral = own == HB_SCRIPT_COMMON || own == HB_SCRIPT_INHERITED;
    int face = -1;
    const FaceData* before = previous >= 0 ? impl_->at(previous) : nullptr;
    if (neutral && before && !before->colour) {
      bool all = true;
      for (size_t k = i; k < j && all; ++k)
        all = (k == i || !AsksForEmoji(points[k].c)) && (IsIgnorable(points[k].c) || impl_->covers(previous, points[k].c));
      if (all) face = previous;
    }
    if (face < 0) face = impl_->ChooseFace(points, i, j, order);
    std::fill(faceOf.begin() + static_cast<long>(i), faceOf.begin() + static_cast<long>(j), face);
    previous = face;
    i = j;
  }

  // Runs of one level, script and face, each shaped on its own with the whole text as its
  // context.
  struct Run {
    size_t from, to;
    int level;
    std::vector<Glyph> glyphs;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && levels[j] == levels[i] && scripts[j] == scripts[i] && faceOf[j] == faceOf[i]) ++j;
    runs.push_back({i, j, levels[i], {}});
    i = j;
  }
  std::set<size_t> clusterStarts;
  hb_buffer_t* buffer = hb_buffer_create();
  for (Run& run : runs) {
    const int face = faceOf[run.from];
    const size_t begin = points[run.from].begin, end = endOf(run.to - 1);
    clusterStarts.insert(begin);
    FaceData* data = impl_->at(face);
    if (!data) {  // no face at all: nothing drawn, nothing wide
      for (size_t k = run.from; k < run.to; ++k) {
        run.glyphs.push_back({face, 0, 0, 0, 0, points[k].begin});
        clusterStarts.insert(points[k].begin);
      }
      continue;
    }
    data->scale(px);
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), length, static_cast<unsigned>(begin), static_cast<int>(end - begin));
    hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, scripts[run.from]);
    hb_buffer_set_language(buffer, hb_language_get_default());
    hb_shape(data->font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    impl_->shaped += count;
    for (unsigned k = 0; k < count; ++k) {
      run.glyphs.push_back({face, infos[k].codepoint, positions[k].x_offset, positions[k].y_offset,
                            positions[k].x_advance, infos[k].cluster});
      clusterStarts.insert(infos[k].cluster);
    }
  }
  hb_buffer_destroy(buffer);

  // Visual order (rule L2): from the highest level down to the lowest odd one, every
  // sequence of runs at that level or above is reversed.
  int highest = 0, lowestOdd = 1 << 30;
  for (const Run& run : runs) {
    highest = std::max(highest, run.level);
    if (run.level % 2) lowestOdd = std::min(lowestOdd, run.level);
  }
  std::vector<size_t> visual(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) visual[i] = i;
  for (int level = highest; level >= lowestOdd; --level)
    for (size_t i = 0; i < visual.size();) {
      if (runs[visual[i]].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < visual.size() && runs[visual[j]].level >= level) ++j;
      std::reverse(visual.begin() + static_cast<long>(i), visual.begin() + static_cast<long>(j));
      i = j;
    }

  int32_t pen = 0;
  for (size_t index : visual)
    for (Glyph glyph : runs[index].glyphs) {
      glyph.x += pen;
      pen += glyph.advance;
      line.glyphs.push_back(glyph);
    }
  line.advance = pen;
  for (size_t i = 1; i < n; ++i)
    if (starts[i] && clusterStarts.count(points[i].begin)) line.cuts.push_back(points[i].begin);
  line.cuts.push_back(text.size());
  return line;
}

namespace {

// A colour bitmap (premultiplied BGRA rows) scaled by area averaging to the size asked for.
TextShaper::Bitmap ScaleColour(const FT_Bitmap& source, int left, int top, double scale) {
  TextShaper::Bitmap out;
  const int sw = static_cast<int>(source.width), sh = static_cast<int>(source.rows);
  out.width = std::max(1, static_cast<int>(std::lround(sw * scale)));
  out.height = std::max(1, static_cast<int>(std::lround(sh * scale)));
  out.left = static_cast<int>(std::lround(left * scale));
  out.top = static_cast<int>(std::lround(top * scale));
  out.alpha.assign(size_t(out.width) * out.height, 0);
  out.colour.assign(out.alpha.size(), 0);
  const double step = double(sw) / out.width, stepY = double(sh) / out.height;
  for (int y = 0; y < out.height; ++y) {
    const int y0 = static_cast<int>(y * stepY), y1 = std::max(y0 + 1, static_cast<int>((y + 1) * stepY));
    for (int x = 0; x < out.width; ++x) {
      const int x0 = static_cast<int>(x * step), x1 = std::max(x0 + 1, static_cast<int>((x + 1) * step));
      double b = 0, g = 0, r = 0, a = 0;
      int count = 0;
      for (int sy = y0; sy < std::min(y1, sh); ++sy)
        for (int sx = x0; sx < std::min(x1, sw); ++sx) {
          const unsigned char* p = source.buffer + static_cast<long>(sy) * source.pitch + static_cast<long>(sx) * 4;
          b += p[0];
          g += p[1];
          r += p[2];
          a += p[3];
          ++count;
        }
      if (count == 0 || a == 0) continue;
      const size_t at = size_t(y) * out.width + x;
      out.alpha[at] = static_cast<uint8_t>(std::lround(a / count));
      // Premultiplied sums divided by the alpha sum give the colour itself.
      const auto channel = [&](double v) { return std::min(255u, static_cast<unsigned>(std::lround(v * 255 / a))); };
      out.colour[at] = channel(r) << 16 | channel(g) << 8 | channel(b);
    }
  }
  return out;
}

}  // namespace

TextShaper::Bitmap TextShaper::render(int face, unsigned glyph, int px) {
  Bitmap out;
  FaceData* data = impl_->at(face);
  if (!data || px <= 0 || !impl_->library) return out;
  if (!data->ft && !data->ftTried) {
    data->ftTried = true;
    const char* bytes = hb_blob_get_data(data->blob, nullptr);
    const unsigned size = hb_blob_get_length(data->blob);
    if (FT_New_Memory_Face(impl_->library, reinterpret_cast<const FT_Byte*>(bytes), static_cast<FT_Long>(size),
                           static_cast<FT_Long>(data->index), &data->ft) != 0)
      data->ft = nullptr;
  }
  FT_Face ft = data->ft;
  if (!ft) return out;
  ++impl_->rendered;
  double scale = 1;
  FT_Int32 flags = impl_->hinting == Hinting::Light ? FT_LOAD_TARGET_LIGHT : FT_LOAD_DEFAULT;
  if (!FT_IS_SCALABLE(ft) && ft->num_fixed_sizes > 0) {
    // A bitmap face: the smallest strike at least as large as asked for (else the largest),
    // scaled to the size.
    int best = 0;
    for (int i = 0; i < ft->num_fixed_sizes; ++i) {
      const long ppem = ft->available_sizes[i].y_ppem, chosen = ft->available_sizes[best].y_ppem;
      const long wanted = static_cast<long>(px) * 64;
      if ((ppem >= wanted && (chosen < wanted || ppem < chosen)) || (chosen < wanted && ppem > chosen)) best = i;
    }
    if (FT_Select_Size(ft, best) != 0) return out;
    scale = double(px) * 64 / static_cast<double>(ft->available_sizes[best].y_ppem);
    flags = FT_LOAD_COLOR;
  } else {
    if (FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(px)) != 0) return out;
    if (FT_HAS_COLOR(ft)) flags |= FT_LOAD_COLOR;
  }
  if (FT_Load_Glyph(ft, glyph, flags) != 0) return out;
  FT_GlyphSlot slot = ft->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(slot, impl_->hinting == Hinting::Light ? FT_RENDER_MODE_LIGHT : FT_RENDER_MODE_NORMAL) != 0)
    return out;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) return ScaleColour(bitmap, slot->bitmap_left, slot->bitmap_top, scale);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.width = static_cast<int>(bitmap.width);
  out.height = static_cast<int>(bitmap.rows);
  out.alpha.assign(size_t(out.width) * out.height, 0);
  for (int y = 0; y < out.height; ++y) {
    const unsigned char* row = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
    for (int x = 0; x < out.width; ++x) {
      uint8_t a = 0;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
        a = row[x];
      else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        a = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
      out.alpha[size_t(y) * out.width + x] = a;
    }
  }
  return out;
}

}  // namespace ptc
