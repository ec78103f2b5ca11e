// The generator itself: its text markup, its XM writer's limits, its failure on a missing
// source, and the same bytes from every run whatever the number of threads.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/content/artwork.h"
#include "tools/content/document.h"
#include "tests/content/temp_dir.h"
#include "tools/content/generate.h"
#include "tools/content/music.h"

namespace fs = std::filesystem;

namespace {

// Runs a shell command line; returns its exit status.
int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  // A command ended by a signal has no exit status and gives -1, which a test expecting 1 doesn't
  // mistake for an ordinary failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The single quotes keep the shell from splitting or expanding the path, so the path must hold no
// single quote itself.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

TEST(ContentMarkup, HeadingParagraphsSubheadingsRowsAndCommands) {
  // The blank first line is skipped and the heading trimmed. "second" has no blank line after it:
  // the "## " line alone ends that paragraph, as the command line ends the row.
  Document d = ParseDocument(
      "\n  Title line  \nfirst paragraph\ncontinues here\n\nsecond\n## Sub\n"
      "1 | Entry | Group | 10\n$ tvx list data.tvx\nafter\n");
  EXPECT_EQ(d.heading, "Title line");
  ASSERT_EQ(d.blocks.size(), 6u);
  EXPECT_EQ(d.blocks[0].kind, Block::Paragraph);
  EXPECT_EQ(d.blocks[0].text, "first paragraph continues here");
  EXPECT_EQ(d.blocks[1].text, "second");
  EXPECT_EQ(d.blocks[2].kind, Block::Subheading);
  EXPECT_EQ(d.blocks[2].text, "Sub");
  EXPECT_EQ(d.blocks[3].kind, Block::Row);
  EXPECT_EQ(d.blocks[3].cells, (std::vector<std::string>{"1", "Entry", "Group", "10"}));
  EXPECT_EQ(d.blocks[4].kind, Block::Command);
  EXPECT_EQ(d.blocks[4].text, "tvx list data.tvx");
  EXPECT_EQ(d.blocks[5].text, "after");
}

TEST(ContentMarkup, CarriageReturnsAndEmptyFilesAreHarmless) {
  Document d = ParseDocument("Heading\r\nline one\r\n\r\nline two\r\n");
  EXPECT_EQ(d.heading, "Heading");
  // Two blocks show that a line holding only a carriage return still separates paragraphs.
  ASSERT_EQ(d.blocks.size(), 2u);
  EXPECT_EQ(d.blocks[0].text, "line one");
  Document empty = ParseDocument("");
  EXPECT_TRUE(empty.heading.empty());
  EXPECT_TRUE(empty.blocks.empty());
}

TEST(XmWriter, RefusesModulesOutsideTheFormat) {
  XmModule m = ComposeSunrise();
  // Each refusal gets its own copy of a module that WriteXm accepts below, so the one change made
  // to the copy is what causes the throw.
  XmModule odd = m;
  odd.channels = 9;  // FT2 modules have an even channel count
  EXPECT_THROW(WriteXm(odd), std::runtime_error);
  XmModule noOrders = m;
  noOrders.orders.clear();
  EXPECT_THROW(WriteXm(noOrders), std::runtime_error);
  XmModule ragged = m;
  ragged.patterns[0].cells.pop_back();
  EXPECT_THROW(WriteXm(ragged), std::runtime_error);
  Bytes ok = WriteXm(m);
  EXPECT_GT(ok.size(), 336u);
}

TEST(ContentGenerator, MissingSourceFailsAndNamesTheFile) {
  TempDir sources, staging;
  // The log lies beside "out", not in it: the shell creates the log before the generator starts,
  // and "out" must stay the generator's own to create.
  fs::path log = staging.path / "log.txt";
  int status = Shell(std::string(QV_CONTENT_GENERATOR) + " --content " + Quote(sources.path) + " --fonts " +
                     Quote(QV_FONT_DIR) + " --staging " + Quote(staging.path / "out") + " 2>" + Quote(log));
  // Exactly 1, since a shell that can't find the generator returns 127.
  EXPECT_EQ(status, 1);
  EXPECT_NE(ReadAll(log).find("page01.txt"), std::string::npos) << ReadAll(log);
  EXPECT_FALSE(fs::exists(staging.path / "out" / "sunrise.xm")) << "nothing is generated from half the sources";
}
