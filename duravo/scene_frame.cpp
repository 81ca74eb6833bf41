// The scene's frame: game time, physics steps, the camera and listener,
// the interface layer, frame-rate lines, captures and the tick itself.
#include "duravo/scene.h"

#include "core/clock.h"
#include "core/config_file.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/engine_lock.h"
#include "core/log.h"
#include "core/console_draw.h"
#include "core/keys.h"
#include "core/vfs.h"
#include "duravo/camera.h"
#include "duravo/native_controllers.h"
#include "duravo/controller.h"
#include "duravo/frame_clock.h"
#include "duravo/room_set.h"
#include "duravo/scene_loader.h"
#include "duravo/scene_ports.h"
#include "duravo/script_controller.h"
#include "duravo/scvr/src/vcpu.h"
#include "platform/input.h"
#include "render/gl_dispatch.h"
#include "render/lightmap.h"
#include "render/post_process.h"
#include "render/screenshot.h"
#include "sound/sound_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Frame

uint32_t CZScene::UpdateStamp() { return g_GameTime ? uint32_t(g_GameTime) : 1u; }

int32_t FrameGameDelta(uint32_t dt, float gameSpeed, bool recordingVideo)
{
    // In double and clamped: a long first frame or a wild speed must not
    // overflow, and a speed that is not a number advances nothing.
    double delta;
    if (recordingVideo) {
        delta = std::trunc(double(gameSpeed) * 40.0);
    } else {
        delta = std::trunc(double(dt) * double(gameSpeed));
        if (dt > 0) {
            const double fps = 1000.0 / double(dt);
            if (fps < 20.0)
                delta = std::trunc(delta * (fps / 20.0));
        }
    }
    if (!std::isfinite(delta))
        return 0;
    return int32_t(std::clamp(delta, double(INT32_MIN), double(INT32_MAX)));
}

int32_t TakePhysicsSteps(int32_t& accumulator, int32_t frameDelta)
{
    if (accumulator < 0)
        accumulator = 0;
    if (frameDelta < 1000)
        accumulator = int32_t(std::max<int64_t>(0, int64_t(accumulator) + frameDelta));
    if (accumulator <= 33)
        return 0;
    // The multiples of 33 below the accumulator.
    const int32_t steps = (accumulator - 1) / 33;
    // Each step takes 1000 / 30 ms (33, 66, 100, ...): the sum can pass the
    // accumulator by a millisecond, which is not carried as a debt.
    const int64_t left = int64_t(accumulator) - int64_t(steps) * 1000 / 30;
    accumulator = int32_t(std::max<int64_t>(0, left));
    return steps;
}

uint32_t FrameClock(uint32_t nowMs, uint32_t lastFrame, float fixedStep)
{
    if (!(fixedStep >= 1.0f))
        return nowMs;
    return lastFrame + uint32_t(std::min(fixedStep, 1000.0f));
}

uint32_t g_FramesRun = 0;

void CZScene::AdvanceGameTime(uint32_t nowMs, float gameSpeed, bool recordingVideo)
{
    g_LastFrameTime = g_FrameTime;
    g_FrameTime = nowMs;
    g_FrameDelta = FrameGameDelta(g_FrameTime - g_LastFrameTime, gameSpeed, recordingVideo);
    g_GameTime = int32_t(uint32_t(g_GameTime) + uint32_t(g_FrameDelta));
}

namespace {

float ConsoleValue(const char* name, float fallback)
{
    const CZConsoleVar* v = g_Console.FindVar(name);
    return v ? v->value : fallback;
}

bool GLReady() { return g_RenderState.contextLive; }

// Phase timing: each phase gets the milliseconds since the last stamp.
uint32_t g_PhaseStamp = 0;

void EndPhase(int phase)
{
    const uint32_t now = timeGetTime();
    g_PhaseTimes[phase] += int32_t(now - g_PhaseStamp);
    g_PhaseStamp = now;
}

} // namespace

void CZScene::TickPhysics()
{
    const int32_t steps = TakePhysicsSteps(g_PhysicsAccumulator, g_FrameDelta);
    for (int32_t i = 0; i < steps; ++i)
        ScenePorts().Physics().StepWorld();
    ScenePorts().Physics().SetFrameTime(float(double(g_PhysicsAccumulator) / 33.0));
}

void CZScene::TickCameraAndListener(uint32_t stamp)
{
    if (CZGameObject* cam = CamObject()) {
        UpdateLinkTree(cam, stamp);
        // The view comes from the eye, bone 1; a camera object without it
        // leaves the view as it is.
        cam = CamObject();
        if (cam && cam->bone_count >= 2)
            BuildViewMatrix(cam->bones[1].matrix);
    }
    EndPhase(PHASE_PLAYER);

    const mat4_t M = CameraMatrix(g_Renderer.camera);
    const vec3_t t(M.m[12], M.m[13], M.m[14]);
    const vec3_t eye = M.Mat4InverseRotateVector(Vec3Negate(t));
    g_Renderer.cameraTranslation[0] = t.x;
    g_Renderer.cameraTranslation[1] = t.y;
    g_Renderer.cameraTranslation[2] = t.z;
    g_Renderer.eyePosition[0] = eye.x;
    g_Renderer.eyePosition[1] = eye.y;
    g_Renderer.eyePosition[2] = eye.z;

    CZSceneSoundPort& sound = ScenePorts().Sound();
    g_Rooms.UpdateCameraRoom(eye, [&sound](int32_t env) { sound.SetDefaultEnvironment(env); });
    sound.SetListenerPosition(eye);
    vec3_t forward(-M.m[2], -M.m[6], -M.m[10]);
    forward.normalize();
    vec3_t up(M.m[1], M.m[5], M.m[9]);
    up.normalize();
    sound.SetListenerOrientation(forward, up);
    sound.Update(g_FrameTime);
}

