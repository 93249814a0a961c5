// The rack geometry: capacities of the rack types, the rack and sampler position of a vial, and
// what FindRackForVial records of the racks it looked at. The rack state is plain module-wide
// data: every case starts from its load-time values.

#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "autosampler/RackGeometry.h"

namespace {

// Read before any test runs: the values are constant-initialised, so they are in place before
// this initialiser.
const std::array<int, 8> kAtLoad = {s_nDefaultVial,     s_nTotalVials,      s_nRackCapacity[0], s_nRackCapacity[1],
                                    s_nRackCapacity[2], s_nRackCapacity[3], s_bRacksChanged,    s_nCurrentRack};

// Takes the types in rack order: rack 1 is stored at index 0, rack 4 at index 3.
CTalvaneTX500Method Racks(int nType1, int nType2, int nType3, int nType4) {
  CTalvaneTX500Method method;
  method.m_nRackType[0] = nType1;
  method.m_nRackType[1] = nType2;
  method.m_nRackType[2] = nType3;
  method.m_nRackType[3] = nType4;
  return method;
}

// These values have to stay equal to the load-time ones that kAtLoad captures, or the cases below
// would start from a state the module never starts in.
void ResetRackState() {
  s_nDefaultVial = 1;
  s_nTotalVials = 84;
  for (int& nCapacity : s_nRackCapacity) {
    // No rack type holds one vial, so the first look at any rack counts as a change.
    nCapacity = 1;
  }
  s_bRacksChanged = 1;
  s_nCurrentRack = 1;
}

std::array<int, 4> SeenCapacities() {
  return {s_nRackCapacity[0], s_nRackCapacity[1], s_nRackCapacity[2], s_nRackCapacity[3]};
}

// The rack state outlives each test, so it is reset on both sides: before, against what earlier
// tests left, and after, for tests that do not use this fixture.
class RackGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRackState(); }
  void TearDown() override { ResetRackState(); }
};

// In order: default vial 1, 84 vials in all, four capacities of 1, the change flag set, current
// rack 1.
TEST(RackStateTest, StartsWithTheValuesThatMakeTheFirstInjectionAnnounceItsTray) {
  EXPECT_EQ(kAtLoad, (std::array<int, 8>{1, 84, 1, 1, 1, 1, 1, 1}));
}

// --- the worked example: racks of types 0, 2, 3, 4 (21, 40, 60, 90 positions) ---

struct CVialPlace {
  int nVial;
  int nRack;
  int nPosition;
};

std::ostream& operator<<(std::ostream& os, const CVialPlace& c) { return os << "vial " << c.nVial; }

class WorkedExampleTest : public RackGeometryTest, public ::testing::WithParamInterface<CVialPlace> {};

// Vial 62 shows the reckoning: racks 1 and 2 hold 21 + 40 = 61, so it is the first vial of rack 3,
// and its position is 2 * 60 + 1 = 121. The rack found by the first function is what the second
// one needs.
TEST_P(WorkedExampleTest, GivesTheRackAndSamplerPosition) {
  const CTalvaneTX500Method method = Racks(0, 2, 3, 4);
  const CVialPlace& c = GetParam();
  const int nRack = FindRackForVial(method, c.nVial);
  EXPECT_EQ(nRack, c.nRack);
  EXPECT_EQ(VialToRackPosition(method, c.nVial, nRack), c.nPosition);
}

// The cases sit on the first and last vial of each rack. Vial 211 is the 90th of rack 4, at 3 * 90
// + 90 = 360. Vial 212 lies beyond all racks and comes back as rack 1 with its number unchanged.
INSTANTIATE_TEST_SUITE_P(RackGeometry, WorkedExampleTest,
                         ::testing::Values(CVialPlace{1, 1, 1}, CVialPlace{21, 1, 21}, CVialPlace{22, 2, 41},
                                           CVialPlace{61, 2, 80}, CVialPlace{62, 3, 121}, CVialPlace{121, 3, 180},
                                           CVialPlace{122, 4, 271}, CVialPlace{211, 4, 360}, CVialPlace{212, 1, 212}));

// The total in the name is the sum 21 + 40 + 60 + 90.
TEST_F(RackGeometryTest, WorkedExampleHolds211Vials) {
  const CTalvaneTX500Method method = Racks(0, 2, 3, 4);
  const std::array<int, 4> nCapacities = {RackCapacity(method, 1), RackCapacity(method, 2), RackCapacity(method, 3),
                                          RackCapacity(method, 4)};
  EXPECT_EQ(nCapacities, (std::array<int, 4>{21, 40, 60, 90}));
}

// --- capacities ---

struct CTypeCapacity {
  int nType;
  int nCapacity;
};

std::ostream& operator<<(std::ostream& os, const CTypeCapacity& c) { return os << "type " << c.nType; }

