// The device: its GL context, the back buffer as an off-screen framebuffer shown at Present through
// the gamma ramp, render targets, states, copies between surfaces, loss and reset.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/D3D9Internal.h"
#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/GL.h"
#include "platform/win32/TestControl.h"
#include "platform/win32/Win32Internal.h"
#include "platform/win32/Win32Window.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace d3d9impl {
namespace {

// The device whose context MakeCurrent bound last, or null. MakeCurrent compares against this
// pointer instead of asking SDL, so code that switches the context by another route has to reset
// it too, as the destructor does.
Device* g_current = nullptr;

// One past the sampler units 0 to kMaxSamplers - 1. Uploads bind their texture here, so they leave
// the bindings of the stages as they are.
constexpr int kScratchUnit = kMaxSamplers;

// One triangle covers the viewport without a vertex buffer: ids 0, 1 and 2 give (-1,-1), (3,-1)
// and (-1,3), with vUv (0,0), (2,0) and (0,2). The part inside the viewport has vUv from 0 to 1,
// and the rest is clipped. uFlip turns only the position, so the picture is mirrored vertically
// while its texture coordinates stay the same.
const char* kPresentVertex = R"(#version 330 core
out vec2 vUv;
uniform float uFlip;  // -1 drawing straight into the window, whose rows run bottom up
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    vUv = (p + 1.0) * 0.5;
    gl_Position = vec4(p.x, p.y * uFlip, 0.0, 1.0);
}
)";

// The gamma ramp is a 256 x 1 table per channel, looked up by the 8-bit value of each channel.
const char* kPresentFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uBackBuffer;
uniform sampler2D uRamp;
out vec4 oColor;
void main() {
    ivec3 i = ivec3(clamp(texture(uBackBuffer, vUv).rgb, 0.0, 1.0) * 255.0 + 0.5);
    oColor = vec4(texelFetch(uRamp, ivec2(i.r, 0), 0).r, texelFetch(uRamp, ivec2(i.g, 0), 0).g,
                  texelFetch(uRamp, ivec2(i.b, 0), 0).b, 1.0);
}
)";

// A ramp that leaves every 8-bit value as it is needs no lookup.
const char* kPresentPlainFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uBackBuffer;
out vec4 oColor;
void main() { oColor = vec4(texture(uBackBuffer, vUv).rgb, 1.0); }
)";

// Whether each entry of each channel, rounded to 8 bits as the window stores it, is its own index.
bool LeavesEveryValue(const D3DGAMMARAMP& ramp) {
    // 32767 is half the divisor, so the division rounds to nearest. The entry i * 257 comes back
    // as i (257 * 255 = 65535, which gives 1). A ramp of i * 256 holds up to 128 and fails at 129,
    // where 33024 gives 128. The largest product, 65535 * 255 + 32767, still fits 32 bits.
    for (int i = 0; i < 256; ++i)
        for (const WORD* channel : {ramp.red, ramp.green, ramp.blue})
            if ((static_cast<uint32_t>(channel[i]) * 255u + 32767u) / 65535u != static_cast<uint32_t>(i)) return false;
    return true;
}

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    return m;
}

// Direct3D passes float render states as the bits of the float in a DWORD, so 1.f is stored as
// 0x3F800000 and not as 1. The memcpy reads the bits without breaking the aliasing rules.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Writes the overlap of two half-open rectangles and returns whether it has any area. {0,0,10,10}
// and {10,0,20,10} only touch, so they give false. `out` is written in that case too and may be
// inverted, so it is of use only after true.
bool Intersect(const RECT& a, const RECT& b, RECT* out) {
    out->left = std::max(a.left, b.left);
    out->top = std::max(a.top, b.top);
    out->right = std::min(a.right, b.right);
    out->bottom = std::min(a.bottom, b.bottom);
    return out->left < out->right && out->top < out->bottom;
}

RECT WholeOf(const Image& img) { return RECT{0, 0, static_cast<LONG>(img.width), static_cast<LONG>(img.height)}; }

// Right and bottom are exclusive, so a right edge equal to the width is still inside. Empty and
// inverted rectangles are refused, which lets the copy code divide by the width and height of a
// rectangle that passed.
bool Inside(const RECT& r, const Image& img) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(img.width) && r.bottom <= static_cast<LONG>(img.height);
}

// An unchecked downcast: the pointer has to be null, which stays null, or a Surface of this layer.
// An object of another implementation would be read as the wrong type.
Surface* SurfaceOf(IDirect3DSurface9* s) { return static_cast<Surface*>(s); }

// A full-screen window covers its display from the display's top-left corner. The window is placed
// there before it asks for full screen, since without a window manager nobody answers that request
// and the window would stay where it was made (the centre of the desktop, for the 1x1 main window).
void CoverDisplay(SDL_Window* window) {
    SDL_Rect bounds{};
    // SDL gives a negative index when it cannot tell the display, and the max turns that into
    // display 0. If the bounds cannot be had either, the window keeps its place and size and full
    // screen is still requested below.
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &bounds) == 0 && bounds.w > 0 &&
        bounds.h > 0) {
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
        SDL_SetWindowSize(window, bounds.w, bounds.h);
    }
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}

Device* CurrentDevice() { return g_current; }

// Takes over the GL context, which the destructor deletes, and the window too when ownWindow is
// set. It finds out what the driver can do and makes the GL objects that last as long as the
// device. The back buffer and depth buffer depend on the present parameters and are made by Setup,
// so the device cannot present before that has succeeded.
Device::Device(IDirect3D9* d3d, SDL_Window* window, bool ownWindow, void* context)
    : m_d3d(d3d), m_window(window), m_ownWindow(ownWindow), m_context(context) {
    m_d3d->AddRef();
    RegisterDevice(this);
    // Screenshots asked for at frames before this one are passed over by OnFrameBegun, since this
    // device had no picture then.
    m_firstFrame = testcontrol::FrameNumber();
    MakeCurrent();
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    // These features became part of core OpenGL in 4.6 (anisotropic filtering), 4.4 (clearing
    // textures) and 4.5 (clip control). A driver of such a version counts as having them even if
    // it does not list the extension; for older ones the loop below looks for the names.
    bool anisotropic = major > 4 || (major == 4 && minor >= 6);
    m_clearTexture = major > 4 || (major == 4 && minor >= 4);
    m_clipControl = major > 4 || (major == 4 && minor >= 5);
    // The extensions are asked for one at a time because a core profile no longer gives them as
    // one string.
    for (GLint i = 0; i < count; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (!e) continue;
        if (!std::strcmp(e, "GL_ARB_clip_control")) m_clipControl = true;
        if (!std::strcmp(e, "GL_EXT_texture_compression_s3tc")) m_s3tc = true;
        if (!std::strcmp(e, "GL_ARB_clear_texture")) m_clearTexture = true;
        if (!std::strcmp(e, "GL_EXT_texture_filter_anisotropic") ||
            !std::strcmp(e, "GL_ARB_texture_filter_anisotropic"))
            anisotropic = true;
    }
    // A software rasteriser walks the whole anisotropic footprint texel by texel: one stage of it costs
    // more than the rest of a frame, so such a driver is treated as a card without the filter (its
    // caps say 1, and anisotropic samplers filter linearly).
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer &&
        (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") || std::strstr(renderer, "swrast")))
        anisotropic = false;
    if (anisotropic) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &m_maxAnisotropy);
    // The test switch has the last word, so that a driver with clip control can still be taken
    // down the path that adapts depth in the shaders.
    m_clipControl = m_clipControl && ClipControlAllowed();
    // Direct3D clip space has z from 0 to w, OpenGL's by default from -w to w. With this setting z
    // needs no remapping. The origin stays at the lower left, so this call does not flip y.
    if (m_clipControl) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    // Rows are tightly packed in memory. With OpenGL's default alignment of 4, a row of three
    // 16-bit pixels would be taken as 8 bytes long instead of 6, and the rows after it would
    // shift.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenFramebuffers(1, &m_fbo);
    glGenFramebuffers(1, &m_readFbo);
    glGenFramebuffers(1, &m_presentFbo);
    glGenFramebuffers(1, &m_copyFbo);
    glGenVertexArrays(1, &m_vao);
    // A core profile draws only with a vertex array object bound. This one stays bound, also for
    // the attribute-less triangle of Present.
    glBindVertexArray(m_vao);
    glGenBuffers(1, &m_upVertices);
    glGenBuffers(1, &m_upIndices);
    glGenSamplers(kMaxSamplers, m_samplers);
    glGenTextures(1, &m_gammaTexture);
    ForgetTextureBindings();
    glBindTexture(GL_TEXTURE_2D, m_gammaTexture);
    // Only the storage is made here. Its content comes from m_gamma at the first Present, because
    // Setup sets m_gammaDirty. Sixteen bits per channel keep the precision of the ramp.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, 256, 1, 0, GL_RGBA, GL_UNSIGNED_SHORT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    m_presentProgram = BuildProgram(kPresentVertex, kPresentFragment);
    // The sampler units are fixed once: the back buffer on unit 0 and the ramp on unit 1, as
    // Present binds them. uFlip rests at 1, and Present puts it back after a direct draw. If the
    // program did not build, Present answers D3DERR_INVALIDCALL.
    if (m_presentProgram) {
        glUseProgram(m_presentProgram);
        glUniform1i(glGetUniformLocation(m_presentProgram, "uBackBuffer"), 0);
        glUniform1i(glGetUniformLocation(m_presentProgram, "uRamp"), 1);
        m_presentFlip = glGetUniformLocation(m_presentProgram, "uFlip");
        glUniform1f(m_presentFlip, 1.0f);
    }
    // Only ever drawn straight into the window.
    m_presentPlainProgram = BuildProgram(kPresentVertex, kPresentPlainFragment);
    if (m_presentPlainProgram) {
        glUseProgram(m_presentPlainProgram);
        glUniform1i(glGetUniformLocation(m_presentPlainProgram, "uBackBuffer"), 0);
        glUniform1f(glGetUniformLocation(m_presentPlainProgram, "uFlip"), -1.0f);
    }
    for (int i = 0; i < 256; ++i) {
        // The linear ramp: 257 spreads 0..255 over the whole 16-bit range, since 255 * 257 =
        // 65535. LeavesEveryValue would accept it, hence the flag set below without calling it.
        const WORD v = static_cast<WORD>(i * 257);
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = v;
    }
    m_bRampLeavesValues = true;
}

