#include "duravo/scvr/src/stdlib_natives.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "duravo/scvr/src/arena.h"
#include "duravo/scvr/src/scapi.h"

namespace {

// A text the natives read: its bytes and length, or none.
struct Text {
    const char* data = nullptr;
    uint32_t length = 0;
    bool present() const { return data != nullptr; }
    std::string_view view() const { return data ? std::string_view(data, length) : std::string_view(); }
};

Text OwnText(const scStringObj* s)
{
    Text t;
    if (!s || !s->cstr)
        return t;
    const uint32_t block = scArenaBlockSize(s->cstr);
    if (block) {
        // A block of our own: the text ends at its NUL or at the block's end.
        const char* p = reinterpret_cast<const char*>(scArenaPtr(s->cstr, block));
        if (!p)
            return t;
        t.data = p;
        t.length = uint32_t(strnlen(p, block));
        return t;
    }
    // Some other text in the arena (a script may point `cstr` anywhere).
    const int64_t n = scArenaStrLen(s->cstr);
    if (n < 0)
        return t;
    t.data = reinterpret_cast<const char*>(scArenaPtr(s->cstr, uint32_t(n + 1)));
    t.length = t.data ? uint32_t(n) : 0;
    return t;
}

Text PlainText(scAddr a)
{
    Text t;
    if (!a.address)
        return t;
    const int64_t n = scArenaStrLen(a.address);
    if (n < 0)
        return t;
    t.data = reinterpret_cast<const char*>(scArenaPtr(a.address, uint32_t(n + 1)));
    t.length = t.data ? uint32_t(n) : 0;
    return t;
}

// A new text block holding the given bytes and a NUL; 0 when it cannot be
// had (the arena logs why).
uint32_t NewText(std::string_view bytes)
{
    if (uint64_t(bytes.size()) + 1 > kScArenaMaxBlock)
        return 0;
    const uint32_t a = scArenaAlloc(uint32_t(bytes.size() + 1));
    if (!a)
        return 0;
    char* p = reinterpret_cast<char*>(scArenaPtr(a, uint32_t(bytes.size() + 1)));
    if (!p)
        return 0;
    if (!bytes.empty())
        std::memcpy(p, bytes.data(), bytes.size());
    p[bytes.size()] = 0;
    return a;
}

// Gives the string a new text (already built, so the old one may have been
// its source) and frees the old one.
void SetText(scStringObj* s, uint32_t text)
{
    const uint32_t old = s->cstr;
    s->cstr = text;
    if (old && old != text && scArenaBlockSize(old))
        scArenaFree(old);
}

int32_t Compare(const Text& a, const Text& b)
{
    if (!a.present() && !b.present())
        return 0;
    if (!a.present())
        return -1;
    if (!b.present())
        return 1;
    const uint32_t n = a.length < b.length ? a.length : b.length;
    const int r = n ? std::memcmp(a.data, b.data, n) : 0; // memcmp compares bytes as unsigned
    if (r != 0)
        return r < 0 ? -1 : 1;
    if (a.length == b.length)
        return 0;
    return a.length < b.length ? -1 : 1;
}

void AppendTo(scStringObj* self, const Text& other)
{
    if (!self || !other.present())
        return;
    const Text own = OwnText(self);
    if (uint64_t(own.length) + other.length + 1 > kScArenaMaxBlock)
        return;
    std::string joined(own.view());
    joined.append(other.view());
    const uint32_t text = NewText(joined);
    if (text)
        SetText(self, text);
}

scStringObj Joined(scStringObj* self, const Text& other)
{
    std::string joined(OwnText(self).view());
    joined.append(other.view());
    if (joined.size() + 1 > kScArenaMaxBlock)
        return scStringObj{0};
    return scStringObj{NewText(joined)};
}

// What a reference-returning native gives for a null object: not in the
// arena, so the script receives address 0.
scStringObj& NoString()
{
    static scStringObj none{0};
    none.cstr = 0;
    return none;
}

scVectorObj& NoVector()
{
    static scVectorObj none{};
    return none;
}

std::string IntText(int32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%d", value);
    return buffer;
}

} // namespace

