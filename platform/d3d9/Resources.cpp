// Resources: textures (2D and cube) with a memory copy of every level, surfaces, vertex and index
// buffers, each backed by GL objects of the device's context.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/d3d9/D3D9Internal.h"
#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/GL.h"

namespace d3d9impl {
namespace {

// Anything but DXT1 and DXT3 is taken for DXT5, so call this for compressed formats only. DXT1
// uses the RGBA variant to keep the transparent entry of its three-colour blocks.
GLenum CompressedFormatOf(D3DFORMAT f) {
    return f == D3DFMT_DXT1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
           : f == D3DFMT_DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                              : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
}

// Counts levels down to 1x1, holding the shorter side at 1 once it gets there: 8x2, 4x1, 2x1, 1x1
// makes 4.
UINT FullChain(UINT w, UINT h) {
    UINT levels = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++levels;
    }
    return levels;
}

// Hands out a pointer straight into the image's memory, so that memory must not be resized until
// the unlock. An image can be locked once at a time, and one whose pixels live only on the GPU is
// refused. Of the flags only D3DLOCK_READONLY matters here.
HRESULT LockImage(Image& img, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (!locked || img.locked) return D3DERR_INVALIDCALL;
    const FormatInfo* info = InfoOf(img.format);
    if (!info || img.gpuOnly) return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            rect->right > static_cast<LONG>(img.width) || rect->bottom > static_cast<LONG>(img.height))
            return D3DERR_INVALIDCALL;
        // Compressed images are addressed by block, and the pitch is that of a block row. In a
        // DXT1 image 64 wide (pitch 128), left 8 and top 4 give 1 * 128 + 2 * 8 = 144.
        if (info->compressed)
            offset =
                static_cast<size_t>(rect->top / 4) * img.Pitch() + static_cast<size_t>(rect->left / 4) * info->bytes;
        else
            offset = static_cast<size_t>(rect->top) * img.Pitch() + static_cast<size_t>(rect->left) * info->bytes;
    }
    locked->pBits = img.memory.data() + offset;
    locked->Pitch = static_cast<INT>(img.Pitch());
    img.locked = true;
    img.lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
    // From here the caller may change the bytes, so the image no longer counts as matching its GL
    // copy, nor the tag as naming its content. A read-only lock withdraws both as well.
    img.uploaded = false;
    img.tag = 0;
    return D3D_OK;
}

}

// Registration happens before the derived object is built, so at this moment the device may note
// the pointer but not rely on derived members. A null device leaves the object untracked.
Tracked::Tracked(Device* device, bool defaultPool) : m_device(device), m_defaultPool(defaultPool) {
    if (m_device) m_device->Register(this);
}

// Runs after the derived destructors, which therefore still have the device while they give back
// their GL objects.
Tracked::~Tracked() {
    if (m_device) m_device->Unregister(this);
}

// Records the description only; images and the GL texture come with Create. Zero levels asks for
// the full chain.
TextureStore::TextureStore(Device* device, UINT width, UINT height, UINT levels, UINT faces, DWORD usage,
                           D3DFORMAT format, D3DPOOL pool)
    : Tracked(device, pool == D3DPOOL_DEFAULT), m_width(width), m_height(height),
      m_levels(levels ? levels : FullChain(width, height)), m_faces(faces), m_usage(usage), m_format(format),
      m_pool(pool) {}

TextureStore::~TextureStore() {
    for (Surface* s : m_surfaces) delete s;
    // Counted before a kept texture takes the images away.
    if (m_glTexture) {
        // Takes back the same sum of level sizes that Create added, also when the device goes on
        // to keep the texture.
        int64_t bytes = 0;
        for (const Image& img : m_images) bytes += static_cast<int64_t>(LevelBytes(img.format, img.width, img.height));
        CountGpuBytes(-bytes);
    }
    // The device is offered the texture first as a reusable render target, then as reusable
    // content, and it is deleted only when neither offer is taken. A store whose Create failed is
    // not offered, because both paths require m_created.
    if (m_device && m_glTexture && !(m_created && KeepableKind() && m_device->KeepTarget(*this)) &&
        !(KeepableTexture() && m_device->KeepTexture(this))) {
        m_device->MakeCurrent();
        // GL unbinds a deleted texture and may give its name to a new one, so bindings remembered
        // by name would be wrong afterwards.
        m_device->ForgetTextureBindings();
        glDeleteTextures(1, &m_glTexture);
    }
}

// Zeroing the GL names makes the destructor skip its GL calls, and level surfaces lose the device
// pointer that SurfaceAt gave them.
void TextureStore::OnDeviceGone() {
    m_glTexture = 0;
    for (Surface* s : m_surfaces)
        if (s) s->m_device = nullptr;
    for (Image& img : m_images) img.glTexture = 0;
}

