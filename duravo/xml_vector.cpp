/*
 * Reads and writes the vectors of scene elements. ReadXmlVector fills x, y and z as floats, then
 * lets any ix, iy or iz override them after dividing by 1024 (512 gives 0.5). ReadXmlVectorNamed
 * first checks the element's own name, and WriteXmlVector formats one element through a 160-byte
 * buffer.
 */
#include "duravo/xml_vector.h"

#include "core/xml.h"

#include <cstdio>

vec3_t ReadXmlVector(CZXmlNode* node)
{
    vec3_t v;
    if (!node)
        return v;
    CZXmlNodeArray* attrs = node->GetAttributes();
    GetXmlAttrFloat(attrs, "x", &v.x);
    GetXmlAttrFloat(attrs, "y", &v.y);
    GetXmlAttrFloat(attrs, "z", &v.z);
    float* out[3] = {&v.x, &v.y, &v.z};
    const char* names[3] = {"ix", "iy", "iz"};
    for (int i = 0; i < 3; ++i) {
        float f;
        if (GetXmlAttrFloat(attrs, names[i], &f))
            *out[i] = f / 1024.0f;
    }
    CZXmlNodeArray::Free(attrs);
    return v;
}

bool ReadXmlVectorNamed(vec3_t& out, CZXmlNode* node, const char* name)
{
    if (!node || !name || !(node->GetName() == name))
        return false;
    out = ReadXmlVector(node);
    return true;
}

std::string WriteXmlVector(const char* name, const vec3_t& v)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "<%s x=\"%.4f\" y=\"%.4f\" z=\"%.4f\" />\n\r", name, double(v.x), double(v.y),
                  double(v.z));
    return buf;
}
