#pragma once

// In builds with LeakSanitizer the leak check runs at the end of `main` (the
// game's, once the engine is torn down, and every test program's), instead
// of in LeakSanitizer's own exit handler.
// Leaks end the program with an abort as before. A failure of the check
// itself is not the program's: to look for leaks LeakSanitizer stops every
// thread, the GL driver's too, and its tracer thread has been seen to fault
// on one of them now and then; the program then keeps its own exit code and
// says on stderr that no leaks were looked for. Without the sanitizer this
// only gives the exit code back.
int CheckLeaksAtEnd(int exitCode);
