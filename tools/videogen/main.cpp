// videogen: the sample videos and face layers.
//
//   videogen <base folder>
//
// writes "videos/menu.avi" (256 x 192, MPEG-4, 10 frames a second, 40
// frames: a small picture of a tree on a hill, its grass autumn orange for
// two seconds, then summer green, on a pure blue ground that the menu's
// video plane keys away), "videos/test.avi" (64 x 48, uncompressed, 10
// frames a second, 20 frames: a box in the same two colours in turn) and the
// face layers "textures/face_LL_VV.tga". The output is the same on
// every run.

#include "tools/videogen/avi_write.h"
#include "tools/videogen/face_layers.h"

#include <cstdio>
#include <filesystem>
#include <functional>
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

    const SeasonPicture menu{10, 42, 36, 28, 40};
    const TwoColourPicture test{8, 8, 32, 24, 20};
    struct Video {
        const char* file;
        AviFormat video;
        std::function<void(int, uint8_t*, int, int, int)> picture;
    } videos[] = {
        {"menu.avi", {256, 192, 10, 40, true}, menu},
        {"test.avi", {64, 48, 10, 20, false}, test},
    };
    for (const Video& v : videos) {
        const AviFormat video = v.video;
        std::string error;
        const std::string path = (base / "videos" / v.file).string();
        if (!WriteAvi(path, video,
                      [&](int k, uint8_t* bgr, int stride) { v.picture(k, bgr, stride, video.width, video.height); },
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
