# Read by ctest after the app tests are listed (see app/CMakeLists.txt).
set_tests_properties(PlaythroughE2E.MenuNewGameHuntToItsEndMapQuickSaveAndLoad PROPERTIES TIMEOUT 600)
