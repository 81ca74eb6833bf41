// The code image: layout written by the builder, validation on load, chunks
// and exports.
#include "duravo/scvr/src/tests/vcpu_test_util.h"

#include <cstring>
#include <functional>

namespace {

using namespace vcputest;

// Every image test gets the VcpuTest fixture and builds its images with scImageBuilder, so layouts
// are checked byte for byte against what the builder wrote.
class Images : public VcpuTest {};

// Reads a 32-bit word at a byte offset in host byte order; memcpy lets the offset be unaligned.
uint32_t Word(const std::vector<uint8_t>& v, size_t at)
{
    uint32_t w;
    std::memcpy(&w, v.data() + at, 4);
    return w;
}

// Overwrites a 32-bit word in place so a test can damage one header field or table entry without
// rebuilding the image.
void SetWord(std::vector<uint8_t>& v, size_t at, uint32_t w) { std::memcpy(v.data() + at, &w, 4); }

// The smallest code the builder gets: a RET and three NOPs, 4 bytes, which the layout test reads
// back as code size 4.
scImageBuilder Minimal()
{
    scImageBuilder b;
    b.code = {vcpu_RET, vcpu_NOP, vcpu_NOP, vcpu_NOP};
    return b;
}

// Traces the whole layout: the header runs to byte 72, TITL's 12-byte length is "Untitled" (8
// characters and NUL) padded to a multiple of 4, so AUTH starts at 80 + 12 = 92 and END! at 100 +
// 12 = 112; the tables then follow at 116, 120, 124, 128 and 136, which is also the image size.
TEST_F(Images, LayoutOfAnEmptyScript)
{
    const std::vector<uint8_t> v = Minimal().Build();
    EXPECT_EQ(Word(v, 0), kScMagicScvr);
    EXPECT_EQ(std::memcmp(v.data(), "ScvrVCPU", 8), 0);
    EXPECT_EQ(Word(v, 8), 94u);
    EXPECT_EQ(Word(v, 12), v.size());
    EXPECT_EQ(Word(v, 16), 72u);
    EXPECT_EQ(std::memcmp(v.data() + 68, "EOH!", 4), 0);
    EXPECT_EQ(std::memcmp(v.data() + 72, "TITL", 4), 0);
    EXPECT_EQ(Word(v, 76), 12u);
    EXPECT_STREQ(reinterpret_cast<const char*>(v.data() + 80), "Untitled");
    EXPECT_EQ(std::memcmp(v.data() + 92, "AUTH", 4), 0);
    EXPECT_EQ(Word(v, 96), 12u);
    EXPECT_STREQ(reinterpret_cast<const char*>(v.data() + 100), "Anonymous");
    EXPECT_EQ(std::memcmp(v.data() + 112, "END!", 4), 0);
    EXPECT_EQ(Word(v, 20), 116u);               // exports: just the empty name
    EXPECT_EQ(Word(v, 56), 120u);               // imports: just the empty name
    EXPECT_EQ(Word(v, 24), 124u);               // code
    EXPECT_EQ(Word(v, 40), 4u);                 // code size
    EXPECT_EQ(Word(v, 36), 128u);               // initial data: 0, 0
    EXPECT_EQ(Word(v, 32), 136u);               // constants
    EXPECT_EQ(v.size(), 136u);
    EXPECT_EQ(Word(v, 44), 0u);                 // no global data
    EXPECT_EQ(Word(v, 52), 4000u);              // stack size

    // Loading keeps the exact bytes: scScript_Bytes compares equal to the built vector, and the
    // title and author come from the chunks.
    scScript* s = scLoad_Image(v.data(), uint32_t(v.size()));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(scGet_Title(s), "Untitled");
    EXPECT_EQ(s->author, "Anonymous");
    EXPECT_EQ(std::memcmp(scScript_Bytes(s), v.data(), v.size()), 0);
    scFree_Script(s);
}

TEST_F(Images, ChunkLookup)
{
    scImageBuilder b = Minimal();
    b.title = "Seven77";
    std::vector<uint8_t> v = b.Build();
    scScript* s = scLoad_Image(v.data(), uint32_t(v.size()));
    ASSERT_NE(s, nullptr);
    // scGet_Chunk gives the offset of a chunk's data, just past its length word, and 0 when the
    // name is not exactly four matching characters, unknown, or the script is null.
    const uint32_t titl = scGet_Chunk(s, "TITL");
    EXPECT_EQ(titl, 80u);
    EXPECT_EQ(Word(v, titl - 4), 8u); // 7 characters and the NUL
    // With the 8-byte title, AUTH's data sits after those 8 bytes plus AUTH's own tag and length
    // word.
    EXPECT_EQ(scGet_Chunk(s, "AUTH"), 80u + 8 + 8);
    EXPECT_EQ(scGet_Chunk(s, "TIT"), 0u);
    EXPECT_EQ(scGet_Chunk(s, "TITLE"), 0u);
    EXPECT_EQ(scGet_Chunk(s, "NONE"), 0u);
    EXPECT_EQ(scGet_Chunk(nullptr, "TITL"), 0u);
    scFree_Script(s);

    // Eight characters and a NUL make 9 bytes, which the length word rounds up to 12.
    b.title = "Eight888";
    v = b.Build();
    EXPECT_EQ(Word(v, 76), 12u);
    s = scLoad_Image(v.data(), uint32_t(v.size()));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(scGet_Title(s), "Eight888");
    EXPECT_STREQ(scGet_Instance_Title(nullptr), nullptr);
    scFree_Script(s);
}

// Names of any length and value words up to 0xFFFFFFFF must survive the round trip through the
// tables.
TEST_F(Images, ExportsAndImports)
{
    scImageBuilder b = Minimal();
    b.exports = {{"f", 0, 8}, {"LONG.member_name", 0, 0}, {"v", 0, 0xFFFFFFFF}};
    b.imports = {{"t_rand", 0}, {"t_keys", 0xFFFFFFFF}};
    scAdd_External_Word("t_rand", 1);
    scAdd_External_Word("t_keys", 2);
    const std::vector<uint8_t> v = b.Build();
    scScript* s = scLoad_Image(v.data(), uint32_t(v.size()));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->exports.size(), 3u);
    // A function export's value offset is word aligned.
    EXPECT_EQ(s->exports[0].valueOffset % 4, 0u);
    EXPECT_EQ(s->exports[1].name, "LONG.member_name");
    EXPECT_EQ(s->exports[2].second, 0xFFFFFFFFu);
    ASSERT_EQ(s->imports.size(), 2u);
    // Import slot offsets are relative to the import table, as the read through importOffset below
    // shows.
    EXPECT_EQ(s->imports[0].slot, b.ImportSlot(0));
    EXPECT_EQ(s->imports[1].slot, b.ImportSlot(1));
    EXPECT_EQ(s->imports[1].slot, 8u + 8 + 8); // "t_rand\0" padded, two words, "t_keys\0" padded
    scInstance* inst = scCreate_Instance(s, "");
    ASSERT_NE(inst, nullptr) << g_scErrorMsg;
    // scGet_Symbol returns the export's value offset, so 0 is a valid result and -1 means not
    // found.
    EXPECT_EQ(scGet_Symbol(inst, "f"), int(s->exports[0].valueOffset));
    EXPECT_EQ(scGet_Symbol(inst, "v"), 0); // a variable at offset 0 is found
    EXPECT_EQ(scGet_Symbol(inst, "F"), -1); // exact case
    // The resolved words are written into the image's table.
    uint32_t slot;
    std::memcpy(&slot, scScript_Bytes(s) + s->importOffset + s->imports[1].slot, 4);
    EXPECT_EQ(slot, 2u);
    scFree_Instance(inst);
    scFree_Script(s);
    scRemove_External_Symbol("t_rand");
    scRemove_External_Symbol("t_keys");
}

