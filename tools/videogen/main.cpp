// videogen: the sample videos and face layers.
//
//   videogen <base folder>
//
// writes "videos/menu.avi" (256 x 192, MPEG-4, 10 frames a second, 40
// frames: a rounded box in one colour for two seconds, then in another, on a
// pure blue ground that the menu's video plane keys away), "videos/test.avi"
// (64 x 48, uncompressed, 10 frames a second, 20 frames, the same pictures)
// and the face layers "textures/face_LL_VV.tga". The output is the same on
// every run.

#include "tools/videogen/avi_write.h"
#include "tools/videogen/face_layers.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: videogen <base folder>\n");
        return 2;
    }
    const std::filesystem::path base = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(base / "videos", ec);
    std::filesystem::create_directories(base / "textures", ec);

    struct Video {
        const char* file;
        AviFormat video;
        TwoColourPicture picture;
    } videos[] = {
        {"menu.avi", {256, 192, 10, 40, true}, {10, 42, 36, 28, 40}},
        {"test.avi", {64, 48, 10, 20, false}, {8, 8, 32, 24, 20}},
    };
    for (const Video& v : videos) {
        const TwoColourPicture picture = v.picture;
        const AviFormat video = v.video;
        std::string error;
        const std::string path = (base / "videos" / v.file).string();
        if (!WriteAvi(path, video,
                      [&](int k, uint8_t* bgr, int stride) { picture(k, bgr, stride, video.width, video.height); },
                      &error)) {
            std::fprintf(stderr, "videogen: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    if (!WriteFaceLayers((base / "textures").string(), "face")) {
        std::fprintf(stderr, "videogen: the face layers cannot be written\n");
        return 1;
    }
    return 0;
}
