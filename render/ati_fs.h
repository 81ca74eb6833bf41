#pragma once
// "!!ATIfs1.0" fragment-shader programs (the text format of
// GL_ATI_text_fragment_shader, the subset the renderer's programs use).

// Parses the text and issues each construct as a GL_ATI_fragment_shader
// call; a shader must be bound and begun (LoadFragmentShaderATI does that).
// False after a parse error or a GL error of an arithmetic operation, with
// "Parse error at line %d, pos %d: %s" in the program message buffer and the
// log. A text that ends before its output pass is closed is reported
// ("Unexpected end of file") and still gives true.
bool ParseATIfs(const char* text);
