// Texture description scripts ("scripts\textures.txt") and the substitute list
// ("scripts\texture_substitutes.txt"), as the renderer reads them at start; a few texture files give
// the descriptions records to fill.
#include "FuzzSupport.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "render/Renderer.h"

void FuzzInit() {
    const uint8_t none[] = {0};
    fuzzsupport::WriteInput("rock.tga", none, 0);
    fuzzsupport::WriteInput("maps/rock.dds", none, 0);
    fuzzsupport::WriteInput("water.dds", none, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("scripts/textures.txt", data, size);
    fuzzsupport::WriteInput("scripts/texture_substitutes.txt", data, size);
    Renderer.LoadTextureList();
    Renderer.LinkTgaDdsDescriptions();
    Renderer.FindTextureDescription("rock.tga");
    Renderer.LoadTextureSubstitutes();
    Renderer.FindTextureSubstitutes("rock.tga");
    Renderer.DeleteTextureSubstitutes();
    Renderer.DeleteTexturePaths();
    Engine.m_bQuitRequested = false;
    Console.ClearOutput();
    return 0;
}
