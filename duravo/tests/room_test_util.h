#pragma once
// Helpers of the room, portal, ray and occluder tests: objects with one bone,
// a grid of box-shaped rooms joined by portals written as scene-file XML,
// cameras, a mesh part with its ray-mesh port, and a log reader.

#include "core/console.h"
#include "core/log.h"
#include "core/maths.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/ray_query.h"
#include "duravo/room_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace room_test {

// A small deterministic generator (xorshift64*), the same on every library.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t Next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 2685821657736338717ull;
    }
    // Uniform in [lo, hi).
    float Uniform(float lo, float hi) { return lo + (hi - lo) * float(double(Next() >> 11) / 9007199254740992.0); }
    int Int(int lo, int hi) { return lo + int(Next() % uint64_t(hi - lo + 1)); }
    bool Chance(float p) { return Uniform(0.0f, 1.0f) < p; }

private:
    uint64_t m_state;
};

// An XML document kept alive with its text.
struct XmlDoc {
    explicit XmlDoc(const std::string& text) : buffer(text.begin(), text.end())
    {
        buffer.push_back('\0');
        tree.Parse(buffer.data());
    }
    CZXmlNode* Root() { return tree.GetRoot(); }
    std::vector<char> buffer;
    CZXmlTree tree;
};

// An object with one bone placed in the world (its matrix updated).
inline CZGameObject* MakeObject(const vec3_t& position, const vec3_t& half, const vec3_t& rotationDeg = vec3_t(),
                                const vec3_t& scale = vec3_t(1.0f, 1.0f, 1.0f), const vec3_t& centerOffset = vec3_t(),
                                float radius = -1.0f)
{
    auto* o = new CZGameObject;
    o->SetBoneCount(1);
    CZBone& b = o->bones[0];
    b.position = position;
    b.bbox = half;
    b.center = centerOffset;
    b.scale = scale;
    b.SetRotationDegrees(rotationDeg);
    b.UpdateMatrix(1, mat4_t());
    b.radius = radius >= 0.0f ? radius : b.world_extents.Len();
    return o;
}

inline void Replace(CZGameObject* o) { o->bones[0].UpdateMatrix(1, mat4_t()); }

// Owns test objects (deleted at the end of a test).
struct ObjectPool {
    ~ObjectPool()
    {
        for (CZGameObject* o : objects)
            delete o;
    }
    CZGameObject* Add(CZGameObject* o)
    {
        objects.push_back(o);
        return o;
    }
    std::vector<CZGameObject*> objects;
};

