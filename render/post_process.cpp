#include "render/post_process.h"

CZPostProcess g_PostProcess;

bool CZPostProcess::Load() { return true; }
