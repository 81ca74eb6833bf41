// The compiler writes the same image bytes and the same error messages as
// recorded in check/golden.txt, for the compile fuzz corpus and the
// benchmark's text (the sample scripts in data/scripts need the engine's
// headers: the image checker, check/image_check.cpp, compiles them). A change of the compiler
// that is meant to change its output records the new hashes with
// QEL_SCVR_WRITE_GOLDEN=1 (and says why in its commit).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "duravo/scvr/src/check/bench_text.h"
#include "duravo/scvr/src/check/image_hash.h"
#include "duravo/scvr/src/tests/cc_test_util.h"

namespace {

namespace fs = std::filesystem;

bool NoFiles(const char*, std::string&)
{
    return false;
}

std::map<std::string, std::string> Texts()
{
    std::map<std::string, std::string> texts;
    const fs::path root = QEL_SOURCE_DIR;
    for (const char* dir : {"duravo/scvr/src/fuzz/corpus/compile"})
        for (const auto& e : fs::recursive_directory_iterator(root / dir))
            if (e.is_regular_file()) {
                std::ifstream in(e.path(), std::ios::binary);
                texts[fs::relative(e.path(), root).generic_string()] =
                    std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            }
    texts["bench/2000"] = scvrcheck::BenchText(2000);
    return texts;
}

TEST(CompileGolden, ImagesAndErrorsAreTheRecordedOnes)
{
    cctest::InitCompiler();
    const scFileReader reader = scGetFileReader();
    scSetFileReader(&NoFiles);
    std::map<std::string, std::string> got;
    for (const auto& [name, text] : Texts()) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", (unsigned long long)scvrcheck::ResultHash(text));
        got[name] = hex;
    }
    scSetFileReader(reader);
    cctest::InitCompiler();

    const fs::path golden = fs::path(QEL_SOURCE_DIR) / "duravo/scvr/src/check/golden.txt";
    if (const char* w = std::getenv("QEL_SCVR_WRITE_GOLDEN"); w && w[0] == '1') {
        std::ofstream out(golden);
        for (const auto& [name, hash] : got)
            out << name << ' ' << hash << '\n';
        GTEST_SKIP() << "recorded " << got.size() << " hashes in " << golden;
    }
    std::ifstream in(golden);
    ASSERT_TRUE(in) << golden;
    std::map<std::string, std::string> want;
    std::string name, hash;
    while (in >> name >> hash)
        want[name] = hash;
    EXPECT_EQ(got.size(), want.size());
    for (const auto& [n, h] : got) {
        auto it = want.find(n);
        if (it == want.end())
            ADD_FAILURE() << n << ": not recorded (a new text: record it with QEL_SCVR_WRITE_GOLDEN=1)";
        else
            EXPECT_EQ(h, it->second) << n << " compiles differently";
    }
}

} // namespace
