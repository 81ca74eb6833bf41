// Tooltips and lessons: a frame of a menu-like interface (a full-screen
// backdrop, a panel with two texts, three buttons with their labels) with a
// fading hint and an open lesson on it, against the same frame without them.
// A frame is the message dispatch (the hint's fade runs there), a clear, the
// interface pass and a buffer swap, on the display's GL (Mesa llvmpipe under
// Xvfb in the project's runs).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench/bench_tutorial_bench
#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/log.h"
#include "duravo/controller.h"
#include "duravo/elements/elements.h"
#include "duravo/elements/gui_widgets.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/text_window.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "game/tutorial/tooltips.h"
#include "game/tutorial/tutorial_install.h"
#include "game/tutorial/tutorials.h"
#include "render/gl_dispatch.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

bool g_WindowMade = false;

BenchWindow& Window()
{
    static BenchWindow w = [] {
        g_WindowMade = true;
        BenchWindow b = OpenRendererBenchWindow("QelTutorialBench", "tutorial bench", kWidth, kHeight, true);
        if (b.window) {
            RegisterSceneElements();
            RegisterGuiWidgets();
            RegisterTutorialControllers();
        }
        return b;
    }();
    return w;
}

const char* kTooltips = R"(<tooltips><tooltip id="0" length="260" name="new_game" text="Начать новую игру: племя выходит из пещеры на охоту."/></tooltips>)";
const char* kTutorials = R"(<tutorials><tutorial id="0" length="560" name="menu" text="Добро пожаловать! Наведи указатель на кнопку, чтобы увидеть подсказку. Пока открыт урок, время в игре стоит. Нажми Enter, чтобы продолжить."/></tutorials>)";

CZGameObject* Object(const char* name, vec3_t at, vec3_t centre = vec3_t(0, 0, 0), vec3_t box = vec3_t(0, 0, 0))
{
    auto* obj = new CZGameObject;
    obj->SetName(name);
    obj->SetBoneCount(1);
    obj->bones[0].position = at;
    obj->bones[0].center = centre;
    obj->bones[0].bbox = box;
    return obj;
}
void Plane(CZGameObject* obj, vec3_t size, vec3_t colour, float alpha)
{
    CZInterfacePlane* p = CreateIFPlane(vec3_t(0, 0, 0), size, vec3_t(0, 0, 0), vec3_t(1, 1, 0), "panel", alpha);
    p->Fields().color = colour;
    obj->Attach(p);
}
void Text(CZGameObject* obj, const char* text, vec3_t at, vec3_t size, int charsize)
{
    obj->Attach(
        TextWindowCreateTransp(text, "lettera", at, size, charsize, TEXT_LEFT, vec3_t(1, 1, 0.9f), 1.0f));
}

// The menu, and (with extras) the pool objects of the hint and the lesson
// with the hint fading in and the lesson open.
struct MenuScene {
    explicit MenuScene(bool extras)
    {
        g_Scene = &scene;
        CZGameObject* back = Object("backdrop", vec3_t(0, 0, 50), vec3_t(512, 384, 0), vec3_t(512, 384, 0));
        Plane(back, vec3_t(1024, 768, 0), vec3_t(0.3f, 0.35f, 0.25f), 1.0f);
        scene.Add(back, ADD_INTERFACE);
        CZGameObject* panel = Object("panel", vec3_t(694, 330, 5), vec3_t(155, 130, 0), vec3_t(155, 130, 0));
        Plane(panel, vec3_t(310, 260, 0), vec3_t(1, 1, 1), 0.9f);
        Text(panel, Ru("Каменный век"), vec3_t(10, 12, 0), vec3_t(290, 40, 0), 34);
        Text(panel, Ru("Пять тотемных зверей хранят племена: мамонт, олень, медведь, волк и леопард."),
             vec3_t(20, 60, 0), vec3_t(270, 190, 0), 20);
        scene.Add(panel, ADD_INTERFACE);
        for (int i = 0; i < 3; ++i) {
            CZGameObject* b = Object("button", vec3_t(412, float(440 + 60 * i), 8), vec3_t(100, 20, 0),
                                     vec3_t(100, 20, 0));
            Plane(b, vec3_t(200, 40, 0), vec3_t(0.55f, 0.45f, 0.35f), 1.0f);
            Text(b, Ru("Новая игра"), vec3_t(20, 6, 0), vec3_t(180, 30, 0), 26);
            scene.Add(b, ADD_INTERFACE);
        }
        if (!extras)
            return;
        CZGameObject* tip = Object("tooltip_obj", vec3_t(0, 0, 4));
        Plane(tip, vec3_t(100, 40, 0), vec3_t(0.22f, 0.3f, 0.55f), 0.0f);
        CreateController(tip, "_tooltips", nullptr);
        scene.AddPoolObject(tip);
        CZGameObject* tipText = Object("tooltip_text", vec3_t(0, 0, 3.5f));
        Text(tipText, " ", vec3_t(0, 0, 0), vec3_t(200, 100, 0), 18);
        scene.AddPoolObject(tipText);
        CZGameObject* lesson = Object("tutorial_obj", vec3_t(0, 0, 3), vec3_t(512, 384, 0), vec3_t(512, 384, 0));
        Plane(lesson, vec3_t(100, 100, 0), vec3_t(0.2f, 0.45f, 0.25f), 1.0f);
        CreateController(lesson, "_tutorial", nullptr);
        scene.AddPoolObject(lesson);
        CZGameObject* lessonText = Object("tutorial_text", vec3_t(0, 0, 2));
        Text(lessonText, " ", vec3_t(0, 0, 0), vec3_t(400, 300, 0), 22);
        scene.AddPoolObject(lessonText);
        CZGameObject* ok = Object("tutorial_btn", vec3_t(0, 0, 1));
        for (int i = 0; i < 4; ++i)
            Plane(ok, vec3_t(160, 40, 0), vec3_t(0.55f, 0.45f, 0.35f), 1.0f);
        Text(ok, Ru("Понятно"), vec3_t(20, 6, 0), vec3_t(140, 30, 0), 26);
        CreateController(ok, "_guiButton", nullptr);
        scene.AddPoolObject(ok);

        ResetTooltipService();
        ResetTutorialService();
        std::string tips = kTooltips, lessons = kTutorials;
        ReadTooltipsText(tips.data());
        ReadTutorialsText(lessons.data());
        Lessons().xml_loaded = 1;
        // The lesson first: opening it hides any hint.
        g_LessonStates[0] = 1;
        Tutorial(0);
        ShowTooltipAt(0, 630, 440, 0);
    }
    ~MenuScene()
    {
        g_Scene = &scene;
        scene.DeleteAllObjects();
        ResetTooltipService();
        ResetTutorialService();
        g_Scene = nullptr;
    }
    CZScene scene;
};

