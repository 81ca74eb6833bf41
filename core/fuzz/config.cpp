// Fuzz target: "qel.cfg" as a player may edit it. The bytes are executed as
// configuration lines on a fully registered console, then the configuration
// is formatted again and the bindings listed. Nothing may crash, hang or
// touch memory outside its buffers, whatever the lines say.
#include "core/config_file.h"
#include "core/console.h"
#include "core/keys.h"
#include "core/log.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogEcho(false);
    // A fresh console for every input (its scroll-back is never trimmed), in
    // a program folder that cannot exist: nothing is ever written.
    g_Console.Destruct(false);
    g_Console.Construct("/nonexistent/qel-fuzz");
    for (int32_t& b : g_KeyBindings)
        b = -1;
    g_Console.ExecuteConfigText(reinterpret_cast<const char*>(data), size);
    const std::string text = FormatConfig();
    // What was formatted reads back without trouble.
    g_Console.ExecuteConfigText(text.data(), text.size());
    g_Console.Execute("bindlist");
    g_Console.Execute("help");
    return 0;
}
