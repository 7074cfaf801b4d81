/*
 * Draws RGBA pictures into an SDL window through an OpenGL context that lives from Begin to End.
 * Show uploads the picture to a texture, draws it into an off-screen target, copies that to the
 * window and swaps; ColourAt reads the same target back. Texture and target sizes are remembered,
 * so storage is allocated again only when they change. The GL calls act on the current context, so
 * the one made in Begin must stay current until End.
 */
#include "platform/mci/MovieScreen.h"

#include <SDL.h>
// Must come before the GL header, which otherwise declares only the function pointer types.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>

namespace mci {

namespace {

// One strip over the viewport; the texture's first row (the picture's top) at the top.
const char* const kVertexShader = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vUv = vec2(p.x, 1.0 - p.y);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Alpha is fixed at 1, so the picture is opaque whatever the frame's alpha holds.
const char* const kFragmentShader = R"(#version 330 core
uniform sampler2D uPicture;
in vec2 vUv;
out vec4 oColour;
void main() {
    oColour = vec4(texture(uPicture, vUv).rgb, 1.0);
}
)";

// Returns 0 after printing the log when the source does not compile; MakeProgram then builds no
// program.
GLuint CompileShader(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[512] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "Movie shader: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}

CMovieScreen::~CMovieScreen() { End(); }

bool CMovieScreen::Begin(SDL_Window* window) {
    // Ends an earlier showing first, so the context recorded below is the caller's and not this
    // object's own.
    End();
    if (!window) return false;
    // Read before the new context is created, because SDL makes a new context current at once.
    m_pPreviousWindow = SDL_GL_GetCurrentWindow();
    m_pPreviousContext = SDL_GL_GetCurrentContext();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context || SDL_GL_MakeCurrent(window, context) != 0) {
        std::fprintf(stderr, "The movie cannot be shown: %s\n", SDL_GetError());
        if (context) SDL_GL_DeleteContext(context);
        // m_pContext is still null here, so End would restore nothing; the earlier context is put
        // back directly.
        if (m_pPreviousContext) SDL_GL_MakeCurrent(m_pPreviousWindow, m_pPreviousContext);
        return false;
    }
    // Set before MakeProgram, so that End can clean up when the shaders fail.
    m_pWindow = window;
    m_pContext = context;
    if (!MakeProgram()) {
        End();
        return false;
    }
    // A core context draws nothing without a vertex array bound, even though the shader takes its
    // corners from gl_VertexID and reads no attributes.
    glGenVertexArrays(1, &m_uVertexArray);
    glGenTextures(1, &m_uTexture);
    glBindTexture(GL_TEXTURE_2D, m_uTexture);
    // The default minifying filter expects mipmaps; with none uploaded the texture would be
    // incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &m_uFramebuffer);
    glGenRenderbuffers(1, &m_uColourBuffer);
    return true;
}

bool CMovieScreen::MakeProgram() {
    const GLuint vs = CompileShader(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, kFragmentShader);
    if (vs && fs) {
        m_uProgram = glCreateProgram();
        glAttachShader(m_uProgram, vs);
        glAttachShader(m_uProgram, fs);
        glLinkProgram(m_uProgram);
    }
    // A shader attached to the program lives on until the program is deleted.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (!m_uProgram) return false;
    GLint ok = GL_FALSE;
    glGetProgramiv(m_uProgram, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[512] = "";
        glGetProgramInfoLog(m_uProgram, sizeof log, nullptr, log);
        std::fprintf(stderr, "Movie shader: %s\n", log);
        // The failed program stays in m_uProgram, and Begin's call to End deletes it.
        return false;
    }
    glUseProgram(m_uProgram);
    glUniform1i(glGetUniformLocation(m_uProgram, "uPicture"), 0);
    return true;
}

// The remembered size starts at 0, so the first frame of a showing allocates the storage and
// attaches it.
void CMovieScreen::SizeTarget(int width, int height) {
    if (width == m_iTargetWidth && height == m_iTargetHeight) return;
    glBindRenderbuffer(GL_RENDERBUFFER, m_uColourBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, m_uFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_uColourBuffer);
    m_iTargetWidth = width;
    m_iTargetHeight = height;
}

void CMovieScreen::Show(const uint8_t* rgba, int width, int height) {
    if (!m_pContext || !rgba || width <= 0 || height <= 0) return;
    int screenW = 0, screenH = 0;
    // The size in pixels, which can exceed the window's size on high-density displays.
    SDL_GL_GetDrawableSize(m_pWindow, &screenW, &screenH);
    if (screenW <= 0 || screenH <= 0) return;
    SizeTarget(screenW, screenH);

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_uTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (width != m_iTextureWidth || height != m_iTextureHeight) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        m_iTextureWidth = width;
        m_iTextureHeight = height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, m_uFramebuffer);
    glViewport(0, 0, screenW, screenH);
    // The clear ignores the viewport and covers the whole target, so the bars keep nothing of an
    // earlier frame.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // As large as fits at the picture's own shape, centred.
    const double scale = std::min(static_cast<double>(screenW) / width, static_cast<double>(screenH) / height);
    // A 320x240 picture on a 1920x1080 screen has scale min(6, 4.5) = 4.5 and is drawn 1440x1080,
    // starting 240 pixels from the left. Adding 0.5 rounds to the nearest pixel.
    const int drawW = std::max(1, static_cast<int>(width * scale + 0.5));
    const int drawH = std::max(1, static_cast<int>(height * scale + 0.5));
    glViewport((screenW - drawW) / 2, (screenH - drawH) / 2, drawW, drawH);
    glUseProgram(m_uProgram);
    glBindVertexArray(m_uVertexArray);
    // Vertices 0 to 3 become the corners (0,0), (1,0), (0,1) and (1,1), which the strip joins into
    // a rectangle.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_uFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, screenW, screenH, 0, 0, screenW, screenH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(m_pWindow);
    m_bShown = true;
}

