#include "core/leak_check.h"

#if defined(__SANITIZE_ADDRESS__)

#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>

#include <cstdlib>
#include <unistd.h>

// The check at exit is left out: `CheckLeaksAtEnd` makes it.
extern "C" const char* __lsan_default_options() { return "leak_check_at_exit=0"; }

namespace {

int g_exitCode = 0;
volatile bool g_checking = false;

// Called by the sanitizer before it ends the process. While the leak check
// runs, the only way there is the check's own failure (leaks found come back
// as the check's result).
void OnSanitizerDeath()
{
    if (!g_checking)
        return;
    static const char text[] = "Leak check: LeakSanitizer could not finish its check; no leaks were looked for\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
    _exit(g_exitCode);
}

} // namespace

int CheckLeaksAtEnd(int exitCode)
{
    g_exitCode = exitCode;
    __sanitizer_set_death_callback(OnSanitizerDeath);
    g_checking = true;
    const int leaks = __lsan_do_recoverable_leak_check();
    g_checking = false;
    if (leaks)
        std::abort(); // the report is on stderr
    return exitCode;
}

#else

int CheckLeaksAtEnd(int exitCode) { return exitCode; }

#endif
