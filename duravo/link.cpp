/*
 * Maintains the flat chains and animation lists that scene objects are built from, and resolves
 * handles back to them. Every chain or list edit goes through LinkSetNext, ExtractSubtree or the
 * attach and detach methods, which keep `next` and `m_chainPrev` (or `next` and `m_prev`) in step
 * and move the structure version so the scene sees the change. Destruction runs forward through a
 * chain, freeing each follower in a loop after unhooking it. Animations lent to another link's
 * list are tracked in a set so a dying owner can clear their owner pointer. The update and render
 * walks re-resolve saved handles after each call, so a call that deletes links ends the walk.
 */
#include "duravo/link.h"

#include "core/log.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "duravo/scene_drawing.h"
#include "duravo/scvr/src/arena.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace link_detail {
// Starts at 1, above the 0 that a link's m_sceneCheckVersion holds before any check is made.
uint64_t g_structureVersion = 1;
}
using link_detail::g_structureVersion;

namespace {

// Wired here, before main, not in the start-up order: every program that makes
// links (the game, and tests that draw without a start-up) draws g_Scene.
[[maybe_unused]] const bool g_sceneDrawingInstalled = (InstallSceneDrawing(), true);

// Animations held in the list of a link other than their owner (ANILINK.Attach
// keeps the owner): a dying owner leaves them without one instead of
// pointing at freed memory.
std::unordered_set<CZAniLink*>& LentAnimations()
{
    // A function-local static exists from its first use, so destructors of links made before main
    // can use it.
    static std::unordered_set<CZAniLink*> lent;
    return lent;
}

// The link that owns each record slot of script memory, by its handle.
handle_t g_recordOwner[kScArenaRecordSlots] = {};

// The address must lie in the record area: kScArenaFloor + 2 * kScArenaRecordSize gives slot 2.
uint32_t RecordSlot(uint32_t address) { return (address - kScArenaFloor) / kScArenaRecordSize; }

// True when `link`'s line of parents reaches `ancestor`.
bool IsUnder(const CZLink* link, const CZLink* ancestor)
{
    // Only the parents are compared; the link itself does not count as its own ancestor.
    for (const CZLink* p = link->parent; p; p = p->parent)
        if (p == ancestor)
            return true;
    return false;
}

} // namespace

void BumpSceneStructure() { ++g_structureVersion; }

// The first call packs the UTC clock: second 1, minute 0, hour 0, day 1 gives
// ((((1<<6)<<6)<<5)|1)<<5 = 4194336; later calls return 4194337, 4194338 and so on, atomically.
uint32_t NextObjectId()
{
    static std::once_flag seeded;
    static std::atomic<uint32_t> last{0xFFFFFFFFu};
    bool first = false;
    std::call_once(seeded, [&] {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        uint32_t seed = uint32_t(utc.tm_sec) & 63;
        seed = (seed << 6) | (uint32_t(utc.tm_min) & 63);
        seed = (seed << 6) | (uint32_t(utc.tm_hour) & 31);
        seed = (seed << 5) | (uint32_t(utc.tm_mday) & 31);
        seed = seed << 5;
        last.store(seed);
        first = true;
    });
    // Only the thread that ran the seeding returns the seed itself; all others advance from it.
    if (first)
        return last.load();
    return last.fetch_add(1) + 1;
}

// ---------------------------------------------------------------------------
// CZLink

CZLink::CZLink() : object_id(NextObjectId())
{
    m_handle = Handles().Register(this, HandleKind::Link);
}

// The handle is released and the record slot cleared before the followers go, so nothing can
// resolve this link while they are destroyed.
CZLink::~CZLink()
{
    // A link deleted while still in a chain takes the rest of that chain with
    // it; the link before it must not keep pointing here.
    if (m_chainPrev) {
        m_chainPrev->next = nullptr;
        m_chainPrev = nullptr;
    }
    Handles().Release(m_handle);
    m_handle = kNullHandle;
    if (m_scriptRecord) {
        g_recordOwner[RecordSlot(m_scriptRecord)] = kNullHandle;
        scArenaFreeRecord(m_scriptRecord);
        m_scriptRecord = 0;
    }

    CZLink* l = next;
    next = nullptr;
    while (l) {
        CZLink* n = l->next;
        // Clearing both pointers first stops the follower's own destructor from deleting the rest
        // again or writing into this link.
        l->next = nullptr;
        l->m_chainPrev = nullptr;
        delete l;
        l = n;
    }
    CZAniLink* a = animations;
    animations = nullptr;
    CZAniLink::DeleteList(a);
    // Lent animations still name this link as owner; they are given a null owner instead of a
    // dangling one.
    for (CZAniLink* lent : LentAnimations())
        if (lent->owner == this)
            lent->owner = nullptr;
    BumpSceneStructure();
}

CZLink* CZLink::Clone() const { return new CZLink; }

CZLink* CZLink::ChainHead()
{
    CZLink* l = this;
    while (l->m_chainPrev)
        l = l->m_chainPrev;
    return l;
}

