#pragma once
// A GL dispatch table of functions that do nothing (queries answer zero), so
// the fuzz targets run the texture upload and the program parsers without a
// GL context.

#include "render/gl_dispatch.h"

#include <type_traits>

namespace nullgl {

template <int I, typename F>
struct Entry;
template <int I, typename R, typename... A>
struct Entry<I, R (*)(A...)> {
    static R Invoke(A...)
    {
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

inline void Install()
{
#define QEL_NULL_GL(ret, name, params) g_GL.name = &Entry<kGLEntry_##name, decltype(g_GL.name)>::Invoke;
    QEL_GL_ALL_ENTRIES(QEL_NULL_GL)
#undef QEL_NULL_GL
}

} // namespace nullgl
