// The team panel: slot layout and its cap, highlight, slide-out, removal and
// the fall that closes the gap, the hover with its life tooltip, the
// portraits and the selection frame's planes.

#include "game/battle/tests/selection_fixture.h"

#include "core/cp1251.h"
#include "duravo/elements/fotorobot.h"
#include "duravo/elements/text_window.h"
#include "game/battle/arena_display.h"
#include "render/texture_manager.h"

#include <string>

namespace {

using namespace selection_test;

class TeamPanelTest : public SelectionTest {
protected:
    void SetUp() override
    {
        SelectionTest::SetUp();
        Write("Tooltips.xml", "<tooltips>\n"
                              "  <tooltip id=\"1\" length=\"200\" name=\"b_bar_hp\" text=\"Life %d of %d\"/>\n"
                              "  <tooltip id=\"2\" length=\"200\" name=\"b_bad\" text=\"%s and %s\"/>\n"
                              "</tooltips>\n");
    }

    // Fighters with slots; person names "F0", "F1", ...
    void Team(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) {
            TestCreature* c = Fighter(vec3_t(100.0f + 30.0f * float(i), 100, 0));
            QEL_PERS* p = c->Person();
            const std::string name = "F" + std::to_string(i);
            p->SetPersName(name.c_str());
            p->object = c->Object()->Handle();
            ASSERT_TRUE(AddArenaPersSlot(*iface, c->m_person));
            fighters.push_back(c);
        }
    }
    vec3_t Plate(int32_t i)
    {
        vec3_t p(-1, -1, -1);
        SlotPosition(iface->m_pers_slots[i], p);
        return p;
    }
    std::vector<TestCreature*> fighters;
};

TEST_F(TeamPanelTest, SlotsAreLaidOutAndCapped)
{
    Team(3);
    ASSERT_EQ(iface->m_pers_slot_count, 3);
    for (int32_t i = 0; i < 3; ++i) {
        const ArenaPersSlot& s = iface->m_pers_slots[i];
        const vec3_t p = Plate(i);
        EXPECT_EQ(p.x, float(i + 5));
        EXPECT_EQ(p.y, 535.0f - 43.0f * float(i));
        const CZInterfacePlane* plane = SlotPlane(s);
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(plane->Fields().size.x, 130.0f);
        EXPECT_EQ(plane->Fields().size.y, 58.0f);
        EXPECT_EQ(plane->Fields().uvorigin.y, (514.0f - float(i)) / 1024.0f);
        EXPECT_EQ(plane->Fields().uvsize.y, -65.0f / 1024.0f);
        const CZTextWindow* name = SlotName(s);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->y, 555.0f - 43.0f * float(i));
        EXPECT_EQ(name->text.rfind("F" + std::to_string(i), 0), 0u) << name->text;
        EXPECT_EQ(s.creature, fighters[size_t(i)]->m_index);
        EXPECT_EQ(s.person, fighters[size_t(i)]->m_person);
    }
    iface->m_pers_slot_count = kPersSlotCapacity;
    LogCapture log;
    EXPECT_FALSE(AddArenaPersSlot(*iface, fighters[0]->m_person));
    EXPECT_EQ(iface->m_pers_slot_count, kPersSlotCapacity);
    EXPECT_NE(log.Text().find("Team panel: full (128 slots)"), std::string::npos) << log.Text();
}

TEST_F(TeamPanelTest, HighlightFollowsTheSelection)
{
    Team(2);
    SelectSingleCreature(fighters[1]);
    AnimateTeamPanel(*iface, 0);
    EXPECT_EQ(SlotPlane(iface->m_pers_slots[0])->Fields().uvorigin.y, kSlotUvIdle);
    EXPECT_EQ(SlotPlane(iface->m_pers_slots[1])->Fields().uvorigin.y, kSlotUvSelected);
    fighters[1]->Record()->alive = 0; // off the field: never lit
    AnimateTeamPanel(*iface, 0);
    EXPECT_EQ(SlotPlane(iface->m_pers_slots[1])->Fields().uvorigin.y, kSlotUvIdle);
}

