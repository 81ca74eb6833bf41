/*
 * Turns a requested name into the cache's bare name, so "Meshes\Inside.meat3" becomes "inside".
 */
#include "duravo/models/resource_cache.h"

bool ResourceBareName(const char* name, char (&out)[kResourceNameSize])
{
    std::memset(out, 0, sizeof out);
    const std::string lower = Lower1251(name ? name : "");
    const size_t slash = lower.rfind('\\');
    std::string bare = slash == std::string::npos ? lower : lower.substr(slash + 1);
    const size_t dot = bare.rfind('.');
    if (dot != std::string::npos)
        bare.erase(dot);
    // At most 31 characters fit, so the zeroed buffer always keeps a terminating zero.
    if (bare.empty() || bare.size() >= sizeof out)
        return false;
    std::memcpy(out, bare.data(), bare.size());
    return true;
}