// Makes the images and, for the default and managed pools, the GL texture. Content is ordered face
// by face, with level l of face f at f * m_levels + l. On false the store can only be destroyed;
// the destructor returns whatever was already made.
bool TextureStore::Create(const std::vector<std::vector<uint8_t>>* content, uint64_t tag) {
    const FormatInfo* info = InfoOf(m_format);
    if (!info || info->depth || m_width == 0 || m_height == 0 || m_width > 8192 || m_height > 8192) return false;
    const bool renderTarget = (m_usage & D3DUSAGE_RENDERTARGET) != 0;
    // Render targets live on the GPU alone, so they must be uncompressed and in the default pool.
    if (renderTarget && (info->compressed || m_pool != D3DPOOL_DEFAULT)) return false;
    // Clamped before the content is counted: a 16x16 texture asked for 10 levels has 5, and the
    // content must then hold 5 per face.
    if (m_levels > FullChain(m_width, m_height)) m_levels = FullChain(m_width, m_height);
    if (content && (renderTarget || content->size() != static_cast<size_t>(m_faces) * m_levels)) return false;
    const bool gl = m_pool == D3DPOOL_DEFAULT || m_pool == D3DPOOL_MANAGED;
    // A kept texture of the same bytes holds them already, in GL and in its memory copies, under the
    // same parameters: nothing is allocated, cleared or uploaded. Its levels' sizes were checked when
    // it was made with those bytes and this description.
    const bool same = gl && content && m_device->TakeTexture(this, *content, tag);
    // All sizes are checked before anything is allocated, since GL later reads these vectors by
    // the level's dimensions.
    if (content && !same)
        for (UINT l = 0; l < m_levels; ++l)
            for (UINT f = 0; f < m_faces; ++f)
                if ((*content)[f * m_levels + l].size() !=
                    LevelBytes(m_format, std::max(1u, m_width >> l), std::max(1u, m_height >> l)))
                    return false;
    m_glTarget = m_faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    // A taken texture brings its images along, and a resize to the count they already have leaves
    // them untouched. Level surfaces point into this vector, so it must not change size after
    // Create.
    m_images.resize(static_cast<size_t>(m_faces) * m_levels);
    // Level surfaces are made when asked for, and only a target that may be kept tracks its writes.
    m_written.assign(KeepableKind() ? m_images.size() : 0, false);
    // A kept target has its storage already (the images it wrote stale): only its parameters are set
    // again.
    std::vector<bool> stale;
    // Looked for only when no texture with the same content was taken. Zero means that none was
    // available and a new name is needed.
    const GLuint kept = !same && gl && KeepableKind()
                            ? m_device->TakeTarget(m_width, m_height, m_format, m_levels, m_faces, &stale)
                            : 0;
    if (gl && !same) {
        m_device->MakeCurrent();
        if (kept)
            m_glTexture = kept;
        else
            glGenTextures(1, &m_glTexture);
        // This unit lies past units 0 to kMaxSamplers - 1, so binding here replaces no texture
        // bound on those.
        glActiveTexture(GL_TEXTURE0 + kMaxSamplers);
        glBindTexture(m_glTarget, m_glTexture);
        glTexParameteri(m_glTarget, GL_TEXTURE_BASE_LEVEL, 0);
        // GL's default maximum level is 1000; without this a shorter chain would be incomplete for
        // mipmapped sampling.
        glTexParameteri(m_glTarget, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(m_levels - 1));
        const GLint swizzle[4] = {static_cast<GLint>(info->swizzle[0]), static_cast<GLint>(info->swizzle[1]),
                                  static_cast<GLint>(info->swizzle[2]), static_cast<GLint>(info->swizzle[3])};
        glTexParameteriv(m_glTarget, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    int64_t bytes = 0;
    for (UINT f = 0; f < m_faces; ++f)
        for (UINT l = 0; l < m_levels; ++l) {
            Image& img = At(f, l);
            img.format = m_format;
            // Each side halves per level but stops at 1: level 3 of a 16x4 texture is 2x1.
            img.width = std::max(1u, m_width >> l);
            img.height = std::max(1u, m_height >> l);
            // LockImage refuses such images, since a render target gets no memory copy below.
            img.gpuOnly = renderTarget;
            if (content && !same)
                img.memory = (*content)[f * m_levels + l];
            else if (!renderTarget && !same)
                img.memory.assign(LevelBytes(m_format, img.width, img.height), 0);
            if (!gl) continue;
            img.glTexture = m_glTexture;
            // GL numbers the six cube faces consecutively in the same order as Direct3D: +X, -X,
            // +Y, -Y, +Z, -Z.
            img.glTarget = m_faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
            img.glLevel = static_cast<int>(l);
            img.uploaded = same;
            // Only images of a reused target can be stale, meaning that they still show what their
            // last owner drew. One stale image marks the whole store.
            img.stale = kept && f * m_levels + l < stale.size() && stale[f * m_levels + l];
            m_stale = m_stale || img.stale;
            const GLsizei w = static_cast<GLsizei>(img.width), h = static_cast<GLsizei>(img.height);
            // A reused texture has its storage already. Compressed storage is made together with
            // its bytes where the driver takes S3TC; otherwise decoded storage is allocated empty
            // and filled by Upload.
            if (kept || same)
                ;
            else if (info->compressed && m_device->m_s3tc)
                glCompressedTexImage2D(img.glTarget, img.glLevel, CompressedFormatOf(m_format), w, h, 0,
                                       static_cast<GLsizei>(img.memory.size()), img.memory.data());
            else
                glTexImage2D(img.glTarget, img.glLevel, static_cast<GLint>(info->glInternal), w, h, 0,
                             info->compressed ? GL_BGRA : info->glFormat,
                             info->compressed ? GL_UNSIGNED_BYTE : info->glType, nullptr);
            bytes += static_cast<int64_t>(LevelBytes(m_format, img.width, img.height));
        }
    if (gl) {
        // Counted before the error check, because the destructor subtracts these bytes whenever a
        // GL name is set, after a failed Create too.
        CountGpuBytes(bytes);
        if (!same && glGetError() != GL_NO_ERROR) return false;
        if (content && !same)
            for (Image& img : m_images) m_device->Upload(img);
        // The tag identifies the content for later reuse, so it is given only to images whose
        // bytes reached GL.
        if (content)
            for (Image& img : m_images) img.tag = img.uploaded ? tag : 0;
    }
    // Set last, so that a half-made texture is not offered for keeping.
    m_created = true;
    return true;
}

// A texture can be kept for its content only if GL and memory agree on every level: nothing
// locked, nothing waiting for upload. Render targets are left out because drawing changes them
// without touching the memory copy.
bool TextureStore::KeepableTexture() const {
    if (!m_created || !m_glTexture || m_pool != D3DPOOL_MANAGED || (m_usage & D3DUSAGE_RENDERTARGET)) return false;
    for (const Image& img : m_images)
        if (img.locked || !img.uploaded) return false;
    return true;
}

HRESULT TextureStore::Lock(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (face >= m_faces || level >= m_levels) return D3DERR_INVALIDCALL;
    // m_written is empty unless the store is of a keepable kind. The mark is set before the lock
    // is judged, so a refused lock counts as a write too.
    if (!m_written.empty()) m_written[face * m_levels + level] = true;
    return LockImage(At(face, level), locked, rect, flags);
}

HRESULT TextureStore::Unlock(UINT face, UINT level) {
    if (face >= m_faces || level >= m_levels) return D3DERR_INVALIDCALL;
    Image& img = At(face, level);
    if (!img.locked) return D3DERR_INVALIDCALL;
    img.locked = false;
    // The whole image is handed over, not just the locked rectangle. Images of pools without a GL
    // texture have the name 0 and stay in memory.
    if (!img.lockReadOnly && m_device && img.glTexture) m_device->Upload(img);
    return D3D_OK;
}

HRESULT TextureStore::Desc(UINT level, D3DSURFACE_DESC* desc) const {
    if (!desc || level >= m_levels) return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{};
    desc->Format = m_format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = m_usage;
    desc->Pool = m_pool;
    // The same halving as in Create: level 7 of a 256x64 texture is 2x1.
    desc->Width = std::max(1u, m_width >> level);
    desc->Height = std::max(1u, m_height >> level);
    return D3D_OK;
}

// Makes the surface of a level on first request and returns the same one afterwards. The store
// owns it and deletes it in its destructor. Face and level are not checked here, so callers must
// do it.
Surface* TextureStore::SurfaceAt(UINT face, UINT level, IUnknown* container) {
    if (m_surfaces.empty()) m_surfaces.assign(m_images.size(), nullptr);
    Surface*& s = m_surfaces[face * m_levels + level];
    // A level surface locks its image directly, past TextureStore::Lock, so the write is assumed
    // as soon as the surface is handed out.
    if (!m_written.empty()) m_written[face * m_levels + level] = true;
    if (!s) {
        // Levels are not tracked by the device themselves: the store clears their device when it goes.
        s = new Surface(nullptr, Surface::Kind::Level, m_pool, m_usage);
        s->m_device = m_device;
        s->m_level = &At(face, level);
        s->m_store = this;
        s->m_container = container;
    }
    return s;
}

// The reported type decides the cast, so the texture must have been made by this layer. Null and
// other resource types give null.
TextureStore* StoreOf(IDirect3DBaseTexture9* texture) {
    if (!texture) return nullptr;
    if (texture->GetType() == D3DRTYPE_TEXTURE) return static_cast<Texture*>(texture)->m_store;
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE) return static_cast<CubeTexture*>(texture)->m_store;
    return nullptr;
}

Texture::~Texture() { delete m_store; }

HRESULT Texture::GetDevice(IDirect3DDevice9** device) {
    // Fails once the device is gone; otherwise the caller receives a reference of its own to
    // release.
    if (!device || !m_store->m_device) return D3DERR_INVALIDCALL;
    m_store->m_device->AddRef();
    *device = m_store->m_device;
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (!surface || level >= m_store->m_levels) return D3DERR_INVALIDCALL;
    *surface = m_store->SurfaceAt(0, level, this);
    // The surface has no count of its own: the reference taken here is on the texture, and
    // releasing the surface gives it back.
    AddRef();
    return D3D_OK;
}

CubeTexture::~CubeTexture() { delete m_store; }

HRESULT CubeTexture::GetDevice(IDirect3DDevice9** device) {
    if (!device || !m_store->m_device) return D3DERR_INVALIDCALL;
    m_store->m_device->AddRef();
    *device = m_store->m_device;
    return D3D_OK;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
    if (!surface || face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= m_store->m_levels) return D3DERR_INVALIDCALL;
    *surface = m_store->SurfaceAt(face, level, this);
    AddRef();
    return D3D_OK;
}

// A level surface is not reported as a default-pool object, since its texture is registered as one
// already.
Surface::Surface(Device* device, Kind kind, D3DPOOL pool, DWORD usage)
    : Tracked(device, pool == D3DPOOL_DEFAULT && kind != Kind::Level), m_kind(kind), m_pool(pool), m_usage(usage) {}

Surface::~Surface() {
    // The image and its GL texture belong to the store, which frees them.
    if (m_kind == Kind::Level) return;
    // Depth surfaces are counted at 4 bytes per pixel whatever their format, as in
    // CreateDepthStencilSurface; the two must match or the total drifts.
    const int64_t bytes = static_cast<int64_t>(m_own.width) * m_own.height * 4;
    if (m_own.glTexture) {
        if (m_device) {
            m_device->MakeCurrent();
            m_device->ForgetTextureBindings();
            glDeleteTextures(1, &m_own.glTexture);
        }
        CountGpuBytes(-bytes);
    }
    if (m_own.glRenderbuffer) {
        // A depth buffer the application made is offered for reuse before it is deleted; the
        // device's own is not. The bytes are subtracted either way and added again when the buffer
        // is taken.
        if (m_device && !(m_kind == Kind::DepthStencil && !m_deviceOwned &&
                          m_device->KeepDepth(m_own.glRenderbuffer, m_own.width, m_own.height, m_own.format))) {
            m_device->MakeCurrent();
            glDeleteRenderbuffers(1, &m_own.glRenderbuffer);
        }
        CountGpuBytes(-bytes);
    }
}

void Surface::OnDeviceGone() {
    m_own.glTexture = 0;
    m_own.glRenderbuffer = 0;
}

// Levels share the reference count of their texture; the device's own surfaces hold the device.
ULONG Surface::AddRef() {
    if (m_container) return m_container->AddRef();
    const ULONG n = ++m_refs;
    if (m_deviceOwned && m_device) m_device->AddRef();
    return n;
}

ULONG Surface::Release() {
    if (m_container) return m_container->Release();
    // An extra release stops here instead of wrapping the count to its largest value.
    if (m_refs == 0) return 0;
    const ULONG n = --m_refs;
    if (m_deviceOwned) {
        // Releasing the device may end the device and this surface with it, so only the local
        // count is used afterwards. A device-owned surface is not deleted at zero; its owner does
        // that.
        if (m_device) m_device->Release();
    } else if (n == 0) {
        delete this;
    }
    return n;
}

HRESULT Surface::GetDevice(IDirect3DDevice9** device) {
    if (!device || !m_device) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    const Image& img = Img();
    *desc = D3DSURFACE_DESC{};
    desc->Format = img.format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = m_usage;
    desc->Pool = m_pool;
    desc->Width = img.width;
    desc->Height = img.height;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    Image& img = Img();
    if (m_kind == Kind::BackBuffer) {
        // The back buffer is read into a memory copy for the lock and written back at the unlock.
        if (!locked || img.locked || !m_device) return D3DERR_INVALIDCALL;
        // The whole back buffer is read even for a small rectangle, because the unlock writes the
        // whole copy back and the rest must keep its pixels.
        img.memory.resize(LevelBytes(img.format, img.width, img.height));
        const RECT all{0, 0, static_cast<LONG>(img.width), static_cast<LONG>(img.height)};
        if (!m_device->ReadGpu(img, all, img.memory.data(), img.Pitch())) return D3DERR_INVALIDCALL;
        // LockImage refuses images marked gpuOnly, so the mark is lifted just for this call.
        img.gpuOnly = false;
        const HRESULT hr = LockImage(img, locked, rect, flags);
        img.gpuOnly = true;
        return hr;
    }
    if (m_kind == Kind::DepthStencil) return D3DERR_INVALIDCALL;
    return LockImage(img, locked, rect, flags);
}

HRESULT Surface::UnlockRect() {
    Image& img = Img();
    if (!img.locked) return D3DERR_INVALIDCALL;
    img.locked = false;
    if (m_kind == Kind::BackBuffer) {
        const RECT all{0, 0, static_cast<LONG>(img.width), static_cast<LONG>(img.height)};
        if (!img.lockReadOnly && m_device) m_device->WriteGpu(img, all, img.memory.data(), img.Pitch());
        // The copy serves a single lock; clear alone would keep its capacity allocated.
        img.memory.clear();
        img.memory.shrink_to_fit();
        return D3D_OK;
    }
    if (!img.lockReadOnly && m_device && img.glTexture) m_device->Upload(img);
    return D3D_OK;
}

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : Tracked(device, pool == D3DPOOL_DEFAULT), m_length(length), m_usage(usage), m_fvf(fvf), m_pool(pool) {
    // A reused buffer also brings its old memory vector, emptied but with its capacity. GlBuffer
    // and Memory do the filling later, so nothing is uploaded here.
    m_gl = device->TakeBuffer(GL_ARRAY_BUFFER, length, (usage & D3DUSAGE_DYNAMIC) != 0, &m_memory);
    if (!m_gl) {
        device->MakeCurrent();
        glGenBuffers(1, &m_gl);
    }
    CountGpuBytes(length);
}

std::vector<uint8_t>& VertexBuffer::Memory() {
    // Zero-fills on first use. After that the sizes agree, so further calls do not move the bytes
    // under a pointer given out by Lock.
    if (m_memory.size() != m_length) m_memory.assign(m_length, 0);
    return m_memory;
}

// The bytes and the GL storage are made at the first lock or draw: many buffers (a hundred tyre-mark
// strips at every world start) are made and released unused.
unsigned VertexBuffer::GlBuffer() {
    if (m_gl && m_glStale && m_device) {
        m_device->MakeCurrent();
        glBindBuffer(GL_ARRAY_BUFFER, m_gl);
        const std::vector<uint8_t>& memory = Memory();
        // Every byte is written, so a kept buffer's storage shows nothing of its last owner; a driver
        // rewrites storage of the same size and usage in place.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(memory.size()), memory.data(),
                     (m_usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        m_glStale = false;
    }
    return m_gl;
}

VertexBuffer::~VertexBuffer() {
    if (m_device && m_gl &&
        !m_device->KeepBuffer(m_gl, GL_ARRAY_BUFFER, m_glStale ? 0 : m_length, (m_usage & D3DUSAGE_DYNAMIC) != 0,
                              std::move(m_memory))) {
        m_device->MakeCurrent();
        glDeleteBuffers(1, &m_gl);
    }
    // Made signed before the minus, since negating a UINT would wrap to a large positive number.
    CountGpuBytes(-static_cast<int64_t>(m_length));
}

HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** device) {
    if (!device || !m_device) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

namespace {

HRESULT LockBuffer(std::vector<uint8_t>& memory, UINT offset, UINT size, void** data, DWORD flags, bool& locked,
                   UINT& lockOffset, UINT& lockSize, bool& discard) {
    // The offset is tested before it is subtracted, so the remaining size cannot wrap. In a
    // 100-byte buffer, offset 40 with size 0 locks the remaining 60 bytes, and size 61 is refused.
    if (!data || locked || offset > memory.size()) return D3DERR_INVALIDCALL;
    if (size == 0) size = static_cast<UINT>(memory.size()) - offset;
    if (size > memory.size() - offset) return D3DERR_INVALIDCALL;
    *data = memory.data() + offset;
    locked = true;
    lockOffset = offset;
    // A size of 0 tells the unlock that there is nothing to send.
    lockSize = (flags & D3DLOCK_READONLY) ? 0 : size;
    discard = (flags & D3DLOCK_DISCARD) != 0;
    return D3D_OK;
}

// Sends the locked range to GL; a discarding lock orphans the old storage first, so the driver
// need not wait for draws still using it.
void UnlockBuffer(Device* device, GLenum target, unsigned gl, const std::vector<uint8_t>& memory, UINT offset,
                  UINT size, bool discard, DWORD usage) {
    if (!device || !gl || size == 0) return;
    device->MakeCurrent();
    glBindBuffer(target, gl);
    if (discard) {
        // The new storage starts undefined, so the whole memory copy is sent and not just the
        // locked range.
        glBufferData(target, static_cast<GLsizeiptr>(memory.size()), nullptr,
                     (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        glBufferSubData(target, 0, static_cast<GLsizeiptr>(memory.size()), memory.data());
    } else if (offset == 0 && size == memory.size()) {
        // A whole rewrite as new contents: a driver rewrites storage of the same size and usage in place,
        // and takes no partial update of a static buffer for one (reused buffers would warn at each).
        glBufferData(target, static_cast<GLsizeiptr>(size), memory.data(),
                     (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    } else {
        glBufferSubData(target, offset, size, memory.data() + offset);
    }
}

}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    return LockBuffer(Memory(), offset, size, data, flags, m_locked, m_lockOffset, m_lockSize, m_discard);
}

HRESULT VertexBuffer::Unlock() {
    if (!m_locked) return D3DERR_INVALIDCALL;
    m_locked = false;
    // GL has no contents from this buffer yet, so a partial update has nothing to build on:
    // GlBuffer sends everything. After a read-only lock the buffer simply stays stale.
    if (m_glStale) {
        if (m_lockSize > 0) GlBuffer();
        return D3D_OK;
    }
    UnlockBuffer(m_device, GL_ARRAY_BUFFER, m_gl, m_memory, m_lockOffset, m_lockSize, m_discard, m_usage);
    return D3D_OK;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = D3DVERTEXBUFFER_DESC{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, m_usage, m_pool, m_length, m_fvf};
    return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : Tracked(device, pool == D3DPOOL_DEFAULT), m_usage(usage), m_format(format), m_pool(pool) {
    m_gl = device->TakeBuffer(GL_ELEMENT_ARRAY_BUFFER, length, (usage & D3DUSAGE_DYNAMIC) != 0, &m_memory);
    // Unlike a vertex buffer, both the memory and the GL storage are made at once. The zeros sent
    // below also overwrite whatever a reused buffer held. The vector's size serves as the buffer's
    // length from now on.
    m_memory.assign(length, 0);
    device->MakeCurrent();
    if (!m_gl) glGenBuffers(1, &m_gl);
    // The element binding belongs to the vertex array; binding here for the upload is harmless.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_gl);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, length, m_memory.data(),
                 (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    CountGpuBytes(length);
}

IndexBuffer::~IndexBuffer() {
    // Read before the vector is offered to KeepBuffer, which may move it away and leave the size
    // at 0.
    const UINT length = static_cast<UINT>(m_memory.size());
    if (m_device && m_gl &&
        !m_device->KeepBuffer(m_gl, GL_ELEMENT_ARRAY_BUFFER, length, (m_usage & D3DUSAGE_DYNAMIC) != 0,
                              std::move(m_memory))) {
        m_device->MakeCurrent();
        glDeleteBuffers(1, &m_gl);
    }
    CountGpuBytes(-static_cast<int64_t>(length));
}

HRESULT IndexBuffer::GetDevice(IDirect3DDevice9** device) {
    if (!device || !m_device) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    return LockBuffer(m_memory, offset, size, data, flags, m_locked, m_lockOffset, m_lockSize, m_discard);
}

HRESULT IndexBuffer::Unlock() {
    if (!m_locked) return D3DERR_INVALIDCALL;
    m_locked = false;
    UnlockBuffer(m_device, GL_ELEMENT_ARRAY_BUFFER, m_gl, m_memory, m_lockOffset, m_lockSize, m_discard, m_usage);
    return D3D_OK;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = D3DINDEXBUFFER_DESC{m_format, D3DRTYPE_INDEXBUFFER, m_usage, m_pool, static_cast<UINT>(m_memory.size())};
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE*) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    TextureStore* store = new TextureStore(this, width, height, levels, 1, usage, format, pool);
    // The wrapper owns the store from here on, so a single Release after a failed Create disposes
    // of both through ~Texture.
    Texture* t = new Texture(store);
    if (!store->Create()) {
        t->Release();
        return D3DERR_INVALIDCALL;
    }
    *texture = t;
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, HANDLE*) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    TextureStore* store = new TextureStore(this, edgeLength, edgeLength, levels, 6, usage, format, pool);
    CubeTexture* t = new CubeTexture(store);
    if (!store->Create()) {
        t->Release();
        return D3DERR_INVALIDCALL;
    }
    *texture = t;
    return D3D_OK;
}

}

namespace d3d9internal {

// Creates a texture already filled with its levels: one face needs the texture pointer, six need
// the cube pointer and equal sides. Both results are cleared first and only the matching one is
// set. The device must be one of this layer's, because it is cast without a check.
HRESULT CreateTextureWithLevels(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, UINT faces, DWORD usage,
                                D3DFORMAT format, D3DPOOL pool, const std::vector<std::vector<uint8_t>>& content,
                                uint64_t tag, IDirect3DTexture9** texture, IDirect3DCubeTexture9** cube) {
    if (texture) *texture = nullptr;
    if (cube) *cube = nullptr;
    const bool flat = faces == 1 && texture, sixFaces = faces == 6 && cube && width == height;
    if (!device || !(flat || sixFaces)) return D3DERR_INVALIDCALL;
    auto* store = new d3d9impl::TextureStore(static_cast<d3d9impl::Device*>(device), width, height, levels, faces,
                                             usage, format, pool);
    d3d9impl::Texture* t = flat ? new d3d9impl::Texture(store) : nullptr;
    d3d9impl::CubeTexture* c = flat ? nullptr : new d3d9impl::CubeTexture(store);
    if (!store->Create(&content, tag)) {
        if (t) t->Release();
        if (c) c->Release();
        return D3DERR_INVALIDCALL;
    }
    if (t) *texture = t;
    if (c) *cube = c;
    return D3D_OK;
}

uint64_t KeptTextureBytes(IDirect3DDevice9* device) {
    return device ? static_cast<d3d9impl::Device*>(device)->KeptTextureBytes() : 0;
}

}

namespace d3d9impl {

// Takes over a released GL buffer for later reuse, dropping the oldest ones until both the count
// and the byte limit hold. Refusing an oversized buffer first guarantees that the loop ends, as an
// empty list has room for any other. On false the name and the memory stay with the caller.
bool Device::KeepBuffer(unsigned gl, unsigned target, UINT length, bool dynamic, std::vector<uint8_t>&& memory) {
    if (m_lost || !gl || length > kMaxKeptBufferBytes) return false;
    while (!m_keptBuffers.empty() &&
           (m_keptBuffers.size() == kMaxKeptBuffers || m_keptBufferBytes + length > kMaxKeptBufferBytes)) {
        MakeCurrent();
        glDeleteBuffers(1, &m_keptBuffers.front().gl);
        m_keptBufferBytes -= m_keptBuffers.front().length;
        m_keptBuffers.erase(m_keptBuffers.begin());
    }
    memory.clear();
    m_keptBuffers.push_back(KeptBuffer{gl, target, length, dynamic, std::move(memory)});
    m_keptBufferBytes += length;
    return true;
}

unsigned Device::TakeBuffer(unsigned target, UINT length, bool dynamic, std::vector<uint8_t>* memory) {
    // Newest first: the buffers of the world that just ended.
    size_t bare = m_keptBuffers.size();
    for (size_t i = m_keptBuffers.size(); i-- > 0;) {
        KeptBuffer& k = m_keptBuffers[i];
        if (k.length == 0 && bare == m_keptBuffers.size()) bare = i;
        if (k.length == length && k.target == target && k.dynamic == dynamic) return TakeKeptBuffer(i, memory);
    }
    return bare < m_keptBuffers.size() ? TakeKeptBuffer(bare, memory) : 0;
}

unsigned Device::TakeKeptBuffer(size_t i, std::vector<uint8_t>* memory) {
    KeptBuffer& k = m_keptBuffers[i];
    // Copied out first, since k refers into the list and is no longer valid after the erase.
    const unsigned gl = k.gl;
    *memory = std::move(k.memory);
    memory->clear();
    m_keptBufferBytes -= k.length;
    m_keptBuffers.erase(m_keptBuffers.begin() + static_cast<std::ptrdiff_t>(i));
    return gl;
}

void Device::DropKeptBuffers() {
    if (m_keptBuffers.empty()) return;
    MakeCurrent();
    for (const KeptBuffer& k : m_keptBuffers) glDeleteBuffers(1, &k.gl);
    m_keptBuffers.clear();
    m_keptBufferBytes = 0;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   HANDLE*) {
    // The upper limit is 256 MiB, 268435456 bytes. Zero length is refused as well, which leaves a
    // kept length of 0 free to mark a name without storage.
    if (!buffer || length == 0 || length > (256u << 20)) return D3DERR_INVALIDCALL;
    *buffer = new VertexBuffer(this, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE*) {
    if (!buffer || length == 0 || length > (256u << 20) || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *buffer = new IndexBuffer(this, length, usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE*) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = InfoOf(format);
    if (!info || info->depth || width == 0 || height == 0 || width > 8192 || height > 8192) return D3DERR_INVALIDCALL;
    // Lives in memory only: no GL texture is made, so its unlocks upload nothing.
    Surface* s = new Surface(this, Surface::Kind::Plain, pool, 0);
    s->m_own.format = format;
    s->m_own.width = width;
    s->m_own.height = height;
    s->m_own.memory.assign(LevelBytes(format, width, height), 0);
    *surface = s;
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD, BOOL, IDirect3DSurface9** surface, HANDLE*) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // DepthFormatSupported has to accept formats of the table only, since InfoOf's result is used
    // directly below.
    if (!DepthFormatSupported(format) || multiSample != D3DMULTISAMPLE_NONE || width == 0 || height == 0 ||
        width > 8192 || height > 8192)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    Surface* s = new Surface(this, Surface::Kind::DepthStencil, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL);
    Image& d = s->m_own;
    d.format = format;
    d.width = width;
    d.height = height;
    d.gpuOnly = true;
    d.glRenderbuffer = TakeDepth(width, height, format);
    // A reused renderbuffer still holds the depths of its last owner, which this mark records; a
    // new one gets its storage below.
    d.stale = d.glRenderbuffer != 0;
    if (!d.glRenderbuffer) {
        glGenRenderbuffers(1, &d.glRenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, d.glRenderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, InfoOf(format)->glInternal, static_cast<GLsizei>(width),
                              static_cast<GLsizei>(height));
    }
    // Must stay equal to what ~Surface subtracts: 1024x768 counts 3145728 bytes for any depth
    // format.
    CountGpuBytes(static_cast<int64_t>(width) * height * 4);
    *surface = s;
    return D3D_OK;
}

}

namespace d3d9impl {

Query::Query(Device* device) : Tracked(device, false) {
    device->MakeCurrent();
    glGenQueries(1, &m_gl);
}

Query::~Query() {
    if (m_device && m_gl) {
        m_device->MakeCurrent();
        // GL allows one active query per target, so a running one is ended to leave the target
        // free for the next.
        if (m_running) glEndQuery(GL_SAMPLES_PASSED);
        glDeleteQueries(1, &m_gl);
    }
}

HRESULT Query::GetDevice(IDirect3DDevice9** device) {
    if (!device || !m_device) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

HRESULT Query::Issue(DWORD flags) {
    if (!m_device || !m_gl) return D3DERR_DEVICELOST;
    m_device->MakeCurrent();
    // A begin while running starts the count again, as Direct3D does.
    if ((flags & D3DISSUE_BEGIN) && !m_running) {
        glBeginQuery(GL_SAMPLES_PASSED, m_gl);
        m_running = true;
    } else if ((flags & D3DISSUE_BEGIN) && m_running) {
        glEndQuery(GL_SAMPLES_PASSED);
        glBeginQuery(GL_SAMPLES_PASSED, m_gl);
    }
    // An end without a begin is ignored and does not set m_issued, so GetData keeps refusing until
    // a count has been completed.
    if ((flags & D3DISSUE_END) && m_running) {
        glEndQuery(GL_SAMPLES_PASSED);
        m_running = false;
        m_issued = true;
    }
    return D3D_OK;
}

HRESULT Query::GetData(void* data, DWORD size, DWORD flags) {
    if (!m_device || !m_gl) return D3DERR_DEVICELOST;
    if (!m_issued || m_running) return D3DERR_INVALIDCALL;
    m_device->MakeCurrent();
    GLuint ready = 0;
    // Availability is asked first because reading the result itself would wait for the GPU.
    glGetQueryObjectuiv(m_gl, GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) {
        // Without a flush the commands may sit unsent in the driver, and a caller polling in a
        // loop could wait very long.
        if (flags & D3DGETDATA_FLUSH) glFlush();
        return S_FALSE;
    }
    // Null or too little room still reports S_OK, so a caller can ask whether the count is ready
    // without fetching it.
    if (data && size >= sizeof(DWORD)) {
        GLuint samples = 0;
        glGetQueryObjectuiv(m_gl, GL_QUERY_RESULT, &samples);
        *static_cast<DWORD*>(data) = samples;
    }
    return D3D_OK;
}

HRESULT Device::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
    if (type != D3DQUERYTYPE_OCCLUSION) return D3DERR_NOTAVAILABLE;
    // A null pointer merely asks whether the type is supported, and nothing is made.
    if (query) *query = new Query(this);
    return D3D_OK;
}

}
