// Fuzz target: a save game as a player may hand it over. The input is loaded
// as a save file twice: as it stands, and as a full-size file whose block
// repeats the bytes after the header (so that every field of the block, the
// counts deep inside it too, takes values from the input), each under rules
// of as many records as the input says, in its own profile (save_rules.h).
// After each load the game state is used the way the game uses it: persons'
// parameters, stores, the event queue, events and parties. Nothing may crash
// or touch memory outside the block.
#include "core/log.h"
#include "game/state/fuzz/save_rules.h"
#include "game/state/game_state.h"
#include "game/state/save_game.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void Load(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return;
    SetUpTheSavesGame(data, size);
    CZGameState& gs = GameState();
    if (ReadSaveStream(f, gs, "fuzz")) {
        float sum = 0.0f;
        for (int32_t i = 0; i < CHARACTERS_MAX; i += 7)
            for (int32_t id = -1; id <= 33; ++id)
                sum += gs.m_pers[i].GetPersParam(id);
        gs.m_pers[1].PickWeaponForDistance(sum);
        gs.m_pers[2].ApplyDamage(1.0f);
        gs.m_pers[3].FeedPerson();
        gs.RenumberPersons();
        gs.RemovePersonFromParties(5);
        gs.FindGameEvent("arrive");
        gs.m_queue.PushGameEventText("fuzz", 1, 2);
        gs.m_queue.PopGameEvent();
        gs.m_player_store.AddItem(gs.m_pers[0].weapons[0]);
        gs.m_cells[gs.m_queue.ValidCount()].AddItem(gs.m_pers[4].weapons[1]);
        gs.m_parties.DisbandAllParties();
    }
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    Load(data, size);

    if (size > kSaveHeaderSize) {
        static std::vector<uint8_t> file(kSaveFileSize);
        std::memcpy(file.data(), data, kSaveHeaderSize);
        const uint8_t* tail = data + kSaveHeaderSize;
        const size_t n = size - kSaveHeaderSize;
        for (size_t at = kSaveHeaderSize; at < file.size(); at += n)
            std::memcpy(file.data() + at, tail, std::min(n, file.size() - at));
        Load(file.data(), file.size());
    }
    return 0;
}
