/*
 * Builds scene XML text for tests: SceneObjectXml makes one object element, indented to sit inside
 * the dynamic_objects block that SceneXml wraps around the concatenated objects. Name and script
 * are copied in as given, with no escaping.
 */
#include "testing/scene_object_xml.h"

namespace e2e {

std::string SceneObjectXml(std::string_view name, int uid, std::string_view script)
{
    std::string xml = "    <object name=\"";
    xml += name;
    xml += "\" UID=\"" + std::to_string(uid) + "\" scriptname=\"";
    xml += script;
    // The raw text closes the opening tag and ends with a newline, so several objects can be
    // appended one after another.
    xml += R"(">
      <position owner_bone_id="0" bonecount="1">
        <bones>
          <bone bone_id="0" parent_bone_id="-1" radius="1">
            <position x="0" y="0" z="0"/>
            <bbox x="1" y="1" z="1"/>
          </bone>
        </bones>
      </position>
    </object>
)";
    return xml;
}

std::string SceneXml(std::string_view objects)
{
    std::string xml = "<scene>\n  <dynamic_objects>\n";
    xml += objects;
    xml += "  </dynamic_objects>\n</scene>\n";
    return xml;
}

} // namespace e2e