const char* CZScene::PostProcessSetup() const
{
    if (!draw_interface)
        return "_glow";
    const CZConsoleVar* effect = g_Console.FindVar("r_effect");
    return effect ? effect->string.c_str() : "_default";
}

CZInterfaceBatcher* g_InterfaceBatcher = nullptr;

void CZScene::DrawInterface()
{
    const bool gl = GLReady();
    if (gl) {
        g_GL.glMatrixMode(GL_MODELVIEW);
        g_GL.glPushMatrix();
        g_GL.glLoadIdentity();
        g_GL.glMatrixMode(GL_PROJECTION);
        g_GL.glPushMatrix();
        g_GL.glLoadIdentity();
        g_Renderer.MakeWindowCurrent();
        // A 1024 x 768 virtual screen with y downwards.
        g_GL.glOrtho(0.0, 1024.0, 768.0, 0.0, 10000.0, -20000.0);
        g_GL.glMatrixMode(GL_MODELVIEW);
        g_GL.glDepthMask(GL_FALSE);
        g_GL.glDisable(GL_DEPTH_TEST);
        g_GL.glDisable(GL_FOG);
        g_GL.glEnable(GL_BLEND);
        g_GL.glEnable(GL_TEXTURE_2D);
    }

    // Last to first: objects with a smaller z come later and cover the others
    // (depth testing is off). Handles, because drawing may delete objects.
    std::vector<handle_t> order;
    order.reserve(size_t(interface_objects.Count()));
    for (int32_t i = interface_objects.Count() - 1; i >= 0; --i)
        order.push_back(interface_objects[i]->Handle());
    const uint32_t stamp = UpdateStamp();
    CZInterfaceBatcher* batcher = gl ? g_InterfaceBatcher : nullptr;
    for (handle_t h : order) {
        CZGameObject* obj = ResolveGameObject(h);
        if (!obj || obj->bone_count < 1 || !obj->bones)
            continue;
        if (InterfaceBoxOffScreen(obj->bones[0]))
            continue;
        UpdateLinkTree(obj, stamp);
        if (CZGameObject* still = ResolveGameObject(h)) {
            if (batcher)
                batcher->BeginObject(still);
            RenderLinkTree(still, nullptr); // the interface pass has no render view
        }
    }
    if (batcher)
        batcher->Flush();

    if (gl) {
        g_GL.glDisable(GL_TEXTURE_2D);
        g_GL.glDisable(GL_FOG);
        g_GL.glDisable(GL_BLEND);
        g_GL.glEnable(GL_DEPTH_TEST);
        g_GL.glDepthMask(GL_TRUE);
        g_GL.glMatrixMode(GL_PROJECTION);
        g_GL.glPopMatrix();
        g_GL.glMatrixMode(GL_MODELVIEW);
        g_GL.glPopMatrix();
    }
}

void CZScene::TickFrameRate()
{
    ++g_FpsFrames;
    const uint32_t span = g_FrameTime - g_FpsTime;
    if (span > 1000) {
        std::snprintf(g_FpsText, sizeof g_FpsText, "%.1f fps", double(g_FpsFrames) * 1000.0 / double(span));
        g_FpsFrames = 0;
        g_FpsTime = g_FrameTime;
        if (ConsoleValue("n_drawcounters", 0.0f) != 0.0f) {
            g_Console.Notify(0, "Time: phys = %d, ai = %d, player = %d, calc = %d, render = %d, logic = %d",
                             g_PhaseTimes[PHASE_PHYS], g_PhaseTimes[PHASE_AI], g_PhaseTimes[PHASE_PLAYER],
                             g_PhaseTimes[PHASE_CALC], g_PhaseTimes[PHASE_RENDER], g_PhaseTimes[PHASE_LOGIC]);
            if (const CZGameObject* cam = CamObject(); cam && cam->bone_count > 0)
                g_Console.Notify(2, "Camera position x = %.4f,  y = %.4f,  z = %.4f",
                                 double(cam->bones[0].position.x), double(cam->bones[0].position.y),
                                 double(cam->bones[0].position.z));
        }
        for (int32_t& t : g_PhaseTimes)
            t = 0;
    }
    if (ConsoleValue("n_drawfps", 0.0f) != 0.0f) {
        if (CZConsoleRenderer* r = ConsoleRenderer())
            r->SetColor(1.0f, 1.0f, 1.0f);
        const float size = g_RenderState.fpsTextY > 0 ? float(g_RenderState.fpsTextY) : 22.0f;
        g_Console.DrawText(127.0f - float(std::strlen(g_FpsText)), 47.5f, size, g_FpsText);
    }
}

