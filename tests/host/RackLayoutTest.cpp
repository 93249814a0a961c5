// The program's rack helper: capacities by type, vials numbered through the racks, and the
// sampler position of a vial (the end-to-end tests check it against the module's POS= lines).

#include "autosampler/RackLayout.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

TEST(RackLayoutTest, CapacityByType) {
  const std::vector<std::pair<int, int>> table = {{0, 21}, {1, 24}, {2, 40},  {3, 60},
                                                  {4, 90}, {5, 21}, {-1, 21}, {99, 21}};
  for (const auto& [nType, nCapacity] : table) {
    EXPECT_EQ(CRackLayout::CapacityOfType(nType), nCapacity) << "type " << nType;
  }
}

struct CPlaceCase {
  int nVial;
  int nInjected;
  int nRack;
  int nPlace;
  int nPosition;
};

class RackLayoutPlaceTest : public ::testing::TestWithParam<CPlaceCase> {};

// Racks of type 0, 2, 3, 4: 21, 40, 60 and 90 positions, 211 vials.
TEST_P(RackLayoutPlaceTest, LocatesTheVial) {
  const CRackLayout layout(std::array<int, 4>{0, 2, 3, 4});
  ASSERT_EQ(layout.GetTotal(), 211);
  const CVialPlace place = layout.Locate(GetParam().nVial);
  EXPECT_EQ(place.m_nInjected, GetParam().nInjected);
  EXPECT_EQ(place.m_nRack, GetParam().nRack);
  EXPECT_EQ(place.m_nPlace, GetParam().nPlace);
  EXPECT_EQ(place.m_nPosition, GetParam().nPosition);
  EXPECT_EQ(place.m_nPosValue, GetParam().nPosition - 1);
  EXPECT_EQ(place.m_nTray, layout.GetCapacity(GetParam().nRack));
}

INSTANTIATE_TEST_SUITE_P(WorkedExample, RackLayoutPlaceTest,
                         ::testing::Values(CPlaceCase{1, 1, 1, 1, 1}, CPlaceCase{21, 21, 1, 21, 21},
                                           CPlaceCase{22, 22, 2, 1, 41}, CPlaceCase{61, 61, 2, 40, 80},
                                           CPlaceCase{62, 62, 3, 1, 121}, CPlaceCase{211, 211, 4, 90, 360},
                                           // Above the total the module injects total - 1.
                                           CPlaceCase{212, 210, 4, 89, 359}, CPlaceCase{5000, 210, 4, 89, 359}));

TEST(RackLayoutTest, RacksHoldConsecutiveVialsAndPositions) {
  const CRackLayout layout(std::array<int, 4>{1, 4, 0, 3});
  EXPECT_EQ(layout.GetTotal(), 24 + 90 + 21 + 60);
  EXPECT_EQ(layout.GetFirstVial(2), 25);
  EXPECT_EQ(layout.GetLastVial(2), 114);
  EXPECT_EQ(layout.GetFirstPosition(3), 43);
  EXPECT_EQ(layout.GetLastPosition(3), 63);
  // A vial beyond every rack counts as rack 1 at its own number, as the module's lookup does.
  EXPECT_EQ(layout.FindRack(196), 1);
  EXPECT_EQ(layout.ToPosition(196, 1), 196);
  EXPECT_EQ(layout.FindRack(0), 1);
}

// A rack number outside 1 to 4 is a host's mistake that must not read past the four racks.
TEST(RackLayoutTest, ARackOutsideOneToFourIsRefused) {
  const CRackLayout layout(std::array<int, 4>{0, 2, 3, 4});
  for (const int nRack : {0, 5, -1, INT_MIN, INT_MAX}) {
    EXPECT_THROW(layout.GetRackType(nRack), std::out_of_range) << "rack " << nRack;
    EXPECT_THROW(layout.GetCapacity(nRack), std::out_of_range) << "rack " << nRack;
    EXPECT_THROW(layout.GetFirstVial(nRack), std::out_of_range) << "rack " << nRack;
    EXPECT_THROW(layout.GetLastVial(nRack), std::out_of_range) << "rack " << nRack;
    EXPECT_THROW(layout.GetFirstPosition(nRack), std::out_of_range) << "rack " << nRack;
    EXPECT_THROW(layout.GetLastPosition(nRack), std::out_of_range) << "rack " << nRack;
  }
  try {
    layout.GetCapacity(5);
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "rack 5: a method's racks are numbered 1 to 4");
  }
  EXPECT_EQ(layout.GetLastVial(4), 211);
}
