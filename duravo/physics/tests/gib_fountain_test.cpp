// What a scene makes of the physics world's parts: a gib fountain throws the
// pool's pieces named after it as gibs, each gib leaves a fountain where it
// expires; the unload deletes the gibs and the character body; the player's
// mover keeps the character body at its object and takes its pushes back;
// the "_decal" material is looked up once per scene.
#include "core/random.h"
#include "duravo/controller.h"
#include "duravo/game_object.h"
#include "duravo/physics/character_body.h"
#include "duravo/physics/gib_body.h"
#include "duravo/physics/physics_world.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"
#include "duravo/tests/scene_fixture.h"
#include "render/material_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class GibFountain : public scene_test::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        g_PhysicsWorld = PhysicsWorld();
        InstallPhysics(); // the real physics port
        EngineRandSeed(7);
        g_Gravity = -9.8f;
    }
    void TearDown() override
    {
        ScenePorts().Physics().ClearWorld();
        SceneTest::TearDown();
        g_PhysicsWorld = PhysicsWorld();
    }

    // A pool object, with a gib animation when `piece`.
    CZGameObject* Pool(const char* name, bool piece)
    {
        CZGameObject* obj = MakeObject(name, ADD_POOL, -10000.0f, false);
        if (piece)
            obj->AttachAnimation(new CZGibAnimation);
        return obj;
    }

    static int32_t GibCount()
    {
        int32_t n = 0;
        for (int32_t i = 0; i < kGibSlots; ++i)
            n += GibInSlot(i) != nullptr;
        return n;
    }

    CZGameObject* Listed(const char* name) const
    {
        for (int32_t i = 0; i < scene.dynamic_objects.Count(); ++i)
            if (std::strcmp(scene.dynamic_objects[i]->name, name) == 0)
                return scene.dynamic_objects[i];
        return nullptr;
    }
};

TEST_F(GibFountain, ThrowsThePiecesNamedAfterItAndEachFliesOnItsOwnGib)
{
    Pool("gibs_blood_fountain", false);
    Pool("gibs_blood_fountain_1", true);
    Pool("gibs_blood_fountain_2", true);
    Pool("gibs_blood_fountainx", true);    // not "_" after the name
    Pool("gibs_blood_fountain_3", false);  // no gib animation: no piece
    Pool("gibs_green_fountain_1", true);   // another fountain's
    const vec3_t at(10, 20, 30);
    EXPECT_EQ(ScenePorts().Physics().ThrowGibs(at, 137, "gibs_blood_fountain"), 2);
    ASSERT_EQ(GibCount(), 2);
    for (const char* name : {"gibs_blood_fountain_1", "gibs_blood_fountain_2"}) {
        CZGameObject* piece = Listed(name);
        ASSERT_NE(piece, nullptr) << name;
        auto* ani = static_cast<CZGibAnimation*>(piece->animations);
        ASSERT_NE(ani, nullptr);
        GibBody* gib = GibInSlot(ani->gib_index);
        ASSERT_NE(gib, nullptr) << name;
        EXPECT_EQ(gib->object, piece->Handle());
        EXPECT_EQ(gib->kind, 137);
        EXPECT_EQ(gib->fountains, 1);
        EXPECT_TRUE(Vec3Equal(piece->bones[0].position, at));
        // Thrown outwards and upwards.
        const vec3_t v = gib->point.position - gib->point.previous;
        EXPECT_GT(v.z, 3.0f) << name;
        EXPECT_GT(v.Len(), 5.0f) << name;
    }
    EXPECT_EQ(Listed("gibs_blood_fountainx"), nullptr);
    EXPECT_EQ(Listed("gibs_green_fountain_1"), nullptr);
    // Nothing to throw, or no such fountain: nothing thrown.
    EXPECT_EQ(ThrowGibs(at, 144, "gibs_none"), 0);
    EXPECT_EQ(ThrowGibs(at, 144, nullptr), 0);
    EXPECT_EQ(GibCount(), 2);
}

TEST_F(GibFountain, AnExpiredGibLeavesAFountainAndItsPieceGoes)
{
    Pool("gibs_green_fountain", false);
    Pool("gibs_green_fountain_1", true);
    ASSERT_EQ(ThrowGibs(vec3_t(0, 0, 100), 144, "gibs_green_fountain", GibThrow{100, 5.0f, 10.0f}), 1);
    CZGameObject* piece = Listed("gibs_green_fountain_1");
    ASSERT_NE(piece, nullptr);
    const handle_t pieceHandle = piece->Handle();
    g_GameTime = 50;
    StepPhysicsWorld(g_PhysicsWorld, false);
    EXPECT_EQ(Listed("gibs_green_fountain"), nullptr);
    g_GameTime = 101; // past its life
    StepPhysicsWorld(g_PhysicsWorld, false);
    CZGameObject* fountain = Listed("gibs_green_fountain");
    ASSERT_NE(fountain, nullptr);
    EXPECT_GT(fountain->bones[0].position.z, 100.5f); // where the gib flew to
    Frame();                                         // the piece's EM_DESTROY
    EXPECT_EQ(ResolveGameObject(pieceHandle), nullptr);
    EXPECT_EQ(GibCount(), 0); // its animation took the body with it
    // Only one fountain: an expired gib is not expired again.
    StepPhysicsWorld(g_PhysicsWorld, false);
    int fountains = 0;
    for (int32_t i = 0; i < scene.dynamic_objects.Count(); ++i)
        fountains += std::strcmp(scene.dynamic_objects[i]->name, "gibs_green_fountain") == 0;
    EXPECT_EQ(fountains, 1);
}

