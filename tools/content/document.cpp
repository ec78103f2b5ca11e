/*
 * Turns marked-up text into a flat list of blocks in source order, reading one trimmed line at a
 * time. Plain lines gather in a pending paragraph, which must be flushed before another block is
 * added or the order would change.
 */
#include "tools/content/document.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Dropping the carriage return matters because ReadDocument opens files in binary mode.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

Document ParseDocument(const std::string& text) {
  Document doc;
  std::istringstream in(text);
  std::string line, paragraph;
  bool first = true;
  auto flush = [&] {
    if (!paragraph.empty()) doc.blocks.push_back({Block::Paragraph, paragraph, {}});
    paragraph.clear();
  };
  while (std::getline(in, line)) {
    line = Trim(line);
    if (first) {
      if (line.empty()) continue;
      doc.heading = line;
      first = false;
      continue;
    }
    if (line.empty()) {
      flush();
    } else if (line.rfind("## ", 0) == 0) {
      flush();
      doc.blocks.push_back({Block::Subheading, Trim(line.substr(3)), {}});
    } else if (line.rfind("$ ", 0) == 0) {
      // Tested before the table row, so a command containing a | stays a command.
      flush();
      doc.blocks.push_back({Block::Command, line.substr(2), {}});
    } else if (line.find('|') != std::string::npos) {
      flush();
      Block row{Block::Row, line, {}};
      std::istringstream cells(line);
      // Empty cells between bars are kept, but a bar at the line's end adds none.
      std::string cell;
      while (std::getline(cells, cell, '|')) row.cells.push_back(Trim(cell));
      doc.blocks.push_back(row);
    } else {
      paragraph += paragraph.empty() ? line : " " + line;
    }
  }
  // Text may end without a blank line.
  flush();
  return doc;
}

Document ReadDocument(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  return ParseDocument(all.str());
}
