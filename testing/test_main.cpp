// The `main` of every test program: runs the tests, then makes the leak check
// the game makes at its end (see core/leak_check.h), so that a fault of
// LeakSanitizer's own tracer, which stops the GL driver's threads too, does
// not fail tests that passed.

#include "core/leak_check.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return CheckLeaksAtEnd(RUN_ALL_TESTS());
}
