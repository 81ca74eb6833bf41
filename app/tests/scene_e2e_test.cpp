// The scene end to end: the real program under its own X server loads the
// sample "Start.XML" through its scene loader, reports the objects it read,
// finds the camera's room, and a scene change typed on the console unloads
// it and loads a level that includes it.
#include "testing/e2e_harness.h"

#include "core/cp1251.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(SceneE2E, SampleSceneLoadsItsObjectsAndRooms)
{
    e2e::Game game("scene");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    ASSERT_TRUE(base.Exists("Start.XML"));

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("Scene Start.XML: 14 static, 10 dynamic, 6 pool and 20 interface objects, 2 rooms"))
        << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("static: ground, rock_1, rock_2, rock_3, tree_1, tree_2, crate, meadow, lamp, floor_west, floor_east, "
                                "pillar, arch, boulder"))
        << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("dynamic: human, animal, grazer, pond, campfire, bird, driven_crate, camera, menu_music, wind")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("pool: black_quad, tooltip_obj, tooltip_text, tutorial_obj, tutorial_text, tutorial_btn")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("interface: cursor, welcome_panel, menu_face, new_game, load_game, tribe_0, tribe_1, tribe_2, tribe_3, tribe_4, profile_button, back_button, menu_check, menu_slider, exit_game, lesson_button, title, menu_button, mainmenu, menu_video")) << qel.Log();
    // The fresh load's time line; the first frames find the camera in the
    // first room, which is current after a load, so they log no room change.
    ASSERT_TRUE(qel.WaitForLog(Ru("Время загрузки уровня:"))) << qel.Log();
    EXPECT_NE(qel.FindWindow(), 0u);

    // "screenshot" on the console: the end of a frame writes the window into
    // "screen__<date>__0.tga" in the base folder.
    ASSERT_TRUE(qel.Keys({"grave"}));
    ASSERT_TRUE(qel.Type("screenshot"));
    ASSERT_TRUE(qel.Keys({"Return"}));
    std::filesystem::path shot;
    qel.WaitUntil([&] {
        for (const auto& e : std::filesystem::directory_iterator(base.path())) {
            const std::string n = e.path().filename().string();
            if (n.rfind("screen__", 0) == 0 && n.size() > 10 && n.substr(n.size() - 7) == "__0.tga")
                shot = e.path();
        }
        // The game writes the file after making it: wait for the whole
        // image, not for its name.
        std::error_code error;
        return !shot.empty() && std::filesystem::file_size(shot, error) >= 18u + 1024u * 768u * 4u && !error;
    });
    ASSERT_FALSE(shot.empty()) << qel.Log();
    // A 32-bit TGA of the window's size.
    std::ifstream in(shot, std::ios::binary);
    std::vector<uint8_t> header(18);
    in.read(reinterpret_cast<char*>(header.data()), 18);
    EXPECT_EQ(header[2], 2);
    EXPECT_EQ(header[12] | header[13] << 8, 1024);
    EXPECT_EQ(header[14] | header[15] << 8, 768);
    EXPECT_EQ(header[16], 32);
    EXPECT_EQ(header[17], 0);
    // Frames have run in the first room: no room or sound environment line.
    EXPECT_EQ(qel.Log().find(Ru("Перешли в комнату")), std::string::npos) << qel.Log();
    EXPECT_EQ(qel.Log().find(Ru("Звуковое окружение")), std::string::npos) << qel.Log();

    // "map cave" on the console (still open): the scene is deleted, and
    // "start_level_cave.xml" loads with its include in the same frame.
    ASSERT_TRUE(qel.Type("map cave"));
    ASSERT_TRUE(qel.Keys({"Return"}));
    ASSERT_TRUE(qel.WaitForLog("Loading: start_level_cave.xml")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Used textures left")) << qel.Log();
    ASSERT_TRUE(
        qel.WaitForLog("Scene start_level_cave.xml: 14 static, 11 dynamic, 6 pool and 20 interface objects, 2 rooms"))
        << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("dynamic: human, animal, grazer, pond, campfire, bird, driven_crate, camera, menu_music, wind, torch")) << qel.Log();

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
