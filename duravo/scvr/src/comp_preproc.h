#pragma once

// The script preprocessor. It runs once over a source unit before the
// compiler and rewrites the unit's lines in place: it executes the `#`
// directives (define, undef, ifdef, ifndef, if defined, elif, else, endif,
// include, title, author and the line tags "#!"), removes comments, replaces
// macros (rescanning the replacement), and splices included texts into the
// line array between line tags:
//   "#! 0 \"name\""        opens an included text (its line 1 follows);
//   "#! N name"            returns to the including text, whose next line is
//                          line N + 1; the main text is "\"!!_internal_Script\"".
// Errors are compile errors with code 1, reported at the line being read, in
// the file that line belongs to.

struct scUnit;

// Limits. A line rebuilt by a replacement, one macro argument, one macro
// expansion and an include name have fixed room; passing it is a compile
// error. One nesting counter (open includes plus macro replacements in
// progress on the line being read) caps recursion.
constexpr int scpMAX_LINE = 4095;
constexpr int scpMAX_ARGUMENT = 255;
constexpr int scpMAX_EXPANSION = 4095;
constexpr int scpMAX_INCLUDE_NAME = 255;
constexpr int scpMAX_TITLE = 127;
constexpr int scpMAX_NESTING = 64;

// The main text's name in line tags.
constexpr const char* scpMAIN_TEXT_TAG = "\"!!_internal_Script\"";

// Preprocesses the unit with the predefined macros (Scvr, WAIT, c_import,
// NULL, MAXINT, bool, true, false); sets the unit's name to "script",
// lineBase 0 and lineBreaks -1 first, resets the script title and author.
// Leaves the unit positioned at its end.
scUnit* scPreprocess_Unit(scUnit* unit);

// Script title and author set by the `title` and `author` directives
// ("Untitled" and "Anonymous" when a text has none); the compiler writes them
// into the code image.
const char* scGetScriptTitle();
const char* scGetScriptAuthor();

// Internal headers included by name (`#include stdlib`) are the texts
// registered with scAdd_Internal_Header (scapi.h).
