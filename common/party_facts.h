// The party a report is of: its name, its dates and its place. The demo's own are the
// defaults; an organiser's report folder gives its own in party.txt, and qv-report stores
// them in the archive under the same name, so that the program titles its window after
// the party. The tool and the program both read the text with ParseParty.
//
// The text is UTF-8, a line a fact, each line optional:
//
//   name: Riverwash 2026
//   dates: 5–7 June 2026
//   place: the old mill
//
// A byte-order mark and CR line ends are accepted; blank lines and lines starting with '#'
// are skipped; a line with another key, without a colon or with an empty value is named
// as ignored. A value
// is at most PartyValueMaxCodePoints characters: a longer one is cut (and said). A text
// that is not UTF-8 is refused whole: the demo's facts stay.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"

inline constexpr std::string_view PartyFileName = "party.txt";
inline constexpr size_t PartyValueMaxCodePoints = 80;
// A party file is a few lines; one beyond this is refused without being read whole.
inline constexpr size_t PartyFileMaxBytes = size_t{64} << 10;

struct PartyFacts {
  std::string name = "Quorvia 99";
  std::string dates = "13\xE2\x80\x93"
                      "15 August 1999";
  std::string place = "the hall by the river";

  bool operator==(const PartyFacts&) const = default;
};

// "<name> Partyreport": the window's and the page's title.
inline std::string PartyTitle(const PartyFacts& party) { return party.name + " Partyreport"; }

struct PartyFile {
  PartyFacts facts;                   // the demo's, with every fact the text gives in its place
  std::vector<std::string> notes;     // "line 3: ...": lines ignored and values cut
  std::string refused;                // why the whole text is not used (the demo's facts then)
};

namespace party_detail {

// The length of the UTF-8 sequence starting at text[at], or 0 when none starts there.
inline size_t SequenceAt(std::string_view text, size_t at) { return DecodeUtf8(text, at).length; }

// The byte offset of the first byte that does not begin a well-formed sequence, or npos.
inline size_t FirstNonUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = SequenceAt(text, at);
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace party_detail

// The text cut to at most maxCodePoints characters, the last of them "…" when it was cut.
// The text must be UTF-8.
inline std::string CutToCodePoints(std::string_view text, size_t maxCodePoints) {
  size_t count = 0, at = 0, keep = 0;
  while (at < text.size()) {
    if (count + 1 == maxCodePoints) keep = at;  // where "…" goes if the text is longer
    const size_t length = party_detail::SequenceAt(text, at);
    at += length == 0 ? 1 : length;
    if (++count > maxCodePoints) return std::string(text.substr(0, keep)) + "\xE2\x80\xA6";
  }
  return std::string(text);
}

inline PartyFile ParseParty(std::string_view text) {
  PartyFile file;
  if (text.size() > PartyFileMaxBytes) {
    file.refused = "more than " + std::to_string(PartyFileMaxBytes >> 10) + " KB: a party file is a few lines";
    return file;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (const size_t bad = party_detail::FirstNonUtf8(text); bad != std::string_view::npos) {
    int line = 1;
    for (size_t i = 0; i < bad; ++i) line += text[i] == '\n';
    file.refused = "line " + std::to_string(line) + ": not UTF-8 text (save it as UTF-8)";
    return file;
  }
  int number = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = party_detail::Trim(line);
    if (line.empty() || line.front() == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    const size_t colon = line.find(':');
    const std::string_view key = party_detail::Trim(line.substr(0, colon == std::string_view::npos ? 0 : colon));
    std::string* value = key == "name"    ? &file.facts.name
                         : key == "dates" ? &file.facts.dates
                         : key == "place" ? &file.facts.place
                                          : nullptr;
    if (colon == std::string_view::npos || value == nullptr) {
      file.notes.push_back(where + "ignored: \"" + std::string(line.substr(0, colon)) +
                           "\" is not one of name, dates and place");
      continue;
    }
    std::string given(party_detail::Trim(line.substr(colon + 1)));
    if (given.empty()) {
      file.notes.push_back(where + "ignored: " + std::string(key) + " is empty");
      continue;
    }
    // A control character would show as a box in the artwork and the title.
    for (char& c : given)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    *value = CutToCodePoints(given, PartyValueMaxCodePoints);
    if (*value != given)
      file.notes.push_back(where + std::string(key) + " cut to " + std::to_string(PartyValueMaxCodePoints) +
                           " characters: " + *value);
  }
  return file;
}

// The text ParseParty reads back as these facts (values cut and cleaned as it leaves them).
inline std::string WriteParty(const PartyFacts& party) {
  return "name: " + party.name + "\ndates: " + party.dates + "\nplace: " + party.place + "\n";
}
