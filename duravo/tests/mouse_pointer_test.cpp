// The interface mouse pointer: the pick ray, the hover test and its
// messages, the controller moves and the button and key events.

#include "duravo/mouse_pointer.h"

#include "core/keys.h"
#include "core/log.h"
#include "duravo/ray_query.h"
#include "duravo/tests/scene_fixture.h"
#include "platform/input.h"
#include "render/renderer.h"

#include <cmath>
#include <cstring>

using namespace scene_test;

namespace {

// The pointer code stores float coordinates bit for bit in the integer fields lparam, rparam and
// i[0]. memcpy reads them back without changing the bits.
float AsFloat(int32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

class PointerTest : public SceneTest {
protected:
    // Every test starts with an 800 x 600 window, a reset camera, no keys held, zeroed pick
    // vectors and a 40 ms frame (1040 - 1000).
    void SetUp() override
    {
        SceneTest::SetUp();
        g_MousePointer = CZMousePointer{};
        g_MousePointer.extent = RECT{0, 0, 800, 600};
        g_Renderer.camera.Reset();
        std::memset(keys, 0, sizeof keys);
        std::memset(prevkeys, 0, sizeof prevkeys);
        g_PickPoint = vec3_t();
        g_PickOrigin = vec3_t();
        g_LastFrameTime = 1000;
        g_FrameTime = 1040;
    }
    // Clears keys and pointer state again so that no pressed key or saved cursor carries into a
    // later test.
    void TearDown() override
    {
        std::memset(keys, 0, sizeof keys);
        std::memset(prevkeys, 0, sizeof prevkeys);
        g_MousePointer = CZMousePointer{};
        SceneTest::TearDown();
    }

    // A selectable interface object: bone 0 at (x, y, z) with half-size
    // (hx, hy), its world matrix brought up to date.
    CZGameObject* Panel(const char* name, float x, float y, float z, float hx, float hy, bool selectable = true)
    {
        // The z passed here becomes the object's hover key, where smaller wins, and is also the
        // bone depth.
        CZGameObject* o = MakeObject(name, ADD_INTERFACE, z);
        o->bones[0].position = vec3_t(x, y, z);
        o->bones[0].bbox = vec3_t(hx, hy, 1.0f);
        // The hover test reads the bone matrix, so the matrix must be recomputed after setting the
        // position.
        o->bones[0].UpdateMatrix(1, mat4_t());
        o->selectable = selectable ? 1 : 0;
        return o;
    }

    // Cursor in window pixels with y down from the top, as the mouse gives it.
    static void MouseAt(int x, int yDown)
    {
        g_MousePointer.x = x;
        // Converts a y-down mouse row to the pointer's y-up value. With height 600, row 0 becomes
        // 600 and row 300 stays 300.
        g_MousePointer.y = (g_MousePointer.extent.bottom - g_MousePointer.extent.top) - yDown;
    }

    struct Posted {
        handle_t target;
        int32_t code;
    };
    // Copies target and code of each queued record without dispatching, so the order can be
    // checked.
    std::vector<Posted> Queue()
    {
        std::vector<Posted> out;
        for (int32_t i = 0; i < scene.QueuedCount(); ++i) {
            const message m = scene.QueuedAt(i);
            out.push_back({m.p_target, m.message_id});
        }
        return out;
    }
    // Dispatching delivers every queued record, which empties the queue for the next step.
    void ClearQueue() { scene.DispatchMessages(); }
};

void ExpectNear(const vec3_t& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-4f);
    EXPECT_NEAR(v.y, y, 1e-4f);
    EXPECT_NEAR(v.z, z, 1e-4f);
}

} // namespace

TEST_F(PointerTest, PickRayThroughTheCentreAndTheCorners)
{
    // t is the tangent of half the 55-degree field of view. At distance 2 along -z the screen edge
    // lies 2t away vertically and 2 * asp * t horizontally.
    const float t = std::tan(55.0f * 3.14159265f / 360.0f);
    const float asp = 4.0f / 3.0f;
    struct Case {
        int x, y; // y up from the bottom
        float ex, ey;
    };
    const Case cases[] = {
        {400, 300, 0.0f, 0.0f},          {0, 0, -2 * asp * t, -2 * t},   {800, 600, 2 * asp * t, 2 * t},
        {0, 600, -2 * asp * t, 2 * t},   {800, 0, 2 * asp * t, -2 * t},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        PickRay(c.x, c.y);
        ExpectNear(g_PickOrigin, 0, 0, 0);
        // The centre pixel (400, 300) maps to (0, 0, -2). The bottom-left pixel (0, 0) maps to (-2
        // * asp * t, -2 * t, -2).
        ExpectNear(g_PickPoint, c.ex, c.ey, -2.0f);
    }
}

