// The reading depth of expressions: every operator level an operand passes
// counts, so the deepest parenthesised expression a text may hold depends on
// the operators between the parentheses. These limits are part of what texts
// written for this compiler may rely on.
#include <gtest/gtest.h>

#include <string>

#include "cc_test_util.h"

namespace {

std::string Nested(const std::string& inner, int depth)
{
    std::string e = "a";
    for (int i = 0; i < depth; ++i)
        e = "(" + inner + e + ")";
    return "int f(int a) { return " + e + "; }\n";
}

TEST(ExpressionNesting, DeepestExpressionsThatCompile)
{
    cctest::InitCompiler();
    struct Case {
        const char* inner;
        int deepest;
    };
    const Case kCases[] = {{"", 152}, {"a * ", 141}, {"a | ", 141}, {"a + ", 152}, {"a == ", 141}, {"a && ", 141}};
    for (const Case& c : kCases) {
        EXPECT_EQ(cctest::CompileError(Nested(c.inner, c.deepest)), "") << c.inner;
        EXPECT_EQ(cctest::Message(cctest::CompileError(Nested(c.inner, c.deepest + 1))),
                  "Text nested too deeply (more than 2000 levels)")
            << c.inner;
    }
}

} // namespace
