// Colour and vector elements of scene files: reading both forms of each
// component, the defaults, and the exact written text read back.
#include "duravo/elements/tests/elements_fixture.h"
#include "core/xml_vector.h"

#include <gtest/gtest.h>

using elements_test::Xml;

// The rows pin the reader's rules. An absent component is 1. The i-prefixed form is divided by 255
// and replaces the plain one: ir 510 gives 2 and ig 127.5 gives 0.5. Nothing is clamped, text that
// is no number reads 0, and of two equal attributes the first is taken.
TEST(ColorElement, ReadsFloatAndByteForms)
{
    const struct {
        const char* xml;
        float r, g, b, a;
    } cases[] = {
        {"<color/>", 1, 1, 1, 1},
        {"<color r=\"0\"/>", 0, 1, 1, 1},
        {"<color r=\"0.9\" ir=\"0\"/>", 0, 1, 1, 1},           // the 0..255 form wins
        {"<color ir=\"255\" g=\"0.5\"/>", 1, 0.5f, 1, 1},
        {"<color ir=\"510\"/>", 2, 1, 1, 1},                    // nothing clamps
        {"<color ig=\"127.5\" ia=\"0\"/>", 1, 0.5f, 1, 0},      // fractions are taken
        {"<color r=\"0.25\" g=\"0.5\" b=\"0.75\" a=\"0\"/>", 0.25f, 0.5f, 0.75f, 0},
        {"<color r=\"x\" b=\"-1e1\"/>", 0, 1, -10, 1},          // no number reads 0
        {"<color r=\"0.1\" r=\"0.7\"/>", 0.1f, 1, 1, 1},        // the first occurrence counts
    };
    for (const auto& c : cases) {
        Xml doc(c.xml);
        // Filled with 9 so that a component the reader never writes shows up as 9 rather than
        // passing by chance.
        float out[4] = {9, 9, 9, 9};
        ReadColorElement(doc.Root(), out);
        EXPECT_FLOAT_EQ(out[0], c.r) << c.xml;
        EXPECT_FLOAT_EQ(out[1], c.g) << c.xml;
        EXPECT_FLOAT_EQ(out[2], c.b) << c.xml;
        EXPECT_FLOAT_EQ(out[3], c.a) << c.xml;
    }
}

// The writer prints four decimals, so 0.12345 becomes 0.1235, then a space before "/>" and the
// ending "\n\r". Reading it back gives the rounded value, not the original float.
TEST(ColorElement, WrittenTextReadsBack)
{
    const float c[4] = {0.12345f, 1.0f, -2.0f, 1000.0f};
    const std::string text = WriteColorElement("shaft_color", c);
    EXPECT_EQ(text, "<shaft_color r=\"0.1235\" g=\"1.0000\" b=\"-2.0000\" a=\"1000.0000\" />\n\r");
    Xml doc(text);
    float out[4];
    ReadColorElement(doc.Root(), out);
    EXPECT_FLOAT_EQ(out[0], 0.1235f);
    EXPECT_FLOAT_EQ(out[3], 1000.0f);
    // The vec3_t overload takes alpha as a separate argument and writes it as a.
    EXPECT_EQ(WriteColorElement("color", vec3_t(0, 0.5f, 1), 0.25f),
              "<color r=\"0.0000\" g=\"0.5000\" b=\"1.0000\" a=\"0.2500\" />\n\r");
}

// Here the i-form is divided by 1024 (ix 512 gives 0.5, iz -1024 gives -1) and still wins over the
// plain attribute. Absent components are 0, not 1 as for colours.
TEST(VectorElement, ReadsBothFormsAndWritesFourDecimals)
{
    const struct {
        const char* xml;
        float x, y, z;
        bool plain; // ReadXmlVec3 gives the same
    } cases[] = {
        {"<v x=\"1\"/>", 1, 0, 0, true},
        {"<v/>", 0, 0, 0, true},
        {"<v x=\"abc\" y=\"2\"/>", 0, 2, 0, true},
        {"<v x=\"5\" ix=\"512\"/>", 0.5f, 0, 0, false},
        {"<v iz=\"-1024\"/>", 0, 0, -1, false},
    };
    for (const auto& c : cases) {
        Xml doc(c.xml);
        const vec3_t v = ReadXmlVector(doc.Root());
        EXPECT_FLOAT_EQ(v.x, c.x) << c.xml;
        EXPECT_FLOAT_EQ(v.y, c.y) << c.xml;
        EXPECT_FLOAT_EQ(v.z, c.z) << c.xml;
        // Only the rows without an i-attribute are compared with ReadXmlVec3.
        if (c.plain) {
            const vec3_t p = ReadXmlVec3(doc.Root());
            EXPECT_FLOAT_EQ(p.x, c.x) << c.xml;
        }
    }
    const std::string text = WriteXmlVector("position", vec3_t(0.12345f, -2.0f, 1000.0f));
    EXPECT_EQ(text, "<position x=\"0.1235\" y=\"-2.0000\" z=\"1000.0000\" />\n\r");
    Xml doc(text);
    const vec3_t back = ReadXmlVector(doc.Root());
    EXPECT_FLOAT_EQ(back.x, 0.1235f);
    EXPECT_FLOAT_EQ(back.z, 1000.0f);
    // The largest floats are written whole.
    const std::string big = WriteXmlVector("position", vec3_t(-3.4e38f, 3.4e38f, -3.4e38f));
    // The last five characters must be " />\n\r". This fails if writing about 39 digits per
    // component cut the text short.
    EXPECT_EQ(big.substr(big.size() - 5), " />\n\r");
    // The colour writer gets the same check, with alpha at the negative limit.
    const std::string bigColour = WriteColorElement("color", vec3_t(3.4e38f, 3.4e38f, 3.4e38f), -3.4e38f);
    EXPECT_EQ(bigColour.substr(bigColour.size() - 5), " />\n\r");
}
