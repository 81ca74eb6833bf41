#pragma once
// The script of about `lines` lines that the script benchmark compiles:
// functions that call the one before, with locals, loops, a switch and a
// struct. Shared with the image checker, which compiles it too.
#include <string>

namespace scvrcheck {

inline std::string BenchText(int lines)
{
    std::string t = "struct P { int x; int y; int sum() { return x + y; } };\nint f0(int a) { return a; }\n";
    int n = 2;
    for (int i = 1; n < lines; ++i) {
        const std::string f = "f" + std::to_string(i), g = "f" + std::to_string(i - 1);
        t += "int " + f + "(int a) {\n";
        t += "  int i; int t = 0; P p;\n";
        t += "  for (i = 0; i < a; i++) t = t + " + g + "(i);\n";
        t += "  switch (a) { case 1: t++; break; case 2: t--; break; default: t = t * 2; }\n";
        t += "  p.x = t; p.y = a;\n";
        t += "  if (t > 100) return p.sum();\n";
        t += "  return t + 1;\n}\n";
        n += 8;
    }
    return t + "export f1;\n";
}

} // namespace scvrcheck
