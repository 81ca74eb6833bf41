// Links, animations, handles and the tree walks.

#include "duravo/game_object.h"
#include "duravo/handles.h"
#include "duravo/link.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_events;

// A link that records its update and render calls.
class NamedLink : public CZLink {
public:
    explicit NamedLink(std::string n) : name(std::move(n)) {}
    ~NamedLink() override { g_events.push_back("~" + name); }
    void Update(uint32_t stamp) override
    {
        g_events.push_back("U" + name + ":" + std::to_string(stamp));
        if (onUpdate)
            onUpdate();
    }
    void Render(CZRenderView*) override { g_events.push_back("R" + name); }
    CZLink* Clone() const override { return new NamedLink(name + "'"); }

    std::string name;
    std::function<void()> onUpdate;
};

class NamedAnimation : public CZAniLink {
public:
    explicit NamedAnimation(std::string n) : name(std::move(n)) {}
    void Apply(uint32_t stamp) override
    {
        g_events.push_back("A" + name + ":" + std::to_string(stamp));
        if (onApply)
            onApply();
    }
    void Reserved(CZRenderView*) override { g_events.push_back("r" + name); }

    std::string name;
    std::function<void()> onApply;
};

std::vector<CZLink*> Chain(CZLink* head)
{
    std::vector<CZLink*> out;
    for (CZLink* l = head; l; l = l->next)
        out.push_back(l);
    return out;
}

std::vector<CZAniLink*> Animations(CZLink* link)
{
    std::vector<CZAniLink*> out;
    for (CZAniLink* a = link->animations; a; a = a->next)
        out.push_back(a);
    return out;
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        SetLogEcho(false);
    }
    void TearDown() override { SetLogEcho(true); }
};

} // namespace

TEST(Handles, StaleHandleResolvesToNothing)
{
    CZHandleTable table;
    int a = 1, b = 2;
    const handle_t ha = table.Register(&a, HandleKind::Other);
    ASSERT_NE(ha, kNullHandle);
    EXPECT_GT(ha, kSystemTarget); // never the system target
    EXPECT_EQ(table.Resolve(ha, HandleKind::Other), &a);
    EXPECT_EQ(table.Resolve(ha, HandleKind::Link), nullptr); // wrong kind
    table.Release(ha);
    EXPECT_EQ(table.Resolve(ha, HandleKind::Other), nullptr);
    EXPECT_FALSE(table.IsLive(ha));
    table.Release(ha); // twice: ignored
    EXPECT_EQ(table.LiveCount(), 0u);
    // Slots are not reused at once: a stale handle stays stale.
    std::vector<handle_t> many;
    for (int i = 0; i < 3000; ++i) {
        const handle_t h = table.Register(&b, HandleKind::Other);
        EXPECT_NE(h, ha);
        many.push_back(h);
    }
    for (handle_t h : many)
        table.Release(h);
    for (int i = 0; i < 3000; ++i) {
        const handle_t h = table.Register(&b, HandleKind::Other);
        EXPECT_EQ(table.Resolve(ha, HandleKind::Other), nullptr);
        if (HandleIndex(h) == HandleIndex(ha)) {
            EXPECT_NE(HandleGeneration(h), HandleGeneration(ha));
        }
    }
    EXPECT_EQ(table.Resolve(kNullHandle, HandleKind::Other), nullptr);
    EXPECT_EQ(table.Resolve(kSystemTarget, HandleKind::Other), nullptr);
    EXPECT_EQ(table.Resolve(0xFFFFFFFFu, HandleKind::Other), nullptr);
    EXPECT_EQ(table.Register(nullptr, HandleKind::Other), kNullHandle);
}

