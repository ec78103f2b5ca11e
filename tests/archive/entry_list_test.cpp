/*
 * Checks how the entry list grows, shrinks and keeps its order. Each test fills its own list with
 * numbered entries, so a position can be traced back to the append that filled it. Capacity moves
 * in steps of eight both ways, and an emptied list still has eight places.
 */
#include <gtest/gtest.h>

#include "archive/archive.h"

namespace {

TrovexEntry Named(int i) {
  TrovexEntry e;
  e.Name = "file" + std::to_string(i);
  e.Annotation = "note" + std::to_string(i);
  e.Offset = 64 * i;
  return e;
}

TEST(TrovexEntryList, GrowsAndShrinksInStepsOfEight) {
  TrovexEntryList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 8);
  for (int i = 0; i < 8; ++i) list.Append(Named(i));
  EXPECT_EQ(list.Capacity(), 8);
  list.Append(Named(8));
  EXPECT_EQ(list.Capacity(), 16) << "the 9th element grows the array";
  for (int i = 9; i < 17; ++i) list.Append(Named(i));
  EXPECT_EQ(list.Capacity(), 24);

  while (list.Count() > 16) list.RemoveAt(0);
  EXPECT_EQ(list.Capacity(), 16);
  while (list.Count() > 9) list.RemoveAt(0);
  EXPECT_EQ(list.Capacity(), 16);
  list.RemoveAt(0);
  EXPECT_EQ(list.Count(), 8);
  EXPECT_EQ(list.Capacity(), 8) << "shrinks once the count is down to 8";
  // Going from 17 elements to 8 took nine removals at the front, file0 to file8, so the survivors
  // start at file9.
  EXPECT_EQ(list.Get(0)->Name, "file9");
  EXPECT_EQ(list.Get(7)->Name, "file16");
}

TEST(TrovexEntryList, RemovingTheOnlyElementKeepsEightPlaces) {
  TrovexEntryList list;
  list.Append(Named(1));
  EXPECT_TRUE(list.RemoveAt(0));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 8);
}

TEST(TrovexEntryList, RemoveAtKeepsOrderAndRefusesBadIndexes) {
  TrovexEntryList list;
  for (int i = 0; i < 5; ++i) list.Append(Named(i));
  EXPECT_FALSE(list.RemoveAt(-1));
  EXPECT_FALSE(list.RemoveAt(5));
  EXPECT_TRUE(list.RemoveAt(2));
  ASSERT_EQ(list.Count(), 4);
  const char* expected[] = {"file0", "file1", "file3", "file4"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list.Get(i)->Name, expected[i]);
    // Character 4 of "file3" is its digit, giving "note3": the annotation must move together with
    // its name.
    EXPECT_EQ(list.Get(i)->Annotation, std::string("note") + expected[i][4]);
  }
  // Index 4 was valid before the removal and is now one past the end.
  EXPECT_EQ(list.Get(4), nullptr);
  EXPECT_EQ(list.Get(-1), nullptr);
}

TEST(TrovexEntryList, AppendCopiesTheElement) {
  TrovexEntryList list;
  TrovexEntry e = Named(3);
  list.Append(e);
  e.Name = "changed";
  EXPECT_EQ(list.Get(0)->Name, "file3");
}

}  // namespace
