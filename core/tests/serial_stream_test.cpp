/*
 * Tests SerialStream, a growable byte buffer whose direction depends on the global
 * g_SerialStoring. When the flag is nonzero, each Transfer call appends its value; when it is
 * zero, each call reads from readpos instead. The tests cover the constructor's reset of the flag
 * to storing and the capacity growth. They also cover hex CDATA output, FromHex parsing, the
 * refusal of bad sizes, short reads that leave fields untouched, and a full round trip through
 * Fields. Because the flag is shared global state, the fixture puts it back after each test.
 */
#include "core/serial_stream.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

class SerialStreamTest : public ::testing::Test {
protected:
    void SetUp() override { SetLogEcho(false); }
    // Several tests switch to loading; restoring 1 here leaves the default storing mode for
    // whatever runs next.
    void TearDown() override
    {
        SetLogEcho(true);
        g_SerialStoring = 1;
    }
};

// The hexadecimal text between "<![CDATA[" and "]]>".
std::string HexOf(const std::string& cdata)
{
    const std::string head = "<![CDATA[", tail = "]]>";
    // EXPECT rather than ASSERT, so a malformed string is reported but still sliced and returned.
    EXPECT_EQ(cdata.compare(0, head.size(), head), 0);
    EXPECT_EQ(cdata.compare(cdata.size() - tail.size(), tail.size(), tail), 0);
    return cdata.substr(head.size(), cdata.size() - head.size() - tail.size());
}

struct Fields {
    int32_t count = 0;
    float speed = 0.0f;
    uint8_t flag = 0;
    float pos[3] = {0, 0, 0};
    char name[6] = {};

    // One method serves both directions, so the call order is the byte layout: 4 + 4 + 1 + 12 + 6
    // = 27 bytes when storing, read back in the same order when loading.
    void Serialize(SerialStream& s)
    {
        s.TransferDword(&count).TransferDword(&speed).TransferByte(&flag);
        s.TransferData(pos, sizeof(pos));
        s.TransferData(name, sizeof(name));
    }
};

} // namespace

TEST_F(SerialStreamTest, FreshStreamStoresAndGrows)
{
    // Cleared before construction to show that the constructor itself selects storing.
    g_SerialStoring = 0;
    SerialStream s;
    EXPECT_EQ(g_SerialStoring, 1);
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.size, 0);
    EXPECT_EQ(s.capacity, 0);
    EXPECT_EQ(s.readpos, 0);
    uint32_t v = 0x11223344;
    for (int i = 0; i < 5; ++i)
        s.TransferDword(&v);
    EXPECT_EQ(s.size, 20);
    // Five dwords make 20 bytes, and the first allocation is 1024 bytes.
    EXPECT_EQ(s.capacity, 1024);
    EXPECT_EQ(std::memcmp(s.data + 16, &v, 4), 0);

    SerialStream big;
    std::vector<uint8_t> block(1100, 0x5A);
    big.TransferData(block.data(), 1100);
    EXPECT_EQ(big.size, 1100);
    // 1100 bytes exceed 1024, so capacity doubles to 2048; adding another 1100 gives 2200, which
    // exceeds 2048 and doubles it to 4096.
    EXPECT_EQ(big.capacity, 2048);
    big.TransferData(block.data(), 1100);
    EXPECT_EQ(big.size, 2200);
    EXPECT_EQ(big.capacity, 4096);
    EXPECT_EQ(big.data[2199], 0x5A);
}

TEST_F(SerialStreamTest, HexText)
{
    SerialStream empty;
    // An empty stream gives an empty string, not empty CDATA markers.
    EXPECT_EQ(empty.ToCData(), "");

    SerialStream s;
    uint8_t a = 0x0A, b = 0xFF;
    s.TransferByte(&a).TransferByte(&b);
    EXPECT_EQ(s.ToCData(), "<![CDATA[0aff]]>");

    SerialStream all;
    for (int i = 0; i < 256; ++i) {
        uint8_t c = uint8_t(i);
        all.TransferByte(&c);
    }
    const std::string hex = HexOf(all.ToCData());
    // Each byte becomes two lowercase digits, so 256 bytes make 512 characters; offset 504 holds
    // the last four bytes.
    ASSERT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(504), "fcfdfeff");
}

TEST_F(SerialStreamTest, FromHex)
{
    SerialStream s;
    s.FromHex("0aff");
    ASSERT_EQ(s.size, 2);
    EXPECT_EQ(s.data[0], 0x0A);
    EXPECT_EQ(s.data[1], 0xFF);

    // FromHex replaces the earlier contents rather than appending: size drops from 2 to 1.
    s.FromHex("abc"); // the odd last digit is ignored
    ASSERT_EQ(s.size, 1);
    EXPECT_EQ(s.data[0], 0xAB);

    s.FromHex("7");
    EXPECT_EQ(s.size, 0);
    EXPECT_EQ(s.data, nullptr);
    s.FromHex(static_cast<const char*>(nullptr));
    EXPECT_EQ(s.size, 0);
}

