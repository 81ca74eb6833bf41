#pragma once
// Number formatting and parsing in the "C" locale whatever the process locale
// is, so that "qel.cfg" and the console always use a decimal point.

#include <locale.h>

class CLocaleScope {
public:
    CLocaleScope()
    {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
        if (c)
            previous_ = uselocale(c);
    }
    ~CLocaleScope()
    {
        if (previous_)
            uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_ = locale_t(0);
};
