// CList: order and duplicates kept, removal anywhere, Find from a position, and node storage in
// blocks that are reused and given back when the list is empty.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/mfc/CList.h"
#include "platform/mfc/CString.h"

namespace {

// Fills lists and checks them by walking the whole chain in both directions, so a wrong link shows
// whichever way it points. Forwards and Backwards pass a POSITION by reference to GetNext or
// GetPrev, which answers the element there and moves the position on, to null past the last one.
// Other tests keep the positions that AddTail answers, to remove or look up one exact node among
// equal values. The block count shows when node storage is taken, reused and given back.
template <class TYPE, class ARG_TYPE>
std::vector<TYPE> Forwards(CList<TYPE, ARG_TYPE>& list) {
  std::vector<TYPE> items;
  // The loop header has no step because GetNext moves pos itself; adding one would skip elements.
  for (POSITION pos = list.GetHeadPosition(); pos != nullptr;) {
    items.push_back(list.GetNext(pos));
  }
  return items;
}

template <class TYPE, class ARG_TYPE>
std::vector<TYPE> Backwards(CList<TYPE, ARG_TYPE>& list) {
  std::vector<TYPE> items;
  for (POSITION pos = list.GetTailPosition(); pos != nullptr;) {
    items.push_back(list.GetPrev(pos));
  }
  return items;
}

using CIntList = CList<int, int>;

TEST(CListTest, KeepsTheOrderOfAddingAndEveryDuplicate) {
  CIntList list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  list.AddTail(2);
  list.AddTail(3);
  list.AddTail(3);
  // Goes in front of the three already there, so the order is 1, 2, 3, 3 and, after the last
  // AddTail, 2.
  list.AddHead(1);
  list.AddTail(2);
  EXPECT_EQ(list.GetCount(), 5);
  EXPECT_EQ(list.GetSize(), 5);
  EXPECT_FALSE(list.IsEmpty());
  EXPECT_EQ(Forwards(list), (std::vector<int>{1, 2, 3, 3, 2}));
  EXPECT_EQ(Backwards(list), (std::vector<int>{2, 3, 3, 2, 1}));
  EXPECT_EQ(list.GetHead(), 1);
  EXPECT_EQ(list.GetTail(), 2);
}

TEST(CListTest, FindGivesTheFirstMatchAfterThePositionGiven) {
  CIntList list;
  const POSITION first = list.AddTail(7);
  list.AddTail(8);
  const POSITION second = list.AddTail(7);
  EXPECT_EQ(list.Find(7), first);
  // The search starts behind the given position, not at it; otherwise this would find first again,
  // and a loop over all matches would never end.
  EXPECT_EQ(list.Find(7, first), second);
  EXPECT_EQ(list.Find(7, second), nullptr);
  EXPECT_EQ(list.Find(9), nullptr);
  EXPECT_EQ(list.GetAt(second), 7);
  list.GetAt(second) = 70;  // GetAt gives the element itself
  EXPECT_EQ(list.Find(70), second);
}

// One removal by place: index 1 takes out 20 and leaves {10, 30, 40}.
struct RemoveCase {
  const char* pszName;
  int nIndex;  // of {10, 20, 30, 40}
  std::vector<int> left;
};

// Cases print as their names in test output.
void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.pszName; }

class CListRemoveAtTest : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(CListRemoveAtTest, TakesOutOneElementAndLinksItsNeighbours) {
  const RemoveCase& c = GetParam();
  CIntList list;
  std::vector<POSITION> positions;
  for (int n : {10, 20, 30, 40}) {
    positions.push_back(list.AddTail(n));
  }
  list.RemoveAt(positions[static_cast<size_t>(c.nIndex)]);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(Forwards(list), c.left);
  // Compared with the expected items reversed, which checks the backward links; the forward walk
  // alone would not notice a stale one.
  EXPECT_EQ(Backwards(list), std::vector<int>(c.left.rbegin(), c.left.rend()));
  // Removing an end node must also move the list's own head or tail, which the "Head" and "Tail"
  // cases reach.
  EXPECT_EQ(list.GetHead(), c.left.front());
  EXPECT_EQ(list.GetTail(), c.left.back());
  list.AddTail(50);  // the freed node is used again, and the list still links up
  EXPECT_EQ(list.GetTail(), 50);
  EXPECT_EQ(Backwards(list).front(), 50);
}

INSTANTIATE_TEST_SUITE_P(Places, CListRemoveAtTest,
                         ::testing::Values(RemoveCase{"Head", 0, {20, 30, 40}}, RemoveCase{"Second", 1, {10, 30, 40}},
                                           RemoveCase{"Third", 2, {10, 20, 40}}, RemoveCase{"Tail", 3, {10, 20, 30}}),
                         [](const ::testing::TestParamInfo<RemoveCase>& testInfo) {
                           return std::string(testInfo.param.pszName);
                         });

