// The image checker: compiles texts and prints, for each, a line with its
// name and the hash of what compiling it gives (the image bytes, or the error
// code, message and line). Two builds of the compiler run on the same texts
// must print the same lines; `diff` of the outputs shows every text that
// compiles differently. A third word says whether the text gave an image or
// an error.
//
//   scvr_image_check [--bench] [--mutate N] PATH...
//
// PATH is a text file or a folder (read recursively). A file name holding
// "_s<number>" or "_k<number>" before its extension compiles with that many
// statement sentinels or that stack size (the names the compiler tests give
// the texts they dump, see tests/compile_dump.cpp). --bench adds the
// benchmark's texts of 200, 2,000 and 8,000 lines; --mutate N adds N changed
// copies of every text (a piece cut, a line doubled, a character replaced by
// punctuation), to reach more of the error paths. The engine's headers
// (#include duravo, input, sound) are there; other files are not.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/log.h"
#include "duravo/scvr/src/cc_compiler.h"
#include "duravo/scvr/src/check/bench_text.h"
#include "duravo/scvr/src/check/image_hash.h"
#include "duravo/scvr/src/scvr.h"
#include "duravo/script_headers.h"

namespace {

bool NoFiles(const char*, std::string&)
{
    return false;
}

scvrcheck::Options OptionsOf(const std::string& name)
{
    scvrcheck::Options o;
    const std::string stem = std::filesystem::path(name).stem().string();
    for (size_t i = 0; i + 1 < stem.size(); ++i)
        if (stem[i] == '_' && (stem[i + 1] == 's' || stem[i + 1] == 'k') && i + 2 < stem.size() &&
            (std::isdigit(uint8_t(stem[i + 2])) || stem[i + 2] == '-')) {
            const int v = std::atoi(stem.c_str() + i + 2);
            (stem[i + 1] == 's' ? o.sentinels : o.stackSize) = v;
        }
    return o;
}

// A small deterministic generator (xorshift).
struct Rng {
    uint64_t s;
    uint32_t Next(uint32_t n)
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return n ? uint32_t(s % n) : 0;
    }
};

std::string Mutate(const std::string& text, Rng& rng)
{
    if (text.empty())
        return text;
    std::string t = text;
    static const char kPunct[] = "+-*/%<>=!&|^~?:;,.()[]{}\"'#0 a";
    switch (rng.Next(3)) {
    case 0: { // cut a piece
        const size_t at = rng.Next(uint32_t(t.size()));
        t.erase(at, 1 + rng.Next(8));
        break;
    }
    case 1: { // double a line
        const size_t at = t.find('\n', rng.Next(uint32_t(t.size())));
        const size_t start = at == std::string::npos ? 0 : at + 1;
        const size_t end = t.find('\n', start);
        t.insert(start, t.substr(start, end == std::string::npos ? std::string::npos : end - start + 1));
        break;
    }
    default: // replace a character
        t[rng.Next(uint32_t(t.size()))] = kPunct[rng.Next(sizeof kPunct - 1)];
        break;
    }
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    SetLogEcho(false);
    scInstall_Compiler();
    scInit();
    scSetFileReader(&NoFiles);
    RegisterScriptHeaders(); // "duravo", "input" and "sound" for data/scripts

    std::map<std::string, std::string> texts; // name -> text
    int mutations = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bench") {
            for (int lines : {200, 2000, 8000})
                texts["bench/" + std::to_string(lines)] = scvrcheck::BenchText(lines);
            continue;
        }
        if (arg == "--mutate" && i + 1 < argc) {
            mutations = std::atoi(argv[++i]);
            continue;
        }
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(arg)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(arg))
                if (e.is_regular_file())
                    files.push_back(e.path());
        } else if (std::filesystem::exists(arg)) {
            files.emplace_back(arg);
        } else {
            std::fprintf(stderr, "no such file: %s\n", arg.c_str());
            return 2;
        }
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            texts[f.string()] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    }

    long compiled = 0;
    for (const auto& [name, text] : texts) {
        const scvrcheck::Options options = OptionsOf(name);
        // A NUL ends the text the compiler sees; the hash of the name keeps
        // the line apart from others.
        const uint64_t hash = scvrcheck::ResultHash(text, options);
        std::printf("%s %016llx %s\n", name.c_str(), (unsigned long long)hash, g_scErrorMsg[0] ? "error" : "image");
        ++compiled;
        Rng rng{scvrcheck::Fnv(text) | 1};
        for (int m = 0; m < mutations; ++m) {
            std::string changed = Mutate(text, rng);
            if (m % 3 == 2) // now and then a second change on top
                changed = Mutate(changed, rng);
            const uint64_t hash = scvrcheck::ResultHash(changed, options);
            std::printf("%s#%d %016llx %s\n", name.c_str(), m, (unsigned long long)hash,
                        g_scErrorMsg[0] ? "error" : "image");
            ++compiled;
        }
    }
    std::fprintf(stderr, "%ld texts compiled\n", compiled);
    return 0;
}
