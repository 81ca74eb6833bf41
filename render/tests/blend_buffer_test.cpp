// Blend modes and GL buffer objects through the recording fakes.
#include "render/tests/fake_gl.h"
#include "render/tests/render_test_util.h"

#include <gtest/gtest.h>

namespace {

using fakegl::Call;

// The fixture declares gl before env, so the fake dispatch table is installed before the renderer
// environment is built and is torn down only after it.
class BlendBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The buffer entry points come with their extension.
        g_GLExt.glExtensions = "GL_ARB_vertex_buffer_object";
        // The FakeGL constructor clears the extension entries from the dispatch table. The buffer
        // functions exist only after this load fetches them through the faked wglGetProcAddress,
        // which answers only for extensions named in the string set above.
        ASSERT_TRUE(LoadExtension(GLExt::ARB_vertex_buffer_object));
        // Drops the lookups recorded while loading, so each test compares only its own calls.
        gl.ClearCalls();
    }
    FakeGL gl;
    rendertest::RendererEnvironment env;
};

// glBlendFunc is expected before glEnable. Mode 0 only disables blending, and any mode past 7
// emits nothing at all, not even a glDisable.
TEST_F(BlendBufferTest, EachModeSetsItsFactors)
{
    struct Case {
        uint32_t mode;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, {Call("glDisable", GL_BLEND)}},
        {1, {Call("glBlendFunc", GL_ONE, GL_ONE), Call("glEnable", GL_BLEND)}},
        {2, {Call("glBlendFunc", GL_DST_COLOR, GL_ZERO), Call("glEnable", GL_BLEND)}},
        {3, {Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), Call("glEnable", GL_BLEND)}},
        {4, {Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE), Call("glEnable", GL_BLEND)}},
        {5, {Call("glBlendFunc", GL_ONE_MINUS_DST_COLOR, GL_ONE), Call("glEnable", GL_BLEND)}},
        {6, {Call("glBlendFunc", GL_DST_ALPHA, GL_ONE), Call("glEnable", GL_BLEND)}},
        {7, {Call("glBlendFunc", GL_DST_COLOR, GL_ONE), Call("glEnable", GL_BLEND)}},
        // Unknown modes leave the state alone.
        {8, {}},
        {0xFFFFFFFFu, {}},
    };
    for (const Case& c : cases) {
        // Cleared on every pass so each case is compared alone, not together with the calls of the
        // cases before it.
        gl.ClearCalls();
        g_Renderer.SetBlendMode(c.mode);
        EXPECT_EQ(gl.calls, c.calls) << "mode " << c.mode;
    }
}

// A nonzero vertexData selects the array target, and zero selects the element target. Any nonzero
// dynamic, such as 7, picks stream usage rather than static.
TEST_F(BlendBufferTest, CreateBindsAndSizesTheStore)
{
    struct Case {
        uint32_t vertexData, dynamic;
        GLenum target, usage;
    };
    const Case cases[] = {
        {1, 0, GL_ARRAY_BUFFER_ARB, GL_STATIC_DRAW_ARB},
        {1, 1, GL_ARRAY_BUFFER_ARB, GL_STREAM_DRAW_ARB},
        {0, 0, GL_ELEMENT_ARRAY_BUFFER_ARB, GL_STATIC_DRAW_ARB},
        {0, 7, GL_ELEMENT_ARRAY_BUFFER_ARB, GL_STREAM_DRAW_ARB},
    };
    for (const Case& c : cases) {
        gl.ClearCalls();
        // The fields are, in order, the name (0 until created), vertexData, dynamic and the byte
        // size.
        VertexBufferDesc buffer{0, c.vertexData, c.dynamic, 96};
        g_Renderer.CreateBuffer(buffer);
        EXPECT_NE(buffer.name, 0u);
        // The generate call is expected with the desc's own address. The generated name therefore
        // lands in the desc's leading field, which is the name checked above.
        const std::vector<std::string> expected = {
            Call("glGenBuffersARB", 1, (GLuint*)&buffer),
            Call("glBindBufferARB", c.target, buffer.name),
            Call("glBufferDataARB", c.target, 96, nullptr, c.usage),
        };
        EXPECT_EQ(gl.calls, expected);
        EXPECT_EQ(gl.bufferData[buffer.name].size(), 96u);
    }
}

