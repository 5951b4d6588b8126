#!/usr/bin/env python3
"""Single-line mutations of the engine against the test suite.

Each entry of MUTATIONS names one line of the engine (the file and the exact
text of the line, leading and trailing blanks ignored) and the text that
replaces it. The entries are applied one at a time to a scratch copy of the
tree, which is built incrementally (only the mutated file and what links it
are rebuilt), and the in-process tests of the kavrin_tests binary are run
against it. A mutation that the tests do not notice "survives": either a test
is missing, or the entry is listed as equivalent with the reason why no test
can see it.

  scripts/mutants.py                 # every mutation, 4 at a time
  scripts/mutants.py --list          # names, files and state of the table
  scripts/mutants.py --check         # only the stale entries, no build
  scripts/mutants.py --only search.known-results-credit --only board.five-level
  scripts/mutants.py --jobs 6 --build-jobs 2 --scratch /tmp/kavrin-mutants

An entry is stale when its line is no longer found exactly once in its file
(the code was rewritten or the line occurs twice); stale entries are listed
first and skipped. Refresh them by hand after a rewrite: pick the line that
now does the same thing and give it the same kind of change.

Whole-process tests (those that start the built engine) are left out for
speed, except for mutations of protocol/, brain/ and main.cpp, which only
they can see; --whole-process runs them for every mutation. A mutation whose
test run passes the time limit (--timeout) counts as killed: it hangs.
Entries marked equivalent or accepted (each with its reason) are not run
unless --with-equivalent is given; one that is then killed is reported,
since its reason no longer holds.
"""

import argparse
import os
import queue
import shutil
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Suites that start the built engine as a child process.
WHOLE_PROCESS = ["DecisionProcess", "KeptProofProcess", "ManyFivesProcess", "MatchRunnerTest", "NoTimeProcess", "ProtocolBoard", "ProtocolCommands",
                 "ProtocolThreads", "SelfPlay"]


def M(name, path, line, replacement, equivalent=None, accepted=None):
    """equivalent: why no test can tell the mutant from the engine.
    accepted: why the mutant survives although it changes the behaviour
    (a test would need the clock or a search too long for the suite)."""
    return {"name": name, "file": path, "line": line, "replacement": replacement, "equivalent": equivalent,
            "accepted": accepted, "reason": equivalent or accepted}