TEST_F(TeamPanelTest, AFallenSlotSlidesOutAndTheNextFallsIntoPlace)
{
    Team(3);
    fighters[0]->Person()->SetPersParam(PARAM_LIFE, 0.0f);
    AnimateTeamPanel(*iface, 30); // 2 units left
    EXPECT_EQ(Plate(0).x, 3.0f);
    const CZTextWindow* name0 = SlotName(iface->m_pers_slots[0]);
    EXPECT_EQ(name0->x, 8.0f);
    for (int k = 0; k < 20 && SlotPlane(iface->m_pers_slots[0]); ++k)
        AnimateTeamPanel(*iface, 150); // 10 units a frame
    EXPECT_EQ(SlotPlane(iface->m_pers_slots[0]), nullptr);
    const float nameLeft = name0->x;
    EXPECT_LT(nameLeft, -120.0f);
    ResetTeamPanelClock();
    // The second falls with growing speed; the third waits while it is slow.
    float last = Plate(1).y;
    AnimateTeamPanel(*iface, 20);
    const float step1 = Plate(1).y - last;
    last = Plate(1).y;
    AnimateTeamPanel(*iface, 20);
    EXPECT_GT(Plate(1).y - last, step1);
    EXPECT_EQ(Plate(2).y, 535.0f - 86.0f);
    for (int k = 0; k < 200; ++k)
        AnimateTeamPanel(*iface, 20);
    EXPECT_EQ(Plate(1).y, 535.0f);
    EXPECT_EQ(Plate(2).y, 535.0f - 43.0f);
    EXPECT_EQ(iface->m_pers_slots[1].fall_speed, 0.0f);
    EXPECT_EQ(SlotName(iface->m_pers_slots[1])->y, 555.0f);
    EXPECT_EQ(name0->x, nameLeft); // the removed slot's name stays where it was
}

// A fighter's death pauses the game, and the scene places an object's bones
// once per game time: the plates slide and fall on screen all the same, with
// their names on them (not an empty plate left where it was and its name
// moved on without it).
TEST_F(TeamPanelTest, PlatesMoveOnScreenWithTheirNamesWhileTheGameStandsStill)
{
    Team(2);
    const uint32_t stamp = CZScene::UpdateStamp(); // the game time stands still
    auto drawnY = [&](int32_t i) {
        CZGameObject* w = ResolveGameObject(iface->m_pers_slots[i].window);
        UpdateLinkTree(w, stamp); // as the interface pass does before drawing
        return w->bones[0].matrix.m[13];
    };
    EXPECT_EQ(drawnY(1), 535.0f - 43.0f);
    fighters[0]->Person()->SetPersParam(PARAM_LIFE, 0.0f);
    AnimateTeamPanel(*iface, 30);
    {
        CZGameObject* w0 = ResolveGameObject(iface->m_pers_slots[0].window);
        UpdateLinkTree(w0, stamp);
        EXPECT_EQ(w0->bones[0].matrix.m[12], 3.0f); // slid 2 units
    }
    for (int k = 0; k < 20 && SlotPlane(iface->m_pers_slots[0]); ++k)
        AnimateTeamPanel(*iface, 150);
    for (int k = 0; k < 200; ++k)
        AnimateTeamPanel(*iface, 20);
    EXPECT_EQ(Plate(1).y, 535.0f);
    EXPECT_EQ(drawnY(1), 535.0f);
    EXPECT_EQ(SlotName(iface->m_pers_slots[1])->y, drawnY(1) + kSlotNameOffset);
}

TEST_F(TeamPanelTest, HoverGivesTheFighterAndItsLife)
{
    Team(2);
    fighters[1]->Person()->SetPersParam(PARAM_LIFE, 40.0f);
    const int32_t life = int32_t(fighters[1]->Person()->GetPersParam(PARAM_EFFECTIVE_LIFE));
    EXPECT_EQ(GetTeamPanelHover(*iface, 131, 510), nullptr); // right of the panel
    EXPECT_EQ(GetTeamPanelHover(*iface, 6, 535), nullptr);   // on the edge (strict)
    EXPECT_EQ(GetTeamPanelHover(*iface, 50, 510), fighters[1]);
    EXPECT_EQ(std::string(iface->m_tooltip_text), "Life " + std::to_string(life) + " of 40");
    EXPECT_NE(iface->m_tooltip_id, -1);
    EXPECT_EQ(GetTeamPanelHover(*iface, 50, 560), fighters[0]);
    fighters[0]->Record()->alive = 0;
    EXPECT_EQ(GetTeamPanelHover(*iface, 50, 560), nullptr);
}