TEST_F(PointerTest, PickRayFollowsTheCameraPlaceAndTurn)
{
    // A camera at (10, 20, 30) turned 90 degrees about y looks along +x.
    mat4_t view;
    // Rotating 90 degrees about y after moving the world by -(10, 20, 30) gives a camera at (10,
    // 20, 30) that faces +x, so the point 2 units ahead is (12, 20, 30).
    view.Mat4RotateAxisAngle(90.0f, 0.0f, 1.0f, 0.0f);
    view.Mat4Translate(-10.0f, -20.0f, -30.0f);
    std::memcpy(g_Renderer.camera.matrix, view.m, sizeof view.m);
    PickRay(400, 300);
    ExpectNear(g_PickOrigin, 10, 20, 30);
    ExpectNear(g_PickPoint, 12, 20, 30);
}

TEST_F(PointerTest, PickRayPlacesTheCursorObjectInInterfaceUnits)
{
    CZGameObject* cursor = MakeObject("cursor", ADD_INTERFACE, 0.0f);
    scene.SetCursorObject(cursor);
    PickRay(400, 300);
    // Interface space is 1024 x 768 with y down, so (400, 300) maps to (400 * 1.28, 768 - 300 *
    // 1.28) = (512, 384).
    ExpectNear(cursor->bones[0].position, 512.0f, 384.0f, 0.0f);
    PickRay(0, 600); // the top-left corner
    ExpectNear(cursor->bones[0].position, 0.0f, 0.0f, 0.0f);
    PickRay(200, 150);
    // Worked case: x = 200 * 1.28 = 256 and y = 768 - 150 * 1.28 = 576.
    ExpectNear(cursor->bones[0].position, 256.0f, 576.0f, 0.0f);
}

TEST_F(PointerTest, AWindowWithoutAreaSkipsThePickWithALogLine)
{
    CZGameObject* cursor = MakeObject("cursor", ADD_INTERFACE, 0.0f);
    scene.SetCursorObject(cursor);
    Panel("panel", 512, 384, 0, 600, 600);
    g_PickPoint = vec3_t(1, 2, 3);
    // Zero width and zero height are each tried, with the pick point seeded with (1, 2, 3) to
    // detect whether the pick ran.
    for (RECT r : {RECT{0, 0, 0, 600}, RECT{0, 0, 800, 0}}) {
        g_MousePointer.extent = r;
        // Resetting the flag lets each empty rectangle log its own line. The second update within
        // one rectangle must stay quiet.
        g_MousePointer.empty_window = false;
        testing::internal::CaptureStderr();
        SetLogEcho(true);
        UpdateMousePointer();
        UpdateMousePointer();
        SetLogEcho(false);
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_NE(text.find("Mouse pointer: the window is"), std::string::npos) << text;
        // One line while the window stays empty.
        EXPECT_EQ(text.find("Mouse pointer: the window is"), text.rfind("Mouse pointer: the window is"));
        ExpectNear(g_PickPoint, 1, 2, 3);
        EXPECT_TRUE(std::isfinite(cursor->bones[0].position.x));
        EXPECT_TRUE(std::isfinite(cursor->bones[0].position.y));
        EXPECT_EQ(scene.QueuedCount(), 0);
    }
}

TEST_F(PointerTest, MouseOverCarriesTheCursorInInterfaceUnits)
{
    CZGameObject* p = Panel("panel", 512, 384, 0, 50, 50);
    MouseAt(400, 300);
    UpdateMousePointer();
    ASSERT_GE(scene.QueuedCount(), 1);
    const message m = scene.QueuedAt(0);
    EXPECT_EQ(m.p_target, p->Handle());
    EXPECT_EQ(m.message_id, EM_MOUSEOVER);
    // For a plain panel the cursor's interface position travels in lparam and rparam, and i[0]
    // stays zero.
    EXPECT_EQ(AsFloat(m.lparam), 512.0f);
    EXPECT_EQ(AsFloat(m.rparam), 384.0f);
    EXPECT_EQ(m.i[0], 0);
    EXPECT_EQ(scene.HoverObject(), p);
}

