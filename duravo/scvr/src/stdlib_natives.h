#pragma once
// The native side of the standard library "stdlib": the members of the
// classes `string` (a text on the heap), `vector` (three doubles), and the
// tables `hashInt` and `hashStr` (stdlib_hash.cpp).
//
// Objects and texts live in the script arena: a `string` is one word, the
// script address of its own NUL-terminated text block (0 when it has no
// text); a `vector` is 24 bytes, three doubles at 4-byte alignment (so they
// are kept as words and read and written through memcpy). Texts are blocks of
// the arena allocator. A string's text is read only up to the end of its
// block, so a text a script has overwritten past its NUL is cut there rather
// than read beyond it; a text address that does not translate counts as no
// text.
//
// The natives are host functions with the object as the first parameter;
// scRegisterStdLib binds them to the import names of the header (class name,
// a dot, the member's import name). A null object makes a native do nothing
// and give a neutral result.

#include <cstdint>

#include "duravo/scvr/src/native.h"

// The header text of "stdlib".
extern const char* const scStdLibHeader;

// Registers the header "stdlib" and every native below. Installed into the
// run-time with scSet_StdLib(scRegisterStdLib), after which scInit runs it.
void scRegisterStdLib();

struct scStringObj {
    uint32_t cstr; // script address of the text, 0 = none
};
static_assert(sizeof(scStringObj) == 4);

struct scVectorObj {
    uint32_t words[6]; // x, y, z as doubles, low word first

    double Get(int i) const;
    void Set(int i, double v);
    double X() const { return Get(0); }
    double Y() const { return Get(1); }
    double Z() const { return Get(2); }
    void SetXYZ(double x, double y, double z)
    {
        Set(0, x);
        Set(1, y);
        Set(2, z);
    }
};
static_assert(sizeof(scVectorObj) == 24);
static_assert(alignof(scVectorObj) == 4);

// ---- string ------------------------------------------------------------------
void scStr_Construct(scStringObj* self);                          // string.string
void scStr_ConstructText(scStringObj* self, scAddr text);         // string.string_SZ
void scStr_ConstructInt(scStringObj* self, int32_t value);        // string.string_I
void scStr_ConstructCopy(scStringObj* self, scStringObj& other);  // string.stringCC
void scStr_Destruct(scStringObj* self);                           // string.~string
int32_t scStr_Length(scStringObj* self);                          // string.length
scStringObj& scStr_AssignInt(scStringObj* self, int32_t value);   // string.operator=(int)
scStringObj& scStr_Assign(scStringObj* self, scStringObj& other); // string.operator=
scStringObj& scStr_AssignText(scStringObj* self, scAddr text);    // string.operator=(char*)
scStringObj scStr_Plus(scStringObj* self, scStringObj& other);    // string.operator+
scStringObj scStr_PlusText(scStringObj* self, scAddr text);       // string.operator+(char*)
scStringObj scStr_Sub(scStringObj* self, int32_t start, int32_t length); // string.sub, string.operator()
int32_t scStr_Cmp(scStringObj* self, scStringObj& other);         // string.cmp
bool scStr_Equal(scStringObj* self, scStringObj& other);          // string.operator==
bool scStr_NotEqual(scStringObj* self, scStringObj& other);       // string.operator!=
bool scStr_EqualText(scStringObj* self, scAddr text);             // string.operator==(char*)
bool scStr_Greater(scStringObj* self, scStringObj& other);        // string.operator>
bool scStr_Less(scStringObj* self, scStringObj& other);           // string.operator<
bool scStr_GreaterEqual(scStringObj* self, scStringObj& other);   // string.operator>=
bool scStr_LessEqual(scStringObj* self, scStringObj& other);      // string.operator<=
void scStr_Append(scStringObj* self, scStringObj& other);         // string.operator+=
void scStr_AppendText(scStringObj* self, scAddr text);            // string.operator+=(char*)
void scStr_Delete(scStringObj* self, int32_t start, int32_t length);     // string.del
void scStr_Insert(scStringObj* self, int32_t start, scStringObj& other); // string.insert
int32_t scStr_Find(scStringObj* self, scStringObj& other);        // string.find
int32_t scStr_Replace(scStringObj* self, scStringObj& what, scStringObj& with, int32_t global); // string.replace
int32_t scStr_ToInt(scStringObj* self);                           // string.toInt, string.operator(int)
char& scStr_Index(scStringObj* self, int32_t index);              // string.operator[]
void scStr_Reconstruct(scStringObj* self);                        // string.reconstruct