// A life past the int range (a parameter times its multiplier) shows the
// range's end.
TEST_F(TeamPanelTest, ALifePastTheIntRangeShowsTheRangesEnd)
{
    Team(1);
    QEL_PERS* p = fighters[0]->Person();
    p->SetPersParam(PARAM_LIFE, 1e9f);
    p->multipliers[PARAM_LIFE] = 1e9f;
    p->SetPersParam(PARAM_WOUND, 1e9f);
    EXPECT_EQ(GetTeamPanelHover(*iface, 50, 560), fighters[0]);
    EXPECT_EQ(std::string(iface->m_tooltip_text), "Life 2147483647 of 2147483647");
}

TEST_F(TeamPanelTest, TooltipTextsAreNeverFormatsForTheWrongArguments)
{
    SetArenaTooltip(*iface, "b_bad", {int32_t(3), int32_t(4)});
    EXPECT_EQ(std::string(iface->m_tooltip_text), "%s and %s");
    const std::string long_text(4000, 'x');
    SetArenaTooltip(*iface, "b_bad", {long_text, long_text});
    EXPECT_EQ(std::strlen(iface->m_tooltip_text), sizeof iface->m_tooltip_text - 1);
}

TEST_F(TeamPanelTest, ThePortraitIsLoggedWhenItShowsAnotherPersonNotEachFrame)
{
    Team(2);
    struct Step {
        int32_t selected; // fighter, -1 none
        size_t logged;    // portrait lines over 50 frames
    };
    const Step steps[] = {
        {0, 1}, // chosen: once, however long it stays
        {0, 0},
        {1, 1}, // another fighter
        {-1, 0}, // none
        {1, 1}, // the same one chosen again
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.selected);
        if (s.selected >= 0) {
            SelectSingleCreature(fighters[size_t(s.selected)]);
        } else {
            g_SelectedCount = 0;
            iface->m_focus_creature = nullptr;
        }
        LogCapture log;
        for (int frame = 0; frame < 50; ++frame)
            UpdatePortrait(*iface);
        const std::string text = log.Text();
        EXPECT_EQ(LogCapture::Count(text, "SET_FOTOROBOT "), s.logged) << text;
        EXPECT_EQ(LogCapture::Count(text, "SET_FOTOROBOT_END "), s.logged) << text;
        EXPECT_EQ(iface->m_portrait_person, s.selected >= 0 ? fighters[size_t(s.selected)]->m_person : -1);
    }
}

TEST_F(TeamPanelTest, PortraitsShowOneFaceBySex)
{
    for (const char* name : {"fotorobot_male", "fotorobot_female"}) {
        auto* o = new CZGameObject;
        o->SetName(name);
        o->SetBoneCount(1);
        o->Attach(new CZFotorobot(o));
        scene.Add(o, ADD_POOL);
    }
    EXPECT_TRUE(CreatePortraits(*iface));
    auto face = [](handle_t h) { return static_cast<CZFotorobot*>(ResolveLink(h)); };
    CZFotorobot* male = face(iface->m_portrait_male);
    CZFotorobot* female = face(iface->m_portrait_female);
    ASSERT_NE(male, nullptr);
    ASSERT_NE(female, nullptr);
    EXPECT_EQ(male->Fields().size.x, 155.0f);
    EXPECT_EQ(male->face_code[0], -1);

    Team(1);
    QEL_PERS* p = fighters[0]->Person();
    for (int32_t k = 0; k < kFaceLayerCount; ++k)
        p->face_codes[k] = k % 3;
    p->SetPersWomanFlag(1);
    EXPECT_TRUE(ShowPersPortrait(*iface, fighters[0]->m_person));
    EXPECT_EQ(female->visible, 1);
    EXPECT_EQ(male->visible, 0);
    EXPECT_EQ(female->face_code[2], 2);
    p->SetPersWomanFlag(0);
    ShowPersPortrait(*iface, fighters[0]->m_person);
    EXPECT_EQ(male->visible, 1);
    EXPECT_EQ(female->visible, 0);
    ShowPersPortrait(*iface, -1);
    EXPECT_EQ(male->visible, 0);
    EXPECT_EQ(female->visible, 0);

    // No pool objects: logged, nothing kept.
    scene.DeleteAllObjects();
    LogCapture log;
    CZArenaInterface other;
    EXPECT_TRUE(CreatePortraits(other));
    EXPECT_EQ(other.m_portrait_male, kNullHandle);
    EXPECT_NE(log.Text().find("Team panel: the scene has no pool object \"fotorobot_male\""), std::string::npos);
    EXPECT_TRUE(ShowPersPortrait(other, 0));
}