// Takes `link` and every link whose parents lead to it out of the chain that
// holds it, into a chain headed by `link`, keeping the order of both. A chain
// head keeps its chain.
void ExtractSubtree(CZLink* link)
{
    // Example: chain H, A, B, C with B's parent A; extracting A leaves H, C and makes A, B, each
    // in its old order.
    if (!link->ChainPrev())
        return;
    CZLink* head = link->ChainHead();
    std::vector<CZLink*> all;
    for (CZLink* l = head->next; l; l = l->next)
        all.push_back(l);
    CZLink* keepTail = head;
    CZLink* takeTail = link;
    // Both chains are cut before relinking so no old `next` survives past the rebuilt tails.
    LinkSetNext(head, nullptr);
    LinkSetNext(link, nullptr);
    for (CZLink* l : all) {
        if (l == link)
            continue;
        if (IsUnder(l, link)) {
            LinkSetNext(takeTail, l);
            takeTail = l;
        } else {
            LinkSetNext(keepTail, l);
            keepTail = l;
        }
    }
    LinkSetNext(keepTail, nullptr);
    LinkSetNext(takeTail, nullptr);
    // No later LinkSetNext points at `link`, so its pointer to its old predecessor must be cleared
    // here.
    link->m_chainPrev = nullptr;
    BumpSceneStructure();
}

// The former `next` keeps its m_chainPrev; the callers relink or clear it.
void LinkSetNext(CZLink* link, CZLink* nextLink)
{
    link->next = nextLink;
    if (nextLink)
        nextLink->m_chainPrev = link;
}

void CZLink::LinkAttach(CZLink* p_link)
{
    if (!p_link || p_link == this)
        return;
    // Refused when p_link is an ancestor of this link, since appending it would make the chain
    // loop.
    if (IsUnder(this, p_link)) {
        WriteLog("LINK.Attach: a link cannot be attached below itself");
        return;
    }
    // A link inside a chain brings only its subtree; a chain head brings its whole chain, which
    // therefore must not contain this link.
    if (p_link->m_chainPrev) {
        ExtractSubtree(p_link);
    } else {
        for (CZLink* l = p_link; l; l = l->next)
            if (l == this) {
                WriteLog("LINK.Attach: a link cannot be attached below itself");
                return;
            }
    }
    CZLink* tail = this;
    while (tail->next)
        tail = tail->next;
    LinkSetNext(tail, p_link);
    BumpSceneStructure();
}

void CZLink::LinkDetach()
{
    // A link in a chain without a parent stays where it is.
    if (!parent)
        return;
    parent = nullptr;
    ExtractSubtree(this);
    BumpSceneStructure();
}

void CZLink::LinkDelete()
{
    // Extraction runs even without a parent, so a link joined by LINK.Attach alone also leaves its
    // chain.
    parent = nullptr;
    ExtractSubtree(this);
    // A link already marked for deletion is not handed to the scene a second time.
    if (m_pendingDelete)
        return;
    SceneDeleteLink(this);
}

void CZLink::AttachAnimation(CZAniLink* p_link)
{
    if (!p_link)
        return;
    // Cutting first leaves the earlier animations of the old list in place and moves p_link with
    // its followers.
    p_link->CutFromList();
    if (!animations) {
        animations = p_link;
        p_link->m_prev = nullptr;
    } else {
        CZAniLink* tail = animations;
        while (tail->next)
            tail = tail->next;
        tail->next = p_link;
        p_link->m_prev = tail;
    }
    // Every moved animation becomes this link's own and is no longer counted as lent.
    for (CZAniLink* a = p_link; a; a = a->next) {
        a->owner = this;
        LentAnimations().erase(a);
    }
}

// ---------------------------------------------------------------------------
// CZAniLink

void CZAniLink::Register() { m_handle = Handles().Register(this, HandleKind::Animation); }

// CutFromList makes the list before this animation end, then DeleteList frees the followers
// without recursion.
CZAniLink::~CZAniLink()
{
    LentAnimations().erase(this);
    CutFromList();
    Handles().Release(m_handle);
    m_handle = kNullHandle;
    CZAniLink* a = next;
    next = nullptr;
    DeleteList(a);
}

void CZAniLink::DeleteList(CZAniLink* first)
{
    while (first) {
        CZAniLink* n = first->next;
        first->next = nullptr;
        first->m_prev = nullptr;
        // With owner and m_prev null, the destructor's CutFromList touches no other object.
        first->owner = nullptr;
        delete first;
        first = n;
    }
}

CZAniLink* CZAniLink::Clone() const { return new CZAniLink; }

// Followers stay attached to this animation; an animation neither after another nor at its owner's
// head is left unchanged.
void CZAniLink::CutFromList()
{
    if (m_prev) {
        m_prev->next = nullptr;
        m_prev = nullptr;
    } else if (owner && owner->animations == this) {
        owner->animations = nullptr;
    }
}