TEST_F(SerialStreamTest, ShortStreamLeavesFieldsUntouched)
{
    SerialStream s;
    // Two bytes only: a dword needs four, so the read below fails and neither v nor readpos moves.
    s.FromHex("3412");
    g_SerialStoring = 0;
    uint32_t v = 0xDEADBEEF;
    s.TransferDword(&v);
    EXPECT_EQ(v, 0xDEADBEEFu);
    EXPECT_EQ(s.readpos, 0);
    uint16_t h = 0;
    s.TransferData(&h, 2);
    // The two bytes 0x34 0x12 read as 0x1234, so this expectation assumes a little-endian host.
    EXPECT_EQ(h, 0x1234);
    EXPECT_EQ(s.readpos, 2);
    uint8_t c = 7;
    s.TransferByte(&c);
    EXPECT_EQ(c, 7);
}

TEST_F(SerialStreamTest, StoreHexParseLoadReproducesTheFields)
{
    Fields out;
    out.count = -123456;
    out.speed = 3.25f;
    out.flag = 0xC3;
    out.pos[0] = -1.5f;
    out.pos[1] = 1e-20f;
    out.pos[2] = 1e20f;
    std::memcpy(out.name, "hero\0", 6);

    std::string cdata;
    {
        SerialStream s;
        out.Serialize(s);
        EXPECT_EQ(s.size, 4 + 4 + 1 + 12 + 6);
        cdata = s.ToCData();
    }

    SerialStream in;
    // Cleared after constructing in, because construction would set storing again.
    g_SerialStoring = 0;
    in.FromHex(HexOf(cdata));
    Fields back;
    back.Serialize(in);
    // readpos equal to size shows loading consumed exactly the 27 stored bytes.
    EXPECT_EQ(in.readpos, in.size);
    EXPECT_EQ(back.count, out.count);
    EXPECT_EQ(back.speed, out.speed);
    EXPECT_EQ(back.flag, out.flag);
    // memcmp compares bit patterns, covering the extreme values 1e-20 and 1e20.
    EXPECT_EQ(std::memcmp(back.pos, out.pos, sizeof(out.pos)), 0);
    EXPECT_STREQ(back.name, "hero");
}

TEST_F(SerialStreamTest, BadSizesAreRefused)
{
    SerialStream s;
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Negative sizes, INT_MIN and a null source are all refused without allocating.
    s.TransferData(buf, -1);
    s.TransferData(buf, INT_MIN);
    s.TransferData(nullptr, 4);
    EXPECT_EQ(s.size, 0);
    EXPECT_EQ(s.data, nullptr);
    s.TransferData(buf, 0);
    EXPECT_EQ(s.size, 0);

    s.TransferData(buf, 8);
    // A size that would take the stream past 2^31 - 1 bytes is refused
    // before anything is allocated or copied.
    s.TransferData(buf, INT_MAX);
    s.TransferData(buf, INT_MAX - 6); // one byte too many
    EXPECT_EQ(s.size, 8);
    // Capacity is still the 1024 from the 8-byte store, so nothing was allocated for the refused
    // sizes.
    EXPECT_EQ(s.capacity, 1024);

    g_SerialStoring = 0;
    uint8_t into[8] = {};
    // In loading mode, negative or oversized lengths also leave readpos at 0; the following 8-byte
    // read then returns the stored bytes.
    s.TransferData(into, -4);
    s.TransferData(into, INT_MAX);
    EXPECT_EQ(s.readpos, 0);
    s.TransferData(into, 8);
    EXPECT_EQ(std::memcmp(into, buf, 8), 0);
}

TEST_F(SerialStreamTest, StoringAfterFromHexGrowsTheBuffer)
{
    // A stream refilled from text and then stored into must not write past
    // the buffer the text gave it.
    SerialStream s;
    uint32_t v = 1;
    s.TransferDword(&v);
    // The 4-byte content is replaced by the two bytes from the text; the 64-byte store after it
    // must grow the buffer FromHex made, giving 66 bytes.
    s.FromHex("0102");
    uint8_t more[64];
    std::memset(more, 0xEE, sizeof(more));
    s.TransferData(more, sizeof(more));
    ASSERT_EQ(s.size, 66);
    EXPECT_GE(s.capacity, 66);
    EXPECT_EQ(s.data[0], 0x01);
    EXPECT_EQ(s.data[1], 0x02);
    EXPECT_EQ(s.data[65], 0xEE);
}
