#pragma once
// "qel.cfg": console variables and key bindings, read before start-up from
// the program folder and written back at exit.
void ReadConfigFile();
void WriteConfigFile();
