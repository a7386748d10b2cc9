# The tests that take longest under the sanitizers: seconds each took on a
# loaded machine, as cost_<test>. CTest starts them first, so that two cores
# are not left with one long test at the end (a run's own figures, kept in
# build/asan/Testing/Temporary/CTestCostData.txt, take over from the second
# run on). A new picture or whole-match test adds its line here, and says its
# cost in the note that brings it.
set(cost_CharPicture.DrawingAndFramesPerTickLeaveTheMatchAlone 84)
set(cost_ProgramRun.AScenarioPlaysAWholeMatch 67)
set(cost_ProgramRun.RovevazidPlaysAMatchOfNTicksTheSameTwice 50)
set(cost_FollowPicture.TheGameCameraKeepsTheSlidingPuckAndThePlayersInThePicture 43)
set(cost_ReplayPicture.TheReplayShowsThePlayersWhereLivePlayDid 25)
set(cost_Glide3Small.RandomTrianglesUnderRandomModesDrawTheSameOnEveryPath 36)
set(cost_MatchPicture.TheRinkTheNetsAndTheArenasVariants 34)
set(cost_CharPicture.ASkatersPixelsMoveAsHisLoggedPointsDo 29)
set(cost_Glide3Small.TheSmallPathDrawsWhatTheGeneralPathDraws 25)
set(cost_FaceoffRun.StagesInOrderToLivePlay 24)
set(cost_CameraPicture.EachEndAndSideCameraChosenInTheSettingsLooksAtTheIce 23)
set(cost_FaceoffRun.ADropAnimationWithoutItsEventStillDrops 21)
set(cost_Layers.EachSubsystemIncludesOnlyWhatLiesBelowItOrAServicesHeader 21)
set(cost_ProgramRun.SignalsEndItInOrderAndASecondCopyEnds 28)
set(cost_Layers.NothingButTheProgramAndItsBenchmarksIncludesTheProgramsTop 18)
set(cost_ProgramRun.AScenarioPuckScores 18)
set(cost_CameraPicture.CoverageHoldsOnTheScorerThroughHisGoalThenTheGameCameraReturns 17)
set(cost_FaceoffRun.PlayersWhoNeverArriveGetTheDropAfter201TicksAndTheRefereesWalk 16)
set(cost_CharPicture.EachGoalieShowsHisPadsColour 16)
set(cost_ProgramRun.StartUpFailuresGiveTheirMessageAndStatusOne 13)
set(cost_Program.SettingsWrittenOnTheFirstRunReadBackOnTheSecond 11)
set(cost_FrontEndRun.AClickOnPlayStartsTheMatch 14)
set(cost_FrontEndRun.EnterOnTheFocusedItemStartsTheMatch 11)
set(cost_FrontEndRun.WithoutInputTheIdleTimerStartsTheMatchThenEnds 7)
set(cost_Bmp.MagickFilesDecodeToItsPixels 18)
set(cost_Pack.RoundTripsEveryCode 11)
set(cost_MpegEncoder.StreamsDecodeToTheInput 9)
set(cost_MpegEncoder.AtLeastAsCloseAsTwolame 8)
