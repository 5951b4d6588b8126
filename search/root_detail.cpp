#include "search/root_detail.h"

#include "HighPerformance/clock.h"
#include "HighPerformance/console.h"
#include "board/geometry.h"
#include "lib/proven.h"

std::atomic<int32_t> DetailRequested{0};
int32_t ShowDetail = 0;
double ProgressGap = MsToDays(250);

namespace {

constexpr int FirstReportedDepth = 3;
constexpr double MinGap = MsToDays(50);  // between two POS lines, and between two BEST lines

struct TRootDetail {
  double LastPos = -1.0;     // ClockDays() of the last POS written
  bool PosWritten = false;   // the root move in progress had its POS written
  int PosX = -1, PosY = -1;
  double LastBest = -1.0;
  int WrittenBestX = -1, WrittenBestY = -1;  // the last BEST written in the turn
  int HeldBestX = -1, HeldBestY = -1;        // a new best not yet written
  uint32_t Lost[BoardSize] = {};             // bit y of Lost[x]: LOST x,y written this turn
  double NextProgress = 0;                   // turn time from which the next progress line is due
};

TRootDetail Detail;

void WriteBest(int x, int y) {
  write_format("MESSAGE REALTIME BEST %d,%d", x, y);
  Detail.WrittenBestX = x;
  Detail.WrittenBestY = y;
  Detail.HeldBestX = Detail.HeldBestY = -1;
  Detail.LastBest = ClockDays();
}

}  // namespace

void BeginDetailTurn() {
  ShowDetail = DetailRequested.load(std::memory_order_relaxed);
  if (ShowDetail <= 0) return;
  Detail = TRootDetail{};
  Detail.NextProgress = ProgressGap;
}

void RootMoveStarted(int x, int y, int depth) {
  Detail.PosWritten = false;
  if (depth < FirstReportedDepth) return;
  const double now = ClockDays();
  if (Detail.LastPos >= 0 && now - Detail.LastPos < MinGap) return;
  write_format("MESSAGE REALTIME POS %d,%d", x, y);
  Detail.LastPos = now;
  Detail.PosWritten = true;
  Detail.PosX = x;
  Detail.PosY = y;
}

void RootMoveFinished(int x, int y, int depth, int32_t value, int bestX, int bestY) {
  if (depth < FirstReportedDepth) return;
  if (Detail.PosWritten && Detail.PosX == x && Detail.PosY == y) write_format("MESSAGE REALTIME DONE %d,%d", x, y);
  Detail.PosWritten = false;
  if (IsProvenLoss(value) && !(Detail.Lost[x] >> y & 1u)) {
    Detail.Lost[x] |= 1u << y;
    write_format("MESSAGE REALTIME LOST %d,%d", x, y);
  }
  if (bestX == Detail.WrittenBestX && bestY == Detail.WrittenBestY) {
    Detail.HeldBestX = Detail.HeldBestY = -1;
    return;
  }
  if (Detail.LastBest >= 0 && ClockDays() - Detail.LastBest < MinGap) {
    Detail.HeldBestX = bestX;
    Detail.HeldBestY = bestY;
    return;
  }
  WriteBest(bestX, bestY);
}

void FlushRootBest() {
  if (Detail.HeldBestX >= 0) WriteBest(Detail.HeldBestX, Detail.HeldBestY);
}

void AnnounceBestMove(int x, int y) {
  if (x != Detail.WrittenBestX || y != Detail.WrittenBestY) WriteBest(x, y);
  Detail.HeldBestX = Detail.HeldBestY = -1;
}

void SearchProgress(double elapsed, int depth, int nodes) {
  if (elapsed < Detail.NextProgress) return;
  Detail.NextProgress = elapsed + ProgressGap;
  write_format("MESSAGE searching depth %d n %d tm %d", depth, nodes, int(DaysToMs(elapsed)));
}
