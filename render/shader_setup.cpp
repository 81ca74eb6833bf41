#include "render/shader_setup.h"

bool LoadShaderSetups() { return true; }

void ReleaseShaderSetups() {}
