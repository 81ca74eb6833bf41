#include "game/map/map_install.h"

void InstallGlobalMap() {}
