/*
 * Test fixture for the tooltip and lesson services, built on the elements fixture. SetUp registers
 * the widget and tutorial controllers, resets both services, clears every lesson state and key
 * array, and writes the font. TearDown deletes the scene's objects before resetting the services
 * again. Pool builds the pool objects that the services clone by name. Cursor installs the object
 * whose position tooltips follow. Send hands a message straight to a controller, outside the
 * scene's queue.
 */
#pragma once
// Fixture of the tooltip and lesson tests: the elements fixture's headless
// scene with a font, the pool objects the services clone ("tooltip_obj",
// "tooltip_text", "tutorial_obj", "tutorial_text", "tutorial_btn", a
// "cursor"), and both services reset.

#include "core/keys.h"
#include "duravo/elements/gui_widgets.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/tests/elements_fixture.h"
#include "duravo/elements/text_window.h"
#include "game/state/game_state.h"
#include "game/state/lessons_file.h"
#include "game/tutorial/tooltips.h"
#include "game/tutorial/tutorial_install.h"
#include "game/tutorial/tutorials.h"

#include <cstring>
#include <string>

namespace tutorial_test {

using elements_test::LogCapture;

class TutorialTest : public elements_test::ElementsTest {
protected:
    void SetUp() override
    {
        ElementsTest::SetUp();
        RegisterGuiWidgets();
        RegisterTutorialControllers();
        ResetTooltipService();
        ResetTutorialService();
        ResetLessons();
        // Every lesson state starts at -1 and the loaded flag at 0, so each test begins with no
        // saved lesson states.
        for (int32_t& s : g_LessonStates)
            s = -1;
        g_LessonsFileLoaded = 0;
        // Zeroing both arrays means no key reads as held or newly pressed from an earlier test.
        std::memset(keys, 0, sizeof keys);
        std::memset(prevkeys, 0, sizeof prevkeys);
        GameState().SetActiveState(2);
        WriteFont("lettera", 10);
    }
    void TearDown() override
    {
        // The objects go first, so controller teardown runs before the services are reset to
        // empty.
        scene.DeleteAllObjects();
        ResetTooltipService();
        ResetTutorialService();
        std::memset(keys, 0, sizeof keys);
        std::memset(prevkeys, 0, sizeof prevkeys);
        ElementsTest::TearDown();
    }

    // A pool object with one bone at (x, y, z), its script name and, in
    // order, `planes` planes of w x h and `texts` text windows (charsize 20).
    CZGameObject* Pool(const char* name, const char* script, int planes, int texts, float w = 100, float h = 20,
                       vec3_t at = vec3_t(0, 0, 5))
    {
        auto* o = new CZGameObject;
        o->SetName(name);
        o->SetBoneCount(1);
        o->bones[0].position = at;
        // Planes are attached before text windows, so an object with both has a plane as its first
        // link.
        for (int i = 0; i < planes; ++i) {
            auto* p = new CZInterfacePlane(o);
            p->Fields().size = vec3_t(w, h, 0);
            p->Fields().uvsize = vec3_t(1, 1, 0);
            o->Attach(p);
        }
        for (int i = 0; i < texts; ++i) {
            auto* t = new CZTextWindow(o);
            t->SetFont("lettera", -1);
            t->charsize = 20.0f;
            t->length = 300.0f;
            o->Attach(t);
        }
        // A null script leaves the object without a controller. A failed CreateController is
        // recorded as a test failure, but the object still enters the pool.
        if (script) {
            EXPECT_TRUE(CreateController(o, script, nullptr));
        }
        // Pool objects are only templates here; the services clone them into the interface by
        // name.
        scene.Add(o, ADD_POOL);
        return o;
    }
    void TooltipPool()
    {
        Pool("tooltip_obj", "_tooltips", 1, 0);
        Pool("tooltip_text", nullptr, 0, 1);
    }
    void TutorialPool()
    {
        Pool("tutorial_obj", "_tutorial", 1, 0, 100, 100, vec3_t(512, 384, 2));
        Pool("tutorial_text", nullptr, 0, 1, 0, 0, vec3_t(0, 0, 1));
        Pool("tutorial_btn", "_guiButton", 4, 0, 120, 30, vec3_t(0, 0, 0));
    }
    CZGameObject* Cursor(float x, float y)
    {
        CZGameObject* c = MakeObject("cursor", ADD_INTERFACE, -100.0f, false);
        c->bones[0].position.x = x;
        c->bones[0].position.y = y;
        // Registering the object as the scene's cursor lets PlaceTooltipAtCursor read its bone
        // position.
        scene.SetCursorObject(c);
        return c;
    }
    static void Send(CZGameObject* o, int32_t code, int32_t l = 0, int32_t r = 0)
    {
        // The message is handled at once by the object's controller, which must exist, rather than
        // waiting for DispatchMessages.
        message m = MakeMessage(o->Handle(), code, l, r);
        o->controller->HandleMessage(&m);
    }
};

} // namespace tutorial_test
