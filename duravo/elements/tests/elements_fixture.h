#pragma once
// Fixture of the scene element tests: the script fixture's headless scene,
// script bindings and temporary file-system folder, with the elements
// registered, the recording GL fakes behind the texture manager, and helpers
// that write font and texture files.

#include "core/cp1251.h"
#include "core/xml.h"
#include "duravo/elements/elements.h"
#include "duravo/elements/font.h"
#include "duravo/tests/script_test_fixture.h"
#include "render/renderer.h"
#include "render/tests/fake_gl.h"
#include "render/texture_manager.h"

#include <memory>
#include <string>
#include <vector>

namespace elements_test {

using script_test::LogCapture;

class ElementsTest : public script_test::ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        gl = std::make_unique<FakeGL>();
        FontTable().Clear();
        g_TextureManager.Clear();
        RegisterSceneElements();
    }
    void TearDown() override
    {
        FontTable().Clear();
        g_TextureManager.Clear();
        g_RenderState.contextLive = false;
        ScriptTest::TearDown();
        gl.reset();
    }

    // A 2 x 2 white 32-bit TGA named name + ".tga".
    void WriteTexture(const std::string& name) const
    {
        std::string tga(18, '\0');
        tga[2] = 2;
        tga[12] = 2;
        tga[14] = 2;
        tga[16] = 32;
        tga[17] = 8;
        tga += std::string(16, '\xFF');
        Write(name + ".tga", tga);
    }
    // A font: its texture and `widths` as its ".dat" file.
    void WriteFont(const std::string& name, const std::string& widths) const
    {
        WriteTexture(name);
        Write(name + ".dat", widths);
    }
    // A font with every width w.
    void WriteFont(const std::string& name, uint8_t w) const { WriteFont(name, std::string(256, char(w))); }

    std::unique_ptr<FakeGL> gl;
};

// A parsed XML text whose root element is handed to readers.
struct Xml {
    explicit Xml(const std::string& text) : buffer(text)
    {
        tree.Parse(buffer.data());
    }
    CZXmlNode* Root() { return tree.GetRoot(); }
    std::string buffer;
    CZXmlTree tree;
};

} // namespace elements_test
