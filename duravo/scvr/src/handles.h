#pragma once
// Handles: how script memory refers to host objects.
//
// Script memory never holds a host pointer. An object that scripts may hold
// (a script instance reached through a `script` object, and whatever the host
// chooses to expose: links, game objects, sound sources, timers) is entered
// in one table and named by a 32-bit handle:
//
//     handle = generation << kScHandleIndexBits | index
//
// Releasing the handle moves the slot's generation on, so every copy of the
// old handle resolves to nothing. A slot whose generation would wrap is
// retired and never reused. 0 is the null handle; every live handle is above
// 0xFFFF.
//
// A handle carries a kind; resolving asks for a kind and gets null for any
// other, so a sound-source handle can never be taken for an instance.
//
// These functions are the run-time's view of the engine's one handle table
// (core/handles.h): a handle a script holds names the same object for the
// scene, the messages and the host functions.

#include <cstdint>

constexpr uint32_t kScHandleIndexBits = 18;
constexpr uint32_t kScHandleIndexMask = (1u << kScHandleIndexBits) - 1;
constexpr uint32_t kScHandleMaxGeneration = (1u << (32 - kScHandleIndexBits)) - 1;

// Kinds of objects in the table. The run-time uses Instance; the host picks
// the others (or adds its own from kScHandleFirstHostKind on).
enum scHandleKind : uint32_t {
    scHK_None = 0,
    scHK_Instance = 1,
    scHK_Link = 2,
    scHK_AniLink = 3,
    scHK_SoundSource = 4,
    scHK_Timer = 5, // timers are animations of their object: same kind as scHK_AniLink
    scHK_Other = 6,
    kScHandleFirstHostKind = 16,
};

// A new handle for the object; 0 when the object is null or the table is full
// (logged). Registering the same object twice gives two handles: use
// scHandleOf to share one.
uint32_t scHandleNew(void* object, uint32_t kind);
// The handle of the object under that kind, made on first use.
uint32_t scHandleOf(void* object, uint32_t kind);
// Ends the handle; stale and null handles are ignored.
void scHandleRelease(uint32_t handle);
// Ends the handle the object has under that kind, if any (the host calls this
// when it deletes an object it handed to scripts).
void scHandleDrop(void* object, uint32_t kind);

// The object a live handle of that kind names, else null.
void* scHandleGet(uint32_t handle, uint32_t kind);
// Kind of a live handle, scHK_None for a stale or null one.
uint32_t scHandleKindOf(uint32_t handle);

uint32_t scHandleLiveCount();