// The order matters. The pending screenshots need the back buffer and the present target, so they
// come first. Bindings are released next, then the targets and the kept objects are deleted while
// the context still exists. The context goes after that, then an owned window, and the reference
// to the IDirect3D9 object last.
Device::~Device() {
    MakeCurrent();
    // A run that ends before its next Present still writes the frames it reached.
    OnFrameBegun(testcontrol::FrameNumber() + 1);
    ReleaseBindings();
    // These two calls give back the references held on surfaces of the application. The device's
    // own surfaces are not counted and go with DestroyTargets.
    HoldSurface(m_renderTarget, nullptr);
    HoldSurface(m_depthStencil, nullptr);
    DestroyTargets();
    DropKeptTargets();
    DropKeptTextures(true);
    DropKeptBuffers();
    m_fixed.Release();
    // Resources that outlive the device keep their memory copies only.
    for (Tracked* t : m_tracked) {
        // The pointer is cleared before the call, so OnDeviceGone runs on a resource that no
        // longer names this device. The loop walks m_tracked itself, so nothing called from it may
        // add or remove entries.
        t->m_device = nullptr;
        t->OnDeviceGone();
    }
    m_tracked.clear();
    UnregisterDevice(this);
    // Unbinds the context before it is deleted and keeps g_current from naming a destroyed device,
    // which a later one at the same address would otherwise match in MakeCurrent.
    if (g_current == this) {
        SDL_GL_MakeCurrent(m_window, nullptr);
        g_current = nullptr;
    }
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
    if (m_ownWindow) SDL_DestroyWindow(m_window);
    m_d3d->Release();
}

namespace {

template <class Kept>
uint64_t KeptBytes(const Kept& k) {
    // An estimate used to hold the list of kept targets under its limit. Depth counts 4 bytes a
    // pixel whatever its format. Colour adds up the mip levels, halving each side down to 1, and
    // multiplies by the faces: 4x2 with three levels at 4 bytes a pixel is 32 + 8 + 4 = 44 bytes a
    // face.
    if (k.depth) return static_cast<uint64_t>(k.width) * k.height * 4;
    uint64_t bytes = 0;
    for (UINT l = 0; l < k.levels; ++l)
        bytes += LevelBytes(k.format, std::max(1u, k.width >> l), std::max(1u, k.height >> l));
    return bytes * k.faces;
}

}

// Deletes the GL object only; the caller takes the entry off the list. For a depth entry the
// `texture` field holds a renderbuffer name, which has a name space of its own and needs the other
// delete call.
void Device::DeleteKept(const KeptTarget& target) {
    MakeCurrent();
    if (target.depth) {
        glDeleteRenderbuffers(1, &target.texture);
        return;
    }
    ForgetTextureBindings();
    glDeleteTextures(1, &target.texture);
}

// Puts a released GL object on the list of targets that can be used again. True means the list now
// owns it; false means the caller still does and has to delete it. An object larger than the whole
// limit is refused at once, so that it does not push out the others for nothing.
bool Device::Keep(const KeptTarget& target) {
    const uint64_t bytes = KeptBytes(target);
    if (m_lost || !target.texture || bytes > kMaxKeptBytes) return false;
    uint64_t kept = bytes;
    for (const KeptTarget& k : m_keptTargets) kept += KeptBytes(k);
    // `kept` already includes the new object. The oldest entries go until there is room for one
    // more and the sum fits. When the list runs empty, `kept` equals the size of the new object,
    // which was checked above.
    while (!m_keptTargets.empty() && (m_keptTargets.size() == kMaxKeptTargets || kept > kMaxKeptBytes)) {
        const KeptTarget& oldest = m_keptTargets.front();
        kept -= KeptBytes(oldest);
        DeleteKept(oldest);
        m_keptTargets.erase(m_keptTargets.begin());
    }
    m_keptTargets.push_back(target);
    return true;
}

// Keeps the texture of a released render target together with a flag for each image that holds old
// pixels. Without texture clearing it refuses, since ClearStale may need that for images that
// cannot be attached. It also refuses when m_written does not have one flag for each face and
// level.
bool Device::KeepTarget(const TextureStore& store) {
    if (!m_clearTexture || store.m_written.size() != static_cast<size_t>(store.m_faces) * store.m_levels) return false;
    // An image still stale holds what an earlier owner wrote.
    std::vector<bool> written = store.m_written;
    // An image counts as used if this owner wrote it or never got round to clearing it. TakeTarget
    // hands these flags to the next owner as its stale flags, so images that are still untouched
    // cost no clear.
    for (size_t i = 0; i < written.size(); ++i) written[i] = written[i] || store.m_images[i].stale;
    return Keep(KeptTarget{store.m_glTexture, store.m_width, store.m_height, store.m_format, false, store.m_levels,
                           store.m_faces, std::move(written)});
}

// A depth buffer has one image and carries no flags, so TakeDepth cannot tell its new owner
// whether it holds old values.
bool Device::KeepDepth(unsigned renderbuffer, UINT width, UINT height, D3DFORMAT format) {
    return Keep(KeptTarget{renderbuffer, width, height, format, true, 1, 1, {}});
}

// Finds a kept colour target of exactly this description and gives it to the caller, who owns it
// from then on; 0 means that none fits and new storage is needed. `stale` is written only on
// success and marks the images that have to read as zeros before use.
unsigned Device::TakeTarget(UINT width, UINT height, D3DFORMAT format, UINT levels, UINT faces,
                            std::vector<bool>* stale) {
    const FormatInfo* info = InfoOf(format);
    if (!info || info->compressed) return 0;
    for (auto it = m_keptTargets.begin(); it != m_keptTargets.end(); ++it) {
        if (it->depth || it->width != width || it->height != height || it->format != format || it->levels != levels ||
            it->faces != faces)
            continue;
        // The name and the flags are taken out before the erase, which destroys the entry and
        // invalidates the iterator.
        const unsigned texture = it->texture;
        *stale = std::move(it->written);
        m_keptTargets.erase(it);
        return texture;
    }
    return 0;
}

// The depth counterpart of TakeTarget. The `depth` test keeps the two kinds apart, because both
// store their GL name in the same field.
unsigned Device::TakeDepth(UINT width, UINT height, D3DFORMAT format) {
    const FormatInfo* info = InfoOf(format);
    if (!info || !info->depth) return 0;
    for (auto it = m_keptTargets.begin(); it != m_keptTargets.end(); ++it) {
        if (!it->depth || it->width != width || it->height != height || it->format != format) continue;
        const unsigned renderbuffer = it->texture;
        m_keptTargets.erase(it);
        return renderbuffer;
    }
    return 0;
}

// Gives reused storage the zeros that a new image would show. A stale image holds pixels of an
// earlier owner, and the clear is put off until someone binds, reads or partly writes it. It draws
// through m_copyFbo and changes masks and clear values, hence the two dirty flags at the end.
void Device::ClearStale(Image& image) {
    if (!image.stale) return;
    // Dropped before the early return, so an image without GL storage is not tried again and
    // again.
    image.stale = false;
    const FormatInfo* info = InfoOf(image.format);
    if (!info || (!image.glTexture && !image.glRenderbuffer)) return;
    MakeCurrent();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFbo);
    glDisable(GL_SCISSOR_TEST);
    if (image.glRenderbuffer) {
        // A format with stencil goes on the combined attachment point so that one clear takes both
        // parts; a format with depth only is not allowed there.
        const GLenum point = info->stencilBits > 0 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, point, GL_RENDERBUFFER, image.glRenderbuffer);
        // No colour image is attached, so the draw buffer is switched off, as older drivers call
        // the framebuffer incomplete otherwise. This is state of m_copyFbo itself and is put back
        // below for the colour copies that use it later.
        glDrawBuffer(GL_NONE);
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            // glClear obeys the write masks, which may still be those of the last draw. Depth is
            // cleared to 0 and not to the usual 1, because a stale image stands for zeros
            // throughout; Device::Clear relies on that.
            glDepthMask(GL_TRUE);
            glStencilMask(0xFF);
            glClearDepth(0.0);
            glClearStencil(0);
            glClear(GL_DEPTH_BUFFER_BIT | (info->stencilBits > 0 ? GL_STENCIL_BUFFER_BIT : 0));
        }
        // Detached again, since a depth image left here would limit the area of later colour
        // clears and copies to its own size.
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    } else {
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image.glTarget, image.glTexture,
                               image.glLevel);
        // A format that the driver can render to is cleared as a framebuffer. The others are
        // incomplete here and take the texture clear below, where null data means zeros.
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(0.f, 0.f, 0.f, 0.f);
            glClear(GL_COLOR_BUFFER_BIT);
        } else {
            // A cube face is a layer of its level.
            const GLint face = image.glTarget == GL_TEXTURE_2D
                                   ? 0
                                   : static_cast<GLint>(image.glTarget - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
            glClearTexSubImage(image.glTexture, image.glLevel, 0, 0, face, static_cast<GLsizei>(image.width),
                               static_cast<GLsizei>(image.height), 1, info->glFormat, info->glType, nullptr);
        }
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
    m_targetsDirty = true;
    m_statesDirty = true;
}