// A desc whose name is 0 never reaches GL. Because the first delete zeroes the name, the second
// delete is a no-op, and exactly one glDeleteBuffersARB is recorded.
TEST_F(BlendBufferTest, DeleteOnlyRealBuffersOnce)
{
    VertexBufferDesc none{0, 1, 0, 16};
    g_Renderer.DeleteBuffer(none);
    EXPECT_TRUE(gl.calls.empty());

    VertexBufferDesc buffer{0, 1, 0, 16};
    g_Renderer.CreateBuffer(buffer);
    gl.ClearCalls();
    g_Renderer.DeleteBuffer(buffer);
    g_Renderer.DeleteBuffer(buffer);
    EXPECT_EQ(gl.calls, std::vector<std::string>{Call("glDeleteBuffersARB", 1, (GLuint*)&buffer)});
    EXPECT_EQ(buffer.name, 0u);
}

TEST_F(BlendBufferTest, UploadReplacesTheWholeStoreAndUnbinds)
{
    VertexBufferDesc buffer{0, 0, 1, 8};
    g_Renderer.CreateBuffer(buffer);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    gl.ClearCalls();
    // An upload binds the buffer, replaces its whole 8-byte store with stream usage (dynamic is
    // 1), then binds 0 so nothing stays bound.
    g_Renderer.UploadBuffer(buffer, data);
    const std::vector<std::string> expected = {
        Call("glBindBufferARB", GL_ELEMENT_ARRAY_BUFFER_ARB, buffer.name),
        Call("glBufferDataARB", GL_ELEMENT_ARRAY_BUFFER_ARB, 8, data, GL_STREAM_DRAW_ARB),
        Call("glBindBufferARB", GL_ELEMENT_ARRAY_BUFFER_ARB, 0),
    };
    EXPECT_EQ(gl.calls, expected);
    EXPECT_EQ(gl.bufferData[buffer.name], std::vector<uint8_t>(data, data + 8));
}

TEST_F(BlendBufferTest, MapWritesThroughAndUnmapUnbinds)
{
    VertexBufferDesc buffer{0, 1, 0, 4};
    g_Renderer.CreateBuffer(buffer);
    gl.ClearCalls();
    // The fake returns a pointer straight into the buffer's store, so these writes show up in
    // bufferData without any copy on unmap.
    auto* p = static_cast<uint8_t*>(g_Renderer.MapBuffer(buffer));
    ASSERT_NE(p, nullptr);
    p[0] = 9;
    p[3] = 7;
    g_Renderer.UnmapBuffer(buffer);
    const std::vector<std::string> expected = {
        Call("glBindBufferARB", GL_ARRAY_BUFFER_ARB, buffer.name),
        Call("glMapBufferARB", GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB),
        Call("glUnmapBufferARB", GL_ARRAY_BUFFER_ARB),
        Call("glBindBufferARB", GL_ARRAY_BUFFER_ARB, 0),
    };
    EXPECT_EQ(gl.calls, expected);
    // Bytes 1 and 2 keep the zeros written when the buffer was created with null data.
    EXPECT_EQ(gl.bufferData[buffer.name], (std::vector<uint8_t>{9, 0, 0, 7}));

    gl.ClearCalls();
    g_Renderer.BindBuffer(buffer);
    // Passing 0 to UnbindBuffer releases the element target, matching the vertexData convention
    // used at creation.
    g_Renderer.UnbindBuffer(0);
    EXPECT_EQ(gl.calls, (std::vector<std::string>{Call("glBindBufferARB", GL_ARRAY_BUFFER_ARB, buffer.name),
                                                  Call("glBindBufferARB", GL_ELEMENT_ARRAY_BUFFER_ARB, 0)}));
}

} // namespace
