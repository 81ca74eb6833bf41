#pragma once
// Engine objects are named by 32-bit handles of the one process-wide table,
// which lives in core/ so that the script run-time shares it.
#include "core/handles.h"
