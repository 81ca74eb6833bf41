#pragma once
// Vectors in scene files: the attributes x, y, z as decimal floats, or ix,
// iy, iz in 1/1024 units (which win when both are present); written with
// "%.4f".

#include "core/maths.h"

#include <string>

class CZXmlNode;

// A vector from the node's attributes; missing ones leave 0.
vec3_t ReadXmlVector(CZXmlNode* node);
// When the node's own name is `name`, reads it into out and returns true;
// otherwise out is unchanged and the result is false.
bool ReadXmlVectorNamed(vec3_t& out, CZXmlNode* node, const char* name);
// "<name x="%.4f" y="%.4f" z="%.4f" />" and "\n\r".
std::string WriteXmlVector(const char* name, const vec3_t& v);
