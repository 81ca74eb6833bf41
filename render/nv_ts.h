#pragma once
// "!!NVts1.0" programs: texture-shader operations and register-combiner
// stages, compiled into a display list by LoadTextureShaderNV.

// Resets the texture-shader and combiner state, then parses the text and
// issues its GL_NV_texture_shader and GL_NV_register_combiners calls (into
// the display list being compiled). Ends with the number of general
// combiners. False after a parse error or when the output pass is not
// closed, with "Parse error at line %d, pos %d: %s" in the program message
// buffer and the log.
bool ParseNVts(const char* text);
