#pragma once
// Shader setups: the shaders and the programmable pass lists of
// "shader_setup.xml", read once at start-up for the chosen render path.
//
// Stand-in until the shader setups are built: loading succeeds with empty
// tables and releasing has nothing to free.

// Reads the shader setups; false after a failure (a message box was shown).
bool LoadShaderSetups();
// Deletes every program object and display list and empties the tables.
void ReleaseShaderSetups();
