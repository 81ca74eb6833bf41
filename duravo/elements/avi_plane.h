#pragma once
// Video planes (object class 8, scene-file tag `avi_plane`): the video stream
// of an AVI file played on a textured rectangle in the space of one bone of
// the owning object, optionally with a blue-screen colour key. Frames follow
// the game clock (a paused game pauses the video) and go into a texture: one
// of the frame's size (plus a blank column and row) when the plane's texture
// rectangle shows only the frame, shared by planes of that frame size;
// otherwise the one shared 1024 x 1024 texture, "texture256x256". At the end
// the video starts again or, on its last pass, the plane removes itself.
//
// Frames come from the platform's video reader (platform/video_reader.h) as
// bottom-up 24-bit BGR pictures, or 32-bit when keying.

#include "core/maths.h"
#include "duravo/link.h"
#include "platform/video_reader.h"

#include <cstdint>
#include <string>
#include <vector>

class CZXmlNode;

// Edge of the shared video texture.
constexpr int32_t kVideoTextureEdge = 1024;

class CZAviPlane : public CZLink {
public:
    CZAviPlane() = default;
    explicit CZAviPlane(CZLink* owner) { parent = owner; }
    // Closes the video and gives the texture reference back (not forced).
    ~CZAviPlane() override;

    int32_t GetObjectClass() const override { return OBJ_AVI_PLANE; }
    // Video planes are not written back to scene files.
    std::string WriteXml() const override { return std::string(); }
    // A bare link: no video.
    CZLink* Clone() const override { return CZLink::Clone(); }
    void Render(CZRenderView* view) override;

    // The file name, cut to 63 characters.
    void SetAviName(const char* name);

    // OpenAviPlane: opens the stream, sizes the picture, takes the shared
    // texture and fits the texture rectangle to the frame. A file that
    // cannot be opened shows the message box "Failed To Open The AVI
    // Stream" (or "... Frame" when its first frame cannot be decoded) and
    // leaves the plane closed; so does a stream without frames or with 0 ms
    // frames (logged, no box). Frames larger than the texture are scaled to
    // fit (logged). Always true.
    bool Open();
    // UpdateFrame: play time and current frame from the game time.
    void UpdateFrame();
    // DecodeFrame: frame into the pixels (keyed when keying), then into the
    // texture. False when the frame cannot be decoded (the texture keeps its
    // content).
    bool DecodeFrame(uint32_t frame);

    uint32_t last_time = 0;
    uint32_t texture = 0;
    // The texture's size: the frame's plus one, or kVideoTextureEdge.
    int32_t texture_width = 0, texture_height = 0;
    vec3_t size;
    vec3_t position;
    vec3_t uvposition;
    vec3_t uvsize;
    int32_t repeat = 1;
    uint32_t frame_count = 0;
    int32_t width = 0, height = 0;
    int32_t ms_per_frame = 0;
    char aviname[64] = {};
    uint8_t keying = 1;
    int32_t play_time = 0;
    uint32_t current_frame = 0;
    uint8_t opened = 0;

    // The converted picture: height rows of RowBytes(width, bits), the
    // bottom row first; R, G, B, A after keying.
    std::vector<uint8_t> pixels;
    int32_t bits = 24;
    // Frames decoded so far (tests).
    uint32_t decoded_frames = 0;

private:
    CZVideoReader m_reader;
};

// Swaps B and R of every 32-bit pixel and keys the blue screen: a pixel with
// R + G <= 255 and B >= R + G gets alpha 255 - B and blue 0, every other
// pixel alpha 255. `count` pixels of 4 bytes (B, G, R, X in; R, G, B, A out).
void KeyVideoPixels(uint8_t* pixels, size_t count);

// Whether texture coordinates from `from` to `to` (in units of the
// kVideoTextureEdge texture, repeating), moved by the whole repeats in
// `shift`, sample only the first `frame` texels and the blank ones on either
// side of them.
bool SpanFitsFrame(float from, float to, int32_t frame, float* shift);

// Reads an `avi_plane` element (attributes aviname, keying, repeat; children
// position, size, uvposition, uvsize), then opens the video. Always true.
bool ReadAviPlane(CZAviPlane* plane, CZXmlNode* node);

// CreateAVIPlane: a new plane, not attached to any object, opened.
CZAviPlane* CreateAVIPlane(const vec3_t& pos, const vec3_t& size, const vec3_t& uvpos, const vec3_t& uvsize,
                           bool keying, const char* name, int32_t rep = 1);