class RackCapacityTest : public RackGeometryTest, public ::testing::WithParamInterface<CTypeCapacity> {};

TEST_P(RackCapacityTest, EveryRackTakesItsCapacityFromItsOwnType) {
  const CTypeCapacity& c = GetParam();
  for (int nRack = 1; nRack <= 4; ++nRack) {
    SCOPED_TRACE(nRack);
    // The other racks of a type of another capacity, so that a wrong index shows.
    CTalvaneTX500Method method = Racks(4, 4, 4, 4);
    // Type 4 cannot be told apart from a background of type 4, so its case uses type 1 around it:
    // 90 against 24.
    if (c.nType == 4) {
      method = Racks(1, 1, 1, 1);
    }
    // Rack numbers count from 1, the array from 0.
    method.m_nRackType[nRack - 1] = c.nType;
    EXPECT_EQ(RackCapacity(method, nRack), c.nCapacity);
  }
}

// A type outside 0 to 4 is not refused; it counts as 21 positions, the same as type 0.
INSTANTIATE_TEST_SUITE_P(RackGeometry, RackCapacityTest,
                         ::testing::Values(CTypeCapacity{-1, 21}, CTypeCapacity{0, 21}, CTypeCapacity{1, 24},
                                           CTypeCapacity{2, 40}, CTypeCapacity{3, 60}, CTypeCapacity{4, 90},
                                           CTypeCapacity{5, 21}, CTypeCapacity{INT_MIN, 21},
                                           CTypeCapacity{INT_MAX, 21}));

// The fallback differs from the one for an unknown type: a bad rack number gives 24, a bad type
// 21. The methods of all type 0 and all type 4 show that 24 does not come from the racks
// themselves.
TEST_F(RackGeometryTest, ARackNumberOutsideOneToFourCountsAsType1) {
  for (const CTalvaneTX500Method& method : {Racks(0, 0, 0, 0), Racks(4, 4, 4, 4), Racks(1, 2, 3, 4)}) {
    for (const int nRack : {0, 5, -1, INT_MIN, INT_MAX}) {
      EXPECT_EQ(RackCapacity(method, nRack), 24) << "rack " << nRack;
    }
  }
}

// --- what FindRackForVial records ---

TEST_F(RackGeometryTest, FirstLookAfterLoadFindsRack1Changed) {
  // Cleared first, since the fixture sets the flag and the check below would otherwise pass
  // without any change being seen.
  s_bRacksChanged = 0;
  EXPECT_EQ(FindRackForVial(Racks(0, 0, 0, 0), 1), 1);
  EXPECT_EQ(s_bRacksChanged, 1) << "no rack type has a capacity of 1";
  EXPECT_EQ(SeenCapacities(), (std::array<int, 4>{21, 1, 1, 1})) << "the racks after rack 1 are not looked at";
}

// Rack 3 holds vials 62 to 121, so the search for vial 100 ends there and rack 4 keeps its 1. Vial
// 200 lies in rack 4 and brings in the 90.
TEST_F(RackGeometryTest, RecordsTheRacksUpToTheOneReturnedOnly) {
  EXPECT_EQ(FindRackForVial(Racks(0, 2, 3, 4), 100), 3);
  EXPECT_EQ(SeenCapacities(), (std::array<int, 4>{21, 40, 60, 1}));
  EXPECT_EQ(FindRackForVial(Racks(0, 2, 3, 4), 200), 4);
  EXPECT_EQ(SeenCapacities(), (std::array<int, 4>{21, 40, 60, 90}));
}

TEST_F(RackGeometryTest, TheSameRackAgainSetsNothing) {
  const CTalvaneTX500Method method = Racks(0, 2, 3, 4);
  ASSERT_EQ(FindRackForVial(method, 62), 3);
  // FindRackForVial does not clear the flag, so the test does it, to see whether the second look
  // sets it again.
  s_bRacksChanged = 0;
  EXPECT_EQ(FindRackForVial(method, 70), 3);
  EXPECT_EQ(s_bRacksChanged, 0);
  EXPECT_EQ(SeenCapacities(), (std::array<int, 4>{21, 40, 60, 1}));
}

// With 24 places in rack 1, rack 3 runs from vial 65 to 124 and still holds vial 100. The rack
// number alone would hide the change, though the vial moves from the 39th place of its rack to the
// 36th.
TEST_F(RackGeometryTest, ChangeOfRack1SeenForAVialInRack3SetsTheFlag) {
  ASSERT_EQ(FindRackForVial(Racks(0, 2, 3, 4), 100), 3);
  s_bRacksChanged = 0;
  EXPECT_EQ(FindRackForVial(Racks(1, 2, 3, 4), 100), 3);
  EXPECT_EQ(s_bRacksChanged, 1);
  EXPECT_EQ(SeenCapacities(), (std::array<int, 4>{24, 40, 60, 1}));
}

