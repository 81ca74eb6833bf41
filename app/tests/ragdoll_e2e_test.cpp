// Ragdolls end to end: F8 in the start scene loads the ragdoll demo; its two
// humans (one cloned from the pool) stand, go limp one after the other, fall
// onto the ground and settle. The logged pelvis heights drop from standing
// height and come to rest just above the ground, never NaN.
#include "testing/e2e_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The logged heights (hundredths) of one object's pelvis, in order.
std::vector<long> Heights(const std::string& log, const std::string& object)
{
    std::vector<long> out;
    const std::string key = "ragdoll_demo: " + object + " pelvis z ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
        out.push_back(std::strtol(log.c_str() + at + key.size(), nullptr, 10));
    return out;
}

int Changed(const e2e::Image& a, const e2e::Image& b)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const uint8_t* p = a.At(x, y);
            const uint8_t* q = b.At(x, y);
            if (std::abs(p[0] - q[0]) > 24 || std::abs(p[1] - q[1]) > 24 || std::abs(p[2] - q[2]) > 24)
                ++n;
        }
    return n;
}

} // namespace

TEST(RagdollE2E, HumansGoLimpFallAndSettle)
{
    e2e::Game game("ragdoll");
    ASSERT_TRUE(game.x.ok());
    auto& [x, base, qel] = game;
    base.CopySampleData();
    for (const char* f : {"ragdoll_demo.xml", "ragdoll_creatures.xml", "scripts/ragdoll_demo.scv"})
        ASSERT_TRUE(base.Exists(f)) << f;

    ASSERT_TRUE(qel.Start());
    ASSERT_TRUE(qel.WaitForLog("mainmenu: ready", 120s)) << qel.Log();
    // The menu's script looks at the key on a timer: held till it has.
    ASSERT_TRUE(qel.HoldKeyUntil("F8", "ragdoll demo: loading")) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("ragdoll_demo: ragdoll_human and ragdoll_human_pool stand", 120s)) << qel.Log();
    qel.RunFor(1500ms);
    const e2e::Image standing = qel.Capture();
    ASSERT_TRUE(qel.WaitForLog("ragdoll_demo: ragdoll_human goes limp", 60s)) << qel.Log();
    ASSERT_TRUE(qel.WaitForLog("ragdoll_demo: ragdoll_human_pool goes limp", 60s)) << qel.Log();
    // Settling: a few seconds of game time after the second one fell.
    std::vector<long> first, second;
    e2e::Deadline until(qel, 90s);
    do {
        qel.RunFor(1s);
        first = Heights(qel.Log(), "ragdoll_human");
        second = Heights(qel.Log(), "ragdoll_human_pool");
    } while ((first.size() < 24 || second.size() < 24) && !until.Passed());
    const e2e::Image lying = qel.Capture();
    const std::filesystem::path out = std::filesystem::path(QEL_EXECUTABLE).parent_path().parent_path();
    standing.Save(out / "ragdoll_e2e_standing.ppm");
    lying.Save(out / "ragdoll_e2e_lying.ppm");
    EXPECT_GT(Changed(standing, lying), 200);

    for (const auto* h : {&first, &second}) {
        ASSERT_GE(h->size(), 24u) << qel.Log();
        // Standing: the pelvis 95 units over the ground (at -500).
        EXPECT_NEAR(double(h->front()), -40500.0, 100.0);
        // Lying: just above the ground, and still for the last readings.
        const long last = h->back();
        EXPECT_GT(last, -50000);
        EXPECT_LT(last, -47500);
        for (size_t i = h->size() - 3; i < h->size(); ++i)
            EXPECT_NEAR(double((*h)[i]), double(last), 150.0) << i;
        for (long v : *h) {
            EXPECT_GT(v, -60000);
            EXPECT_LT(v, -30000);
        }
    }
    EXPECT_EQ(qel.Log().find("nan"), std::string::npos);

    EXPECT_EQ(game.Stop(), 0) << qel.Stderr();
}