// Clears what is stale in a whole texture, level by level. store.m_stale sums up the flags of the
// images, so a texture with nothing stale costs one test.
void Device::ClearStale(TextureStore& store) {
    if (!store.m_stale) return;
    store.m_stale = false;
    const FormatInfo* info = InfoOf(store.m_format);
    for (UINT l = 0; l < store.m_levels; ++l) {
        UINT stale = 0;
        for (UINT f = 0; f < store.m_faces; ++f) stale += store.At(f, l).stale ? 1 : 0;
        if (stale == 0) continue;
        // Six stale images in a level can only be a complete cube. For fewer, or without a format
        // or a GL name, the images are cleared singly, and those that are not stale return at
        // once.
        if (stale < 6 || !info || !store.m_glTexture) {
            for (UINT f = 0; f < store.m_faces; ++f) ClearStale(store.At(f, l));
            continue;
        }
        // A cube level stale on every face is attached layered, so that one clear (and one flush of the
        // driver's scene) takes all its faces.
        MakeCurrent();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFbo);
        glDisable(GL_SCISSOR_TEST);
        glFramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, store.m_glTexture, static_cast<GLint>(l));
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(0.f, 0.f, 0.f, 0.f);
            glClear(GL_COLOR_BUFFER_BIT);
        } else {
            glClearTexImage(store.m_glTexture, static_cast<GLint>(l), info->glFormat, info->glType, nullptr);
        }
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        // The images were cleared together without ClearStale(Image&), so their flags have to be
        // dropped here, or they would be cleared once more later and lose what was drawn
        // meanwhile.
        for (UINT f = 0; f < store.m_faces; ++f) store.At(f, l).stale = false;
        m_targetsDirty = true;
        m_statesDirty = true;
    }
}

void Device::DropKeptTargets() {
    for (const KeptTarget& k : m_keptTargets) DeleteKept(k);
    m_keptTargets.clear();
}

namespace {

// Sizes and a few words spread over each level: most textures of one description differ in it.
template <typename LevelAt>
uint64_t Fingerprint(size_t count, LevelAt levelAt) {
    // The mix depends on order, so swapped levels give another result. The samples are single
    // bytes at the odd sixteenths of a level: offsets 1, 3 up to 15 for 16 bytes, and 0, 0, 1, 1,
    // 2, 2, 3, 3 for 4 bytes. Equal results do not prove equal content, which is why TakeTexture
    // still compares the bytes.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (size_t i = 0; i < count; ++i) {
        const std::vector<uint8_t>& level = levelAt(i);
        mix(level.size());
        for (size_t s = 0; s < 8 && !level.empty(); ++s) mix(level[level.size() * (2 * s + 1) / 16]);
    }
    return h;
}

}

// Moves the GL texture and the memory copies of a released texture to the kept list. After true
// the list owns the GL name, though the store still shows it, so the caller must not delete it.
// After false the store is as it was and the caller frees it.
bool Device::KeepTexture(TextureStore* store) {
    if (!store->m_glTexture) return false;
    KeptTexture k;
    k.texture = store->m_glTexture;
    k.width = store->m_width;
    k.height = store->m_height;
    k.levels = store->m_levels;
    k.faces = store->m_faces;
    k.usage = store->m_usage;
    k.format = store->m_format;
    k.keptAt = m_presents;
    // A tag stands for the whole texture only if its images all carry the same one. As soon as one
    // differs, the entry gets 0 and can be found only by comparing bytes. Upload sets the tag of
    // an image to 0, so a texture written after it was made ends up here with 0.
    k.tag = store->m_images.empty() ? 0 : store->m_images.front().tag;
    for (const Image& img : store->m_images) {
        k.bytes += img.memory.size();
        if (img.tag != k.tag) k.tag = 0;
    }
    if (k.bytes > kMaxKeptTextureBytes) return false;
    uint64_t kept = k.bytes;
    for (const KeptTexture& o : m_keptTextures) kept += o.bytes;
    // The oldest textures go first until the new one fits. Only memory copies are counted,
    // although the GL storage is freed with them.
    while (!m_keptTextures.empty() && kept > kMaxKeptTextureBytes) {
        kept -= m_keptTextures.front().bytes;
        MakeCurrent();
        ForgetTextureBindings();
        glDeleteTextures(1, &m_keptTextures.front().texture);
        m_keptTextures.erase(m_keptTextures.begin());
    }
    // The images move whole, their memory copies with them: nothing is copied or allocated.
    k.images = std::move(store->m_images);
    store->m_images.clear();
    m_keptTextures.push_back(std::move(k));
    return true;
}

// Looks for a kept texture with the store's description and the given bytes and moves its GL name
// and images into the store. A tag is tried first and believed without looking at the bytes.
// Without a match by tag, fingerprints pick the candidates and a full comparison decides. False
// leaves the store untouched.
bool Device::TakeTexture(TextureStore* store, const std::vector<std::vector<uint8_t>>& content, uint64_t tag) {
    // The image count is part of the description because the comparison below walks content.size()
    // entries of k.images.
    auto described = [&](const KeptTexture& k) {
        return k.width == store->m_width && k.height == store->m_height && k.levels == store->m_levels &&
               k.faces == store->m_faces && k.usage == store->m_usage && k.format == store->m_format &&
               k.images.size() == content.size();
    };
    // Newest first: a world releases its textures newest first and the next one makes them again in
    // the order it made them, so the one it takes is at the list's end (found and erased at once).
    auto found = m_keptTextures.rend();
    if (tag != 0)
        found = std::find_if(m_keptTextures.rbegin(), m_keptTextures.rend(),
                             [&](const KeptTexture& k) { return k.tag == tag && described(k); });
    if (found == m_keptTextures.rend()) {
        // The fingerprint of the wanted content is computed once for the search. That of a kept
        // texture is computed when a search first reaches it and then stays with the entry, so
        // later searches rule it out with one comparison.
        const uint64_t fingerprint = Fingerprint(
            content.size(), [&](size_t i) -> const auto& { return content[i]; });
        found = std::find_if(m_keptTextures.rbegin(), m_keptTextures.rend(), [&](KeptTexture& k) {
            if (!described(k)) return false;
            if (!k.fingerprinted) {
                k.fingerprint = Fingerprint(
                    k.images.size(), [&](size_t i) -> const auto& { return k.images[i].memory; });
                k.fingerprinted = true;
            }
            if (k.fingerprint != fingerprint) return false;
            // Compared in full, since two textures of the same description may differ only in
            // bytes that the fingerprint does not sample.
            for (size_t i = 0; i < content.size(); ++i)
                if (k.images[i].memory != content[i]) return false;
            return true;
        });
    }
    if (found == m_keptTextures.rend()) return false;
    store->m_glTexture = found->texture;
    // The kept images come back whole; the caller sets their description and GL names again.
    store->m_images = std::move(found->images);
    // `found` runs backwards and its base() is the element after it. One step further, base()
    // names the found element itself: for the last entry that is end() - 1. The moves above have
    // to come before this erase.
    m_keptTextures.erase(std::next(found).base());
    return true;
}

uint64_t Device::KeptTextureBytes() const {
    uint64_t bytes = 0;
    for (const KeptTexture& k : m_keptTextures) bytes += k.bytes;
    return bytes;
}

// Frees kept textures that waited too long, or the whole list with `all`. One kept at present 500
// is still there at 1500 and goes at 1501, because the difference has to exceed 1000.
void Device::DropKeptTextures(bool all) {
    auto expired = [&](const KeptTexture& k) {
        return all || m_presents - k.keptAt > d3d9internal::kKeptTexturePresents;
    };
    // Oldest first: when the first has not expired, none has.
    if (m_keptTextures.empty() || !expired(m_keptTextures.front())) return;
    MakeCurrent();
    ForgetTextureBindings();
    for (const KeptTexture& k : m_keptTextures)
        if (expired(k)) glDeleteTextures(1, &k.texture);
    // Uses the same test as the loop above, and m_presents does not change between them, so
    // exactly the entries whose GL names were deleted leave the list.
    std::erase_if(m_keptTextures, expired);
}

// Needed before GL calls, as another device may have been used in between. The early return makes
// it cheap enough to call at the start of each operation.
void Device::MakeCurrent() {
    if (g_current == this) return;
    SDL_GL_MakeCurrent(m_window, static_cast<SDL_GLContext>(m_context));
    g_current = this;
}

// The resource remembers its position, which is how Unregister finds it without a search. The
// position changes when Unregister moves the resource.
void Device::Register(Tracked* resource) {
    resource->m_trackedIndex = m_tracked.size();
    m_tracked.push_back(resource);
}

// In constant time: the last one takes the place of the one leaving (the list has no order).
void Device::Unregister(Tracked* resource) {
    // The check covers a resource that was never listed and one that leaves after the destructor
    // has emptied the list. When the resource is itself the last entry, it is copied onto itself
    // and then popped.
    const size_t i = resource->m_trackedIndex;
    if (i >= m_tracked.size() || m_tracked[i] != resource) return;
    m_tracked[i] = m_tracked.back();
    m_tracked[i]->m_trackedIndex = i;
    m_tracked.pop_back();
}