TEST_F(PointerTest, HoverOrderSmallestKeyWinsEqualKeysKeepTheFirst)
{
    struct Case {
        float za, zb;
        const char* winner;
    };
    // Keys 5 and 1 pick b, keys 1 and 5 pick a, and a tie keeps a because it was created first.
    const Case cases[] = {{5, 1, "b"}, {1, 5, "a"}, {3, 3, "a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.winner);
        scene.DeleteAllObjects();
        scene.SetHoverObject(nullptr);
        CZGameObject* a = Panel("a", 512, 384, c.za, 100, 100);
        CZGameObject* b = Panel("b", 500, 380, c.zb, 100, 100);
        Panel("off", 100, 100, -50, 10, 10); // not under the cursor
        // This panel has the smallest key and covers the cursor, but as an unselectable object it
        // must be ignored.
        Panel("unselectable", 512, 384, -100, 100, 100, false);
        MouseAt(400, 300);
        HoverTest();
        EXPECT_EQ(scene.HoverObject(), std::string(c.winner) == "a" ? a : b);
        ClearQueue();
    }
}

TEST_F(PointerTest, BoxTestIncludesTheEdgesAndUsesTheBoneCentre)
{
    // Half-sizes 112 and 84 around (400, 300) put the box's right and top edges at 512 and 384,
    // exactly the cursor, so the edges count as inside.
    CZGameObject* p = Panel("p", 400, 300, 0, 112, 84);
    p->bones[0].center = vec3_t(0, 0, 0);
    MouseAt(400, 300); // interface (512, 384): exactly on the corner
    HoverTest();
    EXPECT_EQ(scene.HoverObject(), p);
    ClearQueue();
    // Moving the bone centre one unit left puts the right edge at 511, just short of 512.
    p->bones[0].center = vec3_t(-1, 0, 0); // box moved one unit left
    HoverTest();
    EXPECT_EQ(scene.HoverObject(), nullptr);
}

TEST_F(PointerTest, AnObjectMovedOffTheScreenIsNotHoveredWhereItWas)
{
    // Its matrix still says (512, 384): the interface pass no longer brings
    // an object off the screen up to date.
    CZGameObject* p = Panel("p", 512, 384, 0, 100, 20);
    // Only the position moves and the matrix is not updated, so the matrix alone would still place
    // the panel under the cursor.
    p->bones[0].position = vec3_t(-1000, 384, 0);
    MouseAt(400, 300); // interface (512, 384)
    HoverTest();
    EXPECT_EQ(scene.HoverObject(), nullptr);
    ClearQueue();
    p->bones[0].position = vec3_t(-90, 384, 0); // still reaching onto the screen
    p->bones[0].UpdateMatrix(1, mat4_t());
    MouseAt(5, 300); // interface (6.4, 384)
    HoverTest();
    EXPECT_EQ(scene.HoverObject(), p);
}

TEST_F(PointerTest, FocusMessagesInOrderWhenMovingFromOneObjectToAnother)
{
    CZGameObject* a = Panel("a", 100, 100, 0, 50, 50);
    CZGameObject* b = Panel("b", 700, 500, 0, 50, 50);
    // The integer row and column 78 map back to about (99.8, 99.8), inside a's box of 50..150.
    MouseAt(100 * 800 / 1024, 100 * 600 / 768);
    HoverTest();
    ASSERT_EQ(Queue().size(), 2u);
    EXPECT_EQ(Queue()[0].code, EM_MOUSEOVER);
    EXPECT_EQ(Queue()[1].code, EM_SETFOCUS);
    ClearQueue();
    MouseAt(700 * 800 / 1024, 500 * 600 / 768);
    // A pending double click is cleared when focus passes to another object.
    g_MouseDoubleClick[MOUSE_LEFT] = 1;
    HoverTest();
    const auto q = Queue();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].target, b->Handle());
    EXPECT_EQ(q[0].code, EM_MOUSEOVER);
    EXPECT_EQ(q[1].target, a->Handle());
    EXPECT_EQ(q[1].code, EM_KILLFOCUS);
    EXPECT_EQ(q[2].target, b->Handle());
    EXPECT_EQ(q[2].code, EM_SETFOCUS);
    EXPECT_EQ(g_MouseDoubleClick[MOUSE_LEFT], 0);
    ClearQueue();
    // Leaving to nothing: one kill focus, then silence.
    MouseAt(400, 300);
    HoverTest();
    ASSERT_EQ(Queue().size(), 1u);
    EXPECT_EQ(Queue()[0].code, EM_KILLFOCUS);
    ClearQueue();
    HoverTest();
    EXPECT_EQ(scene.QueuedCount(), 0);
}

