#pragma once
// Why the renderer did not start, for the shell's own message.

#include <string>

// The last message box shown through the renderer's dispatch table
// ("caption: text"), empty when none was since the last call; taking it
// empties it.
std::string TakeRendererMessage();
