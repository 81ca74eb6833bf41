#pragma once
// The reader of the game rules "params.xml": weapons, materials, assemble
// skills, arenas, character types, feeding levels, the speed constant, the
// magic definitions and buttons (standard magic sets included), the arena
// state's attitude tables and the game events. It runs once, during the
// renderer's start-up, before any scene is loaded.
//
// The top element is `root`; each child is one record of the table its name
// says, in file order from index 0. A missing attribute leaves its field as
// it was. Every table stops at its capacity and every text is cut to its
// field; both are logged.

// Reads "params.xml" through the file system. After the plain tables, the
// records the game uses that the rules lack get their stand-ins (materials,
// assemble skills and feeding levels of factors 1; the feeding levels, by
// which meals go when the rules hold none, with the satiety values 0, 20,
// 40, 60, 80). A file that cannot be opened shows the message box "Failed
// to find QEL constants" (title "Error") and leaves the tables as they
// were, but for those stand-ins.
void LoadGameParams();

// The same from a zero-terminated text, parsed in place (the text is
// changed). Returns false when the text holds no `root` element; the tables
// then stay as they were, but for the stand-ins.
bool LoadGameParamsFromText(char* text);

// Every table empty and zero (speed_coeff 0.06), as at program start; for
// tests and tools.
void ResetGameParams();

// Installs the reader as the renderer's start-up step.
void InstallGameParamsReader();
