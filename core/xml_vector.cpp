/*
 * Reads and writes vectors and colours stored as attributes of one XML element. The readers fetch
 * the node's attribute array, fill each component from the decimal attribute, then overwrite it
 * with the scaled integer form when that form is present, and free the array before returning. The
 * writers format every component with four decimals into a self-closing tag.
 */
#include "core/xml_vector.h"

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
    // The i-prefixed attributes are read after x, y and z, so they take precedence. For example,
    // ix="2048" gives x = 2048 / 1024 = 2.0 whatever x says.
    for (int i = 0; i < 3; ++i) {
        float f;
        if (GetXmlAttrFloat(attrs, names[i], &f))
            *out[i] = f / 1024.0f;
    }
    // The attribute array is fetched for each call and is released here on the non-null path.
    CZXmlNodeArray::Free(attrs);
    return v;
}

bool ReadXmlVectorNamed(vec3_t& out, CZXmlNode* node, const char* name)
{
    // Every false return leaves out untouched, so a caller can try several names on the same node.
    if (!node || !name || !(node->GetName() == name))
        return false;
    out = ReadXmlVector(node);
    return true;
}

std::string WriteXmlVector(const char* name, const vec3_t& v)
{
    // Room for three of the longest "%.4f" floats (about 46 characters each).
    char values[256];
    std::snprintf(values, sizeof values, " x=\"%.4f\" y=\"%.4f\" z=\"%.4f\" />\n\r", double(v.x), double(v.y),
                  double(v.z));
    return std::string("<") + (name ? name : "") + values;
}

void ReadColorElement(CZXmlNode* node, float out[4])
{
    static const char* const kFloat[4] = {"r", "g", "b", "a"};
    static const char* const kByte[4] = {"ir", "ig", "ib", "ia"};
    CZXmlNodeArray* attrs = CZXmlNode::GetAttributes(node);
    for (int i = 0; i < 4; ++i) {
        // Each component starts at 1.0, so a missing colour attribute means full intensity. The
        // byte form then replaces it: ig="128" gives 128 / 255, about 0.502.
        out[i] = 1.0f;
        GetXmlAttrFloat(attrs, kFloat[i], &out[i]);
        float byte = 0.0f;
        if (GetXmlAttrFloat(attrs, kByte[i], &byte))
            out[i] = float(double(byte) / 255.0);
    }
    CZXmlNodeArray::Free(attrs);
}

std::string WriteColorElement(const char* name, const float colour[4])
{
    char values[320];
    std::snprintf(values, sizeof values, " r=\"%.4f\" g=\"%.4f\" b=\"%.4f\" a=\"%.4f\" />\n\r", double(colour[0]),
                  double(colour[1]), double(colour[2]), double(colour[3]));
    return std::string("<") + (name ? name : "") + values;
}

std::string WriteColorElement(const char* name, const vec3_t& rgb, float alpha)
{
    // The vector and alpha are packed into the array form so that both overloads write identical
    // text.
    const float c[4] = {rgb.x, rgb.y, rgb.z, alpha};
    return WriteColorElement(name, c);
}
