/*
 * Reads AI zones from XML into an owned array of AiPoint. LoadAiPoints sizes the array from
 * points_num, clamped to 0..65536, and fills it with ReadAiPoint for each ai_point child up to
 * that size. It then calls MeasureAiLinks, which resolves each link's target id against the point
 * ids. ClearAiPointSet, also run by the destructor, frees the array and zeroes the counts.
 */
#include "duravo/room_ai.h"

#include "core/log.h"
#include "core/xml.h"

AiPointSet::~AiPointSet() { ClearAiPointSet(*this); }

void ClearAiPointSet(AiPointSet& set)
{
    delete[] set.points;
    // The pointer and counts are reset with the delete, so a later LoadAiPoints or the destructor
    // never frees the same array twice.
    set.points = nullptr;
    set.point_capacity = 0;
    set.point_count = 0;
}

void ReadAiPoint(AiPoint& point, CZXmlNode* node)
{
    if (!node)
        return;
    // A point without attributes is unnumbered too (-1, -1), not point 0.
    point.id = -1;
    point.type = -1;
    if (CZXmlNodeArray* attrs = node->GetAttributes()) {
        GetXmlAttrInt(attrs, "id", &point.id);
        GetXmlAttrInt(attrs, "type", &point.type);
        CZXmlNodeArray::Free(attrs);
    }
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        const CZXmlString name = c->GetName();
        if (name == "position") {
            point.position = ReadXmlVec3(c);
            // The direction points from the position toward the origin; for example, position
            // (3,0,4) gives direction (-0.6,0,-0.8).
            point.direction = Vec3Negate(point.position);
            point.direction.normalize();
        } else if (name == "link_to") {
            // A second link_to element replaces the links read so far rather than adding to them.
            point.link_count = 0;
            bool dropped = false;
            for (CZXmlNode* l = c->GetFirstChild(); l; l = l->GetNextSibling()) {
                if (!(l->GetName() == "link"))
                    continue;
                if (point.link_count >= kAiPointLinks) {
                    dropped = true;
                    continue;
                }
                AiLink& link = point.links[point.link_count];
                CZXmlNodeArray* la = l->GetAttributes();
                GetXmlAttrInt(la, "to", &link.to);
                GetXmlAttrInt(la, "how", &link.how);
                CZXmlNodeArray::Free(la);
                link.length = -1.0f;
                ++point.link_count;
            }
            if (dropped)
                WriteLogParams("AI point %d: more than %d links, the rest are ignored", point.id, kAiPointLinks);
        }
    }
}

void MeasureAiLinks(AiPointSet& set)
{
    for (int32_t i = 0; i < set.point_count; ++i) {
        AiPoint& p = set.points[i];
        for (int32_t j = 0; j < p.link_count; ++j) {
            // This is a linear search for each link. A `to` that names no point leaves the length
            // at -1.
            for (int32_t k = 0; k < set.point_count; ++k)
                if (set.points[k].id == p.links[j].to) {
                    p.links[j].length = (p.position - set.points[k].position).Len();
                    break;
                }
        }
    }
}

void LoadAiPoints(AiPointSet& set, CZXmlNode* zone)
{
    if (!zone)
        return;
    if (CZXmlNodeArray* attrs = zone->GetAttributes()) {
        // point_count briefly holds the points_num attribute; it is reset to 0 below and then
        // counts the points actually read.
        set.point_count = 0;
        GetXmlAttrInt(attrs, "points_num", &set.point_count);
        GetXmlAttrFloat(attrs, "radius", &set.radius);
        GetXmlAttrInt(attrs, "type", &set.type);
        CZXmlNodeArray::Free(attrs);
    }
    int32_t capacity = set.point_count;
    if (capacity < 0 || capacity > kMaxAiZonePoints) {
        WriteLogParams("AI zone: points_num %d is out of range 0..%d", capacity, kMaxAiZonePoints);
        // For example, points_num -3 allocates nothing, and 70000 allocates 65536 entries.
        capacity = capacity < 0 ? 0 : kMaxAiZonePoints;
    }
    // Any earlier array is freed first, so reloading a set does not leak; copying is deleted, so
    // the pointer has one owner.
    delete[] set.points;
    set.points = capacity > 0 ? new AiPoint[capacity] : nullptr;
    set.point_capacity = capacity;
    set.point_count = 0;
    int32_t dropped = 0;
    for (CZXmlNode* c = zone->GetFirstChild(); c; c = c->GetNextSibling()) {
        const CZXmlString name = c->GetName();
        if (name == "position")
            set.position = ReadXmlVec3(c);
        else if (name == "ai_point") {
            if (set.point_count >= capacity) {
                ++dropped;
                continue;
            }
            ReadAiPoint(set.points[set.point_count], c);
            ++set.point_count;
        }
    }
    if (dropped > 0)
        WriteLogParams("AI zone: %d ai_point elements beyond points_num %d are ignored", dropped, capacity);
    // Links are measured only after every point is read, since a link may name a point that
    // appears later in the file.
    MeasureAiLinks(set);
}
