#pragma once
// The global map's start-up: registers its controllers in the controller
// factory and its script functions through the script bindings hook.

void InstallGlobalMap();