// An empty name in the first export entry ends the table, so an entry written after it is never
// found.
TEST_F(Images, EmptyFirstExportEndsTheTable)
{
    scImageBuilder b = Minimal();
    b.exports = {{"", 0, 0}, {"f", 0, 0}};
    const std::vector<uint8_t> v = b.Build();
    scScript* s = scLoad_Image(v.data(), uint32_t(v.size()));
    ASSERT_NE(s, nullptr);
    scInstance* inst = scCreate_Instance(s, "");
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(scGet_Symbol(inst, "f"), -1);
    scFree_Instance(inst);
    scFree_Script(s);
}

// The good image has exports, an import, globals and initial data, so each damage below touches a
// table the loader really checks; each is applied to a fresh copy, so a refusal is caused by that
// one change alone.
TEST_F(Images, DamagedImagesAreRefused)
{
    scImageBuilder b = Minimal();
    b.exports = {{"f", 0, 0}};
    b.imports = {{"rand", 0}};
    b.dataSize = 16;
    const uint32_t word = 5;
    b.AddInitBytes(0, &word, 4);
    const std::vector<uint8_t> good = b.Build();
    ASSERT_NE(good.size(), 0u);
    {
        scScript* s = scLoad_Image(good.data(), uint32_t(good.size()));
        ASSERT_NE(s, nullptr);
        scFree_Script(s);
    }
    // The first word of the initial data is the target offset 0 and the second its length 4, as
    // AddInitBytes wrote them.
    const uint32_t initAt = Word(good, 36);
    struct Damage {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    const Damage damages[] = {
        {"magic", [](auto& v) { v[0] = 'X'; }},
        {"truncated", [](auto& v) { v.resize(60); }},
        {"size word", [](auto& v) { SetWord(v, 12, uint32_t(v.size() + 4)); }},
        {"code past the end", [](auto& v) { SetWord(v, 40, 0x10000); }},
        {"constants past the end", [](auto& v) { SetWord(v, 32, uint32_t(v.size() - 2)); SetWord(v, 48, 8); }},
        {"export table outside", [](auto& v) { SetWord(v, 20, 0xFFFFFF00); }},
        {"import table outside", [](auto& v) { SetWord(v, 56, uint32_t(v.size())); }},
        {"chunk list without end", [](auto& v) { std::memcpy(v.data() + 112, "XND!", 4); }},
        {"chunk length too large", [](auto& v) { SetWord(v, 76, 0x7FFFFFFF); }},
        {"huge stack", [](auto& v) { SetWord(v, 52, 0x40000000); }},
        {"huge data", [](auto& v) { SetWord(v, 44, 0xFFFFFFFF); }},
        {"initial data outside the globals", [initAt](auto& v) { SetWord(v, initAt, 14); }},
        {"initial data length past the image", [initAt](auto& v) { SetWord(v, initAt + 4, 0x7FFFFF00); }},
        {"unknown relocation", [initAt](auto& v) { SetWord(v, initAt + 4, uint32_t(-7)); }},
        {"initial data without end", [initAt](auto& v) { v.resize(initAt + 12); SetWord(v, 12, uint32_t(v.size()));
                                                          SetWord(v, 32, uint32_t(v.size())); }},
    };
    // Every damaged copy must be refused, and the failing entry's name is printed with the
    // failure.
    for (const Damage& d : damages) {
        std::vector<uint8_t> v = good;
        d.apply(v);
        EXPECT_EQ(scLoad_Image(v.data(), uint32_t(v.size())), nullptr) << d.name;
    }
    EXPECT_EQ(scLoad_Image(nullptr, 0), nullptr);
}

// The script writes 40 words of 0x7FFFFFFF from its image's start; the host then checks that title
// lookup, calls and a new instance still work from the copies made at load.
TEST_F(Images, ScriptsCannotDamageTheHostThroughTheirImage)
{
    // A script overwrites its own image header and tables; the run-time
    // reads only the copies it validated at load.
    Program p(R"(
.data 8
.export wreck, wreck, 0
.export again, again, 0
wreck:
 MOV r3, [d 0]      ; the image's address, given by the host
 MOV r4, 0
l:
 MOV [r3], 0x7FFFFFFF
 ADD r3, 4
 ADD r4, 1
 MOV r5, r4
 CMPL r5, 40
 JTRUE r5, @l
 MOV r0, 1
 RET
again:
 MOV r0, 2
 RET
)");
    ASSERT_NE(p.inst, nullptr);
    // Global 0 gets the image's address, which the script reads as [d 0].
    p.SetGlobal(0, int32_t(p.script->address));
    EXPECT_EQ(p.Call("wreck"), 1);
    // The first overwritten word shows the writes really reached the image.
    EXPECT_EQ(std::memcmp(scScript_Bytes(p.script), "\xFF\xFF\xFF\x7F", 4), 0);
    EXPECT_EQ(p.Call("again"), 2);
    EXPECT_EQ(g_scErrorNo, 0) << g_scErrorMsg;
    EXPECT_STREQ(scGet_Title(p.script), "Untitled");
    // Chunk lookup reads the live bytes, unlike the title, so it now finds no chunk.
    EXPECT_EQ(scGet_Chunk(p.script, "TITL"), 0u); // the wrecked chunk list reads as empty
    scInstance* second = scCreate_Instance(p.script, "");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(scCall_Instance(second, scGet_Symbol(second, "again")), 2);
    scFree_Instance(second);
}

} // namespace