# The table. Keep each line exactly as it stands in the source; the
# replacement is one line too (it may be empty: the step is skipped).
MUTATIONS = [
    # --- search/: alpha-beta, move generation, prover --------------------
    M("search.known-results-credit", "search/alpha_beta.cpp",
      "KnownScore = best;", "KnownScore = 0;"),
    M("search.known-results-not-first", "search/alpha_beta.cpp",
      "KnownFirst = true;", "KnownFirst = false;"),
    M("search.known-candidate-to-front", "search/alpha_beta.cpp",
      "cands.insert(cands.begin(), c);\n    }\n    found = -1;", "cands.insert(cands.end(), c);\n    }\n    found = -1;"),
    M("search.known-results-first-candidate-stays", "search/alpha_beta.cpp",
      "if (found > 0) {", "if (found > 1) {"),
    M("search.known-results-ties-take-the-last", "search/alpha_beta.cpp",
      "if (known(cands[i], v) && (!have || v > best)) {", "if (known(cands[i], v) && (!have || v >= best)) {"),
    M("search.known-extra-to-front", "search/alpha_beta.cpp",
      "if (found >= 0) {", "if (found > 0) {"),
    M("search.known-value-distance", "search/alpha_beta.cpp",
      "value = -KnownWinScore(d, Ply);", "value = -KnownWinScore(d, Ply + 1);"),
    M("search.extra-skip-window", "search/alpha_beta.cpp",
      "alpha > -ProvenMark;", "alpha >= -ProvenMark;", accepted=(
          "alpha exactly -500,000,000 at a defending node needs a defence whose reply was decided through a node "
          "cut to the width table with every kept move losing; no position of the suite builds one, and a tree "
          "built by hand has no extra children to skip unless it is expanded")),
    M("search.horizon-block-extension", "search/alpha_beta.cpp",
      "searchChildren = !ThreatCells[mover][3].empty() || block.BestLevel[mover] == 1 || block.BestLevel[mover] == 2;",
      "searchChildren = !ThreatCells[mover][3].empty() || block.BestLevel[mover] == 2;"),
    M("search.horizon-block-extension-off", "search/alpha_beta.cpp",
      "if (!searchChildren && status == nsForcedBlock && ThreatCells[other][4].size() == 1) {",
      "if (false) {"),
    M("search.beta-cut-strict", "search/alpha_beta.cpp",
      "if (v >= beta) break;", "if (v > beta) break;"),
    M("search.best-to-front-skipped", "search/alpha_beta.cpp",
      "NodePool.MoveChildToFront(node, best);", ""),
    M("search.best-reply-not-offered", "search/alpha_beta.cpp",
      "if (addToParent) NodePool.AddMissingChild(nodes[node].Parent, NodeX(nodes[best]), NodeY(nodes[best]));", ""),
    M("search.table-hit-at-root", "search/alpha_beta.cpp",
      "if (ply > 0) {", "if (ply >= 0) {"),
    M("search.decided-threshold", "search/alpha_beta.cpp",
      "if (IsProven(nodes[node].NodeScore)) return nodes[node].NodeScore;",
      "if (IsProven(nodes[node].NodeScore / 2)) return nodes[node].NodeScore;"),
    M("search.static-open-four-weight", "search/alpha_beta.cpp",
      "WrapMul(PatternScore[PC_OPEN_FOUR] - PatternScore[PC_THREE_STRAIGHT], int32_t(openFours));",
      "WrapMul(PatternScore[PC_OPEN_FOUR] - PatternScore[PC_THREE_STRAIGHT], int32_t(fives));"),
    M("search.static-spread-weight", "search/alpha_beta.cpp",
      "return WrapAdd(base, 20 * (vcfSpread - parentVcfSpread) + 5 * (vctSpread - parentVctSpread));",
      "return WrapAdd(base, 20 * (vcfSpread - parentVcfSpread) + 5 * (vctSpread + parentVctSpread));"),
    M("search.building-moves-skipped", "search/candidates.cpp",
      "AddBuildingMoves(*this, moverCode, candidates);", ""),
    M("search.building-moves-level", "search/candidates.cpp",
      "if (now > seen[k].Code && (n.BestLevel[mover] >= 2 || PatternLevel[now] >= 1))",
      "if (now > seen[k].Code && (n.BestLevel[mover] >= 3 || PatternLevel[now] >= 1))"),
    M("search.building-moves-improve", "search/candidates.cpp",
      "if (now > seen[k].Code && (n.BestLevel[mover] >= 2 || PatternLevel[now] >= 1))",
      "if (now >= seen[k].Code && (n.BestLevel[mover] >= 2 || PatternLevel[now] >= 1))"),
    M("search.counter-attacks-skipped", "search/candidates.cpp",
      "extras.push_back(m);", ""),
    M("search.counter-attacks-own-mask", "search/candidates.cpp",
      "if (vcfMask.Test(c->X, c->Y)) marked = true;", ""),
    M("search.vct-win-first-move-not-offered", "search/candidates.cpp",
      "b.NodePool.AddMissingChild(parent, x, y);", ""),
    M("search.vct-win-defences-not-offered", "search/candidates.cpp",
      "b.NodePool.AddMissingChild(parent, candidates[k]->X, candidates[k]->Y);", ""),
    M("search.vct-win-two-defences", "search/candidates.cpp",
      "for (size_t k = 0; k < 3 && k < candidates.size(); ++k)",
      "for (size_t k = 0; k < 2 && k < candidates.size(); ++k)"),
    M("search.vct-passes", "search/candidates.cpp",
      "const int passes = ply == 0 ? 2 : ply == 1 ? 1 : 0;", "const int passes = ply == 0 ? 1 : ply == 1 ? 1 : 0;",
      accepted=(
          "a gap: it needs a three-and-four win that only the second combination pass finds; none came up in "
          "3,000 random positions (with a budget of one second per search)")),
    M("search.vct-score", "search/candidates.cpp",
      "score = FiveScore - 10 * (depth + 1) - 1000 * (ply + 1);", "score = FiveScore - 10 * depth - 1000 * (ply + 1);"),
    M("search.vct-near-root-only", "search/candidates.cpp",
      "if (AddCounterAttacks(*this, ply, candidates, vcfMask) && ply < 2 &&",
      "if (AddCounterAttacks(*this, ply, candidates, vcfMask) && ply < 1 &&"),
    M("search.lost-score", "search/candidates.cpp",
      "score = 1000 * (ply + 1) - FiveScore;", "score = 1000 * ply - FiveScore;"),
    M("search.open-four-score", "search/candidates.cpp",
      "score = OpenFourScore - 100 * ply;", "score = OpenFourScore - 10 * ply;"),
    M("search.vcf-not-stored", "search/candidates.cpp",
      "HashTable->Store(StoneCount, PositionHash, depth);", ""),
    M("search.opponent-line-order", "search/candidates.cpp",
      "for (size_t i = WorkCells.size(); i-- > 0;) ListAddUnique(candidates, WorkCells[i]);",
      "for (size_t i = 0; i < WorkCells.size(); ++i) ListAddUnique(candidates, WorkCells[i]);"),
    M("search.three-cells-cap", "search/candidates.cpp",
      "while (candidates.size() < 100 && moved < WorkCells.size()) candidates.push_back(WorkCells[moved++]);",
      "while (candidates.size() < 10 && moved < WorkCells.size()) candidates.push_back(WorkCells[moved++]);"),
    M("search.width-table-ply3", "search/candidates.cpp",
      "{{35, 16}, {30, 12}, {20, 10}, {18, 8}, {16, 8}},", "{{35, 16}, {30, 12}, {20, 10}, {18, 9}, {16, 8}},"),
    M("search.box-margin", "search/candidates.cpp",
      "xMax = Max(xMax, x + 4);", "xMax = Max(xMax, x + 3);"),
    M("search.spread-order", "search/candidates.cpp",
      "vctSpread -= vcfSpread + int(ThreatCells[mover][1].size());",
      "vctSpread -= int(ThreatCells[mover][1].size());"),
    M("search.prover-five-limit", "search/prover.cpp",
      "if (Limit <= Level || Level >= VerifyRootRows || !(tn.Flags & WinPath) || cell.Side != 0) return false;",
      "if (Limit < Level || Level >= VerifyRootRows || !(tn.Flags & WinPath) || cell.Side != 0) return false;"),
    M("search.prover-store-level", "search/prover.cpp",
      "if (ok && !Nested && Level < 2) HashTable->Store(B.StoneCount, B.PositionHash, Limit);",
      "if (ok && !Nested && Level < 1) HashTable->Store(B.StoneCount, B.PositionHash, Limit);"),
    M("search.prover-open-four-refutes", "search/prover.cpp",
      "if (!B.ThreatCells[D][TL_OPEN_FOUR].empty() && B.ThreatCells[A][TL_FIVE].empty()) {",
      "if (!B.ThreatCells[D][TL_OPEN_FOUR].empty()) {"),
    M("search.prover-double-five", "search/prover.cpp",
      "if (B.ThreatCells[A][TL_FIVE].size() >= 2) {", "if (B.ThreatCells[A][TL_FIVE].size() >= 3) {"),
    M("search.prover-longest-defence", "search/prover.cpp",
      "MaxLen = Max(MaxLen, limitCopy);", "MaxLen = limitCopy;"),
    M("search.prover-counter-four-area", "search/prover.cpp",
      "M.Set(PointX[1], PointY[1]);", "", accepted=(
          "a gap: it needs a three whose only counter-four that matters touches the second defence point and "
          "nothing else of the winning lines. ProverCounterFour builds threes with a defender four through a "
          "defence point on purpose; in 3,420 such positions (851 confirmed wins) the mutant confirmed exactly "
          "the wins the engine confirms, since the winning lines' stars almost always cover that point")),
    M("search.prover-no-counter-four-check", "search/prover.cpp",
      "ThreeCheck = K > 1 && !B.ThreatCells[D][TL_FOUR].empty();", "ThreeCheck = false;"),
    M("search.prover-three-win-node", "search/prover.cpp",
      "if (K > 1) WinNode = Node;", ""),
    # --- tss/: four-only and three-and-four searches ---------------------
    M("tss.reorder-win-node", "tss/join_four.cpp",
      "if (j.WinNode == newLeaf) j.WinNode = partnerLeaf;", "", accepted=(
          "a gap: it needs a join won by a five cell at once whose partner-first order is unsound and whose "
          "main-first order is sound. Between two single fours the first pass already finds that win (the "
          "partner's four is a child of the main's and makes a double four), so it takes longer chains; none "
          "came up in 900,000 random positions (reordered joins that win by new fours did) and none is drawn "
          "by hand yet. "
          "Relinked chains themselves are checked by FourJoin.CombinationPassesKeepSoundRootsAndTakeBackWithdrawnWins")),
    M("tss.reorder-children-parent", "tss/join_four.cpp",
      "for (int32_t c = nodes[partnerLeaf].FirstChild; c != 0; c = nodes[c].NextSibling) nodes[c].Parent = partnerLeaf;",
      ""),
    M("tss.reorder-sibling-link", "tss/join_four.cpp",
      "nodes[j.Roots[r - 1].Node].NextSibling = mainTop;", ""),
    M("tss.reorder-never", "tss/join_four.cpp",
      "const bool valid = B.UndoThreatChain(j.Side, partnerNode, j.Pool);",
      "const bool valid = (B.UndoThreatChain(j.Side, partnerNode, j.Pool), false);"),
    M("tss.withdraw-depth", "tss/join_four.cpp",
      "j.Depth = savedDepth;", ""),
    M("tss.withdraw-win-node", "tss/join_four.cpp",
      "j.WinNode = savedWinNode;", ""),
    M("tss.withdraw-win-root", "tss/join_four.cpp",
      "j.WinRoot = savedWinRoot;", ""),
    M("tss.withdraw-root-kept", "tss/join_four.cpp",
      "--j.Total;", ""),
    M("tss.withdraw-sibling-kept", "tss/join_four.cpp",
      "j.Pool.Nodes[j.Roots[j.Total - 1].Node].NextSibling = 0;", ""),
    M("tss.withdraw-win-kept", "tss/join_four.cpp",
      "win = false;\n    j.Depth = savedDepth;", "j.Depth = savedDepth;"),
    M("tss.four-join-refuted-partner-joins", "tss/join_four.cpp",
      "if (refutedPartner) break;", ""),
    M("tss.four-join-both-refuted-join", "tss/join_four.cpp",
      "if (refutedPartner && j.RefutedMain) return false;", ""),
    M("tss.four-join-refuted-partner-not-carried", "tss/join_four.cpp",
      "if (!refutedPartner) refutedPartner = n.Flags & Refuted;", ""),
    M("tss.four-join-refuted-main-not-carried", "tss/join_four.cpp",
      "if (!refutedMain) refutedMain = n.Flags & Refuted;", ""),
    M("tss.four-join-depth-of-five", "tss/join_four.cpp",
      "if (b < j.Depth) j.Depth = b;", "if (b <= j.Depth) j.Depth = b + 1;"),
    M("tss.four-join-main-budget", "tss/join_four.cpp",
      "if (a - 2 < b) return false;", "if (a - 3 < b) return false;"),
    M("tss.four-join-new-four-level", "tss/join_four.cpp",
      "if (c.BestLevel[si] < TL_FOUR) continue;", "if (c.BestLevel[si] < TL_THREE) continue;"),
    M("tss.four-driver-one-pass", "tss/four_search.cpp",
      "while (!win && total > prevTotal && pass < 2) {", "while (!win && total > prevTotal && pass < 1) {"),
    M("tss.four-driver-pairs-from-start", "tss/four_search.cpp",
      "const int jStart = prevStart > i ? prevStart : i + 1;", "const int jStart = i + 1;"),
    M("tss.four-driver-joined-move", "tss/four_search.cpp",
      "x = ForcedWinMoves[0]->X;", ""),
    M("tss.four-driver-opponent-line-kept", "tss/four_search.cpp",
      "if (side != SideOwn) ForcedWinMoves.clear();", ""),
    M("tss.four-driver-played-move-kept", "tss/four_search.cpp",
      "if (!ForcedWinMoves.empty()) ForcedWinMoves.erase(ForcedWinMoves.begin());  // played now", ""),
    M("tss.vct-win-root", "tss/threat_search.cpp", "winRoot = k;", ""),
    M("tss.vct-final-move", "tss/threat_search.cpp", "x = ThreatX(TssPool.Nodes[TssRoots[winRoot].Node]);", "",
      equivalent="the pass loop has already set x from the same root when it confirmed the win"),
    M("tss.vct-passes-bound", "tss/threat_search.cpp", "if (++pass > passes) break;", "if (++pass >= passes) break;"),
    M("tss.vct-roots-fours-first", "tss/threat_search.cpp", "for (int level : {TL_THREE, TL_FOUR}) {",
      "for (int level : {TL_FOUR, TL_THREE}) {"),
    M("tss.vct-refuted-pair", "tss/join_threat.cpp",
      "if (refutedMain && (nodes[r.Node].Flags & Refuted)) continue;", "", equivalent=(
          "a refuted main root ends the main walk at its first node, so no partner of it is ever tried; "
          "leaving refuted partners in the list changes nothing")),
    # --- board/: tables, geometry and pattern rules (rewrite-proof lines)
    M("board.four-score", "board/patterns.h", "90, 90, 90, 90, 90,", "90, 90, 90, 90, 91,"),
    M("board.closed-three-score", "board/patterns.h", "0, 1, 2, 2, 10, 11,", "0, 1, 2, 2, 10, 10,"),
    M("board.four-level", "board/patterns.h", "2, 2, 2, 2, 2,     // fours", "2, 2, 2, 2, 1,     // fours"),
    M("board.open-three-level", "board/patterns.h", "1, 1, 1, 1, 1,     // open threes",
      "1, 1, 1, 1, 0,     // open threes"),
    M("board.class-run", "board/patterns.cpp", "{3, 1}, {4, 2}, {3, 2}, {2, 2}, {4, 3}, {3, 3}, {2, 3}, {1, 3},",
      "{3, 1}, {4, 2}, {3, 2}, {2, 2}, {4, 3}, {3, 3}, {3, 2}, {1, 3},"),
    M("board.room-for-five", "board/patterns.cpp",
      "BlockClass[blockers] = (blockers & 0x10) || left + right < 4 ? 0 : uint8_t(ClassOf(left, right));",
      "BlockClass[blockers] = (blockers & 0x10) || left + right < 5 ? 0 : uint8_t(ClassOf(left, right));"),
    M("board.closed-three-in-five", "board/patterns.cpp",
      "if (size > 5) return entry(PC_THREE_CLOSED, 0);", "if (size >= 5) return entry(PC_THREE_CLOSED, 0);"),
    M("board.straight-three", "board/patterns.cpp",
      "if (n >= 2 && moves[1].F == moves[0].F + 1 && moves[1].G == moves[0].G + 4)",
      "if (n >= 2 && moves[1].F == moves[0].F + 1)", equivalent=(
          "two open-four moves in neighbouring frames f and f + 1 need the three stones f+2..f+4 of both "
          "frames, so they are f+1 and f+5: always four apart")),
    M("board.narrow-one", "board/patterns.cpp",
      "if (stones == 1u << 4) return entry(size == 5 ? PC_ONE_NARROW : PC_ONE, 0);",
      "if (stones == 1u << 4) return entry(size == 6 ? PC_ONE_NARROW : PC_ONE, 0);"),
    M("board.split-three-keys", "board/geometry.cpp",
      "set(PC_THREE_SPLIT1, {0, 2, 5});    // move f+2, open four f+1..f+4",
      "set(PC_THREE_SPLIT1, {0, 2, 4});    // move f+2, open four f+1..f+4"),
    M("board.four-keys", "board/geometry.cpp",
      "for (int c = PC_FOUR_0; c <= PC_FOUR_4; ++c) set(c, {uint8_t(c - PC_FOUR_0)});",
      "for (int c = PC_FOUR_0; c < PC_FOUR_4; ++c) set(c, {uint8_t(c - PC_FOUR_0)});"),
    M("board.edge-reach-diagonal", "board/geometry.cpp", "r[4] = uint8_t(Min(int(r[0]), int(r[2])));",
      "r[4] = uint8_t(Min(int(r[0]), int(r[3])));"),
    M("board.edge-reach-far", "board/geometry.cpp", "r[2] = uint8_t(Min(4, BoardSize - 1 - x));",
      "r[2] = uint8_t(Min(3, BoardSize - 1 - x));"),
    M("board.star-centre", "board/geometry.cpp", "rows[x] |= 1u << y;", ""),
    # The evaluation's sums wrap in 32 bits: defined, with the values a plain
    # addition gives, so only the sanitizer build tells the overflowing forms.
    M("board.eval-make-sign", "board/incremental.cpp",
      "MakeLines<true, 1>(*this, x, y, acc, rec);\nEval = WrapAdd(Eval, s == 0 ? acc : WrapNeg(acc));",
      "MakeLines<true, 1>(*this, x, y, acc, rec);\nEval = WrapAdd(Eval, acc);"),
    M("board.eval-make-overflows", "board/incremental.cpp",
      "MakeLines<true, 1>(*this, x, y, acc, rec);\nEval = WrapAdd(Eval, s == 0 ? acc : WrapNeg(acc));",
      "MakeLines<true, 1>(*this, x, y, acc, rec);\nEval += s == 0 ? acc : -acc;", accepted=(
          "undefined behaviour only: a plain signed sum overflows exactly where the wrapped one wraps, and a Release build gives the same values; the sanitizer build's ManyFives tests abort on it")),
    M("board.eval-make-cell-term", "board/incremental.cpp", "Eval = WrapAdd(Eval, cell.Score[1] - cell.Score[0]);",
      "Eval = WrapAdd(Eval, 0);"),
    M("board.eval-unmake-sign", "board/incremental.cpp",
      "Eval = WrapAdd(Eval, cell.Score[0] - cell.Score[1]);\nEval = WrapAdd(Eval, s == 0 ? acc : WrapNeg(acc));",
      "Eval = WrapAdd(Eval, cell.Score[0] - cell.Score[1]);\nEval = WrapAdd(Eval, WrapNeg(acc));"),
    M("board.eval-unmake-overflows", "board/incremental.cpp",
      "Eval = WrapAdd(Eval, cell.Score[0] - cell.Score[1]);\nEval = WrapAdd(Eval, s == 0 ? acc : WrapNeg(acc));",
      "Eval += cell.Score[0] - cell.Score[1];\nEval += s == 0 ? acc : -acc;", accepted=(
          "undefined behaviour only: a plain signed sum overflows exactly where the wrapped one wraps, and a Release build gives the same values; the sanitizer build's ManyFives tests abort on it")),
    M("board.eval-judged-sum", "board/incremental.cpp", "acc = WrapAdd(acc, S == 0 ? d0 - d1 : d1 - d0);",
      "acc = WrapAdd(acc, d0 - d1);"),
    M("board.eval-judged-overflows", "board/incremental.cpp", "acc = WrapAdd(acc, S == 0 ? d0 - d1 : d1 - d0);",
      "acc += S == 0 ? d0 - d1 : d1 - d0;", accepted=(
          "undefined behaviour only: a plain signed sum overflows exactly where the wrapped one wraps, and a Release build gives the same values; the sanitizer build's ManyFives tests abort on it")),
    M("board.eval-recount-unwrapped", "board/verify.cpp", "if (int32_t(uint32_t(uint64_t(eval))) != b.Eval)",
      "if (eval != b.Eval)"),
    M("board.cell-weight-overflows", "board/board.h",
      "return WrapAdd(WrapMul(4, cell.Score[WeightMover]), WrapMul(3, cell.Score[WeightOpponent]));",
      "return 4 * cell.Score[WeightMover] + 3 * cell.Score[WeightOpponent];", accepted=(
          "undefined behaviour only: a plain signed sum overflows exactly where the wrapped one wraps, and a Release build gives the same values; the sanitizer build's ManyFives tests abort on it; a cell needs five lines for both sides to pass 32 bits")),
    M("search.static-score-overflows", "search/alpha_beta.cpp",
      "int32_t base = mover == 0 ? Eval : WrapNeg(Eval);", "int32_t base = mover == 0 ? Eval : -Eval;", accepted=(
          "undefined behaviour only: a plain signed sum overflows exactly where the wrapped one wraps, and a Release build gives the same values; the sanitizer build's ManyFives tests abort on it")),
    M("board.best-dir-first-highest", "board/incremental.cpp",
      "if (cell.Code[d][s] > cell.Code[best][s]) best = d;", "if (cell.Code[d][s] >= cell.Code[best][s]) best = d;"),
    M("board.list-order-append", "board/incremental.cpp",
      "b.ThreatCells[s][lv].push_back(&cell);", "b.ThreatCells[s][lv].insert(b.ThreatCells[s][lv].begin(), &cell);"),
    M("board.sort-ties-by-index", "board/board.cpp",
      "return wa != wb ? wa > wb : a->Index() < b->Index();", "return wa != wb ? wa > wb : a->Index() > b->Index();"),
    M("board.first-stone", "board/board.cpp", "if (StoneCount == 0) {", "if (StoneCount <= 1) {"),
    # The new game resets every piece of per-game state.
    M("board.new-game-reported-score", "board/board.cpp", "ReportedScore = 0;", ""),
    M("board.new-game-first-turn", "board/board.cpp", "FirstTurn = 1;", ""),
    M("board.new-game-stone-count", "board/board.cpp", "StoneCount = 0;", ""),
    M("board.new-game-eval", "board/board.cpp", "Eval = 0;", ""),
    M("board.new-game-forced-win-moves", "board/board.cpp", "ForcedWinMoves.clear();", ""),
    M("board.new-game-hash", "board/board.cpp", "PositionHash = 0;", ""),
    M("board.new-game-table", "board/board.cpp", "if (HashTable) HashTable->Reset();", ""),
    M("board.new-game-line-words", "board/board.cpp",
      "if (HashTable) HashTable->Reset();\n// 5.-6. Line words and threat lists.\nfor (auto& dir : LineBits)\nfor (auto& line : dir) line[0] = line[1] = 0;",
      "if (HashTable) HashTable->Reset();\n// 5.-6. Line words and threat lists.\nfor (auto& dir : LineBits)\n;"),
    M("board.new-game-two-bit-lines", "board/board.cpp",
      "for (int line = 0; line < LineCount[d]; ++line) LineCells[d][line] = TwoBitLine(EdgeMaskOf(d, line), 0, 0);",
      ""),
    M("board.new-game-threat-lists", "board/board.cpp", "for (TStoneList& list : side) list.clear();", ""),
    M("board.new-game-undo", "board/board.cpp", "Undo.Trusted = true;\nUndo.Clear();", "Undo.Trusted = true;\n"),
    M("board.new-game-cell-side", "board/board.cpp", "c.Side = 0;", ""),
    M("board.new-game-cell-stale", "board/board.cpp", "c.Stale = 0;", "",
      equivalent="RecodeCell, which follows, clears the stale mark of each direction it judges"),
    M("board.new-game-cell-patterns", "board/board.cpp", "c.ClearPatterns();", ""),
    M("board.first-stone-x", "board/board.cpp", "FirstStoneX = x;", ""),
    # The first-level threats' shares of a timed three-and-four search, and
    # the loss of a node cut to the width table.
    M("tss.root-share-off", "tss/threat_search.cpp", "if (shared) ArmRootShare(*this, tEnd, count - r);", ""),
    M("tss.root-share-whole-pool", "tss/threat_search.cpp",
      "b.ThreatNodeLimit = used + (TTSS_BUF::Capacity - used) / rootsLeft;", "b.ThreatNodeLimit = TTSS_BUF::Capacity;"),
    M("tss.root-share-whole-time", "tss/threat_search.cpp",
      "b.ThreatDeadline = now + (end - now) / rootsLeft;", "b.ThreatDeadline = end;"),
    M("tss.untimed-threshold", "tss/threat_search.cpp",
      "constexpr double UntimedBudgetMs = 3600000.0;", "constexpr double UntimedBudgetMs = 86400000.0;"),
    M("tss.passes-whole-pool", "tss/threat_search.cpp", "ThreatNodeLimit = TTSS_BUF::Capacity;", "",
      equivalent=(
          "the last root the first pass arms gets all the pool that is left; the pass stops before its last "
          "root only once the whole budget is spent, and then no combination pass starts")),
    M("tss.share-disarmed", "tss/threat_search.cpp", "Board.ThreatNodeLimit = TTSS_BUF::Capacity;", ""),
    M("tss.expansion-node-limit", "tss/expand_threat.cpp",
      "if ((++ThreatExpansions & 255) == 0 && (pool.NodeCount > ThreatNodeLimit || ClockDays() > ThreatDeadline)) {",
      "if ((++ThreatExpansions & 255) == 0 && (ClockDays() > ThreatDeadline)) {"),
    M("search.trimmed-loss-proven", "search/alpha_beta.cpp",
      "if (IsProvenLoss(alpha) && NodeTrimmed[node] == TrimMark()) alpha = -ProvenMark;", ""),
    M("search.trim-not-marked", "search/candidates.cpp",
      "if (TrimToWidth(ply, candidates)) NodeTrimmed[node] = TrimMark();", "TrimToWidth(ply, candidates);"),
    M("search.trim-mark-kept", "search/candidates.cpp", "NodeTrimmed[node] = 0;", ""),
    # --- hash_table/ ------------------------------------------------------
    M("hash.release-last-bucket", "hash_table/hash_table.cpp",
      "while (RecycledUpTo < n) {", "while (RecycledUpTo < n - 1) {"),
    M("hash.reset-bucket-zero", "hash_table/hash_table.cpp", "Buckets[0].clear();", ""),
    M("hash.store-overwrites", "hash_table/hash_table.cpp",
      "item->Outcome = uint16_t(StoredWin | (distance & DistanceMask));", "item->Outcome = uint16_t(StoredWin);"),
    M("hash.binary-search", "hash_table/hash_table.cpp", "hi = index - 1;", "hi = index - 2;"),
    M("hash.full-sticks", "hash_table/hash_table.cpp", "Full = true;", ""),
    M("hash.bucket-bound", "hash_table/hash_table.cpp",
      "inline bool ValidBucket(int stoneCount) { return stoneCount >= 0 && stoneCount < THash_Table::BucketCount; }",
      "inline bool ValidBucket(int stoneCount) { return stoneCount > 0 && stoneCount < THash_Table::BucketCount; }"),
    # --- decision/: turn driver -------------------------------------------
    M("decision.widen-twice", "decision/choose_move.cpp",
      "if (!widened) childCells[NodeX(child)] |= 1u << NodeY(child);", "childCells[NodeX(child)] |= 1u << NodeY(child);",
      equivalent="the marks are read only while not widened, so marking after widening changes nothing"),
    M("decision.widen-cells-twice", "decision/choose_move.cpp",
      "if (board.Cells[x][y].Side != 0 || (childCells[x] >> y & 1u)) continue;",
      "if (board.Cells[x][y].Side != 0) continue;"),
    M("decision.widen-root-score-kept", "decision/choose_move.cpp",
      "pool.Nodes[0].NodeScore = 0;", ""),
    M("decision.widen-not-once", "decision/choose_move.cpp",
      "widened = true;", ""),
    M("decision.single-move-deepens", "decision/choose_move.cpp",
      "const bool answer = notLost > 1 || (notLost == 0 && !widened);",
      "const bool answer = notLost > 0 || (notLost == 0 && !widened);"),
    M("decision.lost-threshold", "decision/choose_move.cpp",
      "if (!IsProvenWin(child.NodeScore)) ++notLost;", "if (child.NodeScore <= 0) ++notLost;"),
    M("decision.lost-at-the-mark", "decision/choose_move.cpp",
      "if (!IsProvenWin(child.NodeScore)) ++notLost;", "if (child.NodeScore < ProvenMark) ++notLost;"),
    M("decision.deepen-past-the-mark", "decision/choose_move.cpp",
      "return IsProvenWin(acceptedScore) || elapsed >= DeepenLimit || SearchDepth > MaxSearchDepth;",
      "return acceptedScore >= ProvenMark || elapsed >= DeepenLimit || SearchDepth > MaxSearchDepth;"),
    M("decision.aborted-move-not-played", "decision/choose_move.cpp",
      "lastScore = rootSearch();\nx = bestX;\ny = bestY;", "lastScore = rootSearch();\n\n", accepted=(
          "only the clock aborts an iteration of the turn driver (the abort limit is never below zero while "
          "deepening may start), and the aborted iteration changes the move only when it has already found a "
          "better one; no in-process test can stage that without a clock hook. The search's side of it is "
          "SearchNodeTest.AbortRightAfterTheFirstRootChild")),
    # Killed by TurnDriverTest.AnAbortedIterationEndsTheTurn whenever an
    # iteration is aborted, as it is on an ordinary machine (the test is
    # skipped where none is).
    M("decision.aborted-score-accepted", "decision/choose_move.cpp",
      "if (!RootScored) lastScore = acceptedScore;\nbreak;", "if (!RootScored) lastScore = acceptedScore;"),
    # A turn with no time: an iteration cut before any root move was scored.
    M("decision.unscored-ignored", "decision/choose_move.cpp", "const bool unscored = TimedOut && !RootScored;",
      "const bool unscored = false;"),
    M("decision.unscored-window-score", "decision/choose_move.cpp",
      "if (unscored) lastScore = StaticScore(0, 1, 0, 0, 0, 0);", ""),
    M("decision.unscored-static-cell", "decision/choose_move.cpp", "if (unscored && HeaviestRootChild(*this, x, y)) {",
      "if (false) {"),
    M("decision.heaviest-ties-last", "decision/choose_move.cpp", "if (!found || weight > best) {",
      "if (!found || weight >= best) {"),
    M("search.root-scored-never", "search/alpha_beta.cpp", "if (ply == 0) RootScored = true;", "", accepted=(
        "with the mark never raised, only an iteration cut by the clock after it scored a root move reads as "
        "unscored; the tests never cut a search at a chosen point by the clock")),
    M("decision.deepening-after-cut", "decision/choose_move.cpp",
      "if (NodePool.Nodes[0].FirstChild != 0 && !TimedOut) {", "if (NodePool.Nodes[0].FirstChild != 0) {", accepted=(
          "after a cut first iteration the deepening limit has passed too in every case a test can set without "
          "timing a search (0 ms, a time left at or below 0)")),
    M("decision.cut-deeper-score", "decision/choose_move.cpp", "if (!RootScored) lastScore = acceptedScore;", "",
      accepted=("a deeper iteration cut before its first root move is scored needs the clock to pass between that "
                "move's search and its scoring")),
    M("decision.second-iteration", "decision/choose_move.cpp",
      "if (SearchDepth < 2) return true;", "if (SearchDepth < 1) return true;"),
    M("decision.max-depth", "decision/choose_move.cpp",
      "return IsProvenWin(acceptedScore) || elapsed >= DeepenLimit || SearchDepth > MaxSearchDepth;",
      "return IsProvenWin(acceptedScore) || elapsed >= DeepenLimit || SearchDepth >= MaxSearchDepth;",
      accepted=(
          "the 21st iteration is reached only after twenty complete iterations with two or more root moves "
          "not lost and none decided, seconds of search at least; too slow for the suite")),
    M("decision.opening-centre", "decision/choose_move.cpp", "y = 9;", "y = 10;"),
    M("decision.opening-reply-count", "decision/choose_move.cpp",
      "if (StoneCount <= 2) return OpeningReply(*this, x, y);", "if (StoneCount <= 1) return OpeningReply(*this, x, y);"),
    M("decision.stored-move-kept", "decision/choose_move.cpp",
      "ForcedWinMoves.erase(ForcedWinMoves.begin());", ""),
    # The turn driver's early checks, in their order, and the steps of a
    # searched turn.
    M("decision.full-board", "decision/choose_move.cpp",
      "if (StoneCount >= CellCount) return false;", "if (StoneCount > CellCount) return false;"),
    M("decision.greeting", "decision/choose_move.cpp",
      'if (FirstTurn) send_message("Here we go-mo-ku...");', ""),
    M("decision.root-stone-count", "decision/choose_move.cpp", "RootStoneCount = StoneCount;", "",
      equivalent="nothing in the engine reads RootStoneCount; only the search benchmark sets it"),
    M("decision.table-released", "decision/choose_move.cpp", "HashTable->ReleaseUpTo(StoneCount);", ""),
    M("decision.turn-start", "decision/choose_move.cpp", "StartTurn();", ""),
    M("decision.first-move-count", "decision/choose_move.cpp",
      "if (StoneCount == 0) {\nx = 9;", "if (StoneCount == 1) {\nx = 9;"),
    M("decision.opening-centre-x", "decision/choose_move.cpp", "x = 9;", "x = 10;"),
    M("decision.own-five-after-stored-move", "decision/choose_move.cpp",
      "if (!ThreatCells[0][4].empty()) {", "if (!ThreatCells[0][4].empty() && ForcedWinMoves.empty()) {"),
    M("decision.own-five-report", "decision/choose_move.cpp", "ReportTurn(0);", ""),
    M("decision.stored-move-unchecked", "decision/choose_move.cpp",
      "if (next->Side == 0 && (fives.empty() || (fives.size() == 1 && fives[0] == next))) {",
      "if (fives.empty() || (fives.size() == 1 && fives[0] == next)) {"),
    M("decision.stored-move-leaves-five", "decision/choose_move.cpp",
      "if (next->Side == 0 && (fives.empty() || (fives.size() == 1 && fives[0] == next))) {",
      "if (next->Side == 0) {"),
    M("decision.stored-block-dropped", "decision/choose_move.cpp",
      "if (next->Side == 0 && (fives.empty() || (fives.size() == 1 && fives[0] == next))) {",
      "if (next->Side == 0 && fives.empty()) {"),
    M("decision.stale-line-kept", "decision/choose_move.cpp", "ForcedWinMoves.clear();", ""),
    M("decision.first-depth", "decision/choose_move.cpp", "SearchDepth = 1;\nNodePool.ResetTree();",
      "SearchDepth = 2;\nNodePool.ResetTree();"),
    M("decision.tree-kept", "decision/choose_move.cpp", "NodePool.ResetTree();", ""),
    M("decision.budget-not-computed", "decision/choose_move.cpp", "ComputeTimeBudget();", ""),
    M("decision.timed-out-kept", "decision/choose_move.cpp", "TimedOut = false;", ""),
    M("decision.two-fives-searched", "decision/choose_move.cpp",
      "int32_t lastScore = ThreatCells[1][4].size() > 1 ? LostAtOnce : rootSearch();",
      "int32_t lastScore = ThreatCells[1][4].size() > 2 ? LostAtOnce : rootSearch();"),
    M("decision.lost-at-once-level", "decision/choose_move.cpp",
      "constexpr int32_t LostAtOnce = -1000000000;", "constexpr int32_t LostAtOnce = -1000000001;", equivalent=(
          "no search returns -1,000,000,000 or less at the root (its lowest score is a loss at ply 1, "
          "-999,999,000), so only the no-search score of two opponent fives reaches the mark, and both values "
          "take the same fallback and the same report line")),
    M("decision.fallback-after-first-iteration", "decision/choose_move.cpp",
      "if ((acceptedScore <= LostAtOnce && SearchDepth < 2) || noCell) RandomFallbackMove(x, y);",
      "if ((acceptedScore <= LostAtOnce && SearchDepth < 3) || noCell) RandomFallbackMove(x, y);", equivalent=(
          "a score at the lost-at-once mark comes only from the turn without search, whose depth is 1")),
    M("decision.report-accepted-score", "decision/choose_move.cpp",
      "ReportTurn(lastScore);", "ReportTurn(acceptedScore);", accepted=(
          "the two scores differ only after an aborted iteration, and only the clock aborts one; "
          "TurnDriverTest.AnAbortedIterationEndsTheTurn checks the aborted turn's move, not its report")),
    M("decision.budget-deepen", "decision/time_budget.cpp",
      "DeepenLimit = Min(0.9 * turnDays, 0.3 * turnShare);", "DeepenLimit = Min(0.9 * turnDays, 0.4 * turnShare);"),
    M("decision.budget-root", "decision/time_budget.cpp",
      "RootLimit = Min(0.995 * turnDays, 0.95 * turnShare - MsToDays(500.0));",
      "RootLimit = Min(0.995 * turnDays, 0.95 * turnShare - MsToDays(400.0));"),
    M("decision.budget-answer-margin", "decision/time_budget.cpp",
      "AbortLimit -= margin;", ""),
    M("decision.budget-class-zero", "decision/time_budget.cpp",
      "if (DeepenLimit < MsToDays(6000.0))", "if (DeepenLimit < MsToDays(5000.0))"),
    # The proven mark: every reader is strict, so the mark itself (a node cut
    # to the width table) is never read as a proven result.
    M("proven.win-at-the-mark", "lib/proven.h", "constexpr bool IsProvenWin(int64_t score) { return score > ProvenMark; }",
      "constexpr bool IsProvenWin(int64_t score) { return score >= ProvenMark; }"),
    M("proven.loss-at-the-mark", "lib/proven.h",
      "constexpr bool IsProvenLoss(int64_t score) { return score < -ProvenMark; }",
      "constexpr bool IsProvenLoss(int64_t score) { return score <= -ProvenMark; }"),
    M("decision.report-win-kept-at-the-mark", "decision/report.cpp", "if (IsProvenWin(score)) return stats;",
      "if (score >= ProvenMark) return stats;"),
    M("decision.report-win-lost-at-the-mark", "decision/report.cpp",
      "if (!IsProvenLoss(score)) return std::string(\":-\\\\ \") + number + \" \" + stats;",
      "if (score > -ProvenMark) return std::string(\":-\\\\ \") + number + \" \" + stats;"),
    M("decision.report-loss-silent-at-the-mark", "decision/report.cpp", "if (IsProvenLoss(score)) return std::nullopt;",
      "if (score <= -ProvenMark) return std::nullopt;"),
    M("decision.report-loss-middle-at-the-mark", "decision/report.cpp", "if (!IsProvenWin(score)) {",
      "if (score < ProvenMark) {"),
    M("decision.detail-lost-at-the-mark", "search/root_detail.cpp", "if (IsProvenLoss(value) && !(Detail.Lost[x] >> y & 1u)) {",
      "if (value <= -ProvenMark && !(Detail.Lost[x] >> y & 1u)) {"),
    M("kept.tree-reply-at-the-mark", "decision/kept_proof.cpp", "if (IsProvenWin(nodes[r].NodeScore))",
      "if (nodes[r].NodeScore >= ProvenMark)"),
    M("tools.reading-win-at-the-mark", "tools/manager/report_reading.cpp", "reading.ProvenWin = IsProvenWin(score);",
      "reading.ProvenWin = score >= ProvenMark;"),
    M("tools.reading-loss-at-the-mark", "tools/manager/report_reading.cpp", "reading.ProvenLoss = IsProvenLoss(score);",
      "reading.ProvenLoss = score <= -ProvenMark;"),
    M("tools.claim-at-the-mark", "tools/manager/report_reading.cpp", "return end != p && *end == ' ' && IsProvenWin(score);",
      "return end != p && *end == ' ' && score >= ProvenMark;"),
    M("tools.web-win-at-the-mark", "tools/web/web_analysis.cpp", "if (IsProvenWin(score)) return me + \" wins by force\";",
      "if (score >= ProvenMark) return me + \" wins by force\";"),
    M("decision.report-first-turn", "decision/report.cpp", "FirstTurn = 0;", ""),
    M("decision.report-grat", "decision/report.cpp", "if (opponentFives > 1) {", "if (opponentFives > 2) {"),
    M("decision.report-remembered", "decision/report.cpp", "ReportedScore = reported;", ""),
    M("decision.budget-abort", "decision/time_budget.cpp",
      "AbortLimit = Min(turnShare, turnDays);", "AbortLimit = Max(turnShare, turnDays);"),
    M("decision.budget-time-class", "decision/time_budget.cpp",
      "else if (DeepenLimit < MsToDays(12000.0))", "else if (DeepenLimit < MsToDays(10000.0))"),
    # --- decision/ and search/: proven wins kept across turns ----------------
    M("kept.four-not-blocked", "decision/kept_proof.cpp", "if (fives.size() == 1) {", "if (false) {"),
    M("kept.lookup-off", "decision/kept_proof.cpp",
      "if (fives.empty() && store.Find(board.StoneCount, board.PositionHash, kx, ky) && board.Cells[kx][ky].Side == 0 &&",
      "if (false &&"),
    M("kept.taken-answer", "decision/kept_proof.cpp",
      "if (fives.empty() && store.Find(board.StoneCount, board.PositionHash, kx, ky) && board.Cells[kx][ky].Side == 0 &&",
      "if (fives.empty() && store.Find(board.StoneCount, board.PositionHash, kx, ky) &&", equivalent=(
          "an entry is found by the position's own hash and stone count, and its move was an empty cell of that "
          "position when it was proven; only a 64-bit key collision gives a taken cell, and the check guards that")),
    M("kept.open-four-unchecked", "decision/kept_proof.cpp", "!LeavesOpenFour(board, kx, ky)) {", "true) {"),
    M("kept.unforeseen-kept", "decision/kept_proof.cpp", "store.Clear();", ""),
    M("kept.never-pruned", "decision/kept_proof.cpp",
      "if (store.Count > TProofStore::Capacity / 4) store.Prune(board.StoneCount);", ""),
    M("kept.unproven-kept", "decision/kept_proof.cpp", "if (!IsProvenWin(score)) return;", "if (score < 0) return;"),
    M("kept.kept-at-the-mark", "decision/kept_proof.cpp", "if (!IsProvenWin(score)) return;",
      "if (score < ProvenMark) return;"),
    M("kept.beside-four-only-line", "decision/kept_proof.cpp",
      "if (!board.ForcedWinMoves.empty()) return;  // the four-only line plays it out", "", accepted=(
          "a stored four-only line is played before any kept proof is looked at, and it is dropped only where "
          "the four-only proof itself was wrong; then a kept proof could answer instead of the search, with a "
          "move that is a proven win too. No four-only proof is known to go wrong")),
    M("kept.root-tree-not-walked", "decision/kept_proof.cpp",
      "if (IsProvenLoss(nodes[c].NodeScore)) KeepWin(board, c, board.PositionHash, board.StoneCount, 0);", ""),
    M("kept.tree-not-walked", "decision/kept_proof.cpp",
      "KeepTree(board, r, after ^ ZobristKeys[SideOpponent - 1][NodeX(nodes[r])][NodeY(nodes[r])], stones + 2, ply + 2);",
      "{}"),
    M("kept.win-move-not-added", "decision/kept_proof.cpp", "board.ProofStore.Add(stones, hash, x, y);", ""),
    M("kept.flag-kept", "decision/kept_proof.cpp", "store.Kept = false;\nif (!IsProvenWin(score)) return;",
      "if (!IsProvenWin(score)) return;"),
    M("kept.prover-adds-nothing", "search/prover.cpp",
      "if (ok && Attacker == SideOwn) B.ProofStore.Add(B.StoneCount, B.PositionHash, x, y);", ""),
    M("kept.new-game-keeps", "board/board.cpp", "ProofStore.Clear();", ""),
    M("kept.board-keeps", "brain/brain.cpp", "void begin_board_setup() { DropKeptProof(*Board); }",
      "void begin_board_setup() {}"),
    M("store.stone-count-ignored", "search/proof_store.cpp",
      "if (e.Key == key && e.Stones == stones) {", "if (e.Key == key) {", equivalent=(
          "two positions with different stone counts share a key only by a 64-bit collision of their hashes; "
          "the stone count guards that case alone")),
    M("store.fill-limit-off", "search/proof_store.cpp", "if (Count >= MaxCount) {", "if (false) {"),
    M("store.prune-drops-equal", "search/proof_store.cpp",
      "if (e.Generation == old && e.Stones >= stones) Add(e.Stones, e.Key, e.X, e.Y);",
      "if (e.Generation == old && e.Stones > stones) Add(e.Stones, e.Key, e.X, e.Y);"),
    M("store.prune-forgets-kept", "search/proof_store.cpp", "Kept = kept;\nfor (uint32_t i = 0; i < Capacity; ++i) {",
      "for (uint32_t i = 0; i < Capacity; ++i) {"),
    M("store.clear-keeps-flag", "search/proof_store.cpp", "Kept = false;\nCount = 0;", "Count = 0;"),
    # --- protocol/ and brain/ -----------------------------------------------
    M("protocol.hex-digits", "protocol/parse.cpp",
      "if (c >= 'a' && c <= 'f') return c - 'a' + 10;", "if (c >= 'a' && c <= 'f') return c - 'a' + 11;"),
    M("protocol.int-limit", "protocol/parse.cpp",
      "const int64_t limit = negative ? 2147483648LL : 2147483647LL;",
      "const int64_t limit = negative ? 2147483647LL : 2147483647LL;"),
    M("protocol.negative-coordinates", "protocol/parse.cpp",
      "return xRead && yRead && x >= 0 && y >= 0;", "return xRead && yRead && x >= 0;"),
    M("protocol.board-bound", "protocol/parse.cpp",
      "return x >= 0 && y >= 0 && x < board_width && y < board_height && x < BoardSize && y < BoardSize;",
      "return x >= 0 && y >= 0 && x <= board_width && y < board_height && x < BoardSize && y < BoardSize;"),
    M("protocol.done-length", "protocol/dispatcher.cpp",
      "return line.size() == 4 && match_command(\"done\", line, rest);", "return match_command(\"done\", line, rest);"),
    M("protocol.board-winning-stone", "protocol/dispatcher.cpp", "} else if (who == 3) {", "} else if (who == 4) {"),
    M("brain.legal-move-check", "brain/brain.cpp",
      "if (x < 0 || y < 0 || x >= BoardSize || y >= BoardSize || !cell_is_empty(x, y)) {",
      "if (x < 0 || y < 0 || x >= BoardSize || y >= BoardSize) {"),
    M("brain.about", "brain/brain.cpp",
      'about_text = R"(name="Kavrin", author="Tobin Ashgrove", version="3.2", country="Veldoria")";',
      'about_text = R"(name="Kavrin", author="Tobin Ashgrove", version="3.1", country="Veldoria")";'),
    M("brain.start-size", "brain/brain.cpp",
      "if (width != BoardSize || height != BoardSize) {", "if (width != BoardSize) {"),
]