const char* scStr_Text(const scStringObj* self, uint32_t* length)
{
    const Text t = OwnText(self);
    if (length)
        *length = t.length;
    return t.data;
}

void scStr_Construct(scStringObj* self)
{
    if (self)
        self->cstr = 0;
}

void scStr_ConstructText(scStringObj* self, scAddr text)
{
    if (!self)
        return;
    const Text t = PlainText(text);
    self->cstr = t.present() ? NewText(t.view()) : 0;
}

void scStr_ConstructInt(scStringObj* self, int32_t value)
{
    if (!self)
        return;
    self->cstr = 0;
    scStr_AssignInt(self, value);
}

void scStr_ConstructCopy(scStringObj* self, scStringObj& other)
{
    if (!self)
        return;
    const Text t = OwnText(&other);
    self->cstr = t.present() ? NewText(t.view()) : 0;
}

void scStr_Destruct(scStringObj* self)
{
    if (!self)
        return;
    SetText(self, 0);
}

int32_t scStr_Length(scStringObj* self)
{
    return int32_t(OwnText(self).length);
}

scStringObj& scStr_AssignInt(scStringObj* self, int32_t value)
{
    if (!self)
        return NoString();
    const uint32_t text = NewText(IntText(value));
    if (text || !self->cstr)
        SetText(self, text);
    return *self;
}

scStringObj& scStr_Assign(scStringObj* self, scStringObj& other)
{
    if (!self)
        return NoString();
    // Assigning a string to itself leaves its text as it is.
    if (self == &other || self->cstr == other.cstr)
        return *self;
    const Text t = OwnText(&other);
    if (!t.present()) {
        SetText(self, 0);
        return *self;
    }
    const uint32_t text = NewText(t.view());
    if (text)
        SetText(self, text);
    return *self;
}

scStringObj& scStr_AssignText(scStringObj* self, scAddr text)
{
    if (!self)
        return NoString();
    const Text t = PlainText(text);
    if (!t.present()) {
        SetText(self, 0);
        return *self;
    }
    const uint32_t copy = NewText(t.view()); // the old text may be the source
    if (copy)
        SetText(self, copy);
    return *self;
}

scStringObj scStr_Plus(scStringObj* self, scStringObj& other)
{
    return Joined(self, OwnText(&other));
}

scStringObj scStr_PlusText(scStringObj* self, scAddr text)
{
    return Joined(self, PlainText(text));
}

scStringObj scStr_Sub(scStringObj* self, int32_t start, int32_t length)
{
    const Text t = OwnText(self);
    if (start < 0 || length <= 0 || uint32_t(start) >= t.length)
        return scStringObj{NewText(std::string_view())};
    uint32_t n = uint32_t(length);
    if (n > t.length - uint32_t(start))
        n = t.length - uint32_t(start);
    return scStringObj{NewText(t.view().substr(uint32_t(start), n))};
}

int32_t scStr_Cmp(scStringObj* self, scStringObj& other)
{
    return Compare(OwnText(self), OwnText(&other));
}

bool scStr_Equal(scStringObj* self, scStringObj& other) { return scStr_Cmp(self, other) == 0; }
bool scStr_NotEqual(scStringObj* self, scStringObj& other) { return scStr_Cmp(self, other) != 0; }
bool scStr_Greater(scStringObj* self, scStringObj& other) { return scStr_Cmp(self, other) > 0; }
bool scStr_Less(scStringObj* self, scStringObj& other) { return scStr_Cmp(self, other) < 0; }
bool scStr_GreaterEqual(scStringObj* self, scStringObj& other) { return scStr_Cmp(self, other) >= 0; }
bool scStr_LessEqual(scStringObj* self, scStringObj& other) { return scStr_Cmp(self, other) <= 0; }

bool scStr_EqualText(scStringObj* self, scAddr text)
{
    // A missing text on either side counts as the empty text.
    return OwnText(self).view() == PlainText(text).view();
}

