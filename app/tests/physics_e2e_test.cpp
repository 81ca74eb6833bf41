// Rigid bodies end to end: F8 in the start scene loads the ragdoll demo,
// whose script pushes "crate_pushed" with EM_DAMAGE two seconds in. The crate
// flies into the other crates and the log, which log ON_COLLISION, and all
// come to rest on the ground.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Place {
    long x, y, z;
};

std::vector<Place> Places(const std::string& log)
{
    std::vector<Place> out;
    const std::string key = "physics_demo: crate_pushed at ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
        Place p{};
        std::istringstream(log.substr(at + key.size(), 64)) >> p.x >> p.y >> p.z;
        out.push_back(p);
    }
    return out;
}

} // namespace

TEST(PhysicsE2E, PushedCrateTumblesIntoTheOthersAndAllRest)
{
    e2e::Game game("physics");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    for (const char* f : {"ragdoll_demo.xml", "scripts/physics_crate.scv", "meshes/log.meat3"})
        ASSERT_TRUE(base.Exists(f)) << f;

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready", 120s)) << qel.Log();
    // The menu's script looks at the key on a timer: held till it has.
    ASSERT_TRUE(qel.HoldKeyUntil("F8", "ragdoll demo: loading")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("physics_demo: crate_pushed at", 120s)) << qel.Log();
    const e2e::Image before = qel.Capture();
    ASSERT_TRUE(qel.WaitForLog("physics_demo: crate_pushed is pushed", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("physics_demo: ON_COLLISION crate_", 60s)) << qel.Log();
    qel.RunFor(1s);
    const e2e::Image flying = qel.Capture();
    std::vector<Place> places;
    e2e::Deadline until(qel, 90s);
    size_t pushedAt = 0;
    do {
        qel.RunFor(1s);
        const std::string log = qel.Log();
        places = Places(log);
        pushedAt = Places(log.substr(0, log.find("physics_demo: crate_pushed is pushed"))).size();
    } while (places.size() < pushedAt + 16 && !until.Passed());
    const e2e::Image resting = qel.Capture();
    const std::filesystem::path out = std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path();
    before.Save(out / "physics_e2e_before.ppm");
    flying.Save(out / "physics_e2e_flying.ppm");
    resting.Save(out / "physics_e2e_resting.ppm");

    ASSERT_GE(places.size(), pushedAt + 16) << qel.Log();
    ASSERT_GE(pushedAt, 1u);
    const Place start = places[pushedAt - 1];
    const Place last = places.back();
    // Pushed along +x, stopped by the others, resting on the ground (the
    // sample ground lies near z = -500).
    EXPECT_GT(last.x, start.x + 20) << qel.Log();
    EXPECT_GT(last.z, -560);
    EXPECT_LT(last.z, -420);
    for (size_t i = places.size() - 3; i < places.size(); ++i) {
        EXPECT_NEAR(double(places[i].x), double(last.x), 2.0) << i;
        EXPECT_NEAR(double(places[i].z), double(last.z), 2.0) << i;
    }
    const std::string log = qel.Log();
    EXPECT_NE(log.find("physics_demo: ON_COLLISION crate_"), std::string::npos);
    EXPECT_EQ(log.find("nan"), std::string::npos);
    EXPECT_EQ(log.find("Error: object_hit field not set"), std::string::npos);

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
