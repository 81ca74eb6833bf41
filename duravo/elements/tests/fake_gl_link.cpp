// The renderer's recording GL fakes, built into these tests too.
#include "render/tests/fake_gl.cpp"
