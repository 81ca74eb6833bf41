#include "core/text.h"

namespace {

// keepLead: a 0xC2 or 0xE2 followed by a byte the table does not know is
// written itself and that byte is skipped (the interface texts' rule);
// otherwise the lead byte is dropped and the byte after it written.
std::string Convert(std::string_view text, bool keepLead)
{
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    // A sequence cut short by the end of the text ends the conversion.
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0xD0 || c == 0xD1 || c == 0xC2) {
            if (i + 1 >= n)
                break;
            const unsigned char b = static_cast<unsigned char>(text[i + 1]);
            if (c == 0xD0)
                out += char(b == 0x81 ? 0xA8 : (b + 0x30) & 0xFF);
            else if (c == 0xD1)
                out += char(b == 0x91 ? 0xB8 : (b + 0x70) & 0xFF);
            else if (b == 0xAB || b == 0xBB)
                out += '"';
            else
                out += char(keepLead ? c : b);
            i += 2;
        } else if (c == 0xE2) {
            if (i + 1 >= n)
                break;
            const unsigned char b = static_cast<unsigned char>(text[i + 1]);
            if (b != 0x80) {
                // One of the two bytes is written; the byte after b starts
                // the next sequence.
                out += char(keepLead ? c : b);
                i += 2;
                continue;
            }
            if (i + 2 >= n)
                break;
            const unsigned char t = static_cast<unsigned char>(text[i + 2]);
            switch (t) {
            case 0xA6: out += "..."; break;
            case 0x9C: out += char(0x93); break;
            case 0x9D: out += char(0x94); break;
            default: out += '-'; break; // the en dash 0x93 and the rest
            }
            i += 3;
        } else {
            out += char(c);
            ++i;
        }
    }
    return out;
}

} // namespace

std::string Utf8ToCp1251(std::string_view text) { return Convert(text, false); }

std::string Utf8ToCp1251KeepLead(std::string_view text) { return Convert(text, true); }

std::string Cp1251ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0xC0 && c <= 0xEF) {
            out += char(0xD0);
            out += char(c - 0x30);
        } else if (c >= 0xF0) {
            out += char(0xD1);
            out += char(c - 0x70);
        } else {
            out += char(c);
        }
    }
    return out;
}