void scStr_Append(scStringObj* self, scStringObj& other)
{
    AppendTo(self, OwnText(&other));
}

void scStr_AppendText(scStringObj* self, scAddr text)
{
    AppendTo(self, PlainText(text));
}

void scStr_Delete(scStringObj* self, int32_t start, int32_t length)
{
    const Text t = OwnText(self);
    if (!self || !t.present() || start < 0 || length <= 0 || uint32_t(start) >= t.length)
        return;
    std::string text(t.view().substr(0, uint32_t(start)));
    if (uint64_t(start) + uint32_t(length) < t.length)
        text.append(t.view().substr(uint32_t(start) + uint32_t(length)));
    const uint32_t copy = NewText(text);
    if (copy)
        SetText(self, copy);
}

void scStr_Insert(scStringObj* self, int32_t start, scStringObj& other)
{
    if (!self)
        return;
    const Text own = OwnText(self);
    const Text ins = OwnText(&other);
    if (!ins.present())
        return;
    uint32_t at = start < 0 ? 0 : uint32_t(start);
    if (at > own.length)
        at = own.length;
    if (uint64_t(own.length) + ins.length + 1 > kScArenaMaxBlock)
        return;
    std::string text(own.view().substr(0, at));
    text.append(ins.view());
    text.append(own.view().substr(at));
    const uint32_t copy = NewText(text);
    if (copy)
        SetText(self, copy);
}

int32_t scStr_Find(scStringObj* self, scStringObj& other)
{
    const size_t at = OwnText(self).view().find(OwnText(&other).view());
    return at == std::string_view::npos ? -1 : int32_t(at);
}

int32_t scStr_Replace(scStringObj* self, scStringObj& what, scStringObj& with, int32_t global)
{
    if (!self)
        return 0;
    const Text own = OwnText(self);
    const Text w = OwnText(&what);
    const Text r = OwnText(&with);
    // An empty pattern would match everywhere without end: nothing to do.
    if (!own.present() || !w.present() || !r.present() || w.length == 0)
        return 0;
    // Copies first: `what` or `with` may be this very string.
    const std::string source(own.view());
    const std::string pattern(w.view());
    const std::string replacement(r.view());
    std::string out;
    int32_t count = 0;
    size_t pos = 0;
    for (;;) {
        const size_t at = source.find(pattern, pos);
        if (at == std::string::npos)
            break;
        out.append(source, pos, at - pos);
        out.append(replacement);
        pos = at + pattern.size();
        ++count;
        if (!global || out.size() + 1 > kScArenaMaxBlock)
            break;
    }
    if (count == 0)
        return 0;
    out.append(source, pos, std::string::npos);
    if (out.size() + 1 > kScArenaMaxBlock)
        return 0;
    const uint32_t copy = NewText(out);
    if (!copy)
        return 0;
    SetText(self, copy);
    return count;
}

int32_t scStr_ToInt(scStringObj* self)
{
    const std::string text(OwnText(self).view());
    const long long v = std::strtoll(text.c_str(), nullptr, 0);
    if (v > 0x7FFFFFFFLL)
        return 0x7FFFFFFF;
    if (v < -0x80000000LL)
        return int32_t(0x80000000u);
    return int32_t(v);
}

char& scStr_Index(scStringObj* self, int32_t index)
{
    static char nowhere = 0; // not in the arena: the script gets address 0
    if (!self)
        return nowhere;
    Text t = OwnText(self);
    if (!t.present()) {
        // Indexing a string without text gives it an empty one, so there is a
        // terminating NUL to refer to.
        const uint32_t text = NewText(std::string_view());
        if (!text)
            return nowhere;
        SetText(self, text);
        t = OwnText(self);
        if (!t.present())
            return nowhere;
    }
    uint32_t at = index < 0 ? 0 : uint32_t(index);
    if (at > t.length)
        at = t.length;
    return *const_cast<char*>(t.data + at);
}

void scStr_Reconstruct(scStringObj*) {}

// ---- vector ------------------------------------------------------------------

double scVectorObj::Get(int i) const
{
    double v;
    std::memcpy(&v, &words[i * 2], sizeof v);
    return v;
}

