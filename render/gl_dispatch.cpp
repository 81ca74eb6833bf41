/*
 * Defines the process-wide dispatch table and the helpers that reach its entries by name. Each
 * helper expands the header's X-macro lists once per entry, so it always stays in step with the
 * struct's members and the index enum. A lookup by name is a chain of string compares in list
 * order. LoadPlatformGLDispatch fills the table from the platform, and wraps the message box so
 * that TakeRendererMessage can hand out the last text it showed, once.
 */
#include "render/gl_dispatch.h"
#include "render/startup_message.h"

#include <GL/glu.h>

#include <cstring>
#include <string>

// As a global with member initialisers of nullptr, every entry is null until a filler or a fake
// writes it.
GLDispatch g_GL;

namespace {

// The caption and text last shown through the table's MessageBoxA; TakeRendererMessage empties it.
std::string g_LastMessage;

// The platform's message box, remembering what it said.
int RememberedMessageBox(HWND owner, const char* text, const char* caption, uint32_t flags)
{
    // Stored as "caption: text", with a null caption or text taken as empty: caption "Error" and
    // text "No GL" give "Error: No GL". Each call replaces the one before, so only the latest
    // message is kept.
    g_LastMessage = std::string(caption ? caption : "") + ": " + (text ? text : "");
    // The button answer is passed back unchanged, so callers see the same result as from the plain
    // call.
    return ::MessageBox(owner, text, caption, flags);
}

} // namespace

// Returns the remembered message and leaves it empty, so a second call with no message box in
// between returns an empty string.
std::string TakeRendererMessage()
{
    std::string message;
    // Swapping with the empty local moves the text out and clears the global in one step.
    message.swap(g_LastMessage);
    return message;
}

// Built from the same list as GLEntryIndex, so kGLEntryNames[kGLEntry_glBegin] is "glBegin" and
// the two can't drift apart.
const char* const kGLEntryNames[kGLEntryCount] = {
#define QEL_GL_NAME(ret, name, params) #name,
    QEL_GL_ALL_ENTRIES(QEL_GL_NAME)
#undef QEL_GL_NAME
};

// A linear search over every entry name. The first match in list order receives proc, cast to that
// member's own pointer type. Nothing checks that proc really has that signature.
bool SetGLEntry(GLDispatch& table, const char* name, void* proc)
{
    // A null name matches nothing and leaves the table unchanged.
    if (!name)
        return false;
// One if-block per entry; #entry turns the member name into the string compared against name.
#define QEL_GL_SET(ret, entry, params)                                                                           \
    if (std::strcmp(name, #entry) == 0) {                                                                        \
        table.entry = reinterpret_cast<decltype(table.entry)>(proc);                                             \
        return true;                                                                                             \
    }
    QEL_GL_ALL_ENTRIES(QEL_GL_SET)
#undef QEL_GL_SET
    return false;
}

// The same walk as SetGLEntry; the matched member is returned as void*, which is null when that
// entry was never filled.
void* GetGLEntry(const GLDispatch& table, const char* name)
{
    if (!name)
        return nullptr;
#define QEL_GL_GET(ret, entry, params)                                                                           \
    if (std::strcmp(name, #entry) == 0)                                                                          \
        return reinterpret_cast<void*>(table.entry);
    QEL_GL_ALL_ENTRIES(QEL_GL_GET)
#undef QEL_GL_GET
    return nullptr;
}

// Only the extension list is cleared; core, window-system and GLU entries keep their pointers.
void ClearGLExtensionEntries(GLDispatch& table)
{
#define QEL_GL_CLEAR(ret, entry, params) table.entry = nullptr;
    QEL_GL_EXT_ENTRIES(QEL_GL_CLEAR)
#undef QEL_GL_CLEAR
}

// The table is reset to all null first, so extension entries from an earlier fill end up empty.
void LoadPlatformGLDispatch(GLDispatch& table)
{
    table = GLDispatch{};
// Each core entry is looked up by its own name through wglGetProcAddress, and whatever that
// returns is stored as it is.
#define QEL_GL_CORE(ret, entry, params) table.entry = reinterpret_cast<decltype(table.entry)>(::wglGetProcAddress(#entry));
    QEL_GL_CORE_ENTRIES(QEL_GL_CORE)
#undef QEL_GL_CORE

    table.wglCreateContext = &::wglCreateContext;
    // The window-system and GLU entries point straight at the linked functions instead of going
    // through the lookup.
    table.wglMakeCurrent = &::wglMakeCurrent;
    table.wglDeleteContext = &::wglDeleteContext;
    table.wglGetProcAddress = &::wglGetProcAddress;
    table.ChoosePixelFormat = &::ChoosePixelFormat;
    table.SetPixelFormat = &::SetPixelFormat;
    table.SetDeviceGammaRamp = &::SetDeviceGammaRamp;
    table.EnumDisplayDevicesA = &::EnumDisplayDevicesA;
    // The one wrapped entry: it goes through RememberedMessageBox so TakeRendererMessage can
    // report what was shown.
    table.MessageBoxA = &RememberedMessageBox;
    table.PostQuitMessage = &::PostQuitMessage;

    // GLU entries, taken from the linked GLU library by address.
    table.gluPerspective = &::gluPerspective;
    table.gluLookAt = &::gluLookAt;
    table.gluScaleImage = &::gluScaleImage;
    table.gluBuild1DMipmaps = &::gluBuild1DMipmaps;
    table.gluBuild2DMipmaps = &::gluBuild2DMipmaps;
    table.gluNewQuadric = &::gluNewQuadric;
    table.gluDeleteQuadric = &::gluDeleteQuadric;
    table.gluQuadricDrawStyle = &::gluQuadricDrawStyle;
    table.gluSphere = &::gluSphere;
}
