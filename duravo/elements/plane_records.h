#pragma once
// The records of the interface plane and the face plane as the script header
// "duravo" declares them (the script types IFPlane and FRPlane): scripts read
// and write these fields in place, so each is the object's real storage, a
// record slot of script memory (CZLink::TakeScriptRecord) with a fixed layout
// of 32-bit words. The link's own eight words come first; the host keeps its
// links elsewhere, so those words are not pointers: `vptr` holds the link's
// handle for reference, the rest are zero, and `visible` (1 at start) hides
// the part when a script clears it.

#include "core/maths.h"

#include <cstddef>
#include <cstdint>

class CZLink;

struct IFPlaneRecord {
    int32_t vptr, uptr, nptr, lptr, gptr, mptr, zptr, visible;
    int32_t texture_id;
    vec3_t size;
    vec3_t origin;
    vec3_t uvorigin;
    vec3_t uvsize;
    vec3_t color;
    vec3_t clamp;
    float transparency;
    int32_t enabled;
    int32_t additive;
    int32_t fogged;
};
static_assert(offsetof(IFPlaneRecord, visible) == 28);
static_assert(offsetof(IFPlaneRecord, texture_id) == 32);
static_assert(offsetof(IFPlaneRecord, size) == 36);
static_assert(offsetof(IFPlaneRecord, origin) == 48);
static_assert(offsetof(IFPlaneRecord, uvorigin) == 60);
static_assert(offsetof(IFPlaneRecord, uvsize) == 72);
static_assert(offsetof(IFPlaneRecord, color) == 84);
static_assert(offsetof(IFPlaneRecord, clamp) == 96);
static_assert(offsetof(IFPlaneRecord, transparency) == 108);
static_assert(offsetof(IFPlaneRecord, enabled) == 112);
static_assert(offsetof(IFPlaneRecord, additive) == 116);
static_assert(offsetof(IFPlaneRecord, fogged) == 120);
static_assert(sizeof(IFPlaneRecord) == 124);

struct FRPlaneRecord {
    int32_t ptr[10];
    vec3_t size;
    vec3_t origin;
    vec3_t uvorigin;
    vec3_t uvsize;
    vec3_t color;
    float transparency;
};
static_assert(offsetof(FRPlaneRecord, size) == 40);
static_assert(offsetof(FRPlaneRecord, origin) == 52);
static_assert(offsetof(FRPlaneRecord, uvorigin) == 64);
static_assert(offsetof(FRPlaneRecord, uvsize) == 76);
static_assert(offsetof(FRPlaneRecord, color) == 88);
static_assert(offsetof(FRPlaneRecord, transparency) == 100);
static_assert(sizeof(FRPlaneRecord) == 104);

// The record of a part in script memory, or `fallback` when script memory
// has no record slot left (the part then works, but scripts cannot reach its
// fields). T is one of the records above.
template <class T>
T* TakePlaneRecord(CZLink* link, T& fallback);
