// The plain-text sources under content/ and their small markup:
//   first line           the page's heading
//   ## text              a subheading
//   a | b | c            a table row (results, keys)
//   $ text               a command, set in a monospaced face
//   blank line           ends a paragraph; other lines are joined into paragraphs
#pragma once

#include <string>
#include <vector>

struct Block {
  enum Kind { Paragraph, Subheading, Row, Command } kind;
  std::string text;
  std::vector<std::string> cells;  // for Row
};

struct Document {
  std::string heading;
  std::vector<Block> blocks;
};

Document ParseDocument(const std::string& text);
// Reads and parses a file; throws std::runtime_error naming the file when it cannot be read.
Document ReadDocument(const std::string& path);