void CZScene::TickCapture()
{
    if (!g_TakeScreenshot && !g_RecordVideo)
        return;
    int32_t width = g_Renderer.windowWidth;
    int32_t height = g_Renderer.windowHeight;
    if (GLReady()) {
        g_GL.glFinish();
        GLint viewport[4] = {0, 0, 0, 0};
        g_GL.glGetIntegerv(GL_VIEWPORT, viewport);
        width = viewport[2];
        height = viewport[3];
    }
    g_TakeScreenshot = 0;
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) {
        WriteLogParams("Screenshot: viewport %dx%d cannot be captured", width, height);
        ++g_VideoFrameNumber;
        return;
    }
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    const auto& capture = ScenePorts().captureScreen;
    if (!capture || !capture(width, height, pixels.data())) {
        WriteLog("Screenshot: the frame could not be read");
        ++g_VideoFrameNumber;
        return;
    }
    const time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%d-%.2d-%.2d__%.2d-%.2d-%.2d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string file = ScreenshotFileName(stamp, g_VideoFrameNumber);
    if (WriteScreenshotTga(file.c_str(), width, height, pixels.data()))
        g_Console.Notify(0, "Writing %s", file.c_str());
    else
        g_Console.Notify(2, "Error writing %s", file.c_str());
    ++g_VideoFrameNumber;
}

void CZScene::Tick(uint32_t nowMs)
{
    // The script calls of this frame share one time limit: many scripts
    // that run away cost the frame about one limit, and the frames go on.
    struct ScriptFrame {
        ScriptFrame() { vcpu_BeginFrame(); }
        ~ScriptFrame() { vcpu_EndFrame(); }
    } scriptFrame;
    // Quick save and quick load, on the frame their key goes down.
    if (save_enabled && KeyPressed(ACTION_QUICKSAVE, false) && !KeyPressed(ACTION_QUICKSAVE, true))
        if (ScenePorts().quickSave)
            ScenePorts().quickSave();
    if (menu_enabled && KeyPressed(ACTION_QUICKLOAD, false) && !KeyPressed(ACTION_QUICKLOAD, true))
        if (ScenePorts().quickLoad)
            ScenePorts().quickLoad();

    const float fixedStep = ConsoleValue("n_fixedstep", 0.0f);
    AdvanceGameTime(FrameClock(nowMs, g_FrameTime, fixedStep), ConsoleValue("m_gamespeed", 1.0f),
                    g_RecordVideo != 0);
    // With a fixed step a line every 4 frames tells how far the frame clock
    // has come: whoever waits on the game or drives its input counts in its
    // frames.
    ++g_FramesRun;
    if (fixedStep >= 1.0f && g_FramesRun % 4 == 0)
        WriteLogParams("Frame %u: frame clock %u ms, game time %d ms", g_FramesRun, g_FrameTime, g_GameTime);

    // The phases are timed on the wall clock, as EndPhase reads it: the
    // frame clock is the fixed step's own with n_fixedstep (and the caller's
    // in a test), so a stamp from it made the first phase take the machine's
    // whole uptime and the sums overflow.
    g_PhaseStamp = timeGetTime();
    const uint32_t ticks = GetTickCount();
    DispatchMessages();
    // Script instances that were forked or launched run their time slice.
    RunScriptTasks();
    g_PhaseTimes[PHASE_LOGIC] += int32_t(GetTickCount() - ticks);

    g_Gravity = -9.8f;

    TickPhysics();
    EndPhase(PHASE_PHYS);
    EndPhase(PHASE_AI);

    const uint32_t stamp = UpdateStamp();
    TickCameraAndListener(stamp);

    // The frame itself: the renderer draws the scene's views through the
    // post-processing setup PostProcessSetup() names.
    ScenePorts().Render().RenderFrame(*this, stamp);
    EndPhase(PHASE_CALC);

    // The save asked for, written after the frame's messages: a request of
    // this frame's quick-save key may meet a game they changed (a campaign
    // that ended), which the save itself refuses without a word here.
    if (need_save) {
        WriteLog("need save");
        const SaveOutcome outcome = ScenePorts().saveGame ? ScenePorts().saveGame() : SaveOutcome::kFailed;
        if (outcome == SaveOutcome::kWritten)
            g_Console.Notify(0, "%s", Ru("Игра сохранена успешно"));
        else if (outcome == SaveOutcome::kFailed)
            g_Console.Notify(2, "%s", Ru("Ошибка сохранения игры"));
        need_save = 0;
    }

    if (draw_interface)
        DrawInterface();

    // Objects whose deletion waited for a controller call are freed now.
    if (m_handlerDepth == 0)
        FlushGraveyard();

    g_Console.BeginDraw();
    g_Console.Draw(g_FrameTime, g_LastFrameTime, draw_interface != 0);
    EndPhase(PHASE_RENDER);

    TickFrameRate();
    TickCapture();
    ++g_FrameCounter;
}