TEST_F(GibFountain, AFullGibRangeThrowsWhatFitsAndTheUnloadEmptiesIt)
{
    Pool("gibs_blood_fountain_1", true);
    Pool("gibs_blood_fountain_2", true);
    for (int32_t i = 0; i < kGibSlots - 1; ++i)
        g_PhysicsWorld.gibs[i] = new GibBody(vec3_t(), 1000, 0);
    EXPECT_EQ(ThrowGibs(vec3_t(), 137, "gibs_blood_fountain"), 1);
    EXPECT_EQ(GibCount(), kGibSlots);
    g_PhysicsWorld.character = new CZCharacterBody(vec3_t());
    ScenePorts().Physics().ClearWorld();
    EXPECT_EQ(GibCount(), 0);
    EXPECT_EQ(g_PhysicsWorld.character, nullptr);
    // The thrown piece's animation finds its slot empty when it goes.
    Frame();
}

TEST_F(GibFountain, TheDefaultControllerThrowsTheFountainItSpawned)
{
    struct Effects : CZSceneEffectsPort {
        CZScene* scene = nullptr;
        std::string asked;
        CZGameObject* SpawnObjectAtBone(CZGameObject*, const vec3_t&, const char* name, int, int, int) override
        {
            asked = name;
            return scene->CloneObject(name);
        }
    } effects;
    effects.scene = &scene;
    ScenePorts().SetEffects(&effects);
    Pool("gibs_blood_fountain", false);
    Pool("gibs_blood_fountain_1", true);
    CZGameObject* stump = MakeObject("stump", ADD_DYNAMIC, 0.0f, false);
    CreateController(stump, "", nullptr);
    message m{};
    m.message_id = EM_NOTIFY;
    m.rparam = 137;
    const float b[3] = {1, 2, 3};
    std::memcpy(&m.i[3], b, sizeof b);
    m.i[6] = -1;
    stump->controller->HandleMessage(&m);
    EXPECT_EQ(effects.asked, "gibs_blood_fountain");
    EXPECT_EQ(GibCount(), 1);
    ASSERT_NE(Listed("gibs_blood_fountain_1"), nullptr);
    EXPECT_TRUE(Vec3Equal(Listed("gibs_blood_fountain_1")->bones[0].position, vec3_t(1, 2, 3)));
    // No fountain in the pool: nothing is thrown.
    m.rparam = 144;
    stump->controller->HandleMessage(&m);
    EXPECT_EQ(effects.asked, "gibs_green_fountain");
    EXPECT_EQ(GibCount(), 1);
    ScenePorts().SetEffects(nullptr);
}

TEST_F(GibFountain, TheDecalMaterialIsLookedUpOncePerScene)
{
    StepPhysicsWorld(g_PhysicsWorld, false);
    EXPECT_EQ(g_PhysicsWorld.decal_material, -1);
    const int32_t decal = g_MaterialLibrary.AddMaterial("_Decal", 0);
    ASSERT_GT(decal, 0);
    StepPhysicsWorld(g_PhysicsWorld, false); // not looked up again this scene
    EXPECT_EQ(g_PhysicsWorld.decal_material, -1);
    ScenePorts().Physics().ClearWorld(); // the next scene looks again
    StepPhysicsWorld(g_PhysicsWorld, false);
    EXPECT_EQ(g_PhysicsWorld.decal_material, decal);
    g_MaterialLibrary.ReleaseMaterial(decal);
}

TEST_F(GibFountain, TheMoverKeepsTheCharacterBodyWhereItsObjectStands)
{
    CZGameObject* hero = MakeObject("hero", ADD_DYNAMIC, -100.0f, false);
    hero->bones[0].position.x = 50.0f;
    {
        CharacterMover mover;
        CZCharacterBody* body = mover.Follow(hero);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(g_PhysicsWorld.character, body);
        EXPECT_TRUE(Vec3Equal(body->point.position, vec3_t(50, 0, -100)));
        // The object walks; a contact pushes the body meanwhile.
        hero->bones[0].position.y = 7.0f;
        body->point.position.x += 3.0f;
        body->point.position.z = -120.0f;
        EXPECT_EQ(mover.Follow(hero), body);
        EXPECT_NEAR(hero->bones[0].position.x, 53.0f, 1e-5f); // pushed back
        EXPECT_NEAR(hero->bones[0].position.y, 7.0f, 1e-5f);
        EXPECT_EQ(hero->bones[0].position.z, -100.0f);       // the height stays the object's
        EXPECT_TRUE(Vec3Equal(body->point.position, vec3_t(53, 7, -120)));
        EXPECT_EQ(body->point.previous.x, body->point.position.x);
        EXPECT_EQ(body->point.previous.y, body->point.position.y);
        // A second mover finds the body taken.
        CharacterMover other;
        EXPECT_EQ(other.Follow(hero), nullptr);
        body->floor_contact = 0;
        body->grounded = 0;
        EXPECT_TRUE(CharacterMover::Falling(*body));
        body->floor_contact = 1;
        EXPECT_FALSE(CharacterMover::Falling(*body));
    }
    EXPECT_EQ(g_PhysicsWorld.character, nullptr); // its mover took it along
    // After an unload deleted it, the mover makes a new one.
    CharacterMover mover;
    ASSERT_NE(mover.Follow(hero), nullptr);
    ScenePorts().Physics().ClearWorld();
    EXPECT_EQ(mover.Body(), nullptr);
    EXPECT_NE(mover.Follow(hero), nullptr);
}

} // namespace
