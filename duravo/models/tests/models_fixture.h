#pragma once
// Mesh files in a folder of their own on the file search path, an empty mesh
// cache, and a two-bone test mesh.
#include "core/vfs.h"
#include "duravo/models/meat.h"
#include "duravo/models/meat_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class MeshFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("qel_models_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        sources = rcList.size();
        AddPathSource((folder.string() + "/").c_str());
        g_MeatCache.Clear();
    }
    void TearDown() override
    {
        g_MeatCache.Clear();
        rcList.resize(sources);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::filesystem::path folder;
    size_t sources = 0;
};

// Three points, one triangle, one material; bone 0 at the origin, bone 1
// bound at x = 10. Point 0 follows bone 0, point 1 bone 1, point 2 half each.
// Each point: position, normal, texture coordinates.
inline MeatFileData TwoBoneMesh()
{
    MeatFileData d;
    d.attrib3 = 1;
    d.attrib2 = 1;
    d.materials = {{"skin_mat", 3}};
    d.points = {
        0, 0, 0, 0, 0, 1, 0, 0,   //
        10, 0, 0, 0, 0, 1, 1, 0,  //
        5, 2, 0, 1, 0, 0, 0.5f, 1, //
    };
    d.indices = {0, 1, 2};
    d.bone_count = 2;
    d.skin = {
        0, 0, 0, 0, 1, 0, 0, 0,      //
        1, 0, 0, 0, 1, 0, 0, 0,      //
        0, 1, 0, 0, 0.5f, 0.5f, 0, 0, //
    };
    d.inverse_binds.assign(32, 0.0f);
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 4; ++i)
            d.inverse_binds[size_t(b * 16 + i * 5)] = 1.0f;
    d.inverse_binds[16 + 12] = -10.0f; // bone 1: translate by -10 in x
    return d;
}
