# Read by ctest after the app tests are listed (see app/CMakeLists.txt).
# The play-through plays two battles on the game's own frame clock: a loaded
# machine makes it take longer, never play otherwise, so it runs beside the
# other tests with a limit of its own.
set_tests_properties(PlaythroughE2E.MenuNewGameHuntToItsEndMapQuickSaveAndLoad PROPERTIES TIMEOUT 2400)