// The first two lines record all four capacities. Vials 5 and 21 end the search at rack 1, so a
// rack 4 going from 90 to 24 or 21 goes unnoticed until a vial makes the search reach it.
TEST_F(RackGeometryTest, ChangeOfRack4UnseenWhileTheVialsStayInRack1) {
  ASSERT_EQ(FindRackForVial(Racks(0, 2, 3, 4), 100), 3);
  ASSERT_EQ(FindRackForVial(Racks(0, 2, 3, 4), 211), 4);
  s_bRacksChanged = 0;
  EXPECT_EQ(FindRackForVial(Racks(0, 2, 3, 1), 5), 1);
  EXPECT_EQ(FindRackForVial(Racks(0, 2, 3, 0), 21), 1);
  EXPECT_EQ(s_bRacksChanged, 0);
  EXPECT_EQ(SeenCapacities(), (std::array<int, 4>{21, 40, 60, 90})) << "rack 4 keeps the capacity last seen";

  // A flag that is set stays set: FindRackForVial only ever sets it.
  s_bRacksChanged = 1;
  EXPECT_EQ(FindRackForVial(Racks(0, 2, 3, 1), 5), 1);
  EXPECT_EQ(s_bRacksChanged, 1);
}

TEST_F(RackGeometryTest, LeavesTheOtherRackStateAlone) {
  s_nCurrentRack = 3;
  s_nTotalVials = 211;
  s_nDefaultVial = 7;
  // Racks of 24 put vial 90 in rack 4, so all four are looked at, and still the current rack,
  // total and default vial stay as they were.
  FindRackForVial(Racks(1, 1, 1, 1), 90);
  EXPECT_EQ(s_nCurrentRack, 3);
  EXPECT_EQ(s_nTotalVials, 211);
  EXPECT_EQ(s_nDefaultVial, 7);
}

// Rack 1 is also the answer for a vial beyond the racks, so the result alone does not tell a
// caller that the vial is out of range. That has to be checked against the total beforehand.
TEST_F(RackGeometryTest, FourRacksOfType0Hold84AndVial85IsBeyondThem) {
  const CTalvaneTX500Method method = Racks(0, 0, 0, 0);
  EXPECT_EQ(RackCapacity(method, 1) + RackCapacity(method, 2) + RackCapacity(method, 3) + RackCapacity(method, 4), 84);
  EXPECT_EQ(FindRackForVial(method, 84), 4);
  EXPECT_EQ(VialToRackPosition(method, 84, 4), 84);
  EXPECT_EQ(FindRackForVial(method, 85), 1);
  EXPECT_EQ(VialToRackPosition(method, 85, 1), 85);
  EXPECT_EQ(FindRackForVial(method, INT_MAX), 1);
  EXPECT_EQ(SeenCapacities(), (std::array<int, 4>{21, 21, 21, 21})) << "a vial beyond the racks looks at all four";
}

// No rack comes before rack 1, so nothing is subtracted or added, and zero or a negative number
// passes through as its own position.
TEST_F(RackGeometryTest, VialsOfZeroAndBelowLieInRack1Unchanged) {
  const CTalvaneTX500Method method = Racks(0, 2, 3, 4);
  for (const int nVial : {0, -1, -500, INT_MIN}) {
    SCOPED_TRACE(nVial);
    EXPECT_EQ(FindRackForVial(method, nVial), 1);
    EXPECT_EQ(VialToRackPosition(method, nVial, 1), nVial);
  }
  EXPECT_EQ(SeenCapacities(), (std::array<int, 4>{21, 1, 1, 1}));
}

TEST_F(RackGeometryTest, PositionForARackNumberOutsideOneToFourIsTheVial) {
  const CTalvaneTX500Method method = Racks(0, 2, 3, 4);
  for (const int nRack : {0, 5, -1}) {
    EXPECT_EQ(VialToRackPosition(method, 100, nRack), 100) << "rack " << nRack;
  }
}

// The sampler spaces all racks by the capacity of the vial's own rack, not by what the earlier
// racks really hold. The fifth vial of rack 3 is at 2 * 21 + 5 = 47, although 24 + 90 vials come
// before that rack.
TEST_F(RackGeometryTest, PositionCountsEveryRackBeforeAsOfTheVialsRackType) {
  // Racks of 24, 90, 21 and 40: the p-th vial of rack r is at (r - 1) * c_r + p.
  const CTalvaneTX500Method method = Racks(1, 4, 0, 2);
  EXPECT_EQ(VialToRackPosition(method, 24 + 1, 2), 90 + 1);
  EXPECT_EQ(VialToRackPosition(method, 24 + 90 + 5, 3), 2 * 21 + 5);
  EXPECT_EQ(VialToRackPosition(method, 24 + 90 + 21 + 40, 4), 3 * 40 + 40);
}

}  // namespace