// Fills in missing parameters, fits the window, then makes the targets and sets the default
// states. It works on a copy, and m_params keeps the completed values, from which Reset reports
// back to the caller. The targets exist before DefaultStates runs, because that binds them.
HRESULT Device::Setup(const D3DPRESENT_PARAMETERS& params) {
    D3DPRESENT_PARAMETERS p = params;
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
        // A missing size comes from the window, or from the current display mode when full screen.
        // Width and height are filled in separately, so 0 x 600 keeps its 600, and neither ends
        // below 1.
        int w = 0, h = 0;
        SDL_GetWindowSize(m_window, &w, &h);
        if (!p.Windowed) {
            DEVMODE dm{};
            EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &dm);
            w = static_cast<int>(dm.dmPelsWidth);
            h = static_cast<int>(dm.dmPelsHeight);
        }
        if (p.BackBufferWidth == 0) p.BackBufferWidth = static_cast<UINT>(std::max(w, 1));
        if (p.BackBufferHeight == 0) p.BackBufferHeight = static_cast<UINT>(std::max(h, 1));
    }
    // Refused before m_params is touched, so the values of the last setup stay in force.
    if (p.BackBufferWidth > 8192 || p.BackBufferHeight > 8192) return D3DERR_INVALIDCALL;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    m_params = p;

    const int w = static_cast<int>(p.BackBufferWidth), h = static_cast<int>(p.BackBufferHeight);
    // Without a real display a full-screen request is handled like a windowed one, and the window
    // simply takes the size of the back buffer.
    if (!p.Windowed && !win32::IsHeadless()) {
        CoverDisplay(m_window);
    } else {
        SDL_SetWindowFullscreen(m_window, 0);
        SDL_SetWindowSize(m_window, w, h);
    }
    MakeCurrent();
    // The swap interval belongs to the current context, so this has to follow MakeCurrent. A
    // headless run does not wait for a vertical retrace.
    SDL_GL_SetSwapInterval(p.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE || win32::IsHeadless() ? 0 : 1);
    // The old targets go first: CreateTargets overwrites the pointers to them, and this way the
    // memory for both sets is not needed at once.
    DestroyTargets();
    if (!CreateTargets()) return D3DERR_OUTOFVIDEOMEMORY;
    DefaultStates();
    m_gammaDirty = true;
    return D3D_OK;
}