TEST_F(PointerTest, HoverLockKeepsTheObjectWhileTheCursorLeaves)
{
    CZGameObject* a = Panel("a", 100, 100, 0, 50, 50);
    MouseAt(100 * 800 / 1024, 100 * 600 / 768);
    HoverTest();
    ClearQueue();
    // With the lock set the hovered object is kept even though the cursor has left it, and only
    // its EM_MOUSEOVER repeats, with no focus change.
    scene.hover_active = 1;
    MouseAt(700, 500);
    HoverTest();
    ASSERT_EQ(Queue().size(), 1u);
    EXPECT_EQ(Queue()[0].target, a->Handle());
    EXPECT_EQ(Queue()[0].code, EM_MOUSEOVER);
    ClearQueue();
    // With the lock but no hovered object the lock is cleared.
    scene.SetHoverObject(nullptr);
    HoverTest();
    EXPECT_EQ(scene.hover_active, 0);
}

TEST_F(PointerTest, ControllerMovesScaleWithTheFrameAndClampAtTheEdges)
{
    struct Case {
        uint32_t frameMs;
        int key;
        int startX, startY;
        int x, y;
    };
    // Key 99 moves right, 98 left, 96 up and 97 down. A 40 ms frame moves 10 pixels and a 2 ms
    // frame moves 1. Moves stop at 0 and at 799, so 795 + 10 becomes 799.
    const Case cases[] = {
        {2, 99, 100, 100, 101, 100},   {40, 99, 100, 100, 110, 100}, {40, 96, 100, 100, 100, 110},
        {40, 97, 100, 100, 100, 90},   {40, 98, 0, 100, 0, 100},     {40, 99, 795, 100, 799, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameMs << " key " << c.key);
        std::memset(keys, 0, sizeof keys);
        keys[c.key] = 1;
        g_LastFrameTime = 1000;
        g_FrameTime = 1000 + c.frameMs;
        g_MousePointer.x = c.startX;
        g_MousePointer.y = c.startY;
        const int warps = g_MousePointer.warp_count;
        UpdateMousePointer();
        EXPECT_EQ(g_MousePointer.x, c.x);
        EXPECT_EQ(g_MousePointer.y, c.y);
        // The system cursor is set inside the window, y down (also when the
        // clamp kept the cursor where it was).
        EXPECT_EQ(g_MousePointer.warp_count, warps + 1);
        EXPECT_EQ(g_MousePointer.warp_x, c.x);
        EXPECT_EQ(g_MousePointer.warp_y, 600 - c.y);
        ClearQueue();
    }
}

TEST_F(PointerTest, ButtonEventsGoToTheHoveredObjectAndRecordTheTime)
{
    g_FrameTime = 5000;
    // With no hovered object the event goes nowhere, but its time is still recorded.
    SendPointerEvent(EM_LBUTTONDOWN);
    EXPECT_EQ(scene.QueuedCount(), 0);
    EXPECT_EQ(g_MousePointer.last_event_time, 5000u);

    CZGameObject* a = Panel("a", 512, 384, 0, 50, 50);
    MouseAt(400, 300);
    HoverTest();
    ClearQueue();
    // Codes without special handling, 17 and 18 here, are forwarded unchanged with zero
    // parameters.
    for (int32_t code : {int32_t(EM_LBUTTONDOWN), int32_t(EM_LBUTTONUP), int32_t(EM_LBUTTONDBL), 17, 18}) {
        SendPointerEvent(code);
        ASSERT_EQ(scene.QueuedCount(), 1);
        const message m = scene.QueuedAt(0);
        EXPECT_EQ(m.p_target, a->Handle());
        EXPECT_EQ(m.message_id, code);
        EXPECT_EQ(m.lparam, 0);
        EXPECT_EQ(m.rparam, 0);
        ClearQueue();
    }
    // The controller's first button presses and releases the left button.
    keys[250] = 1;
    UpdateMousePointer();
    // The hover messages from this update come first, so the button press is the last record.
    ASSERT_GE(scene.QueuedCount(), 2);
    EXPECT_EQ(scene.QueuedAt(scene.QueuedCount() - 1).message_id, EM_LBUTTONDOWN);
    ClearQueue();
    // A release is seen as held in the previous frame and not in this one.
    prevkeys[250] = 1;
    keys[250] = 0;
    UpdateMousePointer();
    EXPECT_EQ(scene.QueuedAt(scene.QueuedCount() - 1).message_id, EM_LBUTTONUP);
    ClearQueue();

    // A switched-off cursor neither hovers nor sends.
    scene.cursor_type = CUR_DISABLE;
    const uint32_t before = g_MousePointer.last_event_time;
    g_FrameTime = 7000;
    SendPointerEvent(EM_LBUTTONDOWN);
    UpdateMousePointer();
    EXPECT_EQ(scene.QueuedCount(), 0);
    EXPECT_EQ(g_MousePointer.last_event_time, before);
}