TEST_F(LinkTest, DeletedLinkHandleGoesStale)
{
    auto* obj = new CZGameObject;
    auto* part = new CZLink;
    auto* anim = new CZAniLink;
    obj->Attach(part);
    obj->AttachAnimation(anim);
    const handle_t ho = obj->Handle(), hp = part->Handle(), ha = anim->Handle();
    EXPECT_EQ(ResolveGameObject(ho), obj);
    EXPECT_EQ(ResolveLink(hp), part);
    EXPECT_EQ(ResolveGameObject(hp), nullptr); // a bare link is no game object
    EXPECT_EQ(ResolveAnimation(ha), anim);
    EXPECT_EQ(ResolveLink(ha), nullptr);
    delete obj;
    EXPECT_EQ(ResolveLink(ho), nullptr);
    EXPECT_EQ(ResolveLink(hp), nullptr);
    EXPECT_EQ(ResolveAnimation(ha), nullptr);
}

TEST_F(LinkTest, ObjectIdsAreConsecutive)
{
    CZLink a, b;
    EXPECT_EQ(b.object_id, a.object_id + 1);
}

TEST_F(LinkTest, AttachAndDetachKeepOrder)
{
    auto* obj = new CZGameObject;
    auto* a = new CZGameObject;
    auto* a1 = new CZLink;
    auto* a2 = new CZLink;
    auto* b = new CZLink;
    obj->Attach(a);
    obj->Attach(b);
    a->Attach(a1); // appended at the end of the whole chain
    a->Attach(a2);
    EXPECT_EQ(Chain(obj), (std::vector<CZLink*>{obj, a, b, a1, a2}));
    EXPECT_EQ(a1->parent, a);
    a->LinkDetach();
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(Chain(obj), (std::vector<CZLink*>{obj, b}));
    EXPECT_EQ(Chain(a), (std::vector<CZLink*>{a, a1, a2}));
    // Detaching a link without a parent changes nothing.
    a->LinkDetach();
    EXPECT_EQ(Chain(a), (std::vector<CZLink*>{a, a1, a2}));
    // Re-attaching a part somewhere else takes it out of its old chain.
    obj->Attach(a1);
    EXPECT_EQ(Chain(a), (std::vector<CZLink*>{a, a2}));
    EXPECT_EQ(Chain(obj), (std::vector<CZLink*>{obj, b, a1}));
    delete a;
    delete obj;
}

TEST_F(LinkTest, CyclesAreRefused)
{
    auto* obj = new CZGameObject;
    auto* part = new CZGameObject;
    obj->Attach(part);
    part->Attach(obj); // the object below its own part
    obj->Attach(obj);
    obj->LinkAttach(obj);
    part->LinkAttach(obj);
    EXPECT_EQ(Chain(obj), (std::vector<CZLink*>{obj, part}));
    EXPECT_EQ(obj->parent, nullptr);
    EXPECT_EQ(part->parent, obj);
    // A bare LINK.Attach has no parent: the chain check refuses it.
    auto* x = new CZLink;
    auto* y = new CZLink;
    x->LinkAttach(y);
    y->LinkAttach(x);
    EXPECT_EQ(Chain(x), (std::vector<CZLink*>{x, y}));
    EXPECT_EQ(y->next, nullptr);
    delete x;
    delete obj;
}

TEST_F(LinkTest, DeletingAPartKeepsTheRestOfTheChain)
{
    auto* obj = new CZGameObject;
    auto* a = new NamedLink("a");
    auto* b = new NamedLink("b");
    auto* c = new NamedLink("c");
    obj->Attach(a);
    obj->Attach(b);
    obj->Attach(c);
    b->LinkDelete();
    EXPECT_EQ(Chain(obj), (std::vector<CZLink*>{obj, a, c}));
    // A link joined without a parent is taken out before it dies, too.
    auto* d = new NamedLink("d");
    auto* e = new NamedLink("e");
    obj->LinkAttach(d);
    obj->LinkAttach(e);
    d->LinkDelete();
    EXPECT_EQ(Chain(obj), (std::vector<CZLink*>{obj, a, c, e}));
    g_events.clear();
    delete obj;
    EXPECT_EQ(g_events, (std::vector<std::string>{"~a", "~c", "~e"}));
}