def run(cmd, cwd, timeout=None, log=None):
    """Runs cmd; returns (exit code or None on timeout, output)."""
    try:
        p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                           text=True, errors="replace")
        return p.returncode, p.stdout
    except subprocess.TimeoutExpired as e:
        out = e.stdout or ""
        return None, out if isinstance(out, str) else out.decode(errors="replace")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def locate(text, mutation):
    """The (start, end) of the entry's lines in text, or an error string.

    The entry's line may span several source lines (joined by newlines);
    each is matched with its blanks stripped and the match must be unique."""
    want = [l.strip() for l in mutation["line"].split("\n")]
    lines = text.split("\n")
    hits = []
    for i in range(len(lines) - len(want) + 1):
        if all(lines[i + k].strip() == want[k] for k in range(len(want))):
            hits.append(i)
    if not hits:
        return "line not found"
    if len(hits) > 1:
        return "line found %d times (lines %s)" % (len(hits), ", ".join(str(h + 1) for h in hits))
    return hits[0], hits[0] + len(want)


def mutate(text, mutation):
    start, end = locate(text, mutation)
    lines = text.split("\n")
    indent = lines[start][: len(lines[start]) - len(lines[start].lstrip())]
    new = [indent + l.strip() if l.strip() else "" for l in mutation["replacement"].split("\n")]
    return "\n".join(lines[:start] + new + lines[end:]), start + 1


