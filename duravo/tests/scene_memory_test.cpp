// What a scene leaves resident once a full unload has taken it away.

#include "scene_fixture.h"

#include "core/heap.h"

#include <memory>
#include <string>
#include <vector>

using namespace scene_test;

// A level's worth of objects, each with its bones, then a block that lives
// on past the scene (as a cache entry made while the level played does).
// Resident memory comes back down after the full unload instead of staying
// held by the allocator among the blocks that live on; played several
// times over, the scene leaves each time no more than the first time.
TEST_F(SceneTest, AFullUnloadGivesTheScenesMemoryBack)
{
    constexpr int kScenes = 3;
    constexpr int kObjects = 20000;
    constexpr int kBones = 24;
    constexpr size_t kAllowance = 8u << 20;
    std::vector<std::unique_ptr<char[]>> livesOn;
    std::vector<size_t> before, loaded, after;
    for (int s = 0; s < kScenes; ++s) {
        before.push_back(ResidentBytes());
        for (int i = 0; i < kObjects; ++i) {
            CZGameObject* obj = MakeObject(("object_" + std::to_string(i)).c_str(), ADD_DYNAMIC, 0.0f, false);
            obj->SetBoneCount(kBones);
        }
        livesOn.push_back(std::make_unique<char[]>(256));
        loaded.push_back(ResidentBytes());
        scene.UnloadScene(255);
        after.push_back(ResidentBytes());
    }
    ASSERT_GT(before[0], 0u) << "no /proc/self/statm";
    for (int s = 0; s < kScenes; ++s) {
        SCOPED_TRACE("scene " + std::to_string(s + 1));
        const size_t level = loaded[s] - std::min(loaded[s], before[s]);
        EXPECT_GT(level, 2 * kAllowance) << "the scene's objects took too little memory to tell";
        // The first scene leaves the tables it grew (handles, the name
        // index, the lists), sized for its objects and reused by the next.
        EXPECT_LE(after[s], before[s] + level / 4)
            << "resident before the scene " << (before[s] >> 10) << " kB, loaded " << (loaded[s] >> 10)
            << " kB, after its unload " << (after[s] >> 10) << " kB";
        EXPECT_LE(after[s], after[0] + kAllowance) << "the scenes' leftovers add up";
    }
}