// Makes the back buffer, the depth buffer if asked for, and the present target, which holds the
// picture after the gamma ramp. False means an incomplete framebuffer or a GL error, which Setup
// reports as D3DERR_OUTOFVIDEOMEMORY.
bool Device::CreateTargets() {
    const UINT w = m_params.BackBufferWidth, h = m_params.BackBufferHeight;
    m_backBuffer = new Surface(this, Surface::Kind::BackBuffer, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    // The device's own surfaces start with no references, so m_refs counts only what the
    // application holds. They are also left out of DefaultPoolCount. Either one would otherwise
    // make Reset refuse its own buffers. m_deviceOwned tells HoldSurface not to count the device's
    // bindings.
    m_backBuffer->m_deviceOwned = true;
    m_backBuffer->m_defaultPool = false;
    m_backBuffer->m_refs = 0;
    Image& bb = m_backBuffer->m_own;
    bb.format = m_params.BackBufferFormat;
    bb.width = w;
    bb.height = h;
    // No memory copy exists, so reads and writes of this surface go through ReadGpu and WriteGpu
    // or a GL blit.
    bb.gpuOnly = true;
    bb.glTarget = GL_TEXTURE_2D;
    glGenTextures(1, &bb.glTexture);
    // On the scratch unit, so that the textures of the stages stay bound.
    glActiveTexture(GL_TEXTURE0 + kScratchUnit);
    glBindTexture(GL_TEXTURE_2D, bb.glTexture);
    // The storage is 8 bits per channel with alpha whatever BackBufferFormat says, hence 4 bytes a
    // pixel in the count below.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    CountGpuBytes(static_cast<int64_t>(w) * h * 4);

    if (m_params.EnableAutoDepthStencil) {
        const FormatInfo* info = InfoOf(m_params.AutoDepthStencilFormat);
        m_autoDepth = new Surface(this, Surface::Kind::DepthStencil, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL);
        m_autoDepth->m_deviceOwned = true;
        m_autoDepth->m_defaultPool = false;
        m_autoDepth->m_refs = 0;
        Image& d = m_autoDepth->m_own;
        d.format = m_params.AutoDepthStencilFormat;
        d.width = w;
        d.height = h;
        d.gpuOnly = true;
        glGenRenderbuffers(1, &d.glRenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, d.glRenderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, info->glInternal, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
        CountGpuBytes(static_cast<int64_t>(w) * h * 4);
    }

    // Present draws into this texture when the window has another size or a screenshot is still to
    // come, and WriteScreenshot reads it back.
    glGenTextures(1, &m_presentTexture);
    ForgetTextureBindings();
    glBindTexture(GL_TEXTURE_2D, m_presentTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, m_presentFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_presentTexture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Nothing presented yet shows black.
    if (complete) {
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        m_statesDirty = true;
    }
    m_targetsDirty = true;
    // OpenGL reports a failed allocation only through its error flag, so a complete framebuffer
    // alone is not enough.
    return complete && glGetError() == GL_NO_ERROR;
}

// Deletes the device's surfaces directly, whatever their counts say; Reset makes sure first that
// the application holds none. A binding to one of them is set to null without a Release, as
// HoldSurface took no reference. Bound surfaces of the application stay bound.
void Device::DestroyTargets() {
    if (m_renderTarget == m_backBuffer) m_renderTarget = nullptr;
    if (m_depthStencil == m_autoDepth) m_depthStencil = nullptr;
    delete m_backBuffer;
    m_backBuffer = nullptr;
    delete m_autoDepth;
    m_autoDepth = nullptr;
    if (m_presentTexture) {
        ForgetTextureBindings();
        glDeleteTextures(1, &m_presentTexture);
        m_presentTexture = 0;
    }
    m_targetsDirty = true;
}

// Internal references to the device's own surfaces are not counted: they hold the device.
void Device::HoldSurface(Surface*& slot, Surface* surface) {
    // Setting the same surface again changes no count and marks nothing dirty. Otherwise the new
    // surface gains its reference before the old one loses its own, and the slot is already up to
    // date when Release runs, which may destroy the old surface.
    if (slot == surface) return;
    if (surface && !surface->m_deviceOwned) surface->AddRef();
    Surface* old = slot;
    slot = surface;
    if (old && !old->m_deviceOwned) old->Release();
    m_targetsDirty = true;
}

// Gives up the references to textures, streams, indices, declaration and shaders and nulls the
// slots, so that a second call does nothing. It leaves the render target and depth buffer alone,
// which the callers handle with HoldSurface.
void Device::ReleaseBindings() {
    for (auto& t : m_textures)
        if (t) {
            t->Release();
            t = nullptr;
        }
    for (int i = 0; i < kMaxStreams; ++i) {
        if (m_streams[i]) m_streams[i]->Release();
        m_streams[i] = nullptr;
        m_streamOffset[i] = m_streamStride[i] = 0;
    }
    if (m_indices) m_indices->Release();
    m_indices = nullptr;
    if (m_decl) m_decl->Release();
    m_decl = nullptr;
    if (m_vertexShader) m_vertexShader->Release();
    m_vertexShader = nullptr;
    if (m_pixelShader) m_pixelShader->Release();
    m_pixelShader = nullptr;
    // Back to fixed function, so that no program of the effect layer stays in use after a reset.
    m_programOverride = 0;
    m_fvf = 0;
}

void Device::DefaultStates() {
    ReleaseBindings();
    // Most states start at zero; the lines below set those that do not, to the defaults of
    // Direct3D 9. Depth testing starts on only if there is an automatic depth buffer.
    m_rs.fill(0);
    m_rs[D3DRS_ZENABLE] = m_params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    m_rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    m_rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    m_rs[D3DRS_ZWRITEENABLE] = TRUE;
    m_rs[D3DRS_LASTPIXEL] = TRUE;
    m_rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    m_rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    m_rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    m_rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    m_rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    m_rs[D3DRS_FOGEND] = FloatBits(1.f);
    m_rs[D3DRS_FOGDENSITY] = FloatBits(1.f);
    m_rs[D3DRS_STENCILFAIL] = m_rs[D3DRS_STENCILZFAIL] = m_rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    m_rs[D3DRS_CCW_STENCILFAIL] = m_rs[D3DRS_CCW_STENCILZFAIL] = m_rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    m_rs[D3DRS_STENCILFUNC] = m_rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    m_rs[D3DRS_STENCILMASK] = m_rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    m_rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    m_rs[D3DRS_CLIPPING] = TRUE;
    m_rs[D3DRS_LIGHTING] = TRUE;
    m_rs[D3DRS_COLORVERTEX] = TRUE;
    m_rs[D3DRS_LOCALVIEWER] = TRUE;
    m_rs[D3DRS_POINTSIZE] = FloatBits(1.f);
    m_rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    m_rs[D3DRS_COLORWRITEENABLE] = 0xF;
    m_rs[D3DRS_BLENDOP] = m_rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    m_rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    m_rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    for (int s = 0; s < kMaxStages; ++s) {
        std::fill(std::begin(m_tss[s]), std::end(m_tss[s]), 0u);
        // Only stage 0 is active at the start. The others are disabled until they are set, and
        // stage s reads texture coordinate set s.
        m_tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        m_tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        m_tss[s][D3DTSS_COLORARG1] = m_tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        m_tss[s][D3DTSS_COLORARG2] = m_tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        m_tss[s][D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
        m_tss[s][D3DTSS_RESULTARG] = D3DTA_CURRENT;
        m_textureMatrix[s] = Identity();
    }
    for (int s = 0; s < kMaxSamplers; ++s) {
        std::fill(std::begin(m_ss[s]), std::end(m_ss[s]), 0u);
        m_ss[s][D3DSAMP_ADDRESSU] = m_ss[s][D3DSAMP_ADDRESSV] = m_ss[s][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        m_ss[s][D3DSAMP_MAGFILTER] = m_ss[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        m_ss[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        m_ss[s][D3DSAMP_MAXANISOTROPY] = 1;
        // The GL sampler objects still hold the old values, so they have to be set again before
        // the next use.
        m_samplerDirty[s] = true;
    }
    m_world = m_view = m_projection = Identity();
    for (auto& plane : m_clipPlanes) std::fill(std::begin(plane), std::end(plane), 0.f);
    // Viewport and scissor cover the whole back buffer, the same area SetRenderTarget would give
    // for it.
    m_viewport = D3DVIEWPORT9{0, 0, m_params.BackBufferWidth, m_params.BackBufferHeight, 0.f, 1.f};
    m_scissor = RECT{0, 0, static_cast<LONG>(m_params.BackBufferWidth), static_cast<LONG>(m_params.BackBufferHeight)};
    // Also releases a target of the application that was still bound. Without an automatic depth
    // buffer m_autoDepth is null, and the slot ends up empty.
    HoldSurface(m_renderTarget, m_backBuffer);
    HoldSurface(m_depthStencil, m_autoDepth);
    m_statesDirty = true;
    m_targetsDirty = true;
}

// Reset fails while this is above zero. It walks the whole list, which is fine for a call as rare
// as that.
int Device::DefaultPoolCount() const {
    int n = 0;
    for (const Tracked* t : m_tracked)
        if (t->m_defaultPool) ++n;
    return n;
}

// Starts a loss. With `forced`, polling TestCooperativeLevel makes the device resettable after a
// while; for another loss, the polling does not change m_canReset.
void Device::Lose(bool forced) {
    m_lost = true;
    m_canReset = false;
    m_forcedLoss = forced;
    m_lostPolls = 0;
}

HRESULT Device::TestCooperativeLevel() {
    if (!m_lost) return D3D_OK;
    // The count goes up only while a forced loss cannot be reset yet. With iDeviceLostFrames at 2,
    // the first two calls answer D3DERR_DEVICELOST and the third D3DERR_DEVICENOTRESET, as do
    // those after it.
    if (!m_canReset && m_forcedLoss && ++m_lostPolls > testcontrol::Get().iDeviceLostFrames) m_canReset = true;
    return m_canReset ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
}

// Checks the request, drops what the device keeps for reuse and runs Setup again. The parameters
// and held references are checked before GL is touched, so a refused reset leaves the old targets
// in place.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
    if (!params) return D3DERR_INVALIDCALL;
    if (m_lost && !m_canReset) return D3DERR_DEVICELOST;
    testcontrol::Controls& tc = testcontrol::Get();
    // A failed reset leaves the device lost but resettable, so the caller can release what it
    // still holds or change the parameters and try again at once.
    auto fail = [this](HRESULT hr) {
        m_lost = true;
        m_canReset = true;
        return hr;
    };
    // Test control can make the next iResetFailCount resets fail with a chosen result; each one
    // uses up a count.
    if (tc.iResetFailResult != 0 && tc.iResetFailCount > 0) {
        --tc.iResetFailCount;
        return fail(tc.iResetFailResult);
    }
    // As Direct3D 9: every default-pool resource and every reference to the back buffer or the
    // automatic depth buffer must be gone before a reset.
    if (DefaultPoolCount() > 0 || (m_backBuffer && m_backBuffer->m_refs > 0) ||
        (m_autoDepth && m_autoDepth->m_refs > 0))
        return fail(D3DERR_INVALIDCALL);
    // An unknown format is accepted only in a window, where Setup turns it into X8R8G8B8. The
    // depth format has to be one that the adapter reports, which tests can change.
    const bool formatOk = params->BackBufferFormat == D3DFMT_X8R8G8B8 || params->BackBufferFormat == D3DFMT_A8R8G8B8 ||
                          params->BackBufferFormat == D3DFMT_R5G6B5 ||
                          (params->Windowed && params->BackBufferFormat == D3DFMT_UNKNOWN);
    if (!formatOk || params->MultiSampleType != D3DMULTISAMPLE_NONE ||
        (params->EnableAutoDepthStencil && !DepthFormatSupported(params->AutoDepthStencilFormat)))
        return fail(D3DERR_INVALIDCALL);
    MakeCurrent();
    // Kept storage is freed before the new targets are made, so that their memory is available to
    // them.
    DropKeptTargets();
    DropKeptTextures(true);
    DropKeptBuffers();
    const HRESULT hr = Setup(*params);
    if (FAILED(hr)) return fail(hr);
    // The caller sees what was really used: a size given as 0 comes back filled in, and an unknown
    // format as X8R8G8B8.
    params->BackBufferWidth = m_params.BackBufferWidth;
    params->BackBufferHeight = m_params.BackBufferHeight;
    params->BackBufferFormat = m_params.BackBufferFormat;
    params->BackBufferCount = m_params.BackBufferCount;
    m_lost = false;
    m_canReset = false;
    return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** d3d) {
    if (!d3d) return D3DERR_INVALIDCALL;
    m_d3d->AddRef();
    *d3d = m_d3d;
    return D3D_OK;
}

// The general caps are corrected with what this context can do. At an anisotropy of 1 or less the
// filter bits go too, so that a caller reading only those does not choose the filter.
HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    FillCaps(caps);
    caps->MaxAnisotropy = static_cast<DWORD>(m_maxAnisotropy);
    if (m_maxAnisotropy <= 1.f) {
        const DWORD anisotropic = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
        caps->TextureFilterCaps &= ~anisotropic;
        caps->CubeTextureFilterCaps &= ~anisotropic;
    }
    return D3D_OK;
}

// Answers with the size and format of the back buffer and not with those of the desktop. A refresh
// rate of 0 is reported as 60.
HRESULT Device::GetDisplayMode(UINT, D3DDISPLAYMODE* mode) {
    if (!mode) return D3DERR_INVALIDCALL;
    mode->Width = m_params.BackBufferWidth;
    mode->Height = m_params.BackBufferHeight;
    mode->RefreshRate = m_params.FullScreen_RefreshRateInHz ? m_params.FullScreen_RefreshRateInHz : 60;
    mode->Format = m_params.BackBufferFormat;
    return D3D_OK;
}

UINT Device::GetAvailableTextureMem() {
    // The shift turns megabytes into bytes. If more is in use than the total, or the total is 0,
    // the answer is 0 instead of a wrapped difference. The result has 32 bits: 8192 MB with little
    // in use is reported as 0xFFFFFFFF.
    const uint64_t total = static_cast<uint64_t>(TotalVideoMemoryMB()) << 20;
    const uint64_t used = d3d9internal::VideoMemoryInUse();
    return static_cast<UINT>(total > used ? std::min<uint64_t>(total - used, 0xFFFFFFFFu) : 0);
}

// Binds the drawing framebuffer, and attaches the render target and depth buffer again only if
// they changed or other code asked for it with m_targetsDirty. The check for stale images runs
// each time, because an attached image can be stale without a change of target.
void Device::BindTargets() {
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    if (m_targetsDirty) {
        m_targetsDirty = false;
        if (m_renderTarget) {
            const Image& c = m_renderTarget->Img();
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, c.glTarget, c.glTexture, c.glLevel);
        } else {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        }
        // Clears both the depth and the stencil point first. Going from D24S8 to D16 sets only the
        // depth point, and the old stencil would otherwise stay attached and make the framebuffer
        // incomplete.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        if (m_depthStencil) {
            const Image& d = m_depthStencil->Img();
            const FormatInfo* info = InfoOf(d.format);
            const GLenum point = info && info->stencilBits > 0 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, d.glRenderbuffer);
        }
    }
    ClearStaleBound();
}

// A stale target or depth surface is cleared as it is bound, at the start of the scene that draws into
// it, where the driver takes the clear nearly for free.
void Device::ClearStaleBound() {
    Image* colour = m_renderTarget ? &m_renderTarget->Img() : nullptr;
    Image* depth = m_depthStencil ? &m_depthStencil->Img() : nullptr;
    const bool staleColour = colour && colour->stale, staleDepth = depth && depth->stale;
    if (!staleColour && !staleDepth) return;
    // The framebuffer's area is what its attachments share: an image larger than the other is cleared
    // on its own.
    auto within = [](const Image* other, const Image& image) {
        // With a 512x512 target and a 1024x1024 depth buffer only 512x512 is reachable. The target
        // is then cleared here, while the depth buffer would keep old values outside that area and
        // goes through ClearStale instead.
        return !other || (other->width >= image.width && other->height >= image.height);
    };
    GLbitfield mask = 0;
    const FormatInfo* depthInfo = depth ? InfoOf(depth->format) : nullptr;
    if (staleColour && within(depth, *colour)) mask |= GL_COLOR_BUFFER_BIT;
    if (staleDepth && depthInfo && within(colour, *depth))
        mask |= GL_DEPTH_BUFFER_BIT | (depthInfo->stencilBits > 0 ? GL_STENCIL_BUFFER_BIT : 0);
    if (mask && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        // Scissor and write masks limit glClear, so what the last draw left of them is lifted.
        // m_statesDirty has them set again.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.f, 0.f, 0.f, 0.f);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearDepth(0.0);
        glClearStencil(0);
        glClear(mask);
        if (mask & GL_COLOR_BUFFER_BIT) colour->stale = false;
        if (mask & GL_DEPTH_BUFFER_BIT) depth->stale = false;
        m_statesDirty = true;
    }
    // What is still stale was too large or sat in an incomplete framebuffer. ClearStale binds
    // m_copyFbo for it, so m_fbo has to be bound again for the draw that follows; images that are
    // not stale return at once.
    if (!(colour && colour->stale) && !(depth && depth->stale)) return;
    if (colour) ClearStale(*colour);
    if (depth) ClearStale(*depth);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
}

// Clears parts of the bound targets through the GL scissor. On a lost device it reports success
// and does nothing, so a frame in progress can run to its end.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    if (m_lost) return D3D_OK;
    const FormatInfo* depth = m_depthStencil ? InfoOf(m_depthStencil->Img().format) : nullptr;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth) return D3DERR_INVALIDCALL;
    // Kinder than Direct3D: a stencil clear of a depth buffer without stencil clears the rest.
    if (depth && depth->stencilBits == 0) flags &= ~static_cast<DWORD>(D3DCLEAR_STENCIL);
    // A stale image reads as zeros all over: zeros cleared into it, wherever, leave it so, with no work
    // (the engine clears targets it makes to zero).
    if ((flags & D3DCLEAR_TARGET) && m_renderTarget && m_renderTarget->Img().stale && color == 0)
        flags &= ~static_cast<DWORD>(D3DCLEAR_TARGET);
    // Depth and stencil share one stale flag, so the clear can be skipped only if each requested
    // part is cleared to zero. With z = 1 and stencil 0 both are cleared below.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && m_depthStencil->Img().stale &&
        (!(flags & D3DCLEAR_ZBUFFER) || z <= 0.f) && (!(flags & D3DCLEAR_STENCIL) || (stencil & 0xFF) == 0))
        flags &= ~static_cast<DWORD>(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    if (!(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3D_OK;
    MakeCurrent();
    // Clears stale images as a whole first, so that outside the rectangles below they show zeros
    // and not old pixels.
    BindTargets();
    GLbitfield mask = 0;
    if ((flags & D3DCLEAR_TARGET) && m_renderTarget) {
        mask |= GL_COLOR_BUFFER_BIT;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The colour is packed as ARGB: 0x80FF0000 gives red 1 and alpha 128 / 255, about 0.5.
        glClearColor(((color >> 16) & 0xFF) / 255.f, ((color >> 8) & 0xFF) / 255.f, (color & 0xFF) / 255.f,
                     (color >> 24) / 255.f);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        mask |= GL_DEPTH_BUFFER_BIT;
        glDepthMask(GL_TRUE);
        glClearDepth(std::clamp(z, 0.f, 1.f));
    }
    if (flags & D3DCLEAR_STENCIL) {
        mask |= GL_STENCIL_BUFFER_BIT;
        glStencilMask(0xFF);
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
    }
    if (!mask) return D3D_OK;
    // Direct3D limits a clear to the viewport, but glClear ignores the GL viewport. The scissor
    // does it instead, with each rectangle cut to the viewport. Rows of these framebuffers run top
    // down, so y is used as it comes.
    const RECT view{static_cast<LONG>(m_viewport.X), static_cast<LONG>(m_viewport.Y),
                    static_cast<LONG>(m_viewport.X + m_viewport.Width),
                    static_cast<LONG>(m_viewport.Y + m_viewport.Height)};
    glEnable(GL_SCISSOR_TEST);
    auto clearRect = [&](const RECT& r) {
        RECT c;
        if (!Intersect(r, view, &c)) return;
        glScissor(c.left, c.top, c.right - c.left, c.bottom - c.top);
        glClear(mask);
    };
    if (count == 0 || !rects)
        clearRect(view);
    else
        for (DWORD i = 0; i < count; ++i) clearRect(RECT{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2});
    m_statesDirty = true;
    return D3D_OK;
}

// The flag only enforces the pairing with EndScene: a second BeginScene fails, and so does an
// EndScene without a scene. Clear and Present do not look at it.
HRESULT Device::BeginScene() {
    if (m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

// Shows the back buffer, ignoring the rectangles and the window passed in. The picture goes
// straight to the window, or through the present target when a screenshot is pending or the sizes
// differ. On a lost device it fails, unlike Clear, which is how a caller learns of the loss.
HRESULT Device::Present(const RECT*, const RECT*, HWND, const void*) {
    if (m_lost) return D3DERR_DEVICELOST;
    if (!m_backBuffer || !m_presentProgram) return D3DERR_INVALIDCALL;
    MakeCurrent();
    // This count is the clock by which kept textures age, so the expiry check follows it.
    ++m_presents;
    DropKeptTextures(false);
    const GLsizei w = static_cast<GLsizei>(m_params.BackBufferWidth),
                  h = static_cast<GLsizei>(m_params.BackBufferHeight);
    ForgetTextureBindings();
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_gammaTexture);
    // With no sampler object bound, the filters of the texture itself apply, instead of those last
    // set for a stage on this unit.
    glBindSampler(1, 0);
    // A changed ramp is uploaded here and not in SetGammaRamp, so several changes between two
    // presents cost one upload. The three channels are interleaved into the rows of an RGBA
    // texture.
    if (m_gammaDirty) {
        WORD table[256 * 4];
        for (int i = 0; i < 256; ++i) {
            table[4 * i] = m_gamma.red[i];
            table[4 * i + 1] = m_gamma.green[i];
            table[4 * i + 2] = m_gamma.blue[i];
            table[4 * i + 3] = 0xFFFF;
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_SHORT, table);
        m_gammaDirty = false;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_backBuffer->m_own.glTexture);
    glBindSampler(0, 0);
    const int now = testcontrol::FrameNumber();
    const std::vector<int>& shots = testcontrol::Get().screenshotAt;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    // The picture goes through the ramp straight into a window of its own size, in one pass, unless a
    // screenshot still to be written needs it kept in the present target.
    const bool shotPending = std::any_of(shots.begin(), shots.end(), [&](int f) {
        return std::find(m_shotsTaken.begin(), m_shotsTaken.end(), f) == m_shotsTaken.end();
    });
    const bool direct = !shotPending && dw == w && dh == h;
    glBindFramebuffer(GL_FRAMEBUFFER, direct ? 0 : m_presentFbo);
    glViewport(0, 0, w, h);
    // Present has to draw the plain picture whatever the last draw of the application left
    // switched on.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The cheapest route: no lookup is needed, and the flip of this program was fixed at -1 when
    // the device was made.
    if (direct && m_bRampLeavesValues && m_presentPlainProgram) {
        glUseProgram(m_presentPlainProgram);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    } else if (direct) {
        glUseProgram(m_presentProgram);
        // Flipped for the window and then set back, since the other route expects 1 in this
        // uniform.
        glUniform1f(m_presentFlip, -1.0f);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glUniform1f(m_presentFlip, 1.0f);
    } else {
        // Drawn with uFlip at 1, so the rows stay top down in the present target. The blit below
        // turns them over by giving the target rectangle from dh up to 0, and scales if the window
        // has another size.
        glUseProgram(m_presentProgram);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (std::find(shots.begin(), shots.end(), now) != shots.end()) WriteScreenshot(now);
        // Bound anew for the blit, because the framebuffer was bound for drawing and
        // WriteScreenshot may have changed the read binding.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_presentFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        // Rows of our framebuffers run top down; the window's run bottom up.
        glBlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, dw == w && dh == h ? GL_NEAREST : GL_LINEAR);
    }
    SDL_GL_SwapWindow(m_window);
    // Program, framebuffer, fixed states and the samplers of units 0 and 1 have changed behind the
    // cached state, so the next draw has to set them again.
    m_statesDirty = true;
    m_targetsDirty = true;
    for (int s = 0; s < kMaxSamplers; ++s) m_samplerDirty[s] = true;
    return D3D_OK;
}

// Each frame test control lists is written with the picture on screen at that frame: at its Present
// (a later Present in the same frame writes again), else when the next frame begins.
void Device::OnFrameBegun(int frame) {
    // Catches up on listed frames that ended without a Present. With 10 listed and no Present in
    // frame 10, the start of frame 11 writes the picture last presented. `frame` itself is left
    // out, as it may still present; the destructor passes the number after the current one to
    // include that.
    for (int f : testcontrol::Get().screenshotAt)
        if (f >= m_firstFrame && f < frame &&
            std::find(m_shotsTaken.begin(), m_shotsTaken.end(), f) == m_shotsTaken.end())
            WriteScreenshot(f);
}

// The picture as Present shows it (gamma ramp applied).
void Device::WriteScreenshot(int frame) {
    // Marked as taken before anything can fail, so a picture that cannot be written is not tried
    // again, and Present can go back to the direct route.
    if (std::find(m_shotsTaken.begin(), m_shotsTaken.end(), frame) == m_shotsTaken.end()) m_shotsTaken.push_back(frame);
    if (!m_backBuffer) return;
    MakeCurrent();
    const int w = static_cast<int>(m_params.BackBufferWidth), h = static_cast<int>(m_params.BackBufferHeight);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_presentFbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // The present target holds its rows top down, the order in which a PNG stores them, so nothing
    // is turned over.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The read framebuffer was changed, so the next draw sets up its targets again.
    m_targetsDirty = true;
    char name[64];
    std::snprintf(name, sizeof name, "qzshot_%d.png", frame);
    if (!stbi_write_png(name, w, h, 4, pixels.data(), w * 4))
        std::fprintf(stderr, "Direct3D: could not write %s\n", name);
}

// There is one buffer, so only index 0 is answered, even when BackBufferCount is higher. The
// reference given out makes Reset fail until the caller releases it.
HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
    if (!surface || swapChain != 0 || index != 0 || !m_backBuffer) return D3DERR_INVALIDCALL;
    m_backBuffer->AddRef();
    *surface = m_backBuffer;
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (!surface || index != 0) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (!m_renderTarget) return D3DERR_NOTFOUND;
    // A reference for the caller, counted even on the device's own surface, where the binding
    // itself is not.
    m_renderTarget->AddRef();
    *surface = m_renderTarget;
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    Surface* s = SurfaceOf(surface);
    // BindTargets attaches the target as a texture, so a surface without a GL texture cannot
    // serve, even if its usage fits.
    if (!(s->m_usage & D3DUSAGE_RENDERTARGET) || !s->Img().glTexture) return D3DERR_INVALIDCALL;
    HoldSurface(m_renderTarget, s);
    const Image& img = s->Img();
    // As in Direct3D, a new target resets viewport and scissor to its full size, also when the
    // same surface is set again. A caller that wants another viewport has to set it after the
    // target.
    m_viewport = D3DVIEWPORT9{0, 0, img.width, img.height, 0.f, 1.f};
    m_scissor = WholeOf(img);
    m_statesDirty = true;
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (!m_depthStencil) return D3DERR_NOTFOUND;
    m_depthStencil->AddRef();
    *surface = m_depthStencil;
    return D3D_OK;
}

// Null takes the depth buffer away. The viewport stays as it is, and sizes are not compared here;
// ClearStaleBound copes with a depth buffer larger or smaller than the target.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    Surface* s = SurfaceOf(surface);
    if (s && s->m_kind != Surface::Kind::DepthStencil) return D3DERR_INVALIDCALL;
    HoldSurface(m_depthStencil, s);
    return D3D_OK;
}

