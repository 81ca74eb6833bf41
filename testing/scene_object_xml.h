// Scene files for tests that run their own scripted objects: a dynamic
// object with one bone at the origin, and a scene holding such objects.
#pragma once

#include <string>
#include <string_view>

namespace e2e {

// A dynamic object named `name` with the unique id `uid`, run by the script
// file `script`; one bone of radius 1 at the origin.
std::string SceneObjectXml(std::string_view name, int uid, std::string_view script);

// A scene file whose dynamic objects are `objects` (SceneObjectXml texts).
std::string SceneXml(std::string_view objects);

} // namespace e2e
