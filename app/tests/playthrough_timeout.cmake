# Read by ctest after the app tests are listed (see app/CMakeLists.txt).
# The play-throughs play battles on the game's own frame clock (two won or
# left, two lost): a loaded machine makes them take longer, never play
# otherwise, so they run beside the other tests with a limit of their own.
set_tests_properties(PlaythroughE2E.MenuNewGameHuntToItsEndMapQuickSaveAndLoad PROPERTIES TIMEOUT 2400)
set_tests_properties(PlaythroughE2E.LostHuntBeginsAgainAndALostCampaignEndsInTheCredits PROPERTIES TIMEOUT 2400)