// The text of a string as the natives read it: a host pointer and its length,
// or null (length 0) when the string has no text.
const char* scStr_Text(const scStringObj* self, uint32_t* length = nullptr);

// ---- vector ------------------------------------------------------------------
void scVec_Construct(scVectorObj* self);                                     // vector.vectorVOID
void scVec_ConstructXYZ(scVectorObj* self, double x, double y, double z);    // vector.vector
scVectorObj& scVec_Assign(scVectorObj* self, scVectorObj& other);            // vector.vectorCC, vector.operator=
void scVec_Destruct(scVectorObj* self);                                      // vector.~vector
scVectorObj scVec_Plus(scVectorObj* self, scVectorObj& other);               // vector.operator+
scVectorObj scVec_Minus(scVectorObj* self, scVectorObj& other);              // vector.operator-
scVectorObj scVec_Cross(scVectorObj* self, scVectorObj& other);              // vector.operator*
void scVec_AddTo(scVectorObj* self, scVectorObj& other);                     // vector.operator+=
void scVec_SubtractFrom(scVectorObj* self, scVectorObj& other);              // vector.operator-=
void scVec_CrossWith(scVectorObj* self, scVectorObj& other);                 // vector.operator*=
bool scVec_Equal(scVectorObj* self, scVectorObj& other);                     // vector.operator==
bool scVec_NotEqual(scVectorObj* self, scVectorObj& other);                  // vector.operator!=
bool scVec_Less(scVectorObj* self, scVectorObj& other);                      // vector.operator<
bool scVec_Greater(scVectorObj* self, scVectorObj& other);                   // vector.operator>
bool scVec_LessEqual(scVectorObj* self, scVectorObj& other);                 // vector.operator<=
bool scVec_GreaterEqual(scVectorObj* self, scVectorObj& other);              // vector.operator>=
double scVec_Length(scVectorObj* self);                                      // vector.length
void scVec_Normalize(scVectorObj* self);                                     // vector.normalize

// ---- hashInt, hashStr ------------------------------------------------------------
// The object is the table's key on the host side (the classes have no fields);
// data words and keys given out are script addresses.
void scHashInt_Construct(scAddr self);                      // hashInt.hashInt
void scHashInt_Destruct(scAddr self);                       // hashInt.~hashInt
scAddr scHashInt_Index(scAddr self, int32_t id);            // hashInt.operator[]: the data word's address
void scHashInt_Add(scAddr self, int32_t id, scAddr data);   // hashInt.add
bool scHashInt_Exists(scAddr self, int32_t id);             // hashInt.exists
scAddr scHashInt_Remove(scAddr self, int32_t id);           // hashInt.remove: the data, 0 when absent
scAddr scHashInt_Get(scAddr self, int32_t id);              // hashInt.get: the data, 0 when absent
bool scHashInt_Empty(scAddr self);                          // hashInt.empty
int32_t scHashInt_First(scAddr self);                       // hashInt.first: 0 when empty
int32_t scHashInt_Next(scAddr self);                        // hashInt.next: 0 at the end
void scHashStr_Construct(scAddr self);                      // hashStr.hashStr
void scHashStr_Destruct(scAddr self);                       // hashStr.~hashStr
scAddr scHashStr_Index(scAddr self, const char* id);        // hashStr.operator[]
void scHashStr_Add(scAddr self, const char* id, scAddr data); // hashStr.add
bool scHashStr_Exists(scAddr self, const char* id);         // hashStr.exists
scAddr scHashStr_Remove(scAddr self, const char* id);       // hashStr.remove
scAddr scHashStr_Get(scAddr self, const char* id);          // hashStr.get
bool scHashStr_Empty(scAddr self);                          // hashStr.empty
scAddr scHashStr_First(scAddr self);                        // hashStr.first: the key's text, 0 when empty
scAddr scHashStr_Next(scAddr self);                         // hashStr.next: 0 at the end
void scRegisterStdLibHashes();