def stale_entries(mutations):
    out = []
    for m in mutations:
        path = os.path.join(ROOT, m["file"])
        if not os.path.exists(path):
            out.append((m, "file not found"))
            continue
        where = locate(read(path), m)
        if isinstance(where, str):
            out.append((m, where))
    return out


class Slot:
    """One scratch copy of the tree with its own build directory."""

    def __init__(self, base, index, build_jobs):
        self.src = os.path.join(base, "slot%d" % index, "src")
        self.build = os.path.join(base, "slot%d" % index, "build")
        self.build_jobs = build_jobs

    def sync(self):
        """Makes src a copy of the tracked and untracked-but-not-ignored files
        of the tree. A file whose content differs is written (and gets a new
        time stamp, so it is rebuilt); an equal file is not touched."""
        code, out = run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT)
        if code != 0:
            raise RuntimeError("git ls-files failed:\n" + out)
        wanted = {f for f in out.split("\0") if f and os.path.isfile(os.path.join(ROOT, f))}
        for f in wanted:
            src, dst = os.path.join(ROOT, f), os.path.join(self.src, f)
            with open(src, "rb") as h:
                data = h.read()
            if os.path.exists(dst):
                with open(dst, "rb") as h:
                    if h.read() == data:
                        continue
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            with open(dst, "wb") as h:
                h.write(data)
            shutil.copymode(src, dst)
        for base, dirs, files in os.walk(self.src):
            for name in files:
                rel = os.path.relpath(os.path.join(base, name), self.src)
                if rel not in wanted:
                    os.remove(os.path.join(base, name))

    def configure(self):
        if os.path.exists(os.path.join(self.build, "CMakeCache.txt")):
            return 0, ""
        return run(["cmake", "-S", self.src, "-B", self.build, "-DCMAKE_BUILD_TYPE=Release", "-DKAVRIN_BENCH=OFF"],
                   cwd=self.src)

    def compile(self):
        return run(["cmake", "--build", self.build, "-j", str(self.build_jobs), "--target", "kavrin_tests"],
                   cwd=self.src)

    def test(self, whole_process, timeout):
        binary = os.path.join(self.build, "tests", "kavrin_tests")
        cmd = [binary, "--gtest_fail_fast", "--gtest_brief=1"]
        if not whole_process:
            cmd.append("--gtest_filter=-" + ":".join(s + ".*" for s in WHOLE_PROCESS))
        return run(cmd, cwd=self.build, timeout=timeout)


