#pragma once
// A folder of the fuzz targets' own on the file search path, made once.
#include "core/log.h"
#include "core/vfs.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::filesystem::path& FuzzFolder()
{
    static const std::filesystem::path folder = [] {
        SetLogEcho(false);
        const std::filesystem::path f =
            std::filesystem::temp_directory_path() / ("qel_models_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        AddPathSource((f.string() + "/").c_str());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(FuzzFolder(), ec);
        });
        return f;
    }();
    return folder;
}