inline std::string Fmt(float v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

inline std::string PointXml(const char* name, const vec3_t& p)
{
    return std::string("<") + name + " x=\"" + Fmt(p.x) + "\" y=\"" + Fmt(p.y) + "\" z=\"" + Fmt(p.z) + "\"/>";
}

// The six planes of an axis-aligned box room, inward.
inline std::string BoxFrustumXml(const vec3_t& lo, const vec3_t& hi)
{
    const float planes[6][4] = {
        {1, 0, 0, -lo.x}, {-1, 0, 0, hi.x}, {0, 1, 0, -lo.y}, {0, -1, 0, hi.y}, {0, 0, 1, -lo.z}, {0, 0, -1, hi.z},
    };
    std::string s = "<frustum>";
    for (int i = 0; i < 6; ++i)
        s += "<plane" + std::to_string(i + 1) + " a=\"" + Fmt(planes[i][0]) + "\" b=\"" + Fmt(planes[i][1]) +
             "\" c=\"" + Fmt(planes[i][2]) + "\" d=\"" + Fmt(planes[i][3]) + "\"/>";
    return s + "</frustum>";
}

// The corners of a rectangle about `center` in the plane normal to axis
// `axis`, wound so that (p1 - p0) x (p2 - p1) points along `sign` on that axis.
inline void PortalCorners(int axis, float sign, const vec3_t& center, float h1, float h2, vec3_t out[4])
{
    // In-plane axes e1, e2 with e1 x e2 = sign * axis.
    static const int kNext[3][2] = {{1, 2}, {2, 0}, {0, 1}}; // e_a x e_b = e_axis for (a, b)
    int a = kNext[axis][0];
    int b = kNext[axis][1];
    if (sign < 0)
        std::swap(a, b);
    auto unit = [](int i, float s) { return vec3_t(i == 0 ? s : 0.0f, i == 1 ? s : 0.0f, i == 2 ? s : 0.0f); };
    const vec3_t e1 = unit(a, 1.0f);
    const vec3_t e2 = unit(b, 1.0f);
    auto at = [&](float s1, float s2) {
        return vec3_t(center.x + e1.x * s1 * h1 + e2.x * s2 * h2, center.y + e1.y * s1 * h1 + e2.y * s2 * h2,
                      center.z + e1.z * s1 * h1 + e2.z * s2 * h2);
    };
    out[0] = at(-1, -1);
    out[1] = at(1, -1);
    out[2] = at(1, 1);
    out[3] = at(-1, 1);
}

// A portal element leading to room `linkto`, with corners point0..point3.
inline std::string PortalXml(int linkto, const vec3_t corners[4])
{
    std::string s = "<portal linkto=\"" + std::to_string(linkto) + "\">";
    for (int i = 0; i < 4; ++i)
        s += PointXml(("point" + std::to_string(i)).c_str(), corners[i]);
    return s + "</portal>";
}

// A grid of box rooms: cell boundaries along each axis, every pair of
// neighbours joined by a portal in each direction. `portalScale` > 1 makes
// the openings larger than the shared faces (they then never narrow a view
// that passes through the face).
struct GridLayout {
    std::vector<float> bounds[3];
    int n[3] = {1, 1, 1};
    float portalScale = 1.0f;

    int Count() const { return n[0] * n[1] * n[2]; }
    int Index(int i, int j, int k) const { return i + n[0] * (j + n[1] * k); }
    vec3_t Lo(int idx) const
    {
        const int i = idx % n[0], j = (idx / n[0]) % n[1], k = idx / (n[0] * n[1]);
        return vec3_t(bounds[0][i], bounds[1][j], bounds[2][k]);
    }
    vec3_t Hi(int idx) const
    {
        const int i = idx % n[0], j = (idx / n[0]) % n[1], k = idx / (n[0] * n[1]);
        return vec3_t(bounds[0][i + 1], bounds[1][j + 1], bounds[2][k + 1]);
    }
    vec3_t Min() const { return vec3_t(bounds[0].front(), bounds[1].front(), bounds[2].front()); }
    vec3_t Max() const { return vec3_t(bounds[0].back(), bounds[1].back(), bounds[2].back()); }

    static GridLayout Random(Rng& rng, int nx, int ny, int nz, float portalScale)
    {
        GridLayout g;
        g.n[0] = nx;
        g.n[1] = ny;
        g.n[2] = nz;
        g.portalScale = portalScale;
        for (int a = 0; a < 3; ++a) {
            float v = rng.Uniform(-600.0f, -300.0f);
            g.bounds[a].push_back(v);
            for (int c = 0; c < g.n[a]; ++c) {
                v += rng.Uniform(150.0f, 400.0f);
                g.bounds[a].push_back(v);
            }
        }
        return g;
    }

    // The `area_objects` element. Room ids are index + 1.
    std::string Xml(const std::vector<int>& soundEnv = {}) const
    {
        std::string s = "<area_objects>";
        for (int idx = 0; idx < Count(); ++idx) {
            const vec3_t lo = Lo(idx), hi = Hi(idx);
            const int env = idx < int(soundEnv.size()) ? soundEnv[idx] : 0;
            s += "<room id=\"" + std::to_string(idx + 1) + "\" snd_env=\"" + std::to_string(env) + "\">";
            s += BoxFrustumXml(lo, hi);
            s += "<portals>";
            const int ijk[3] = {idx % n[0], (idx / n[0]) % n[1], idx / (n[0] * n[1])};
            for (int a = 0; a < 3; ++a)
                for (int dir = -1; dir <= 1; dir += 2) {
                    int nb[3] = {ijk[0], ijk[1], ijk[2]};
                    nb[a] += dir;
                    if (nb[a] < 0 || nb[a] >= n[a])
                        continue;
                    const int other = Index(nb[0], nb[1], nb[2]);
                    // The face between the rooms; its front faces this room.
                    vec3_t c((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
                    const float faceCoord = dir > 0 ? (a == 0 ? hi.x : a == 1 ? hi.y : hi.z)
                                                    : (a == 0 ? lo.x : a == 1 ? lo.y : lo.z);
                    (a == 0 ? c.x : a == 1 ? c.y : c.z) = faceCoord;
                    static const int kNext[3][2] = {{1, 2}, {2, 0}, {0, 1}};
                    const float ext[3] = {(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
                    const float h1 = ext[dir > 0 ? kNext[a][1] : kNext[a][0]] * portalScale;
                    const float h2 = ext[dir > 0 ? kNext[a][0] : kNext[a][1]] * portalScale;
                    vec3_t corners[4];
                    PortalCorners(a, float(-dir), c, h1, h2, corners);
                    s += PortalXml(other + 1, corners);
                }
            s += "</portals></room>";
        }
        return s + "</area_objects>";
    }
};

// Reads a layout into the set.
inline void LoadLayout(CZRoomSet& set, const GridLayout& g, const std::vector<int>& env = {})
{
    XmlDoc doc(g.Xml(env));
    set.Clear();
    ASSERT_TRUE(set.ReadXml(doc.Root()));
    ASSERT_EQ(set.count, g.Count());
}

// A view-projection matrix (column-major, OpenGL conventions) of a camera at
// `eye` looking along yaw/pitch/roll (degrees) with vertical field of view
// `fov`.
inline mat4_t ViewProjection(const vec3_t& eye, float yaw, float pitch, float roll, float fov, float aspect,
                             float zNear, float zFar)
{
    const double d2r = 3.14159265358979323846 / 180.0;
    const double cy = std::cos(yaw * d2r), sy = std::sin(yaw * d2r);
    const double cp = std::cos(pitch * d2r), sp = std::sin(pitch * d2r);
    const double cr = std::cos(roll * d2r), sr = std::sin(roll * d2r);
    // Forward from yaw (about z) and pitch; a right and up pair turned by roll.
    double f[3] = {cy * cp, sy * cp, sp};
    double r0[3] = {sy, -cy, 0.0};
    double u0[3] = {r0[1] * f[2] - r0[2] * f[1], r0[2] * f[0] - r0[0] * f[2], r0[0] * f[1] - r0[1] * f[0]};
    double r[3], u[3];
    for (int i = 0; i < 3; ++i) {
        r[i] = cr * r0[i] + sr * u0[i];
        u[i] = -sr * r0[i] + cr * u0[i];
    }
    mat4_t view;
    float* v = view.m;
    v[0] = float(r[0]);
    v[4] = float(r[1]);
    v[8] = float(r[2]);
    v[1] = float(u[0]);
    v[5] = float(u[1]);
    v[9] = float(u[2]);
    v[2] = float(-f[0]);
    v[6] = float(-f[1]);
    v[10] = float(-f[2]);
    v[12] = float(-(r[0] * eye.x + r[1] * eye.y + r[2] * eye.z));
    v[13] = float(-(u[0] * eye.x + u[1] * eye.y + u[2] * eye.z));
    v[14] = float(f[0] * eye.x + f[1] * eye.y + f[2] * eye.z);
    mat4_t proj;
    float* p = proj.m;
    const double t = 1.0 / std::tan(fov * d2r / 2.0);
    for (float& x : proj.m)
        x = 0.0f;
    p[0] = float(t / aspect);
    p[5] = float(t);
    p[10] = float((zFar + zNear) / (zNear - zFar));
    p[11] = -1.0f;
    p[14] = float(2.0 * zFar * zNear / (zNear - zFar));
    mat4_t vp;
    proj.Mat4Multiply(vp, view);
    return vp;
}

inline CZFrustum MakeFrustum(const vec3_t& eye, float yaw, float pitch, float roll, float fov, float zFar)
{
    CZFrustum f;
    ExtractFrustumPlanes(f, ViewProjection(eye, yaw, pitch, roll, fov, 4.0f / 3.0f, 1.0f, zFar));
    f.eye = eye;
    return f;
}

// A model level-of-detail part carrying a mesh of its own for the ray test.
class MeshPart : public CZLink {
public:
    int32_t GetObjectClass() const override { return cls; }
    int32_t cls = OBJ_LOD3;
    std::vector<float> points; // stride floats each
    std::vector<uint16_t> indices;
    int32_t stride = 3;
    bool inModelFrame = false;
    mat4_t modelMatrix;
};

class MeshPort : public CZRayMeshPort {
public:
    bool GetRayMesh(const CZLink* part, RayMesh& out) override
    {
        const auto* m = dynamic_cast<const MeshPart*>(part);
        if (!m)
            return false;
        out.stride = m->stride;
        out.point_count = int32_t(m->points.size() / size_t(m->stride));
        out.points = m->points.data();
        out.index_count = int32_t(m->indices.size());
        out.indices = m->indices.data();
        out.in_model_frame = m->inModelFrame;
        out.model_matrix = m->modelMatrix;
        return true;
    }
};

// Captures the log in a temporary folder for the lifetime of the object.
class LogCapture {
public:
    LogCapture()
    {
        g_Console.Construct();
        m_folder = std::filesystem::temp_directory_path() /
                   ("qel-rooms-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
        // Another test may have registered a lone variable before any
        // construction, which leaves the console without base_dir.
        if (CZConsoleVar* v = g_Console.FindVar("base_dir"))
            v->string = m_folder.string();
        else
            g_Console.AddStringVar("base_dir", m_folder.string().c_str(), nullptr);
        SetLogEcho(false);
        OpenLog();
    }
    ~LogCapture()
    {
        SetLogEcho(true);
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    std::string Text() const
    {
        std::ifstream in(m_folder / "log.out", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Lines after the millisecond prefix, without "Program started.".
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        std::istringstream s(Text());
        std::string line;
        while (std::getline(s, line)) {
            const size_t colon = line.find(':');
            if (line == "Program started." || colon == std::string::npos)
                continue;
            out.push_back(line.substr(colon + 1));
        }
        return out;
    }
    size_t Count(const std::string& fragment) const
    {
        size_t n = 0;
        for (const std::string& l : Lines())
            if (l.find(fragment) != std::string::npos)
                ++n;
        return n;
    }

private:
    std::filesystem::path m_folder;
};

} // namespace room_test
