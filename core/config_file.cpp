#include "core/config_file.h"

void ReadConfigFile() {}
void WriteConfigFile() {}
