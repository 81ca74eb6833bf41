#pragma once
// The object writer: a game object back into the text of its scene-file
// element, in the grammar the object reader reads. CZGameObject::WriteXml
// gives the inside of the element (attributes after the name, the saved
// controller state, the `position` element); WriteObjectElement wraps it
// with the element's opening, the object's parts and the closing tag. Every
// line ends with "\n\r".

#include <cstdint>
#include <string>

class CZGameObject;

// Names of classes the writer knows: geometry 1..9 and 200, monster 1..27;
// null for any other number.
const char* GeometryClassName(int32_t classId);
const char* MonsterClassName(int32_t classId);

// "<object name=\"...\" " + the object's WriteXml + the WriteXml of each part
// hung directly on it, in chain order + "</object>\n\r".
std::string WriteObjectElement(const CZGameObject& object);