void scVectorObj::Set(int i, double v)
{
    std::memcpy(&words[i * 2], &v, sizeof v);
}

namespace {

struct V3 {
    double x, y, z;
};

V3 Load(const scVectorObj& v)
{
    return V3{v.X(), v.Y(), v.Z()};
}

scVectorObj Make(const V3& v)
{
    scVectorObj r;
    r.SetXYZ(v.x, v.y, v.z);
    return r;
}

V3 Cross(const V3& a, const V3& b)
{
    return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace

void scVec_Construct(scVectorObj* self)
{
    if (self)
        self->SetXYZ(0, 0, 0);
}

void scVec_ConstructXYZ(scVectorObj* self, double x, double y, double z)
{
    if (self)
        self->SetXYZ(x, y, z);
}

scVectorObj& scVec_Assign(scVectorObj* self, scVectorObj& other)
{
    if (!self)
        return NoVector();
    const V3 v = Load(other);
    self->SetXYZ(v.x, v.y, v.z);
    return *self;
}

void scVec_Destruct(scVectorObj*) {}

scVectorObj scVec_Plus(scVectorObj* self, scVectorObj& other)
{
    if (!self)
        return Make(V3{0, 0, 0});
    const V3 a = Load(*self), b = Load(other);
    return Make(V3{a.x + b.x, a.y + b.y, a.z + b.z});
}

scVectorObj scVec_Minus(scVectorObj* self, scVectorObj& other)
{
    if (!self)
        return Make(V3{0, 0, 0});
    const V3 a = Load(*self), b = Load(other);
    return Make(V3{a.x - b.x, a.y - b.y, a.z - b.z});
}

scVectorObj scVec_Cross(scVectorObj* self, scVectorObj& other)
{
    if (!self)
        return Make(V3{0, 0, 0});
    return Make(Cross(Load(*self), Load(other)));
}

void scVec_AddTo(scVectorObj* self, scVectorObj& other)
{
    if (self)
        *self = scVec_Plus(self, other);
}

void scVec_SubtractFrom(scVectorObj* self, scVectorObj& other)
{
    if (self)
        *self = scVec_Minus(self, other);
}

void scVec_CrossWith(scVectorObj* self, scVectorObj& other)
{
    if (self)
        *self = scVec_Cross(self, other);
}

bool scVec_Equal(scVectorObj* self, scVectorObj& other)
{
    if (!self)
        return false;
    const V3 a = Load(*self), b = Load(other);
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool scVec_NotEqual(scVectorObj* self, scVectorObj& other)
{
    return self && !scVec_Equal(self, other);
}

bool scVec_Less(scVectorObj* self, scVectorObj& other)
{
    if (!self)
        return false;
    const V3 a = Load(*self), b = Load(other);
    return a.x < b.x && a.y < b.y && a.z < b.z;
}

bool scVec_Greater(scVectorObj* self, scVectorObj& other)
{
    if (!self)
        return false;
    const V3 a = Load(*self), b = Load(other);
    return a.x > b.x && a.y > b.y && a.z > b.z;
}

bool scVec_LessEqual(scVectorObj* self, scVectorObj& other)
{
    if (!self)
        return false;
    const V3 a = Load(*self), b = Load(other);
    return a.x <= b.x && a.y <= b.y && a.z <= b.z;
}

bool scVec_GreaterEqual(scVectorObj* self, scVectorObj& other)
{
    if (!self)
        return false;
    const V3 a = Load(*self), b = Load(other);
    return a.x >= b.x && a.y >= b.y && a.z >= b.z;
}

double scVec_Length(scVectorObj* self)
{
    if (!self)
        return 0;
    const V3 a = Load(*self);
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

void scVec_Normalize(scVectorObj* self)
{
    if (!self)
        return;
    const double inv = 1.0 / scVec_Length(self);
    const V3 a = Load(*self);
    self->SetXYZ(a.x * inv, a.y * inv, a.z * inv);
}

// ---- registration ----------------------------------------------------------------

void scRegisterStdLib()
{
    scAdd_Internal_Header("stdlib", scStdLibHeader);

    scAdd_External_Symbol("string.string", &scStr_Construct);
    scAdd_External_Symbol("string.string_SZ", &scStr_ConstructText);
    scAdd_External_Symbol("string.string_I", &scStr_ConstructInt);
    scAdd_External_Symbol("string.stringCC", &scStr_ConstructCopy);
    scAdd_External_Symbol("string.~string", &scStr_Destruct);
    scAdd_External_Symbol("string.length", &scStr_Length);
    scAdd_External_Symbol("string.operator=(int)", &scStr_AssignInt);
    scAdd_External_Symbol("string.operator=", &scStr_Assign);
    scAdd_External_Symbol("string.operator=(char*)", &scStr_AssignText);
    scAdd_External_Symbol("string.operator+", &scStr_Plus);
    scAdd_External_Symbol("string.operator+(char*)", &scStr_PlusText);
    scAdd_External_Symbol("string.sub", &scStr_Sub);
    scAdd_External_Symbol("string.operator()", &scStr_Sub);
    scAdd_External_Symbol("string.cmp", &scStr_Cmp);
    scAdd_External_Symbol("string.operator==", &scStr_Equal);
    scAdd_External_Symbol("string.operator!=", &scStr_NotEqual);
    scAdd_External_Symbol("string.operator==(char*)", &scStr_EqualText);
    scAdd_External_Symbol("string.operator>", &scStr_Greater);
    scAdd_External_Symbol("string.operator<", &scStr_Less);
    scAdd_External_Symbol("string.operator>=", &scStr_GreaterEqual);
    scAdd_External_Symbol("string.operator<=", &scStr_LessEqual);
    scAdd_External_Symbol("string.operator+=", &scStr_Append);
    scAdd_External_Symbol("string.operator+=(char*)", &scStr_AppendText);
    scAdd_External_Symbol("string.del", &scStr_Delete);
    scAdd_External_Symbol("string.insert", &scStr_Insert);
    scAdd_External_Symbol("string.find", &scStr_Find);
    scAdd_External_Symbol("string.replace", &scStr_Replace);
    scAdd_External_Symbol("string.toInt", &scStr_ToInt);
    scAdd_External_Symbol("string.operator(int)", &scStr_ToInt);
    scAdd_External_Symbol("string.operator[]", &scStr_Index);
    scAdd_External_Symbol("string.reconstruct", &scStr_Reconstruct);

    scAdd_External_Symbol("vector.vectorVOID", &scVec_Construct);
    scAdd_External_Symbol("vector.vector", &scVec_ConstructXYZ);
    scAdd_External_Symbol("vector.vectorCC", &scVec_Assign);
    scAdd_External_Symbol("vector.operator=", &scVec_Assign);
    scAdd_External_Symbol("vector.~vector", &scVec_Destruct);
    scAdd_External_Symbol("vector.operator+", &scVec_Plus);
    scAdd_External_Symbol("vector.operator-", &scVec_Minus);
    scAdd_External_Symbol("vector.operator*", &scVec_Cross);
    scAdd_External_Symbol("vector.operator+=", &scVec_AddTo);
    scAdd_External_Symbol("vector.operator-=", &scVec_SubtractFrom);
    scAdd_External_Symbol("vector.operator*=", &scVec_CrossWith);
    scAdd_External_Symbol("vector.operator==", &scVec_Equal);
    scAdd_External_Symbol("vector.operator!=", &scVec_NotEqual);
    scAdd_External_Symbol("vector.operator<", &scVec_Less);
    scAdd_External_Symbol("vector.operator>", &scVec_Greater);
    scAdd_External_Symbol("vector.operator<=", &scVec_LessEqual);
    scAdd_External_Symbol("vector.operator>=", &scVec_GreaterEqual);
    scAdd_External_Symbol("vector.length", &scVec_Length);
    scAdd_External_Symbol("vector.normalize", &scVec_Normalize);

    scRegisterStdLibHashes();
}
