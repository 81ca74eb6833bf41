#include "duravo/mouse_pointer.h"

CZMousePointer g_MousePointer;

void UpdateMousePointer() {}
void SendPointerEvent(int) {}
void OnPointerKey(uint32_t) {}