// One frame of a scene, finished (so that its drawing is in its time).
void DrawFrame(BenchWindow& w, CZScene& scene, uint32_t frame)
{
    g_Scene = &scene;
    g_FrameTime = 100000 + frame * 16;
    g_GameTime = int32_t(frame * 40);
    scene.DispatchMessages();
    const float* c = g_Renderer.mainView->clearColor;
    g_GL.glClearColor(c[0], c[1], c[2], c[3]);
    g_GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene.DrawInterface();
    SwapBuffers(w.dc);
    g_GL.glFinish();
}

void MenuFrames(benchmark::State& state, bool extras)
{
    BenchWindow& w = Window();
    if (!w.ready) {
        state.SkipWithError("no GL window (is DISPLAY set?)");
        return;
    }
    MenuScene s(extras);
    g_GL.glViewport(0, 0, kWidth, kHeight);
    uint32_t frame = 1;
    for (auto _ : state)
        DrawFrame(w, s.scene, ++frame);
    if (extras)
        state.counters["hint_alpha"] = Tooltips().Plane() ? Tooltips().Plane()->Fields().transparency : -1.0f;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MenuFrame(benchmark::State& state) { MenuFrames(state, false); }

BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_MenuFrameWithHintAndLesson(benchmark::State& state) { MenuFrames(state, true); }
BENCHMARK(BM_MenuFrameWithHintAndLesson)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two frames alternately in one run, each timed on its own, so that a
// load that comes and goes on the machine weighs on both alike. The counter
// "ratio" is the time with the hint and the lesson over the time without.
void BM_MenuFramesPaired(benchmark::State& state)
{
    BenchWindow& w = Window();
    if (!w.ready) {
        state.SkipWithError("no GL window (is DISPLAY set?)");
        return;
    }
    MenuScene plain(false);
    MenuScene extras(true);
    g_GL.glViewport(0, 0, kWidth, kHeight);
    uint32_t frame = 1;
    double plainTime = 0.0, extrasTime = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        DrawFrame(w, plain.scene, ++frame);
        const auto t1 = Clock::now();
        DrawFrame(w, extras.scene, frame);
        const auto t2 = Clock::now();
        plainTime += std::chrono::duration<double>(t1 - t0).count();
        extrasTime += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = plainTime > 0.0 ? extrasTime / plainTime : 0.0;
    state.counters["plain_ms"] = plainTime * 1000.0 / double(state.iterations());
    state.counters["extras_ms"] = extrasTime * 1000.0 / double(state.iterations());
}
BENCHMARK(BM_MenuFramesPaired)->Unit(benchmark::kMillisecond)->UseRealTime();

class Ratios : public RatioReporter {
protected:
    void PrintRatios() override
    {
        PrintRatio("BM_MenuFrameWithHintAndLesson/real_time", "BM_MenuFrame/real_time", 40);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Ratios reporter;
    if (!RunBenchmarks(argc, argv, &reporter))
        return 1;
    if (g_WindowMade)
        CloseBenchWindow(Window());
    return 0;
}
