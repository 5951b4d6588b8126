// Board geometry: line layout, edge masks, reach to the edge, MarkStar.

#include <gtest/gtest.h>

#include <bit>

#include "board/geometry.h"
#include "tests/engine_setup.h"

namespace {

class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureEngineStartup(); }
};

void ExpectReach(int x, int y, const std::array<int, 8>& want) {
  for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(EdgeReach[x][y][slot], want[slot]) << x << "," << y << " slot " << slot;
}

TEST_F(GeometryTest, EdgeReachExamples) {
  ExpectReach(0, 0, {0, 4, 4, 0, 0, 0, 4, 0});
  ExpectReach(9, 9, {4, 4, 4, 4, 4, 4, 4, 4});
  ExpectReach(19, 2, {2, 4, 0, 4, 0, 2, 0, 4});
}

TEST_F(GeometryTest, EdgeReachCountsCellsUpToTheEdge) {
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y)
      for (const THalfLine& h : HalfLines) {
        int n = 0;
        while (n < 4) {
          const int cx = x + (n + 1) * h.DX, cy = y + (n + 1) * h.DY;
          if (cx < 0 || cx >= BoardSize || cy < 0 || cy >= BoardSize) break;
          ++n;
        }
        ASSERT_EQ(EdgeReach[x][y][h.Slot], n) << x << "," << y << " slot " << int(h.Slot);
        ASSERT_EQ(h.DX * DirDY[h.Dir], h.DY * DirDX[h.Dir]);  // along the direction's step
      }
}

TEST_F(GeometryTest, DirectionSteps) {
  const int dx[4] = {1, 0, 1, 1}, dy[4] = {0, 1, 1, -1};
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(DirDX[d], dx[d]);
    EXPECT_EQ(DirDY[d], dy[d]);
  }
}

TEST_F(GeometryTest, EdgeMaskExamples) {
  EXPECT_EQ(DiagEdgeMask[0], 0x0F780000u);
  EXPECT_EQ(DiagEdgeMask[1], 0x0F3C0000u);
  EXPECT_EQ(DiagEdgeMask[19], 0x0F00000Fu);
  EXPECT_EQ(DiagEdgeMask[20], 0x0780000Fu);
  EXPECT_EQ(DiagEdgeMask[38], 0x000001EFu);
  EXPECT_EQ(AntiEdgeMask[0], 0x000001EFu);
  EXPECT_EQ(AntiEdgeMask[1], 0x000003CFu);
  EXPECT_EQ(AntiEdgeMask[19], 0x0F00000Fu);
  EXPECT_EQ(AntiEdgeMask[20], 0x0F00001Eu);
  EXPECT_EQ(AntiEdgeMask[38], 0x0F780000u);
  for (int line = 0; line < 20; ++line) {
    EXPECT_EQ(EdgeMaskOf(0, line), 0x0F00000Fu);
    EXPECT_EQ(EdgeMaskOf(1, line), 0x0F00000Fu);
  }
}

// Every position of every line: a board cell sits there exactly when its
// edge-mask bit is clear, and the four bits beyond each end are set.
TEST_F(GeometryTest, LineLayoutAgreesWithEdgeMasks) {
  for (int d = 0; d < 4; ++d)
    for (int line = 0; line < LineCount[d]; ++line) {
      uint32_t onBoard = 0;
      for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y)
          if (LineIndex(d, x, y) == line) onBoard |= 1u << (LinePos(d, x, y) + 4);
      ASSERT_NE(onBoard, 0u);
      const int first = std::countr_zero(onBoard), last = 31 - std::countl_zero(onBoard);
      // On-board positions are one unbroken run.
      ASSERT_EQ(std::popcount(onBoard), last - first + 1) << d << "/" << line;
      const uint32_t beyond = (0xFu << (first - 4)) | (0xFu << (last + 1));
      EXPECT_EQ(EdgeMaskOf(d, line), beyond) << "direction " << d << " line " << line;
      EXPECT_EQ(EdgeMaskOf(d, line) & onBoard, 0u);
    }
  // One step along a direction raises the line position by one on the same line.
  for (int d = 0; d < 4; ++d)
    for (int x = 0; x < BoardSize; ++x)
      for (int y = 0; y < BoardSize; ++y) {
        const int nx = x + DirDX[d], ny = y + DirDY[d];
        if (nx < 0 || nx >= BoardSize || ny < 0 || ny >= BoardSize) continue;
        EXPECT_EQ(LineIndex(d, nx, ny), LineIndex(d, x, y));
        EXPECT_EQ(LinePos(d, nx, ny), LinePos(d, x, y) + 1);
      }
}

int CountBits(const uint32_t rows[BoardSize]) {
  int n = 0;
  for (int x = 0; x < BoardSize; ++x) n += std::popcount(rows[x]);
  return n;
}

TEST_F(GeometryTest, MarkStarCorner) {
  uint32_t rows[BoardSize] = {};
  MarkStar(rows, 0, 0);
  EXPECT_EQ(CountBits(rows), 13);
  EXPECT_EQ(rows[0], 0x1Fu);  // (0, 0..4)
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(rows[i], 1u | 1u << i) << i;  // (i, 0) and (i, i)
  for (int x = 5; x < BoardSize; ++x) EXPECT_EQ(rows[x], 0u);
}

// The star drawn plainly: the cell and up to four cells in each of the
// eight half directions, as long as they are on the board.
void PlainStar(uint32_t rows[BoardSize], int x, int y) {
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int i = 0; i <= 4; ++i) {
        const int cx = x + i * dx, cy = y + i * dy;
        if (cx >= 0 && cx < BoardSize && cy >= 0 && cy < BoardSize) rows[cx] |= 1u << cy;
      }
}

TEST_F(GeometryTest, MarkStarCentreAndEveryCell) {
  uint32_t rows[BoardSize] = {};
  MarkStar(rows, 9, 9);
  EXPECT_EQ(CountBits(rows), 33);
  EXPECT_EQ(rows[9], 0x1FFu << 5);  // the whole column 5..13
  EXPECT_EQ(rows[5], 1u << 5 | 1u << 9 | 1u << 13);
  for (int x = 0; x < BoardSize; ++x)
    for (int y = 0; y < BoardSize; ++y) {
      uint32_t got[BoardSize] = {}, want[BoardSize] = {};
      MarkStar(got, x, y);
      PlainStar(want, x, y);
      for (int r = 0; r < BoardSize; ++r) ASSERT_EQ(got[r], want[r]) << x << "," << y << " row " << r;
    }
}

TEST_F(GeometryTest, MarkStarKeepsBitsAlreadySet) {
  uint32_t got[BoardSize], want[BoardSize] = {};
  for (int r = 0; r < BoardSize; ++r) got[r] = want[r] = 0x80001u << (r % 3);
  MarkStar(got, 10, 9);
  MarkStar(got, 3, 17);
  PlainStar(want, 10, 9);
  PlainStar(want, 3, 17);
  for (int r = 0; r < BoardSize; ++r) EXPECT_EQ(got[r], want[r]) << r;
}

}  // namespace
