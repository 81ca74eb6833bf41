#pragma once
// The sample campaign's rules (the source tree's data/params.xml) read into
// the game's tables, as the renderer's start-up reads them in the game.

#include "game/rules/params_reader.h"

#include <fstream>
#include <iterator>
#include <string>

inline bool LoadSampleRules()
{
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/data/params.xml", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !text.empty() && LoadGameParamsFromText(text.data());
}
