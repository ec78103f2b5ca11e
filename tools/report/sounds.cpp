// Music and sounds checked with the program's own loaders (the sound room), so that a file
// the report would refuse at start-up is refused here, with a reason a person can act on.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <libopenmpt/libopenmpt.h>

#include "sound/sound.h"
#include "tools/report/report.h"

namespace {

// The size test runs first, so memcmp never reads past the end: a mark of four letters at offset 8
// needs at least 12 bytes, and a shorter file is simply no match.
bool StartsWith(std::span<const uint8_t> b, size_t at, const char* magic) {
  size_t n = std::strlen(magic);
  return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

// A sound format people have instead of the one wanted.
std::string OtherSoundFormat(std::span<const uint8_t> b) {
  if (StartsWith(b, 0, "OggS")) return "an Ogg file";
  if (StartsWith(b, 0, "fLaC")) return "a FLAC file";
  // Not all MP3 files begin with an ID3 tag, so the frame mark counts too: eleven set bits, which
  // are the whole first byte and the top three bits of the second. FF FB matches, FF 1B does not.
  if (StartsWith(b, 0, "ID3") || (b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0)) return "an MP3 file";
  if (StartsWith(b, 0, "FORM") && (StartsWith(b, 8, "AIFF") || StartsWith(b, 8, "AIFC"))) return "an AIFF file";
  return "";
}

// Rounds to whole seconds before splitting, so 59.6 becomes 1:00 and not 0:60; 125.2 becomes 2:05.
std::string Minutes(double seconds) {
  long s = std::lround(seconds);
  return std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// A module's text as one line for the credits: control characters as spaces, at most a
// party value's length.
std::string CleanMetadata(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(0, 1);
  if (party_detail::FirstNonUtf8(out) != std::string_view::npos) return "";
  return CutToCodePoints(out, PartyValueMaxCodePoints);
}

// What libopenmpt says about a module: its format's long name and its length, its title
// and its artist.
std::string DescribeModule(std::span<const uint8_t> file, SoundCheck& check) {
  openmpt_module* m = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr);
  if (!m) return "";
  const char* type = openmpt_module_get_metadata(m, "type_long");
  std::string text = type && *type ? type : "module";
  openmpt_free_string(type);
  text += ", " + Minutes(openmpt_module_get_duration_seconds(m));
  for (auto [key, value] : {std::pair{"title", &check.title}, std::pair{"artist", &check.artist}}) {
    const char* given = openmpt_module_get_metadata(m, key);
    *value = CleanMetadata(given);
    openmpt_free_string(given);
  }
  openmpt_module_destroy(m);
  return text;
}

}  // namespace

SoundCheck CheckModule(std::span<const uint8_t> file) {
  SoundCheck check;
  if (file.empty()) {
    check.reason = "the file is empty";
    return check;
  }
  if (FMusicModule* song = FMUSIC_LoadSongMemory(file.data(), file.size())) {
    FMUSIC_FreeSong(song);
    check.accepted = true;
    check.description = DescribeModule(file, check);
    return check;
  }
  int probe = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, file.data(), file.size(), file.size(),
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::string other = OtherSoundFormat(file);
  if (probe == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS)
    check.reason = "a module libopenmpt knows, but damaged: it does not load";
  else if (!other.empty())
    check.reason = other + ", not a tracker module (XM, MOD, S3M, IT, ...)";
  else
    check.reason = "not a tracker module libopenmpt plays (XM, MOD, S3M, IT, ...)";
  return check;
}

SoundCheck CheckWave(std::span<const uint8_t> file) {
  SoundCheck check;
  if (file.empty()) {
    check.reason = "the file is empty";
    return check;
  }
  // The report decodes its samples into the device's format: 16-bit stereo at the mix rate.
  const SoundFormat device{facts::MixRate, 2, SampleEncoding::kS16};
  DecodedWav wav = DecodeWav(file, device);
  switch (wav.outcome) {
    case WavOutcome::kDecoded:
      check.accepted = true;
      // A frame of 16-bit stereo takes 2 x 2 = 4 bytes, so a second takes rate x 4. At 44100 Hz,
      // 441000 decoded bytes read as "2.5 s". The length is that of the converted sound, not of
      // the file.
      check.description = "WAV, " + Seconds(static_cast<double>(wav.sound.size()) / (device.rate * 4.0));
      break;
    case WavOutcome::kNotWav: {
      std::string other = OtherSoundFormat(file);
      check.reason =
          (other.empty() ? std::string("not a WAV file") : other + ", not a WAV file") + " (the unlock sounds are WAV)";
      break;
    }
    case WavOutcome::kDamaged:
      check.reason = "a damaged WAV: a chunk runs past the end of the file, or the format chunk is missing";
      break;
    case WavOutcome::kUnreadable:
      check.reason = "a WAV in an encoding the sound library does not decode";
      break;
    case WavOutcome::kTooLarge:
      check.reason = "a WAV too long for an unlock sound (more than about 12 minutes)";
      break;
  }
  return check;
}
