/*
 * Holds the one table of services the native controllers call into, with platform defaults only
 * for the cursor and the screen size. It also registers the controller makers by name and reads
 * clamped integers from names. Services left empty must be tested before calling, as
 * ActiveGameState does.
 */
#include "duravo/native_controllers.h"

#include "duravo/cam_controller.h"
#include "duravo/controller.h"
#include "duravo/lifetime_controller.h"
#include "duravo/respawn_controller.h"
#include "duravo/tactics_camera.h"
#include "duravo/watch_camera.h"
#include "platform/screen_cursor.h"

#include <cctype>
#include <climits>

NativeControllerServices& ControllerServices()
{
    // This is built once, on the first call. The other std::function members start empty.
    static NativeControllerServices services = [] {
        NativeControllerServices s;
        s.cursorPosition = [](int32_t& x, int32_t& y) { return GetScreenCursorPos(x, y); };
        s.screenSize = [](int32_t& w, int32_t& h) { GetScreenSize(w, h); };
        return s;
    }();
    return services;
}

int32_t ActiveGameState() { return ControllerServices().activeState ? ControllerServices().activeState() : 2; }

int32_t ParseNameNumber(const char* text)
{
    if (!text)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t v = 0;
    // v is capped at 2^31 after every digit, so long digit runs never overflow int64.
    // "-99999999999" becomes INT32_MIN and "99999999999" becomes INT32_MAX, since a negated cap
    // still fits.
    while (std::isdigit(*p)) {
        v = v * 10 + (*p++ - '0');
        if (v > int64_t(INT32_MAX) + 1)
            v = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        v = INT32_MAX;
    return int32_t(v);
}

void RegisterNativeControllers()
{
    RegisterControllerMaker("_cam_", &MakeCamController);
    RegisterControllerMaker("_watch_camera", &MakeWatchCameraController);
    RegisterControllerMaker("_tactics_camera", &MakeTacticsCameraController);
    RegisterControllerMaker("_lifetime_", &MakeLifetimeController);
    RegisterControllerMaker("_respawn_", &MakeRespawnController);
}
