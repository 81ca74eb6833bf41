// Fuzz target: `FreeWalkAnimation` elements from untrusted text, read onto a
// three-bone object whose search path holds two small sequences, stepped
// through state requests, frame requests, turns and height changes, cloned,
// and written; the text written as read must be stable after one round trip.
#include "core/vfs.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/animation/free_walk_animation.h"
#include "duravo/animation/tests/eza_writer.h"
#include "duravo/elements/fuzz/element_round_trip.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

void WriteSequences()
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qel_fuzz_free_walk_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto write = [&](const char* name, float length, float stride) {
        EzaChannelSpec root{0, 4, ANI_TRANSLATION | ANI_ROTATION, {}};
        EzaChannelSpec limb{1, 4, ANI_ROTATION, {}};
        for (int k = 0; k < 4; ++k) {
            root.data.insert(root.data.end(), {0, -stride * float(k), 1, 0, 0, 0, 1});
            limb.data.insert(limb.data.end(), {0, 0, 0.1f * float(k), 1});
        }
        const std::vector<uint8_t> bytes = EncodeEza(length, {root, limb});
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("walk.eza", 1.0f, 30.0f);
    write("run.eza", 0.5f, 39.0f);
    write("tiny.eza", 0.001f, 1.0f);
    AddPathSource((folder.string() + "/").c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (WriteSequences(), true);
    (void)ready;
    return FuzzElementRoundTrip(data, size, "FreeWalkAnimation", 3, [](CZGameObject& owner, CZXmlNode* node) {
        std::unique_ptr<CZFreeWalkAnimation> a(ReadFreeWalkAnimation(&owner, node));
        // Written as read: the steps below turn it and change its states.
        const std::string written = a->WriteXml();
        const int32_t layers = int32_t(a->layers.size());
        for (int i = 0; i < 12; ++i) {
            const int32_t layer = i % (layers + 2) - 1;
            a->RequestState(layer, i % 5 - 1);
            if (i % 4 == 3)
                a->RequestStateAtFrame(layer, i % 3, i * 3 - 5, i);
            a->SetTargetForward(vec3_t(float(i * 37 - 200), float(150 - i * 29), 0.0f));
            a->SetTargetHeight(float(i * 10), owner.Handle());
            a->Step(i == 5 ? 5000.0f : 40.0f);
        }
        std::unique_ptr<CZAniLink> copy(a->Clone());
        copy->WriteXml();
        a->WriteXml();
        return written;
    });
}