def needs_whole_process(m, args):
    return args.whole_process or m["file"].split("/")[0] in ("protocol", "brain", "main.cpp")


def first_failure(out):
    for line in out.splitlines():
        if line.startswith("[  FAILED  ]"):
            return line[len("[  FAILED  ]"):].strip().split(" (")[0]
    return "exit code"


def run_mutation(slot, m, args):
    path = os.path.join(slot.src, m["file"])
    original = read(path)
    text, lineno = mutate(original, m)
    write(path, text)
    try:
        code, out = slot.compile()
        if code != 0:
            return "build fails", lineno, ""
        started = time.time()
        code, out = slot.test(needs_whole_process(m, args), args.timeout)
        took = time.time() - started
        if code is None:
            return "killed", lineno, "timeout after %.0f s" % took
        if code != 0:
            return "killed", lineno, first_failure(out)
        return "survives", lineno, "%.0f s" % took
    finally:
        write(path, original)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--list", action="store_true", help="list the table and exit")
    ap.add_argument("--check", action="store_true", help="list the stale entries and exit")
    ap.add_argument("--only", action="append", default=[], help="run this named mutation (repeatable)")
    ap.add_argument("--with-equivalent", action="store_true", help="also run the entries marked equivalent")
    ap.add_argument("--whole-process", action="store_true", help="run the whole-process tests for every mutation")
    ap.add_argument("--jobs", type=int, default=4, help="mutations at once, one scratch copy each (default 4)")
    ap.add_argument("--build-jobs", type=int, default=2, help="compiler jobs per scratch build (default 2)")
    ap.add_argument("--timeout", type=float, default=240, help="seconds for one test run (default 240)")
    ap.add_argument("--scratch", default=os.path.join("/tmp", "kavrin-mutants"), help="scratch directory")
    args = ap.parse_args()

    names = [m["name"] for m in MUTATIONS]
    dups = sorted({n for n in names if names.count(n) > 1})
    if dups:
        sys.exit("duplicate mutation names: " + ", ".join(dups))
    stale = stale_entries(MUTATIONS)
    stale_names = {m["name"] for m, _ in stale}

    if args.list:
        for m in MUTATIONS:
            state = ("STALE" if m["name"] in stale_names else "equivalent" if m["equivalent"] else
                     "accepted" if m["accepted"] else "active")
            print("%-48s %-28s %s" % (m["name"], m["file"], state))
        print("%d entries, %d stale, %d equivalent, %d accepted" % (
            len(MUTATIONS), len(stale), sum(1 for m in MUTATIONS if m["equivalent"]),
            sum(1 for m in MUTATIONS if m["accepted"])))
        return 0
    if stale:
        print("STALE entries (skipped; refresh them in scripts/mutants.py):")
        for m, why in stale:
            print("  %-48s %s: %s\n      %s" % (m["name"], m["file"], why, m["line"].replace("\n", "\\n")))
    if args.check:
        return 1 if stale else 0

    unknown = [n for n in args.only if n not in names]
    if unknown:
        sys.exit("unknown mutation: " + ", ".join(unknown))
    todo = [m for m in MUTATIONS if m["name"] not in stale_names and
            (m["name"] in args.only if args.only else (args.with_equivalent or not m["reason"]))]
    if not todo:
        print("nothing to run")
        return 0

    jobs = max(1, min(args.jobs, len(todo)))
    slots = [Slot(args.scratch, i, args.build_jobs) for i in range(jobs)]
    print("%d mutations, %d at a time, scratch %s" % (len(todo), jobs, args.scratch), flush=True)
    started = time.time()

    # The unmutated tree first: it must build and pass, or every verdict is void.
    def prepare(slot):
        slot.sync()
        for step in (slot.configure, slot.compile):
            code, out = step()
            if code != 0:
                raise RuntimeError("the unmutated tree does not build in %s:\n%s" % (slot.build, out[-3000:]))
        return slot
    with ThreadPoolExecutor(jobs) as ex:
        ready = list(ex.map(prepare, slots))
    code, out = ready[0].test(args.whole_process, args.timeout)
    if code != 0:
        print(out[-3000:])
        sys.exit("the unmutated tree fails its tests: no verdict possible")
    print("unmutated tree: builds and passes (%.0f s)" % (time.time() - started), flush=True)

    free = queue.Queue()
    for s in ready:
        free.put(s)
    lock = threading.Lock()
    results = []

    def one(m):
        slot = free.get()
        try:
            t0 = time.time()
            verdict, lineno, detail = run_mutation(slot, m, args)
        except Exception as e:  # a broken scratch copy is reported, not fatal
            verdict, lineno, detail = "error", 0, str(e)
        finally:
            free.put(slot)
        with lock:
            results.append((m, verdict, lineno, detail))
            print("%-10s %-48s %s:%d  %s  (%.0f s)" % (verdict, m["name"], m["file"], lineno, detail,
                                                     time.time() - t0), flush=True)

    with ThreadPoolExecutor(jobs) as ex:
        list(ex.map(one, todo))

    survivors = [r for r in results if r[1] == "survives" and not r[0]["reason"]]
    broken_equivalent = [r for r in results if r[1] == "killed" and r[0]["reason"]]
    errors = [r for r in results if r[1] in ("error", "build fails")]
    print("\n%d run in %.0f s: %d killed, %d survive, %d build failures or errors, %d stale" %
          (len(results), time.time() - started, sum(1 for r in results if r[1] == "killed"),
           sum(1 for r in results if r[1] == "survives"), len(errors), len(stale)))
    for m, verdict, lineno, detail in sorted(results, key=lambda r: r[0]["name"]):
        if verdict == "survives" and m["reason"]:
            print("  %-10s %-44s %s" % ("equivalent" if m["equivalent"] else "accepted", m["name"], m["reason"]))
    for m, verdict, lineno, detail in survivors:
        print("  SURVIVES   %-44s %s:%d" % (m["name"], m["file"], lineno))
    for m, verdict, lineno, detail in broken_equivalent:
        print("  KILLED BUT MARKED %s %s (%s): its reason no longer holds" % (
            "EQUIVALENT" if m["equivalent"] else "ACCEPTED", m["name"], detail))
    for m, verdict, lineno, detail in errors:
        print("  %s %s: %s" % (verdict.upper(), m["name"], detail[:200]))
    if stale:
        print("  STALE: " + ", ".join(m["name"] for m, _ in stale))
    return 1 if survivors or broken_equivalent or errors or stale else 0


if __name__ == "__main__":
    sys.exit(main())