// Reads a rectangle of a GL image into rows of `pitch` bytes, its top left pixel at dst. The
// rectangle has to lie inside the image. Depth and compressed formats are refused, as this path
// reads colour attachments only.
bool Device::ReadGpu(Image& image, const RECT& rect, uint8_t* dst, UINT pitch) {
    const FormatInfo* info = InfoOf(image.format);
    if (!info || info->depth || info->compressed || !image.glTexture) return false;
    if (image.stale) {
        // It reads as new without a clear: zeros in every format.
        for (LONG y = rect.top; y < rect.bottom; ++y)
            std::memset(dst + static_cast<size_t>(y - rect.top) * pitch, 0,
                        static_cast<size_t>(rect.right - rect.left) * info->bytes);
        return true;
    }
    MakeCurrent();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image.glTarget, image.glTexture, image.glLevel);
    // OpenGL takes the row length in pixels, so a pitch of 256 bytes at 4 bytes a pixel becomes
    // 64. The pitch has to be a multiple of the pixel size. It is reset afterwards because other
    // reads count on tight rows.
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / info->bytes));
    glReadPixels(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, info->glFormat, info->glType,
                 dst);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Detached so that m_readFbo does not go on referring to an image that may be deleted or
    // reused.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    m_targetsDirty = true;
    return glGetError() == GL_NO_ERROR;
}

