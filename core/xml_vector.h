#pragma once
// Colours and vectors in scene files: small child elements of an element's
// tag, one attribute per component. The one place where they are read and
// written (core/xml.h's ReadXmlVec3 is the plain x, y, z reader).
//
// Vectors: the attributes x, y, z as decimal floats, or ix, iy, iz in 1/1024
// units (which win when both are present); written with "%.4f".
// Colours: r, g, b, a as decimal floats (absent: 1.0), each replaced by ir,
// ig, ib, ia / 255 when given (fractions and values above 255 are taken as
// they are); written with "%.4f", never in the 0..255 form.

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

// A colour element's r, g, b, a into out.
void ReadColorElement(CZXmlNode* node, float out[4]);
// "<name r="%.4f" g="%.4f" b="%.4f" a="%.4f" />" and "\n\r".
std::string WriteColorElement(const char* name, const float colour[4]);
// The same with the colour's r, g, b from a vector and its alpha apart.
std::string WriteColorElement(const char* name, const vec3_t& rgb, float alpha);