TEST_F(LinkTest, LongChainsAreDeletedWithoutRecursion)
{
    auto* obj = new CZGameObject;
    CZLink* last = obj;
    for (int i = 0; i < 100000; ++i) {
        auto* l = new CZLink;
        last->LinkAttach(l);
        last = l;
    }
    const handle_t first = obj->Handle();
    const handle_t tail = last->Handle();
    delete obj; // must not overflow the stack
    // The whole chain went with its object.
    EXPECT_EQ(ResolveLink(first), nullptr);
    EXPECT_EQ(ResolveLink(tail), nullptr);
}

TEST_F(LinkTest, UpdateWalkOncePerStamp)
{
    auto* a = new NamedLink("a");
    auto* b = new NamedLink("b");
    a->LinkAttach(b);
    auto* x = new NamedAnimation("x");
    auto* y = new NamedAnimation("y");
    a->AttachAnimation(x);
    a->AttachAnimation(y);
    UpdateLinkTree(a, 0); // stamps start at 0: nothing
    EXPECT_TRUE(g_events.empty());
    UpdateLinkTree(a, 5);
    EXPECT_EQ(g_events, (std::vector<std::string>{"Ax:5", "Ay:5", "Ua:5", "Ub:5"}));
    g_events.clear();
    UpdateLinkTree(a, 5);
    UpdateLinkTree(b, 5);
    EXPECT_TRUE(g_events.empty());
    UpdateLinkTree(b, 6);
    EXPECT_EQ(g_events, (std::vector<std::string>{"Ub:6"}));
    g_events.clear();
    delete a;
}

TEST_F(LinkTest, UpdateWalkSurvivesDeletionsInCalls)
{
    auto* a = new NamedLink("a");
    auto* b = new NamedLink("b");
    auto* c = new NamedLink("c");
    a->LinkAttach(b);
    a->LinkAttach(c);
    auto* x = new NamedAnimation("x");
    auto* y = new NamedAnimation("y");
    b->AttachAnimation(x);
    b->AttachAnimation(y);
    // An animation deletes itself and the one after it.
    x->onApply = [&] {
        y->Delete();
        x->Delete();
    };
    // A link deletes the link after it.
    b->onUpdate = [&] { c->LinkDelete(); };
    UpdateLinkTree(a, 3);
    EXPECT_EQ(g_events, (std::vector<std::string>{"Ua:3", "Ax:3", "Ub:3", "~c"}));
    EXPECT_EQ(b->animations, nullptr);
    EXPECT_EQ(Chain(a), (std::vector<CZLink*>{a, b}));
    g_events.clear();
    delete a;
}

TEST_F(LinkTest, RenderWalkSkipsInvisibleLinks)
{
    auto* a = new NamedLink("a");
    auto* b = new NamedLink("b");
    a->LinkAttach(b);
    b->AttachAnimation(new NamedAnimation("x"));
    b->LinkSetVisible(0);
    RenderLinkTree(a, nullptr);
    EXPECT_EQ(g_events, (std::vector<std::string>{"Ra", "rx"}));
    g_events.clear();
    delete a;
}

