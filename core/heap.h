#pragma once
// The process's heap between scenes.

#include <cstddef>

// Gives the pages of freed heap memory back to the system. The allocator
// keeps what a scene freed resident for reuse, scattered among the few
// blocks that stay, so without this the resident size grows with each scene
// played and never comes down. Called after a scene's full unload.
void ReturnFreeHeap();

// The process's resident memory in bytes (/proc/self/statm); 0 when it
// cannot be read.
size_t ResidentBytes();