void CZAniLink::Attach(CZAniLink* p)
{
    if (!p || p == this)
        return;
    // A p already after this one is refused silently; a p whose list reaches this one would form a
    // loop and is logged.
    for (CZAniLink* a = next; a; a = a->next)
        if (a == p)
            return;
    for (CZAniLink* a = p; a; a = a->next)
        if (a == this) {
            WriteLog("ANILINK.Attach: an animation cannot follow itself");
            return;
        }
    p->CutFromList();
    CZAniLink* tail = this;
    while (tail->next)
        tail = tail->next;
    tail->next = p;
    p->m_prev = tail;
    // The attached animations keep their owner: they go on animating it
    // from this list.
    for (CZAniLink* a = p; a; a = a->next)
        if (a->owner && a->owner != owner)
            LentAnimations().insert(a);
}

// Unlike CutFromList, this splices out only this animation: its followers join the animation
// before it or become the owner's head.
void CZAniLink::Detach()
{
    const bool isHead = owner && owner->animations == this;
    if (!isHead && !m_prev)
        return;
    if (isHead)
        owner->animations = next;
    else
        m_prev->next = next;
    if (next)
        next->m_prev = isHead ? nullptr : m_prev;
    next = nullptr;
    m_prev = nullptr;
    owner = nullptr;
    LentAnimations().erase(this);
}

// Detach clears `next` first, so the destructor deletes only this animation and not its followers.
void CZAniLink::Delete()
{
    Detach();
    delete this;
}

// ---------------------------------------------------------------------------
// Handles and walks

uint32_t CZLink::TakeScriptRecord()
{
    // When script memory is full the link keeps 0 and a later call tries again.
    if (!m_scriptRecord) {
        m_scriptRecord = scArenaAllocRecord();
        // The slot records the owner's handle, which lets ResolveLink turn a record address back
        // into this link.
        if (m_scriptRecord)
            g_recordOwner[RecordSlot(m_scriptRecord)] = m_handle;
    }
    return m_scriptRecord;
}

CZLink* ResolveLink(handle_t h)
{
    // A value in the record address range that is not a live record resolves to null instead of
    // being read as a handle.
    if (h >= kScArenaFloor && h < kScArenaRecordEnd) {
        if (!scArenaIsRecord(h))
            return nullptr;
        h = g_recordOwner[RecordSlot(h)];
    }
    return static_cast<CZLink*>(Handles().Resolve(h, HandleKind::Link));
}

CZAniLink* ResolveAnimation(handle_t h)
{
    return static_cast<CZAniLink*>(Handles().Resolve(h, HandleKind::Animation));
}

CZGameObject* ResolveGameObject(handle_t h)
{
    CZLink* l = ResolveLink(h);
    return l ? l->AsGameObject() : nullptr;
}

// Each handle is saved before a call that may delete its link or animation; re-resolving it
// afterwards lets the walk notice the deletion.
void UpdateLinkTree(CZLink* chain, uint32_t stamp)
{
    CZLink* l = chain;
    while (l) {
        const handle_t self = l->Handle();
        CZAniLink* a = l->animations;
        while (a) {
            CZAniLink* n = a->next;
            const handle_t nh = n ? n->Handle() : kNullHandle;
            // The stamp check keeps anything reached twice within one stamp from being applied or
            // updated again.
            if (a->stamp < stamp) {
                a->stamp = stamp;
                a->Apply(stamp);
            }
            a = n ? ResolveAnimation(nh) : nullptr;
        }
        if (ResolveLink(self) != l)
            return; // an animation deleted its link
        CZLink* n = l->next;
        const handle_t nh = n ? n->Handle() : kNullHandle;
        if (l->update_stamp < stamp) {
            l->update_stamp = stamp;
            l->Update(stamp);
        }
        l = n ? ResolveLink(nh) : nullptr;
    }
}

// There is no stamp check here: every reserved call runs on each pass, and animations of invisible
// links are still called.
void RenderLinkTree(CZLink* chain, CZRenderView* view)
{
    CZLink* l = chain;
    while (l) {
        const handle_t self = l->Handle();
        CZAniLink* a = l->animations;
        while (a) {
            CZAniLink* n = a->next;
            const handle_t nh = n ? n->Handle() : kNullHandle;
            a->Reserved(view);
            a = n ? ResolveAnimation(nh) : nullptr;
        }
        if (ResolveLink(self) != l)
            return;
        CZLink* n = l->next;
        const handle_t nh = n ? n->Handle() : kNullHandle;
        if (l->visible)
            l->Render(view);
        l = n ? ResolveLink(nh) : nullptr;
    }
}

// Example: A, B (parent A), C (parent B) copies to A', B', C', with B' and C' both under A'; a
// null copy is dropped together with its animations.
CZLink* CloneLinkTree(const CZLink* link)
{
    CZLink* first = nullptr;
    for (const CZLink* s = link; s; s = s->next) {
        CZLink* copy = s->Clone();
        if (!copy)
            continue;
        for (const CZAniLink* a = s->animations; a; a = a->next)
            if (CZAniLink* ca = a->Clone())
                copy->AttachAnimation(ca);
        if (!first) {
            first = copy;
            first->parent = nullptr;
        } else {
            copy->parent = first;
            // LinkAttach appends, so the copies keep the source order.
            first->LinkAttach(copy);
        }
    }
    return first;
}