TEST_F(LinkTest, AnimationListOperations)
{
    CZGameObject obj;
    auto* a = new CZAniLink;
    auto* b = new CZAniLink;
    auto* c = new CZAniLink;
    auto* p = new CZAniLink;
    auto* q = new CZAniLink;
    obj.AttachAnimation(a);
    a->Attach(b);
    a->Attach(c);
    p->Attach(q);
    a->Attach(p); // p comes with its successor
    EXPECT_EQ(Animations(&obj), (std::vector<CZAniLink*>{a, b, c, p, q}));
    // Attach keeps each animation's owner (here none); only the link's own
    // attach gives one.
    EXPECT_EQ(a->owner, &obj);
    for (CZAniLink* x : {b, c, p, q})
        EXPECT_EQ(x->owner, nullptr);
    a->Detach(); // the first: the second becomes the first
    EXPECT_EQ(Animations(&obj), (std::vector<CZAniLink*>{b, c, p, q}));
    EXPECT_EQ(a->owner, nullptr);
    EXPECT_EQ(a->next, nullptr);
    c->Detach(); // a middle one: neighbours joined
    EXPECT_EQ(Animations(&obj), (std::vector<CZAniLink*>{b, p, q}));
    c->Detach(); // not in a list: unchanged
    b->Attach(b); // refused
    q->Attach(b); // a cycle: refused
    EXPECT_EQ(Animations(&obj), (std::vector<CZAniLink*>{b, p, q}));
    // Moving an animation to another object takes it out of this list.
    CZGameObject other;
    other.AttachAnimation(p);
    EXPECT_EQ(Animations(&obj), (std::vector<CZAniLink*>{b}));
    EXPECT_EQ(Animations(&other), (std::vector<CZAniLink*>{p, q}));
    EXPECT_EQ(q->owner, &other);
    q->Delete();
    EXPECT_EQ(Animations(&other), (std::vector<CZAniLink*>{p}));
    EXPECT_EQ(a->GetAnimationClass(), 0);
    delete a;
    delete c;
}

TEST_F(LinkTest, AttachedAnimationKeepsItsOwnerUntilTheOwnerGoes)
{
    CZGameObject host;
    auto* first = new CZAniLink;
    host.AttachAnimation(first);
    auto* guest = new CZGameObject;
    auto* lent = new CZAniLink;
    auto* follower = new CZAniLink;
    guest->AttachAnimation(lent);
    guest->AttachAnimation(follower);
    // Moved into the host's list with its follower, it still animates the
    // guest.
    first->Attach(lent);
    EXPECT_EQ(Animations(&host), (std::vector<CZAniLink*>{first, lent, follower}));
    EXPECT_EQ(guest->animations, nullptr);
    EXPECT_EQ(lent->owner, guest);
    EXPECT_EQ(follower->owner, guest);
    // The guest goes: the lent animations stay in the host's list without
    // an owner instead of pointing at it.
    delete guest;
    EXPECT_EQ(Animations(&host), (std::vector<CZAniLink*>{first, lent, follower}));
    EXPECT_EQ(lent->owner, nullptr);
    EXPECT_EQ(follower->owner, nullptr);
    EXPECT_EQ(first->owner, &host);
    // The host's own attach makes them its own.
    auto* other = new CZGameObject;
    auto* again = new CZAniLink;
    other->AttachAnimation(again);
    first->Attach(again);
    follower->Detach();
    EXPECT_EQ(follower->owner, nullptr);
    host.AttachAnimation(follower);
    EXPECT_EQ(follower->owner, &host);
    delete other;
    EXPECT_EQ(again->owner, nullptr);
}

TEST_F(LinkTest, CloneOfBareAndVideoLikeLinks)
{
    CZLink bare;
    std::unique_ptr<CZLink> copy(bare.Clone());
    EXPECT_EQ(copy->GetObjectClass(), OBJ_LINK);
    EXPECT_NE(copy->object_id, bare.object_id);
    EXPECT_EQ(copy->next, nullptr);
    // A part that keeps the base Clone becomes a bare link in a copied tree.
    class VideoPlane : public CZLink {
        int32_t GetObjectClass() const override { return OBJ_AVI_PLANE; }
    };
    auto* obj = new CZGameObject;
    obj->Attach(new VideoPlane);
    CZLink* tree = CloneLinkTree(obj);
    ASSERT_NE(tree->next, nullptr);
    EXPECT_EQ(tree->next->GetObjectClass(), OBJ_LINK);
    delete tree;
    delete obj;
}
