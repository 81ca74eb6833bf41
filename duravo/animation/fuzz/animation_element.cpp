// Fuzz target: the animation elements of scene files (`simple_ani`,
// `uv_animation`, `splineanimation`, `manual_control`, `gib_animation`) from
// untrusted text, the root's name choosing the kind; each is applied for a
// few frames on a two-bone object with a model part, cloned, written and
// read back. Nothing may crash, and the written text reads back to itself.
#include "core/log.h"
#include "core/xml.h"
#include "duravo/animation/animation.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

CZAniLink* Read(CZLink* owner, std::string text)
{
    CZXmlTree tree;
    tree.Parse(text.data());
    CZXmlNode* root = tree.GetRoot();
    if (!root)
        return nullptr;
    const std::string tag(root->GetName().view());
    return ReadAnimationElement(tag.c_str(), owner, root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    auto owner = std::make_unique<CZGameObject>();
    owner->SetName("fuzz");
    owner->SetBoneCount(2);
    std::unique_ptr<CZAniLink> a(Read(owner.get(), std::string(reinterpret_cast<const char*>(data), size)));
    if (!a)
        return 0;
    for (uint32_t i = 0; i < 4; ++i) {
        g_FrameTime += 40;
        g_GameTime += 40;
        g_FrameDelta = 40;
        a->Apply(1 + i);
    }
    std::unique_ptr<CZAniLink> copy(a->Clone());
    const std::string text = a->WriteXml();
    if (!text.empty()) {
        std::unique_ptr<CZAniLink> again(Read(owner.get(), text));
        if (!again || again->WriteXml() != text)
            std::abort();
    }
    copy.reset();
    a.reset();
    return 0;
}
