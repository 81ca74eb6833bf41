#pragma once
// The scene message: what happens to an object reaches it as one of these,
// queued in the scene and delivered to the object's controller once per frame.
//
// The record is 104 bytes with a plain 32-bit layout, because scripts read and
// write its fields directly; the target is a 32-bit object handle.

#include "duravo/handles.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

struct message {
    char targetname[32]; // name of the target, used when p_target is 0
    handle_t p_target;   // target link; 0 = resolve by name; 65535 = the scene
    int32_t message_id;  // message code
    int32_t lparam;
    int32_t rparam;
    int32_t i[14];
};
static_assert(sizeof(message) == 104, "message is 104 bytes");
static_assert(offsetof(message, targetname) == 0);
static_assert(offsetof(message, p_target) == 32);
static_assert(offsetof(message, message_id) == 36);
static_assert(offsetof(message, lparam) == 40);
static_assert(offsetof(message, rparam) == 44);
static_assert(offsetof(message, i) == 48);
static_assert(sizeof(handle_t) == 4, "the target is a 32-bit handle");

// Message codes as scripts see them.
enum : int32_t {
    EM_COLLISION = 1,
    EM_MOUSEOVER = 2,
    EM_CREATE = 3,
    EM_DESTROY = 4,
    EM_TIME = 5,
    EM_LMOUSEDOWN = 6,
    EM_RESUME = 7,
    EM_LBUTTONDOWN = 8,
    EM_LBUTTONUP = 9,
    EM_SETFOCUS = 10,
    EM_KILLFOCUS = 11,
    EM_NOTIFY = 12,
    EM_SOUND = 13,
    EM_AISOUND = 13,
    EM_DAMAGE = 14,
    EN_ANIMATION = 15,
    EM_COMMAND = 19,
    EM_LBUTTONDBL = 20,
};

// Parameters of EM_NOTIFY sent by the player and camera controllers.
enum : int32_t {
    NOTIFY_SEE = 0x101,
    NOTIFY_USE = 0x102,
    NOTIFY_TOUCH = 0x103,
    NOTIFY_TOUCH_END = 0x104,
    NOTIFY_GATHER = 0x200,
};

// System messages carry this bit; they are addressed to the scene.
constexpr int32_t kSystemMessageBit = 0x800;
// lparam 0: load the scene named in the scene; 1: restore the load slot's save.
constexpr int32_t SM_LOAD = 2048;
// lparam: the class mask of the unload.
constexpr int32_t SM_UNLOAD = 2049;

inline bool IsSystemMessage(int32_t code) { return (code & kSystemMessageBit) != 0; }

// Fills the record with zero bytes.
inline void ZeroMessage(message& m) { std::memset(&m, 0, sizeof m); }

// A zero-filled message.
inline message MakeMessage(handle_t target, int32_t code, int32_t lparam = 0, int32_t rparam = 0)
{
    message m;
    ZeroMessage(m);
    m.p_target = target;
    m.message_id = code;
    m.lparam = lparam;
    m.rparam = rparam;
    return m;
}

// The growable array of queued messages: data, count, capacity and growth
// step. Records are copied in and out by value. Not locked by itself: the scene
// guards it with the engine lock.
class CZMessageQueue {
public:
    CZMessageQueue() = default;
    CZMessageQueue(int32_t capacity, int32_t growBy);
    ~CZMessageQueue();
    CZMessageQueue(const CZMessageQueue&) = delete;
    CZMessageQueue& operator=(const CZMessageQueue&) = delete;

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }

    // New size; new records are zero-filled; 0 frees the data.
    void SetSize(int32_t size);
    void Add(const message& m)
    {
        if (m_count >= m_capacity)
            Reserve(m_count + 1);
        m_data[m_count++] = m;
    }
    // A new record at the end, its bytes not yet set (the caller fills it
    // whole).
    message& AddUninitialized()
    {
        if (m_count >= m_capacity)
            Reserve(m_count + 1);
        return m_data[m_count++];
    }
    // Removes `count` records from `index`, shifting the later ones down.
    void RemoveAt(int32_t index, int32_t count = 1);
    void RemoveAll() { SetSize(0); }

    message& operator[](int32_t index) { return m_data[index]; }
    const message& operator[](int32_t index) const { return m_data[index]; }

private:
    void Reserve(int32_t size);

    message* m_data = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    int32_t m_growBy = 0; // 0: grow by count/8, at least 4, at most 1024
};
