#pragma once
// The face composer's sample layers: 64 x 64 32-bit TGA images named
// "<base>_LL_VV.tga" (layer LL, variant VV), transparent except for their
// part of the face: 0 body, 1 ears, 2 head, 3 mouth, 4 nose, 5 eyes, 6 hair,
// 7 eyebrows, 8 face paint. The rules draw a person's face codes up to 7 for
// layers 0 to 7 and up to 1 for layer 8; every code they can draw has its
// picture (a missing one would leave that layer out of the portrait).
// Deterministic.

#include <string>

constexpr int kFaceLayers = 9;
constexpr int kFaceVariants = 8;
// Variants of each layer (layer 8 has two).
constexpr int FaceVariants(int layer) { return layer == 8 ? 2 : kFaceVariants; }
constexpr int kFaceEdge = 64;

// Writes every layer file into `folder`; false when one cannot be written.
bool WriteFaceLayers(const std::string& folder, const std::string& base);

// Writes a `width` x `height` image of B, G, R, A pixels given top row first
// as an uncompressed 32-bit TGA stored top row first (the texture's first row
// is then the picture's top, which interface space, y downwards, shows at the
// top of a plane with texture coordinates 0 to 1).
bool WriteTga32(const std::string& path, int width, int height, const unsigned char* bgraTopDown);
