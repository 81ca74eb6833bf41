// soundgen OUTDIR: writes every sample sound as OUTDIR/<name>.ogg.
#include "tools/soundgen/ogg_encode.h"
#include "tools/soundgen/sound_synth.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: soundgen OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Each name is synthesised, encoded and written in turn. The first failure stops the run with
    // exit code 1 and leaves the files already written in place.
    for (const std::string& name : SampleSoundNames()) {
        const SynthSound s = MakeSampleSound(name);
        const std::vector<uint8_t> ogg = EncodeOggVorbis(s.pcm, s.channels, s.rate, s.quality);
        if (ogg.empty()) {
            std::fprintf(stderr, "soundgen: cannot encode %s\n", name.c_str());
            return 1;
        }
        const std::string path = dir + "/" + name + ".ogg";
        FILE* f = std::fopen(path.c_str(), "wb");
        // A missing OUTDIR folder or a short write both end here, and the stream is closed if it
        // was opened.
        if (!f || std::fwrite(ogg.data(), 1, ogg.size(), f) != ogg.size()) {
            std::fprintf(stderr, "soundgen: cannot write %s\n", path.c_str());
            if (f)
                std::fclose(f);
            return 1;
        }
        std::fclose(f);
    }
    return 0;
}
