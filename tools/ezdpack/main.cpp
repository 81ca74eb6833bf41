// ezdpack: packs every file under a folder into an ".ezd" pack.
//
//   ezdpack [--store | --deflate] <folder> <pack.ezd>
//
// Files keep their path below the folder as their pack folder ("textures\"
// for folder/textures/grass.dds). By default an entry is compressed when that
// makes it smaller; --store keeps every entry plain, --deflate compresses all.

#include "core/pack_writer.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    PackCompression compression = PackCompression::Smaller;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--store") == 0) {
            compression = PackCompression::Store;
        } else if (std::strcmp(argv[arg], "--deflate") == 0) {
            compression = PackCompression::Deflate;
        } else {
            std::fprintf(stderr, "ezdpack: unknown option %s\n", argv[arg]);
            return 2;
        }
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: ezdpack [--store | --deflate] <folder> <pack.ezd>\n");
        return 2;
    }
    std::vector<PackWriterFile> files;
    std::string error;
    if (!CollectPackFolder(argv[arg], files, &error, argv[arg + 1]) ||
        !WritePackFile(argv[arg + 1], files, compression, &error)) {
        std::fprintf(stderr, "ezdpack: %s\n", error.c_str());
        return 1;
    }
    std::printf("ezdpack: %zu files -> %s\n", files.size(), argv[arg + 1]);
    return 0;
}
