#pragma once
// The level lightmap: one colour image per level laid over a rectangle of
// the ground in world units. The scene file names it in its `lightmap`
// element; objects are tinted by the light of the ground they stand on.

#include "core/maths.h"

#include <cstdint>

class CZXmlNode;

struct LevelLightmap {
    vec3_t* pixels = nullptr; // width x height colours 0..1, rows in file order; null when none
    int32_t width = 0;
    int32_t height = 0;
    float x = 0.0f, y = 0.0f; // origin of the covered rectangle
    float w = 0.0f, h = 0.0f; // its extent
    char file[64] = {};       // the name from the scene, without extension
};

extern LevelLightmap g_LevelLightmap;

// Reads the scene file's `lightmap` element (attributes x, y, w, h and
// "lightmap", the file name without ".tga") and loads the image. False
// without attributes, without "lightmap", or when the load fails.
bool ReadLightmapElement(CZXmlNode* node);

// Loads "<name>.tga": uncompressed true colour of 24 or 32 bits. A failure
// is logged and leaves the previous image as it was.
bool LoadLevelLightmap(const char* name);

// The colour at the ground point p (x and y are used), bilinear between the
// texels; white without an image or with an empty rectangle.
vec3_t SampleLevelLightmap(const vec3_t& p);

// Frees the image and empties the file name.
void ReleaseLevelLightmap();
