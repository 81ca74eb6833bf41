/*
 * Defines the service table and grass field, both empty until installed.
 */
#include "render/render_services.h"

CZRenderServices g_RenderServices;
void* g_GrowField = nullptr;
