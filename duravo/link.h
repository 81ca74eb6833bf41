#pragma once
// Links and animations: the tree shape every scene object and every part of
// one shares.
//
// A top-level object's chain is the object followed, through `next`, by all
// its parts and their parts, flat, in attach order; `parent` records the real
// tree. A link owns the links after it in its chain and its animation list.
// Animations (`CZAniLink`) hang off a link in a singly linked list and are
// applied once per frame stamp before the link itself is updated.
//
// Change `next`, `parent` and `animations` only through the operations below
// (LinkAttach, LinkDetach, GAME_OBJECT.Attach, AttachAnimation, ANILINK.Attach
// and Detach): they keep the chains free of shared tails and cycles and tell
// the scene that its name index must be rebuilt. Read them freely.
//
// Every link and every animation has a 32-bit handle (duravo/handles.h) for
// scripts, messages and timers; it goes stale when the link is deleted.

#include "duravo/handles.h"

#include <cstdint>
#include <string>

class CZAniLink;
class CZGameObject;
class CZPosition;
class CZRenderView; // the view being drawn (render/render_view.h)

// Object classes (values of GetObjectClass).
enum : int32_t {
    OBJ_LINK = -1,
    OBJ_GAME_OBJECT = 0,
    OBJ_PARTICLE_EMITTER = 2,
    OBJ_SOUND_EMITTER = 3,
    OBJ_OCCLUDER = 4,
    OBJ_LIGHT_SOURCE = 5,
    OBJ_TEXT_WINDOW = 6,
    OBJ_INTERFACE_PLANE = 7,
    OBJ_AVI_PLANE = 8,
    OBJ_INTERFACE_LOD = 10,
    OBJ_LOD3 = 11,
    OBJ_GROW_PLACE = 12,
    OBJ_RT_BOX = 14,
    OBJ_FLARE = 15,
    OBJ_FOTOROBOT = 16,
};

// Unique object ids: the first is seeded from the UTC clock (second, minute,
// hour and day packed, five low bits zero), each later one is the previous
// plus 1.
uint32_t NextObjectId();

class CZLink {
public:
    CZLink();
    // Deletes the links after this one in its chain and its animation list.
    virtual ~CZLink();
    CZLink(const CZLink&) = delete;
    CZLink& operator=(const CZLink&) = delete;

    // The virtual operations in their classic order (destroy is the
    // destructor).
    virtual int32_t GetObjectClass() const { return OBJ_LINK; }
    virtual std::string WriteXml() const { return std::string(); }
    // A bare copy: a fresh id, no links, no animations.
    virtual CZLink* Clone() const;
    virtual void Render(CZRenderView* view) {}
    virtual void Update(uint32_t stamp) {}

    // Typed views without RTTI: the bone owner and the game object.
    virtual CZPosition* AsPosition() { return nullptr; }
    virtual CZGameObject* AsGameObject() { return nullptr; }

    handle_t Handle() const { return m_handle; }

    // Parts whose fields scripts read and write in place (the interface and
    // face planes) keep those fields in a record slot of script memory
    // (duravo/scvr/src/arena.h), freed with the link. Scripts hold such a
    // link by the record's address instead of its handle (ScriptValueOf), and
    // ResolveLink accepts both. ScriptRecord is 0 without a record;
    // TakeScriptRecord takes one (once) and returns its address, 0 when
    // script memory has no slot left.
    uint32_t ScriptRecord() const { return m_scriptRecord; }
    uint32_t TakeScriptRecord();

    // LINK.Attach: appends p_link (with its own chain) at the end of this
    // link's chain; sets no parent. A link already in another chain is taken
    // out of it first (with the links under it); attaching a link to itself or
    // to a link of its own chain is refused.
    void LinkAttach(CZLink* p_link);
    // LINK.Detach: when the link has a parent, clears it and takes the link,
    // with every link under it, out of its chain into a chain of its own.
    void LinkDetach();
    // LINK.Delete: detaches the link (also from a chain it joined without a
    // parent) and deletes it with its chain and animations. A listed scene
    // object also leaves the scene's lists. While a controller handles a
    // message the memory is released when that call returns.
    void LinkDelete();
    // LINK.SetVisible.
    void LinkSetVisible(int32_t v) { visible = v; }
    // LINK.GetChild, LINK.GetAniLink.
    CZLink* GetChild() const { return next; }
    CZAniLink* GetAniLink() const { return animations; }

    // GAME_OBJECT.AttachAnimation: appends the animation (with any animations
    // after it) at the end of this link's list; they become this link's.
    void AttachAnimation(CZAniLink* p_link);

    // The first link of the chain that holds this one.
    CZLink* ChainHead();
    // The link before this one in its chain, null for a head.
    CZLink* ChainPrev() const { return m_chainPrev; }

