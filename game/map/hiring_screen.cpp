#include "game/map/hiring_screen.h"

#include "core/log.h"

void OnNaemButton() { WriteLog("naem: the hiring screen is not built yet"); }
void OpenHiring() { WriteLog("OpenHiring: the hiring screen is not built yet"); }
void CancelHiring() {}
void ConfirmHiring() {}
bool HiringOpen() { return false; }