TEST_F(TeamPanelTest, FramePlanesArePlacedAroundTheBox)
{
    WriteTexture("white");
    CreateFramePlanes(*iface);
    for (handle_t h : iface->m_frame_planes) {
        ASSERT_NE(HudPlane(h), nullptr);
        EXPECT_EQ(HudPlane(h)->Fields().color.x, 1.0f);
        // Drawn plain white, not with the missing-texture pattern.
        const TextureRecord* texture = g_TextureManager.FindTexture(uint32_t(HudPlane(h)->Fields().texture_id));
        ASSERT_NE(texture, nullptr);
        EXPECT_STREQ(texture->name, "white");
    }
    PlaceSelectionFrame(*iface, 10, 110, 20, 70);
    const struct {
        float x, y, w, h;
    } expected[4] = {{10, 20, 100, 2}, {10, 70, 102, 2}, {10, 20, 2, 50}, {110, 20, 2, 50}};
    for (int k = 0; k < 4; ++k) {
        const IFPlaneRecord& r = HudPlane(iface->m_frame_planes[k])->Fields();
        EXPECT_EQ(r.origin.x, expected[k].x) << k;
        EXPECT_EQ(r.origin.y, expected[k].y) << k;
        EXPECT_EQ(r.size.x, expected[k].w) << k;
        EXPECT_EQ(r.size.y, expected[k].h) << k;
        EXPECT_EQ(r.transparency, 1.0f);
    }
}

} // namespace

// The interface pass draws objects of a smaller z later: the names must
// hang under an interface object drawn after the plates, or the plates hide
// them. Their coordinates stay screen coordinates (the object is at the
// origin), and the object is made once for the panel.
TEST_F(TeamPanelTest, NamesAreDrawnAfterThePlatesAtTheirScreenPlaces)
{
    WriteTexture("white");
    Team(2);
    const CZGameObject* layer = nullptr;
    for (int32_t i = 0; i < 2; ++i) {
        const ArenaPersSlot& s = iface->m_pers_slots[i];
        const CZTextWindow* name = SlotName(s);
        ASSERT_NE(name, nullptr);
        ASSERT_NE(name->parent, nullptr);
        const CZGameObject* holder = name->parent->AsGameObject();
        ASSERT_NE(holder, nullptr);
        EXPECT_TRUE(layer == nullptr || layer == holder);
        layer = holder;
        const CZGameObject* window = ResolveGameObject(s.window);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(scene.interface_objects.Contains(holder));
        EXPECT_LT(holder->bones[0].position.z, window->bones[0].position.z);
        EXPECT_EQ(holder->bones[0].position.x, 0.0f);
        EXPECT_EQ(holder->bones[0].position.y, 0.0f);
        EXPECT_EQ(holder->selectable, 0);
        EXPECT_EQ(name->x, 10.0f);
        EXPECT_EQ(name->y, 555.0f - 43.0f * float(i));
    }
    // Drawn last to first: the holder comes before the plates in the list.
    int32_t holderAt = -1, plateAt = -1;
    for (int32_t i = 0; i < scene.interface_objects.Count(); ++i) {
        if (scene.interface_objects[i] == layer)
            holderAt = i;
        if (scene.interface_objects[i] == ResolveGameObject(iface->m_pers_slots[0].window))
            plateAt = i;
    }
    EXPECT_LT(holderAt, plateAt);
}