    CZLink* parent = nullptr;
    int32_t owner_bone_id = 0;
    CZLink* next = nullptr;
    CZAniLink* animations = nullptr;
    uint32_t update_stamp = 0;
    uint32_t object_id = 0;
    int32_t visible = 1;

private:
    friend class CZScene;
    friend class SceneObjectList;
    friend class CZAniLink;
    friend void LinkSetNext(CZLink* link, CZLink* nextLink);
    friend void ExtractSubtree(CZLink* link);

    CZLink* m_chainPrev = nullptr;
    handle_t m_handle = kNullHandle;
    uint32_t m_scriptRecord = 0;
    // Scene bookkeeping: how often the link stands in the static, dynamic and
    // interface lists, and whether it is a pool template.
    uint16_t m_listCount[3] = {0, 0, 0};
    // Arrival stamps of the link's first standing in the static and dynamic
    // lists (their order is the order of arrival); kUnknownListSeq when an
    // earlier standing of several was removed and only a walk of the list
    // tells where the link now stands.
    uint64_t m_listSeq[2] = {0, 0};
    bool m_inPool = false;
    bool m_pendingDelete = false;
    // The scene's object check of a link inside a chain, remembered with the
    // structure version it was made at (any list or chain change makes it
    // stale).
    mutable bool m_sceneCheck = false;
    mutable uint64_t m_sceneCheckVersion = 0;
};

class CZAniLink {
public:
    CZAniLink() { Register(); }
    explicit CZAniLink(CZLink* ownerLink) : owner(ownerLink) { Register(); }
    // Deletes the animations after this one in its list.
    virtual ~CZAniLink();
    CZAniLink(const CZAniLink&) = delete;
    CZAniLink& operator=(const CZAniLink&) = delete;

    // The virtual operations in their classic order.
    virtual std::string WriteXml() const { return std::string(); }
    // The base copy is a bare animation without owner.
    virtual CZAniLink* Clone() const;
    // Called by the render walk before the link is drawn; does nothing.
    virtual void Reserved(CZRenderView* view) {}
    virtual void Apply(uint32_t stamp) {}
    virtual int32_t GetAnimationClass() const { return 0; }

    handle_t Handle() const { return m_handle; }

    // ANILINK.Attach: appends p (with the animations after it) at the end of
    // the list that starts here. p is taken out of any list it was in; p and
    // its followers keep their owners (an animation attached to another
    // link's list goes on animating its own owner, and loses it when that
    // owner is deleted). A p already in this list is refused.
    void Attach(CZAniLink* p);
    // ANILINK.Detach: takes this animation out of its list; next and owner
    // become null. Without a list, nothing changes.
    void Detach();
    // ANILINK.Delete: Detach, then delete.
    void Delete();
    // ANILINK.GetChild.
    CZAniLink* GetChild() const { return next; }

    CZLink* owner = nullptr;
    CZAniLink* next = nullptr;
    uint32_t stamp = 0;

private:
    friend class CZLink;
    void Register();
    // Cuts this animation (and the ones after it) from the list it is in.
    void CutFromList();
    // Deletes `first` and the animations after it, each unhooked before its
    // delete so that no destructor walks the rest of the list again.
    static void DeleteList(CZAniLink* first);

    CZAniLink* m_prev = nullptr;
    handle_t m_handle = kNullHandle;
};

// Typed resolves of script, message and timer handles. ResolveLink also
// takes the record address of a link that has one.
CZLink* ResolveLink(handle_t h);
CZAniLink* ResolveAnimation(handle_t h);
CZGameObject* ResolveGameObject(handle_t h);
inline handle_t HandleOf(const CZLink* link) { return link ? link->Handle() : kNullHandle; }
// `link` as the element it is when its object class is `objectClass`, else
// null: LinkAs<CZTextWindow>(link, OBJ_TEXT_WINDOW).
template <class T>
T* LinkAs(CZLink* link, int32_t objectClass)
{
    return link && link->GetObjectClass() == objectClass ? static_cast<T*>(link) : nullptr;
}
// The value scripts hold for a link: its record's address when it has one,
// else its handle.
inline uint32_t ScriptValueOf(const CZLink* link)
{
    return link ? (link->ScriptRecord() ? link->ScriptRecord() : link->Handle()) : 0;
}

// The update walk: for each link of the chain from `chain`, every animation
// whose stamp is below `stamp` takes it and is applied, then the link itself
// is updated when its own stamp is below. A link or animation may delete
// itself, or the ones after it, during its call: the walk stops where the
// chain was cut.
void UpdateLinkTree(CZLink* chain, uint32_t stamp);
// The render walk: every animation's reserved call, then Render of each
// visible link.
void RenderLinkTree(CZLink* chain, CZRenderView* view);
// A copy of a whole chain: the first copy heads it, every later copy hangs
// directly under the first; each link's animations are copied in order.
CZLink* CloneLinkTree(const CZLink* link);

// A counter that moves whenever a chain, a name or a scene list changes; the
// scene rebuilds its name index when it has moved.
namespace link_detail {
extern uint64_t g_structureVersion;
}
inline uint64_t SceneStructureVersion() { return link_detail::g_structureVersion; }
void BumpSceneStructure();
