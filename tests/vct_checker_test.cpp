// The independent referee of the soundness test must itself be right: small
// positions whose verdict is clear by hand, both wins and non-wins.

#include <gtest/gtest.h>

#include "tests/prover_fixture.h"
#include "tests/vct_checker.h"

using namespace prover_test;

namespace {

struct TRefereeCase {
  const char* Name;
  std::vector<std::string> Picture;
  int Attacker, Moves;
  TVctChecker::TVerdict Expected;
};

class VctReferee : public ::testing::TestWithParam<TRefereeCase> {};

TEST_P(VctReferee, GivesTheVerdictFoundByHand) {
  const TRefereeCase& c = GetParam();
  SetUpPosition(c.Picture);
  TVctChecker referee(*Board);
  EXPECT_EQ(referee.Check(c.Attacker, c.Moves, 1000000), c.Expected);
}

const std::vector<std::string> OpenThree = {"", "", "", "", "", ".......XXX.........."};
const std::vector<std::string> TwoStones = {"", "", "", "", "", ".......XX..........."};
const std::vector<std::string> DoubleFourCell = {
    "", "", "", "....XXXO............", "...X................", "...X................", "...X................",
    "...O................"};
// Two crossing twos: the attacker makes a three on either line, but one
// block each time answers it, and nothing is left.
const std::vector<std::string> TwoTwos = {"", "", "", "", "", ".......XX...........", "", "", "", "", "",
                                          "..........XX........"};
// Three in a row with the defender's four elsewhere: the defender wins first.
const std::vector<std::string> OpenThreeAgainstFour = {"", "", "", "", "", ".......XXX..........", "", "", "", "",
                                                       "...XOOOO............"};
// A double three: (9, 7) makes open threes on row 7 and column 9.
const std::vector<std::string> DoubleThree = {"", "", "", "", "", ".........X..........", ".........X..........",
                                              ".......XX..........."};

INSTANTIATE_TEST_SUITE_P(
    Cases, VctReferee,
    ::testing::Values(
        TRefereeCase{"OpenThreeWinsWithOneMove", OpenThree, SideOwn, 1, TVctChecker::Win},
        TRefereeCase{"OpenThreeOfTheOtherSideIsNoWin", OpenThree, SideOpponent, 5, TVctChecker::NoWin},
        TRefereeCase{"TwoStonesAreNoWin", TwoStones, SideOwn, 6, TVctChecker::NoWin},
        TRefereeCase{"DoubleFourCellWinsWithOneMove", DoubleFourCell, SideOwn, 1, TVctChecker::Win},
        TRefereeCase{"NoMovesNoWin", DoubleFourCell, SideOwn, 0, TVctChecker::NoWin},
        TRefereeCase{"SeparateTwosAreNoWin", TwoTwos, SideOwn, 6, TVctChecker::NoWin},
        TRefereeCase{"DefenderFourComesFirst", OpenThreeAgainstFour, SideOwn, 5, TVctChecker::NoWin},
        TRefereeCase{"DoubleThreeWinsWithTwoMoves", DoubleThree, SideOwn, 2, TVctChecker::Win},
        TRefereeCase{"DoubleThreeNeedsTwoMoves", DoubleThree, SideOwn, 1, TVctChecker::NoWin}),
    [](const ::testing::TestParamInfo<TRefereeCase>& info) { return std::string(info.param.Name); });

}  // namespace