TEST(CListTest, RemovingTheOnlyElementLeavesAnEmptyListThatWorksAgain) {
  CIntList list;
  // A lone node is head and tail at once, so removing it has to clear both ends; a stale one would
  // be linked to by the next AddHead or AddTail.
  const POSITION only = list.AddTail(1);
  list.RemoveAt(only);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  EXPECT_EQ(list.GetTailPosition(), nullptr);
  list.AddHead(5);
  list.AddTail(6);
  EXPECT_EQ(Forwards(list), (std::vector<int>{5, 6}));
  EXPECT_EQ(list.RemoveHead(), 5);
  EXPECT_EQ(list.RemoveHead(), 6);
  EXPECT_TRUE(list.IsEmpty());
}

TEST(CListTest, NodesComeInBlocksOfTenThatAreReusedAndGivenBackWhenEmpty) {
  CIntList list;
  EXPECT_EQ(list.GetBlockCount(), 0);
  std::vector<POSITION> positions;
  for (int i = 0; i < 10; ++i) {
    positions.push_back(list.AddTail(i));
  }
  EXPECT_EQ(list.GetBlockCount(), 1) << "ten nodes fit one block";
  positions.push_back(list.AddTail(10));
  EXPECT_EQ(list.GetBlockCount(), 2) << "the eleventh needs a second";
  // Leaves 11 - 5 = 6 elements in two blocks of ten, so 14 nodes are free: exactly as many as the
  // next loop adds.
  for (int i = 0; i < 5; ++i) {
    list.RemoveAt(positions[static_cast<size_t>(i)]);
  }
  for (int i = 0; i < 14; ++i) {
    list.AddTail(100 + i);  // 5 freed nodes + 9 left in the second block
  }
  EXPECT_EQ(list.GetCount(), 20);
  EXPECT_EQ(list.GetBlockCount(), 2) << "freed nodes are used before a new block";
  // The 21st element finds both blocks full and needs a third.
  list.AddTail(200);
  EXPECT_EQ(list.GetBlockCount(), 3);
  // Checks for empty first because RemoveHead needs an element. Taking out the last one must
  // release the blocks by itself, without RemoveAll.
  while (!list.IsEmpty()) {
    list.RemoveHead();
  }
  EXPECT_EQ(list.GetBlockCount(), 0) << "an empty list holds no storage";
  list.AddTail(1);
  EXPECT_EQ(list.GetBlockCount(), 1);
  list.RemoveAll();
  EXPECT_EQ(list.GetBlockCount(), 0);
  EXPECT_TRUE(list.IsEmpty());
}

TEST(CListTest, ABlockSizeOfItsOwnIsKept) {
  // Seven elements in blocks of three fill 3 + 3 + 1, so three blocks.
  CIntList list(3);
  for (int i = 0; i < 7; ++i) {
    list.AddTail(i);
  }
  EXPECT_EQ(list.GetBlockCount(), 3);
  // With the default of ten, eleven elements need two blocks.
  CIntList fallback(0);
  for (int i = 0; i < 11; ++i) {
    fallback.AddTail(i);
  }
  EXPECT_EQ(fallback.GetBlockCount(), 2) << "a block size below one means the default of ten";
}

// Elements with storage of their own are built and destroyed with their nodes: ASan shows
// a leak or a double destruction.
TEST(CListTest, ElementsWithStorageAreDestroyedOnRemovalAndWithTheList) {
  const std::string strLong(200, 'x');
  {
    CList<CString, const CString&> list;
    for (int i = 0; i < 25; ++i) {
      CString str(strLong.c_str());
      // The number makes each text different, so a search for the one ending in 7 cannot stop at
      // an equal neighbour; the one for 17 has a further character and does not match.
      str.AppendFormat("%d", i);
      list.AddTail(str);
    }
    // Find compares by value: a fresh CString with the same text finds the node.
    const POSITION pos = list.Find(CString((strLong + "7").c_str()));
    ASSERT_NE(pos, nullptr);
    list.RemoveAt(pos);
    EXPECT_EQ(list.Find(CString((strLong + "7").c_str())), nullptr);
    EXPECT_EQ(list.RemoveHead(), CString((strLong + "0").c_str()));
    // 25 less the one removed by position and the one taken from the head.
    EXPECT_EQ(list.GetCount(), 23);
  }
  CList<CString, const CString&> emptied;
  emptied.AddTail(CString(strLong.c_str()));
  emptied.RemoveAll();
  // After RemoveAll the list must build elements in new storage as if it had just been made.
  emptied.AddTail(CString("again"));
  EXPECT_EQ(emptied.GetHead(), CString("again"));
}

TEST(CListTest, HoldsWindowHandlesAsTheLinkRegistryDoes) {
  CList<HWND, HWND> windows;
  // Made-up values that serve as list elements and are compared, never used as windows.
  const HWND hFirst = reinterpret_cast<HWND>(0x10010);
  const HWND hSecond = reinterpret_cast<HWND>(0x10014);
  windows.AddTail(hFirst);
  windows.AddTail(hSecond);
  windows.AddTail(hFirst);
  POSITION pos = windows.Find(hFirst);
  ASSERT_NE(pos, nullptr);
  windows.RemoveAt(pos);
  // The order tells which one went: removing the later duplicate would have left hFirst in front.
  EXPECT_EQ(Forwards(windows), (std::vector<HWND>{hSecond, hFirst})) << "only the first of two duplicates goes";
}

}  // namespace
