#pragma once
// Shows movie frames in a window through an OpenGL 3.3 core context of its own, made for one
// movie and deleted after it, so that the device layer can make its own context later.
#include <cstdint>

struct SDL_Window;

namespace mci {

class CMovieScreen {
public:
    CMovieScreen() = default;
    ~CMovieScreen();
    CMovieScreen(const CMovieScreen&) = delete;
    CMovieScreen& operator=(const CMovieScreen&) = delete;

    // False (with a message on stderr) when no context can be made; nothing is shown then.
    bool Begin(SDL_Window* window);
    // Draws an RGBA picture (rows from the top) as large as the window allows at its own shape,
    // black around it, and swaps.
    void Show(const uint8_t* rgba, int width, int height);
    // The last frame shown at fractions of the window from its top left, 0xAARRGGBB (0 when none).
    uint32_t ColourAt(float fx, float fy) const;
    // Deletes the context and gives back the context that was current before Begin.
    void End();

private:
    bool MakeProgram();
    void SizeTarget(int width, int height);

    SDL_Window* m_pWindow = nullptr;
    void* m_pContext = nullptr;
    SDL_Window* m_pPreviousWindow = nullptr;
    void* m_pPreviousContext = nullptr;
    unsigned m_uProgram = 0;
    unsigned m_uVertexArray = 0;
    unsigned m_uTexture = 0;
    int m_iTextureWidth = 0;
    int m_iTextureHeight = 0;
    // Frames are drawn into this target and copied to the window, so the picture can be read back
    // whatever the window system does with the window's own buffers.
    unsigned m_uFramebuffer = 0;
    unsigned m_uColourBuffer = 0;
    int m_iTargetWidth = 0;
    int m_iTargetHeight = 0;
    bool m_bShown = false;
};

}
