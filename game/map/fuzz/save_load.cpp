// Fuzz target: a save game as a player may hand it over, through the whole
// load: the file is read and checked, and once it replaces the game state
// the global map is built on it and refreshed for a few frames (the world
// steps, the owners, the figures and the fences), with the messages of each
// frame dispatched; then the game plays on from it (a battle's ticks of its
// persons, hiring and trade, a day of the world), and the save check still
// passes what it passed at the load. Nothing may crash, touch memory outside
// its tables or keep a frame from ending.
//
// A save is 11 MB, mostly runs of equal bytes: the seeds are real saves the
// game wrote, packed with gzip. A packed input is unpacked first (anything
// else is taken as the file itself), and the mutator below changes the save
// inside, not its packing: a few bytes somewhere, or a slice repeated or cut
// out, as damaged copies of saves look. The save is loaded under rules of as
// many records as the input says, in its own profile (save_rules.h).
#include "core/log.h"
#include "duravo/game_object.h"
#include "duravo/message.h"
#include "duravo/scene.h"
#include "game/map/global_map.h"
#include "game/map/tests/play_on.h"
#include "game/state/fuzz/save_rules.h"
#include "game/state/game_state.h"
#include "game/state/save_check.h"
#include "game/state/save_game.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

bool Packed(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 0x1f && data[1] == 0x8b; }

// A gzip member unpacked, at most `cap` bytes; false when it is none.
bool Unpack(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t cap)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return false;
    out.resize(cap);
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(cap);
    const int rc = inflate(&z, Z_FINISH);
    out.resize(cap - z.avail_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END || rc == Z_BUF_ERROR || rc == Z_OK;
}

bool Pack(const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

constexpr size_t kCap = size_t(kSaveFileSize) + (1u << 20);

CZScene& Scene()
{
    static CZScene* scene = [] {
        SetLogEcho(false);
        auto* s = new CZScene;
        g_Scene = s;
        return s;
    }();
    return *scene;
}

CZGameObject* Object(CZScene& scene, const char* name, int list)
{
    auto* o = new CZGameObject;
    o->SetName(name);
    o->SetBoneCount(1);
    scene.Add(o, list);
    return o;
}

// The global-map scene as the map's controller needs it: the pool objects
// it clones, a camera, a cursor and the map object with its controller.
CZGlobalMap* BuildMapScene(CZScene& scene, CZGameObject*& map)
{
    for (const char* name :
         {"naem", "equip", "shop", "menu", "fish", "meat", "root", "berry", "grass", "fish_dyn", "meat_dyn",
          "root_dyn", "berry_dyn", "Quick_Selector", "totem_0", "Campfire", "totem_small_0", "totem_small_1",
          "totem_small_2", "totem_small_3", "totem_small_4", "escape_menu", "final_button", "final_win",
          "final_lose", "great_warrior", "zabor_00", "zabor_01", "zabor_02", "zabor_03", "zabor_04", "fish_count",
          "meat_count", "berry_count", "root_count", "meat_dyn_count", "berry_dyn_count", "fish_dyn_count",
          "root_dyn_count", "event_sign"})
        Object(scene, name, ADD_POOL);
    Object(scene, "camera", ADD_DYNAMIC);
    CZGameObject* cursor = Object(scene, "cursor", ADD_INTERFACE);
    cursor->bones[0].position = vec3_t(10.0f, 700.0f, 0.0f);
    scene.SetCursorObject(cursor);
    map = Object(scene, "Ground_Map", ADD_STATIC);
    auto* controller = static_cast<CZGlobalMap*>(MakeGlobalMapController(map, "_qel_global_map"));
    map->controller = controller;
    return controller;
}

void Deliver(CZGameObject* o, int32_t code)
{
    message m = MakeMessage(o->Handle(), code);
    o->controller->HandleMessage(&m);
}

// The block the check passed at the load, played on by the game's own steps
// (a battle of its persons, the market, a day of the world): the check still
// passes it, or the game wrote what its own save would refuse.
void PlayOn()
{
    CZGameState& gs = GameState();
    const std::string profile(gs.m_profile, strnlen(gs.m_profile, sizeof gs.m_profile));
    // An ended campaign is only shown: no battle or screen of the map opens.
    if (!gs.m_game_over) {
        play_on::BattleTicks(gs, 5);
        play_on::Market(gs);
    }
    for (int32_t step = 0; step < 24 * 60 && !gs.m_game_over; ++step)
        play_on::WorldStep(gs);
    const std::string bad = FirstBadSaveField(gs, profile);
    if (!bad.empty()) {
        std::fprintf(stderr, "a block the save check passed, played on, is refused: %s\n", bad.c_str());
        std::abort();
    }
}

void LoadAndRun(const uint8_t* data, size_t size)
{
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return;
    SetUpTheSavesGame(data, size);
    const bool loaded = ReadSaveStream(f, GameState(), "fuzz");
    std::fclose(f);
    if (!loaded)
        return;
    CZScene& scene = Scene();
    CZGameObject* map = nullptr;
    BuildMapScene(scene, map);
    Deliver(map, EM_CREATE);
    for (int frame = 0; frame < 3; ++frame) {
        g_FrameDelta = 40;
        scene.DispatchMessages(); // the map's own EM_TIME among them
    }
    g_FrameDelta = 0;
    PlayOn();
    scene.UnloadScene(255);
    scene.DeleteAllObjects();
    scene.DispatchMessages();
}

} // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize) __attribute__((weak));

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed)
{
    std::vector<uint8_t> save;
    if (!Packed(data, size) || !Unpack(data, size, save, kCap) || save.empty())
        return LLVMFuzzerMutate ? LLVMFuzzerMutate(data, size, maxSize) : size;
    std::minstd_rand r(seed);
    const size_t at = r() % save.size();
    switch (r() % 3) {
    case 0: { // a few bytes changed by the fuzzer's own mutations
        const size_t n = std::min<size_t>(64, save.size() - at);
        std::vector<uint8_t> window(save.begin() + long(at), save.begin() + long(at + n));
        window.resize(128);
        const size_t m = LLVMFuzzerMutate ? LLVMFuzzerMutate(window.data(), n, window.size()) : n;
        save.erase(save.begin() + long(at), save.begin() + long(at + n));
        save.insert(save.begin() + long(at), window.begin(), window.begin() + long(m));
        break;
    }
    case 1: { // a slice repeated
        const size_t n = std::min<size_t>(1 + r() % 16384, save.size() - at);
        const std::vector<uint8_t> slice(save.begin() + long(at), save.begin() + long(at + n));
        save.insert(save.begin() + long(at + n), slice.begin(), slice.end());
        break;
    }
    default: // a slice cut out
        save.erase(save.begin() + long(at), save.begin() + long(std::min(save.size(), at + 1 + r() % 16384)));
        break;
    }
    if (save.size() > kCap)
        save.resize(kCap);
    std::vector<uint8_t> packed;
    if (!Pack(save, packed) || packed.size() > maxSize)
        return LLVMFuzzerMutate ? LLVMFuzzerMutate(data, size, maxSize) : size;
    std::memcpy(data, packed.data(), packed.size());
    return packed.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Scene();
    if (Packed(data, size)) {
        std::vector<uint8_t> save;
        if (Unpack(data, size, save, kCap) && !save.empty())
            LoadAndRun(save.data(), save.size());
        return 0;
    }
    if (size > 0)
        LoadAndRun(data, size);
    return 0;
}
