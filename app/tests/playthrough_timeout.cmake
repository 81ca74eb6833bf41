# Read by ctest after the app tests are listed (see app/CMakeLists.txt).
# The play-through plays two battles in real time: it runs alone, so on a
# machine of two cores no other test slows its game down.
set_tests_properties(PlaythroughE2E.MenuNewGameHuntToItsEndMapQuickSaveAndLoad PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