uint32_t CMovieScreen::ColourAt(float fx, float fy) const {
    if (!m_pContext || !m_bShown) return 0;
    const int x = std::clamp(static_cast<int>(fx * m_iTargetWidth), 0, m_iTargetWidth - 1);
    // GL counts rows from the bottom, so fy is flipped: 0.25 of a height of 1080 reads row 810. At
    // fy 0 the result would be 1080, one past the last row, and the clamp makes it 1079.
    const int y = std::clamp(static_cast<int>((1.0f - fy) * m_iTargetHeight), 0, m_iTargetHeight - 1);
    uint8_t px[4] = {0, 0, 0, 0};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_uFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // The bytes arrive as red, green, blue, alpha; opaque red becomes 0xFFFF0000.
    return (static_cast<uint32_t>(px[3]) << 24) | (static_cast<uint32_t>(px[0]) << 16) |
           (static_cast<uint32_t>(px[1]) << 8) | px[2];
}

// May be called repeatedly: without a context it only resets the members.
void CMovieScreen::End() {
    if (m_pContext) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // GL ignores the name 0 in these calls, so End also works when Begin failed before the
        // objects were made.
        glDeleteFramebuffers(1, &m_uFramebuffer);
        glDeleteRenderbuffers(1, &m_uColourBuffer);
        glDeleteTextures(1, &m_uTexture);
        glDeleteVertexArrays(1, &m_uVertexArray);
        if (m_uProgram) glDeleteProgram(m_uProgram);
        SDL_GL_MakeCurrent(m_pWindow, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_pContext));
        if (m_pPreviousContext) SDL_GL_MakeCurrent(m_pPreviousWindow, m_pPreviousContext);
    }
    m_pWindow = nullptr;
    m_pContext = nullptr;
    m_pPreviousWindow = nullptr;
    m_pPreviousContext = nullptr;
    m_uProgram = m_uVertexArray = m_uTexture = m_uFramebuffer = m_uColourBuffer = 0;
    // Zero sizes make the next showing allocate its storage afresh, as the old objects went with
    // their context.
    m_iTextureWidth = m_iTextureHeight = m_iTargetWidth = m_iTargetHeight = 0;
    m_bShown = false;
}

}
