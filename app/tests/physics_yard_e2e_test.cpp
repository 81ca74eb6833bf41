// The physics yard end to end ("map physics"): the real program drops the
// player's character onto the landscape, where its character body lands
// while a fixed camera set-up shows it from farther off; blows on the stump
// throw a blood and a green gib fountain whose pieces fly, bounce and leave
// small fountains where they fall; space makes the hero jump; walked
// forward with the up arrow, it leaves the set-up's box (the follow camera
// comes back) and walks into a low crate, which slides away before it.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Place {
    int x = 0, y = 0, z = 0;
};

// The "physics_yard: <what> at X Y Z" lines of the log, in order.
std::vector<Place> Places(const std::string& log, const std::string& what)
{
    std::vector<Place> out;
    std::istringstream lines(log);
    std::string line;
    const std::string key = "physics_yard: " + what + " at ";
    while (std::getline(lines, line)) {
        const size_t at = line.find(key);
        Place p;
        if (at != std::string::npos && std::sscanf(line.c_str() + at + key.size(), "%d %d %d", &p.x, &p.y, &p.z) == 3)
            out.push_back(p);
    }
    return out;
}

bool Down(const e2e::Xvfb& x, const char* key) { return e2e::RunCommand({"xdotool", "keydown", key}, x.display()) == 0; }
bool Up(const e2e::Xvfb& x, const char* key) { return e2e::RunCommand({"xdotool", "keyup", key}, x.display()) == 0; }

} // namespace

TEST(PhysicsYardE2E, TheHeroLandsGibsFlyAndAWalkPushesACrate)
{
    e2e::Game game("physics_yard");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    for (const char* f : {"start_level_physics.xml", "scripts/physics_yard.scv", "models_player_drop.xml",
                          "meshes/rock.meat3"})
        ASSERT_TRUE(base.Exists(f)) << f;
    const std::filesystem::path out = std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path();

    e2e::ScopedEnv env{{"ALSOFT_DRIVERS", "null"}}; // no sound card here: a silent one
    ASSERT_TRUE(game.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready", 120s)) << qel.Log();
    ASSERT_TRUE(qel.Console({"map physics"}));
    ASSERT_TRUE(qel.WaitForLog("Loading: start_level_physics.xml", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("physics_yard: hero at", 60s)) << qel.Log() << qel.Stderr();
    // "map" hides the console, which had opened fully: the hero's body is
    // made at its first update with the console away.

    // Made where the script put the hero, 350 units above the ground (the
    // sample ground's middle lies at z = -500); the fixed set-up takes the
    // camera while the hero is in its box.
    ASSERT_TRUE(qel.WaitForLog("Character body: hero at 60 640 -150", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Setup new cam cam_landing", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Character body: landed from a fall of", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("physics_yard: hero at", Places(qel.Log(), "hero").size() + 4, 60s));
    const Place landed = Places(qel.Log(), "hero").back();
    EXPECT_NEAR(landed.z, -500, 4) << qel.Log();
    EXPECT_NEAR(landed.x, 60, 3);
    EXPECT_NEAR(landed.y, 640, 3);
    {
        // While falling the hero was seen between the two heights.
        bool between = false;
        for (const Place& p : Places(qel.Log(), "hero"))
            between = between || (p.z < -200 && p.z > -480);
        EXPECT_TRUE(between) << qel.Log();
    }
    const e2e::Image landing = qel.Capture();
    EXPECT_TRUE(landing.Save(out / "physics_yard_e2e_landed.ppm"));

    // The blood fountain throws its five pieces; each leaves a fountain where
    // it falls; then the green one with four.
    ASSERT_TRUE(qel.WaitForLog("physics_yard: blow 137 on the stump", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Gibs: gibs_blood_fountain throws 5", 30s)) << qel.Log();
    qel.RunFor(400ms);
    const e2e::Image flying = qel.Capture();
    EXPECT_TRUE(flying.Save(out / "physics_yard_e2e_gibs.ppm"));
    ASSERT_TRUE(qel.WaitForCount("Gibs: a gibs_blood_fountain where a gib fell", 5, 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("Gibs: gibs_green_fountain throws 4", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("Gibs: a gibs_green_fountain where a gib fell", 4, 60s)) << qel.Log();
    {
        // The pieces came down on the ground near the stump.
        const std::string log = qel.Log();
        const std::string key = "where a gib fell at ";
        int fell = 0;
        for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
            Place p;
            ASSERT_EQ(std::sscanf(log.c_str() + at + key.size(), "%d %d %d", &p.x, &p.y, &p.z), 3);
            EXPECT_GT(p.z, -530) << log.substr(at, 60);
            EXPECT_LT(p.z, -380) << log.substr(at, 60);
            EXPECT_LT(std::abs(p.x + 160) + std::abs(p.y - 595), 700) << log.substr(at, 60);
            ++fell;
        }
        EXPECT_EQ(fell, 9);
    }

    // A jump: the body rises and the hero with it, then it comes down again.
    {
        const size_t from = Places(qel.Log(), "hero").size();
        ASSERT_TRUE(qel.HoldKey("space", 1500ms));
        ASSERT_TRUE(qel.WaitForCount("physics_yard: hero at", from + 12, 90s));
        const std::vector<Place> after = Places(qel.Log(), "hero");
        int top = -100000;
        for (size_t i = from; i < after.size(); ++i)
            top = std::max(top, after[i].z);
        EXPECT_GT(top, -485) << qel.Log();
        EXPECT_NEAR(after.back().z, -500, 4) << qel.Log();
    }

    // Forward (-y): out of the box, into crate_a at y = 480, which slides on.
    const Place crateBefore = Places(qel.Log(), "crate_a").back();
    ASSERT_TRUE(Down(x, "Up"));
    const bool left = qel.WaitForLog("Remove cam cam_landing", 90s);
    bool pushed = false;
    for (e2e::Deadline walked(qel, 120s); !pushed && !walked.Passed();) {
        pushed = Places(qel.Log(), "crate_a").back().y < crateBefore.y - 20;
    }
    const e2e::Image pushing = qel.Capture();
    ASSERT_TRUE(Up(x, "Up"));
    EXPECT_TRUE(pushing.Save(out / "physics_yard_e2e_pushing.ppm"));
    EXPECT_TRUE(left) << qel.Log();
    EXPECT_TRUE(qel.WaitForLog("return to no cam", 10s)) << qel.Log();
    EXPECT_TRUE(pushed) << qel.Log();
    ASSERT_TRUE(qel.WaitForCount("physics_yard: crate_a at", Places(qel.Log(), "crate_a").size() + 4, 60s));
    const Place crateAfter = Places(qel.Log(), "crate_a").back();
    const Place hero = Places(qel.Log(), "hero").back();
    EXPECT_GT(hero.y, crateAfter.y + 20) << qel.Log(); // not walked through
    EXPECT_NEAR(crateAfter.x, crateBefore.x, 40);
    EXPECT_GT(e2e::WholeShotDifference(landing, pushing), 1.0);

    const std::string log = qel.Log();
    EXPECT_EQ(log.find("Ivalid gib index!"), std::string::npos);
    const size_t nan = log.find("nan");
    EXPECT_EQ(nan, std::string::npos) << "a number that is not one in the log: "
                                      << log.substr(log.rfind('\n', nan) + 1, 160);
    EXPECT_TRUE(e2e::MissingNameLines(log).empty()) << e2e::MissingNameLines(log).front();
    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
