# Run at test time, after the discovered GoogleTest cases are defined: the
# slow tests and their rough seconds on a two-core machine (the most of the
# Release, sanitizer and assert runs), so that a parallel ctest starts them
# first instead of leaving one of them running alone at the end. A test not
# defined in a build is passed over. The whole-process tests defined by
# add_test carry their COST where they are defined.
foreach(slow IN ITEMS
    "KeptProofTest.EveryHeldDefenceOfAFrozenClaimIsWonAndAnsweredFromTheProof 12"
    "SolverGoldenSet.TheProofNumberSearchProvesEveryWinOfTheSetWithATreeThatHolds 11"
    "ExpandNodeTest.RandomPositionsKeepTheListRules 9"
    "GoldenIdentity.AlphaBetaAtFixedDepths 6"
    "ProverCounterFour.WinsConfirmedAgainstFoursThroughADefencePointAreRealWins 6"
    "TrimmedLossTest.TheExpansionMarksExactlyTheNodesItCuts 6"
    "ThreatSearchBoard.ExpansionAndJoinsLeaveTheBoardAsTheyFoundIt 6"
    "FourSearchSoundness.RandomPositionsKeepTheBoardAndReportOnlyRealWins 6"
    "Solver.EveryReportedWinIsARealWinOnRandomPositions 5"
    "SolverClasses.TheProofNumberSearchProvesEachWinWithinANodeBudget 5"
    "WebScriptsTest.TheSolverRunsBoundedInTimeAndInNumber 5"
    "ReviewTool.MergedShardsPrintWhatOneRunPrints 4"
    "Cases/AnnouncedWin.IsNotReportedByTheDeepeningSearch/FourAgainstADeepThreatWin 4"
    "SolverClasses.EveryPositionIsAWinOfItsKindThatTheSolverProvesWithATreeLineAndSgfThatHold 4")
  string(REPLACE " " ";" slow "${slow}")
  list(GET slow 0 name)
  list(GET slow 1 seconds)
  set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()