TEST_F(PointerTest, EscapeNotifiesTheMainMenu)
{
    // Key 27 without an object named mainmenu queues nothing. Key 65 is ignored even with the menu
    // present.
    OnPointerKey(27);
    EXPECT_EQ(scene.QueuedCount(), 0); // no "mainmenu": nothing
    CZGameObject* menu = MakeObject("mainmenu", ADD_INTERFACE, 0.0f);
    OnPointerKey(65);
    EXPECT_EQ(scene.QueuedCount(), 0);
    OnPointerKey(27);
    ASSERT_EQ(scene.QueuedCount(), 1);
    const message m = scene.QueuedAt(0);
    EXPECT_EQ(m.p_target, menu->Handle());
    EXPECT_EQ(m.message_id, EM_NOTIFY);
    EXPECT_EQ(m.lparam, 0);
}

namespace {

// An interface model part whose mesh is one square (two triangles) in
// interface space at depth z, from (x0, y0) to (x1, y1).
class SquareModel : public CZLink {
public:
    // Four corners at depth z, with two triangles 0-1-2 and 0-2-3 covering the square.
    SquareModel(float x0, float y0, float x1, float y1, float z)
    {
        const float p[12] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
        std::memcpy(points, p, sizeof p);
    }
    // This object class lets the hover test ray-test the part against its mesh instead of
    // accepting the box alone.
    int32_t GetObjectClass() const override { return OBJ_INTERFACE_LOD; }
    float points[12];
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
};

class SquarePort : public CZRayMeshPort {
public:
    // Only SquareModel parts yield a mesh. The output points at the model's own arrays, which must
    // live as long as the model.
    bool GetRayMesh(const CZLink* part, RayMesh& out) override
    {
        const auto* sq = dynamic_cast<const SquareModel*>(part);
        if (!sq)
            return false;
        out.point_count = 4;
        out.index_count = 6;
        // Three floats per point, matching the packed x, y, z layout of points.
        out.stride = 3;
        out.points = sq->points;
        out.indices = sq->indices;
        return true;
    }
};

} // namespace

TEST_F(PointerTest, InterfaceModelsAreHitAtTheCursorAndTheNearestKeyWins)
{
    SquarePort port;
    SetRayMeshPort(&port);
    // Cursor at interface (512, 384). Model a (key 1) has geometry under the
    // cursor; model b (key 5, listed later) too; plane c (key 3) after both.
    CZGameObject* a = Panel("a", 512, 384, 1, 200, 200);
    a->Attach(new SquareModel(500, 370, 530, 400, 7.0f));
    CZGameObject* b = Panel("b", 512, 384, 5, 200, 200);
    b->Attach(new SquareModel(500, 370, 530, 400, 9.0f));
    MouseAt(400, 300);
    HoverTest();
    EXPECT_EQ(scene.HoverObject(), a);
    ASSERT_GE(scene.QueuedCount(), 1);
    message m = scene.QueuedAt(0);
    EXPECT_FLOAT_EQ(AsFloat(m.lparam), 512.0f);
    EXPECT_FLOAT_EQ(AsFloat(m.rparam), 384.0f);
    // For a model hit, i[0] carries the depth of the hit geometry, 7.
    EXPECT_FLOAT_EQ(AsFloat(m.i[0]), 7.0f);
    ClearQueue();

    // A model whose box holds the cursor but whose geometry does not is
    // passed over, and does not block a farther plane.
    scene.DeleteAllObjects();
    scene.SetHoverObject(nullptr);
    CZGameObject* miss = Panel("miss", 512, 384, 1, 200, 200);
    // This square covers 0..30, far from the cursor, so miss is skipped even though its box and
    // its key of 1 would otherwise win.
    miss->Attach(new SquareModel(0, 0, 30, 30, 0.0f));
    CZGameObject* plane = Panel("plane", 512, 384, 4, 200, 200);
    HoverTest();
    EXPECT_EQ(scene.HoverObject(), plane);
    // Detaches the stack-held port before it goes out of scope.
    SetRayMeshPort(nullptr);
}