// Writes rows of `pitch` bytes into a rectangle of a GL image. It changes the GL storage only and
// leaves the image's memory copy, if it has one, as it was.
bool Device::WriteGpu(Image& image, const RECT& rect, const uint8_t* src, UINT pitch) {
    const FormatInfo* info = InfoOf(image.format);
    if (!info || info->depth || info->compressed || !image.glTexture) return false;
    // A write of the whole image leaves nothing of what it held.
    if (rect.left == 0 && rect.top == 0 && rect.right == static_cast<LONG>(image.width) &&
        rect.bottom == static_cast<LONG>(image.height))
        image.stale = false;
    // After a partial write the rest of a stale image would still show old pixels, so the whole is
    // cleared first. After a full write the flag is already off and this does nothing.
    ClearStale(image);
    MakeCurrent();
    glActiveTexture(GL_TEXTURE0 + kScratchUnit);
    // A cube is bound as a cube map, while glTarget names the single face that the write below
    // goes to.
    glBindTexture(image.glTarget == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP, image.glTexture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / info->bytes));
    glTexSubImage2D(image.glTarget, image.glLevel, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    info->glFormat, info->glType, src);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return glGetError() == GL_NO_ERROR;
}

// Sends the whole memory copy of one image to its GL texture. `uploaded` is true only if that
// worked; an image without storage or memory leaves it false.
void Device::Upload(Image& image) {
    image.uploaded = false;
    // The bytes may have changed since the tag was given. Were it kept, TakeTexture could hand out
    // this texture for bytes that it no longer holds.
    image.tag = 0;
    const FormatInfo* info = InfoOf(image.format);
    if (!info || !image.glTexture || image.memory.empty()) return;
    MakeCurrent();
    glActiveTexture(GL_TEXTURE0 + kScratchUnit);
    glBindTexture(image.glTarget == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP, image.glTexture);
    const GLsizei w = static_cast<GLsizei>(image.width), h = static_cast<GLsizei>(image.height);
    // Drivers with S3TC take the blocks as they are. Without it they are decoded to 32-bit pixels,
    // whose ARGB words lie in memory as blue, green, red, alpha, which is GL_BGRA.
    if (info->compressed && m_s3tc) {
        const GLenum f = image.format == D3DFMT_DXT1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                         : image.format == D3DFMT_DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                                       : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        glCompressedTexSubImage2D(image.glTarget, image.glLevel, 0, 0, w, h, f,
                                  static_cast<GLsizei>(image.memory.size()), image.memory.data());
    } else if (info->compressed) {
        std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
        DecodeDxt(image.format, image.memory.data(), image.width, image.height, argb.data());
        glTexSubImage2D(image.glTarget, image.glLevel, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    } else {
        glTexSubImage2D(image.glTarget, image.glLevel, 0, 0, w, h, info->glFormat, info->glType, image.memory.data());
    }
    image.uploaded = glGetError() == GL_NO_ERROR;
}

namespace {

// Pixels of a rectangle of a surface as ARGB, or raw bytes of its format (same-format copies).
bool ReadRect(Device* device, Surface* s, const RECT& r, std::vector<uint8_t>* raw, std::vector<uint32_t>* argb) {
    // For plain formats it fills both `raw`, in tight rows, and `argb`. For compressed ones it
    // fills only `argb`, so a caller may use `raw` only after ruling those out, as CopyRect does
    // with sameFormat.
    Image& img = s->Img();
    const FormatInfo* info = InfoOf(img.format);
    if (!info || info->depth) return false;
    const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
    if (info->compressed) {
        if (img.memory.empty()) return false;
        // The blocks are decoded for the whole image and the rectangle is cut out afterwards,
        // because its edges need not fall on block borders. The memory copy is needed for this.
        std::vector<uint32_t> all(static_cast<size_t>(img.width) * img.height);
        DecodeDxt(img.format, img.memory.data(), img.width, img.height, all.data());
        argb->resize(static_cast<size_t>(w) * h);
        for (UINT y = 0; y < h; ++y)
            std::memcpy(&(*argb)[static_cast<size_t>(y) * w], &all[(r.top + y) * img.width + r.left], w * 4);
        return true;
    }
    // The pitch of the rectangle's own rows, not that of the image; the memory path below steps
    // through the image with img.Pitch().
    const UINT pitch = RowPitch(img.format, w);
    raw->resize(static_cast<size_t>(pitch) * h);
    if (img.gpuOnly) {
        if (!device || !device->ReadGpu(img, r, raw->data(), pitch)) return false;
    } else {
        for (UINT y = 0; y < h; ++y)
            std::memcpy(raw->data() + static_cast<size_t>(y) * pitch,
                        img.memory.data() + static_cast<size_t>(r.top + y) * img.Pitch() + r.left * info->bytes, pitch);
    }
    argb->resize(static_cast<size_t>(w) * h);
    for (UINT y = 0; y < h; ++y)
        RowToArgb(img.format, raw->data() + static_cast<size_t>(y) * pitch, argb->data() + static_cast<size_t>(y) * w,
                  w);
    return true;
}

// The counterpart of ReadRect: `raw` holds tight rows in the format of the destination. A surface
// with a memory copy is changed there first and then uploaded as a whole if it has a GL texture,
// so both stay the same.
bool WriteRect(Device* device, Surface* s, const RECT& r, const uint8_t* raw) {
    Image& img = s->Img();
    const FormatInfo* info = InfoOf(img.format);
    const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
    const UINT pitch = RowPitch(img.format, w);
    if (img.gpuOnly) return device && device->WriteGpu(img, r, raw, pitch);
    for (UINT y = 0; y < h; ++y)
        std::memcpy(img.memory.data() + static_cast<size_t>(r.top + y) * img.Pitch() + r.left * info->bytes,
                    raw + static_cast<size_t>(y) * pitch, pitch);
    if (img.glTexture && device) device->Upload(img);
    return true;
}

}

// Picks the cheapest route that fits: a GL blit between two GPU surfaces, a direct upload from
// memory of the same format and size, a raw copy through memory, or last a conversion to ARGB with
// scaling on the processor.
HRESULT Device::CopyRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                         const RECT* destRect, bool linear) {
    if (!source || !dest) return D3DERR_INVALIDCALL;
    Surface* src = SurfaceOf(source);
    Surface* dst = SurfaceOf(dest);
    const RECT sr = sourceRect ? *sourceRect : WholeOf(src->Img());
    const RECT dr = destRect ? *destRect : WholeOf(dst->Img());
    if (!Inside(sr, src->Img()) || !Inside(dr, dst->Img())) return D3DERR_INVALIDCALL;
    const FormatInfo* dinfo = InfoOf(dst->Img().format);
    // The destination has to be a plain colour format, while a compressed source is allowed and
    // gets decoded. A locked surface on either side is refused, since its bytes may be changing.
    if (!dinfo || dinfo->depth || dinfo->compressed || src->Img().locked || dst->Img().locked)
        return D3DERR_INVALIDCALL;
    // On a lost device, copies that involve GPU storage report success without copying; those
    // between memory surfaces still run.
    if (m_lost && (src->Img().gpuOnly || dst->Img().gpuOnly)) return D3D_OK;
    const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top;

    // Render target to render target: the GL blit. Scissored to the rectangle it writes, which changes
    // nothing it writes: the software driver then draws the copy on its rasteriser threads, in order
    // with the rest of their work, instead of waiting for them to finish everything queued and copying
    // the rows on this thread.
    if (src->Img().gpuOnly && dst->Img().gpuOnly) {
        MakeCurrent();
        Image& a = src->Img();
        Image& b = dst->Img();
        // The source has to show its zeros before it is read. The destination is cleared only if
        // part of it survives the copy.
        ClearStale(a);
        if (dr.left == 0 && dr.top == 0 && dr.right == static_cast<LONG>(b.width) &&
            dr.bottom == static_cast<LONG>(b.height))
            b.stale = false;
        ClearStale(b);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, a.glTarget, a.glTexture, a.glLevel);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, b.glTarget, b.glTexture, b.glLevel);
        // A blit obeys the scissor, so a rectangle left from a draw would cut the copy off.
        // m_statesDirty has the old one set again.
        glEnable(GL_SCISSOR_TEST);
        glScissor(dr.left, dr.top, dw, dh);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Linear filtering is used only when the size changes; a copy of equal size stays exact.
        glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                          GL_COLOR_BUFFER_BIT, linear && (sw != dw || sh != dh) ? GL_LINEAR : GL_NEAREST);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        m_targetsDirty = true;
        m_statesDirty = true;
        return D3D_OK;
    }

    const FormatInfo* sinfo = InfoOf(src->Img().format);
    const bool sameFormat = src->Img().format == dst->Img().format && sinfo && !sinfo->compressed;
    // System memory to the device in its own format and size (a picture drawn each frame): its rows go
    // straight from the source, with no copy and no conversion.
    if (sameFormat && sw == dw && sh == dh && !src->Img().gpuOnly && dst->Img().gpuOnly && !src->Img().memory.empty()) {
        const Image& from = src->Img();
        // The first byte of the rectangle: with top 2, left 8, a pitch of 256 and 4 bytes a pixel
        // it is 544. WriteGpu then steps by the pitch of the source and skips what lies beside the
        // rectangle.
        const uint8_t* first = from.memory.data() + static_cast<size_t>(sr.top) * from.Pitch() +
                               static_cast<size_t>(sr.left) * sinfo->bytes;
        return WriteGpu(dst->Img(), dr, first, from.Pitch()) ? D3D_OK : D3DERR_INVALIDCALL;
    }
    std::vector<uint8_t> raw;
    std::vector<uint32_t> argb;
    if (!ReadRect(this, src, sr, &raw, &argb)) return D3DERR_INVALIDCALL;
    // Equal format and size: the raw bytes are written as they are, so no precision is lost on the
    // way through ARGB.
    if (sameFormat && sw == dw && sh == dh) return WriteRect(this, dst, dr, raw.data()) ? D3D_OK : D3DERR_INVALIDCALL;

    std::vector<uint32_t> scaled(static_cast<size_t>(dw) * dh);
    for (LONG y = 0; y < dh; ++y)
        for (LONG x = 0; x < dw; ++x) {
            if (!linear || (sw == dw && sh == dh)) {
                // Nearest pixel by integer division: from 4 to 2 columns it takes 0 and 2, from 2
                // to 4 it takes 0, 0, 1, 1. The min keeps the index inside the source.
                const LONG sx = std::min<LONG>(sw - 1, x * sw / dw), sy = std::min<LONG>(sh - 1, y * sh / dh);
                scaled[static_cast<size_t>(y) * dw + x] = argb[static_cast<size_t>(sy) * sw + sx];
                continue;
            }
            // Pixel centres are mapped, hence the halves. From 2 to 4 columns the positions are
            // -0.25, 0.25, 0.75 and 1.25, and the clamp makes the outer ones 0 and 1, so the edge
            // pixels are repeated and not blended with anything outside.
            const float fx = std::clamp((x + 0.5f) * sw / dw - 0.5f, 0.f, static_cast<float>(sw - 1));
            const float fy = std::clamp((y + 0.5f) * sh / dh - 0.5f, 0.f, static_cast<float>(sh - 1));
            const LONG x0 = static_cast<LONG>(fx), y0 = static_cast<LONG>(fy);
            const LONG x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
            const float tx = fx - x0, ty = fy - y0;
            uint32_t out = 0;
            // The four channels are blended one by one, alpha included. The weights add up to 1,
            // so the rounded result stays within 0..255 and does not spill into the next channel.
            for (int shift = 0; shift < 32; shift += 8) {
                auto c = [&](LONG px, LONG py) {
                    return static_cast<float>((argb[static_cast<size_t>(py) * sw + px] >> shift) & 0xFF);
                };
                const float v =
                    (c(x0, y0) * (1 - tx) + c(x1, y0) * tx) * (1 - ty) + (c(x0, y1) * (1 - tx) + c(x1, y1) * tx) * ty;
                out |= static_cast<uint32_t>(std::lround(v)) << shift;
            }
            scaled[static_cast<size_t>(y) * dw + x] = out;
        }
    const UINT pitch = RowPitch(dst->Img().format, static_cast<UINT>(dw));
    // The rows are converted into a buffer of their own first. If RowFromArgb cannot write the
    // format, the call fails with the destination still unchanged.
    std::vector<uint8_t> converted(static_cast<size_t>(pitch) * dh);
    for (LONG y = 0; y < dh; ++y)
        if (!RowFromArgb(dst->Img().format, &scaled[static_cast<size_t>(y) * dw],
                         converted.data() + static_cast<size_t>(y) * pitch, static_cast<UINT>(dw)))
            return D3DERR_INVALIDCALL;
    return WriteRect(this, dst, dr, converted.data()) ? D3D_OK : D3DERR_INVALIDCALL;
}

