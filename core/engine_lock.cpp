/*
 * Hands out one process-wide recursive mutex, created on first use.
 */
#include "core/engine_lock.h"

std::recursive_mutex& EngineLock()
{
    static std::recursive_mutex lock;
    return lock;
}