// The destination rectangle has the size of the source placed at destPoint: 64x32 at (16,8)
// becomes {16,8,80,40}. CopyRect refuses it if it does not fit. The pointers are checked here
// because WholeOf needs the source's image before that.
HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const POINT* destPoint) {
    if (!source || !dest) return D3DERR_INVALIDCALL;
    const RECT sr = sourceRect ? *sourceRect : WholeOf(SurfaceOf(source)->Img());
    const POINT p = destPoint ? *destPoint : POINT{0, 0};
    const RECT dr{p.x, p.y, p.x + (sr.right - sr.left), p.y + (sr.bottom - sr.top)};
    return CopyRect(source, &sr, dest, &dr, false);
}

// Point and none copy the nearest pixel; other filters are treated as linear.
HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    return CopyRect(source, sourceRect, dest, destRect, filter != D3DTEXF_POINT && filter != D3DTEXF_NONE);
}

// Reads a target back into a memory surface of the same size and format, so CopyRect takes its raw
// path without conversion. If the device is lost, it reports success and the destination keeps its
// old content.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
    if (!renderTarget || !dest) return D3DERR_INVALIDCALL;
    const Image& a = SurfaceOf(renderTarget)->Img();
    const Image& b = SurfaceOf(dest)->Img();
    if (a.width != b.width || a.height != b.height || a.format != b.format || b.gpuOnly) return D3DERR_INVALIDCALL;
    return CopyRect(renderTarget, nullptr, dest, nullptr, false);
}

// Only stores the value. m_statesDirty makes a later draw pass the states on to OpenGL, so a
// series of changes costs one update.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (state >= m_rs.size()) return D3DERR_INVALIDCALL;
    m_rs[state] = value;
    m_statesDirty = true;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (state >= m_rs.size() || !value) return D3DERR_INVALIDCALL;
    *value = m_rs[state];
    return D3D_OK;
}

// No dirty flag goes with the stage states, unlike the render states above.
HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= kMaxStages || type > D3DTSS_CONSTANT) return D3DERR_INVALIDCALL;
    m_tss[stage][type] = value;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (stage >= kMaxStages || type > D3DTSS_CONSTANT || !value) return D3DERR_INVALIDCALL;
    *value = m_tss[stage][type];
    return D3D_OK;
}

// Marked for this one sampler, so the objects of the others need no update.
HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= kMaxSamplers || type > D3DSAMP_MAXANISOTROPY) return D3DERR_INVALIDCALL;
    m_ss[sampler][type] = value;
    m_samplerDirty[sampler] = true;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (sampler >= kMaxSamplers || type > D3DSAMP_MAXANISOTROPY || !value) return D3DERR_INVALIDCALL;
    *value = m_ss[sampler][type];
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage >= kMaxSamplers) return D3DERR_INVALIDCALL;
    // The new reference is taken before the old one is given up: if the same texture is set again
    // and the device held its last reference, the other order would destroy it.
    if (texture) texture->AddRef();
    if (m_textures[stage]) m_textures[stage]->Release();
    m_textures[stage] = texture;
    const TextureStore* store = StoreOf(texture);
    // Binding does not clear a stale texture; it only raises m_staleSampled to record that one is
    // bound for sampling.
    if (store && store->m_stale) m_staleSampled = true;
    return D3D_OK;
}

// An empty stage is no error: it gives null with D3D_OK, where GetRenderTarget would answer
// D3DERR_NOTFOUND.
HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    if (stage >= kMaxSamplers || !texture) return D3DERR_INVALIDCALL;
    *texture = m_textures[stage];
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

// Copies the matrix, so the caller may change its own afterwards. Of the world matrices only
// D3DTS_WORLD is accepted, and texture matrices go up to kMaxStages.
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    if (state == D3DTS_WORLD)
        m_world = *matrix;
    else if (state == D3DTS_VIEW)
        m_view = *matrix;
    else if (state == D3DTS_PROJECTION)
        m_projection = *matrix;
    else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + kMaxStages)
        m_textureMatrix[state - D3DTS_TEXTURE0] = *matrix;
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    if (state == D3DTS_WORLD)
        *matrix = m_world;
    else if (state == D3DTS_VIEW)
        *matrix = m_view;
    else if (state == D3DTS_PROJECTION)
        *matrix = m_projection;
    else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + kMaxStages)
        *matrix = m_textureMatrix[state - D3DTS_TEXTURE0];
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// An empty viewport is refused and the previous one stays. SetRenderTarget replaces what is set
// here.
HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    if (!viewport || viewport->Width == 0 || viewport->Height == 0) return D3DERR_INVALIDCALL;
    m_viewport = *viewport;
    m_statesDirty = true;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = m_viewport;
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
    if (!rect) return D3DERR_INVALIDCALL;
    m_scissor = *rect;
    m_statesDirty = true;
    return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
    if (index >= kMaxClipPlanes || !plane) return D3DERR_INVALIDCALL;
    // A plane is four floats, copied as given; no space conversion happens here.
    std::copy(plane, plane + 4, m_clipPlanes[index]);
    return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
    if (index >= kMaxClipPlanes || !plane) return D3DERR_INVALIDCALL;
    std::copy(m_clipPlanes[index], m_clipPlanes[index] + 4, plane);
    return D3D_OK;
}

// Keeps the ramp for the next Present, which uploads it. Whether it changes anything is worked out
// once here, so Present need not look at the 768 entries each time. The flags are ignored.
void Device::SetGammaRamp(UINT swapChain, DWORD, const D3DGAMMARAMP* ramp) {
    if (swapChain != 0 || !ramp) return;
    m_gamma = *ramp;
    m_gammaDirty = true;
    m_bRampLeavesValues = LeavesEveryValue(m_gamma);
}

void Device::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) {
    // Gives back the full 16-bit values as they were set, not rounded to what the window shows.
    if (swapChain == 0 && ramp) *ramp = m_gamma;
}

}
