#pragma once
// The device layer's own classes, shared by its sources; nothing outside platform/d3d9 includes it.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/Formats.h"

struct SDL_Window;

namespace d3d9impl {

class Device;

constexpr int kMaxSamplers = 16;
constexpr int kMaxStages = 8;
constexpr int kMaxStreams = 4;
constexpr int kMaxClipPlanes = 6;

// Reference counting of the layer's objects, as COM.
template <class Interface>
class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

protected:
    ULONG m_refs = 1;
};

// A resource the device tracks: when the device goes, its GL objects go with the context and the
// resource keeps only its memory copy.
class Tracked {
public:
    Tracked(Device* device, bool defaultPool);
    virtual ~Tracked();
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    virtual void OnDeviceGone() = 0;

    Device* m_device;
    bool m_defaultPool;
    size_t m_trackedIndex = 0;  // where the device's list holds it
};

// One image: a texture level, the back buffer, a depth buffer or a system-memory surface. Images
// whose GL side is authoritative (render targets, depth buffers) keep no memory copy.
struct Image {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0;
    UINT height = 0;
    std::vector<uint8_t> memory;
    unsigned glTexture = 0;  // owner's texture (not owned by the image)
    unsigned glTarget = 0;   // GL_TEXTURE_2D or a cube face
    int glLevel = 0;
    unsigned glRenderbuffer = 0;  // depth buffers
    bool gpuOnly = false;
    bool locked = false;
    bool lockReadOnly = false;
    bool uploaded = false;  // the GL level holds the memory copy: set by a whole upload, cleared by a lock
    uint64_t tag = 0;       // the name its maker gave the bytes it was made with; 0 once written again
    // GL holds what a released target of this description held, and the image reads as new (zeros;
    // depth and stencil 0): it is cleared before its first use.
    bool stale = false;

    UINT Pitch() const { return RowPitch(format, width); }
};

class Surface;

// The storage of a 2D or cube texture: faces x levels of images, one GL texture.
class TextureStore : public Tracked {
public:
    TextureStore(Device* device, UINT width, UINT height, UINT levels, UINT faces, DWORD usage, D3DFORMAT format,
                 D3DPOOL pool);
    ~TextureStore() override;
    void OnDeviceGone() override;
    // Storage for every level, zeroed, or holding `content` (faces x levels, each as a lock of the
    // level lays it out, named `tag` by its maker) with no clearing first.
    bool Create(const std::vector<std::vector<uint8_t>>* content = nullptr, uint64_t tag = 0);
    Image& At(UINT face, UINT level) { return m_images[face * m_levels + level]; }
    HRESULT Lock(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT Unlock(UINT face, UINT level);
    HRESULT Desc(UINT level, D3DSURFACE_DESC* desc) const;
    Surface* SurfaceAt(UINT face, UINT level, IUnknown* container);
    // A render target (2D or cube, any number of levels), whose GL texture the device may keep for
    // the next one.
    bool KeepableKind() const { return (m_usage & D3DUSAGE_RENDERTARGET) && m_pool == D3DPOOL_DEFAULT; }
    // A managed texture whose every level GL holds as its memory copy, which the device may keep.
    bool KeepableTexture() const;

    UINT m_width, m_height, m_levels, m_faces;
    DWORD m_usage;
    D3DFORMAT m_format;
    D3DPOOL m_pool;
    unsigned m_glTexture = 0;
    unsigned m_glTarget = 0;
    bool m_created = false;
    std::vector<Image> m_images;
    std::vector<Surface*> m_surfaces;  // empty until a level's surface is first asked for
    // Per image of a target the device may keep (empty for other stores): it may have been written (a
    // surface of it was handed out, or it was locked). A kept target's taker marks only these stale;
    // the rest still hold the zeros they were made with.
    std::vector<bool> m_written;
    // Some image may be stale (only a store made from a kept target's storage).
    bool m_stale = false;
};

class Texture final : public RefCounted<IDirect3DTexture9> {
public:
    explicit Texture(TextureStore* store) : m_store(store) {}
    ~Texture() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return m_store->m_levels; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override { return m_store->Desc(level, desc); }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        return m_store->Lock(0, level, locked, rect, flags);
    }
    HRESULT UnlockRect(UINT level) override { return m_store->Unlock(0, level); }

    TextureStore* m_store;
};

class CubeTexture final : public RefCounted<IDirect3DCubeTexture9> {
public:
    explicit CubeTexture(TextureStore* store) : m_store(store) {}
    ~CubeTexture() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return m_store->m_levels; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override { return m_store->Desc(level, desc); }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override {
        return m_store->Lock(face, level, locked, rect, flags);
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override { return m_store->Unlock(face, level); }

    TextureStore* m_store;
};

// The store of a texture interface (null for anything else).
TextureStore* StoreOf(IDirect3DBaseTexture9* texture);

// A surface: owns its image (system memory, back buffer, depth buffer) or stands for a level of a
// texture, whose reference count it shares.
class Surface final : public IDirect3DSurface9, public Tracked {
public:
    enum class Kind { Plain, Level, BackBuffer, DepthStencil };
    Surface(Device* device, Kind kind, D3DPOOL pool, DWORD usage);
    ~Surface() override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    void OnDeviceGone() override;
    Image& Img() { return m_level ? *m_level : m_own; }

    Kind m_kind;
    D3DPOOL m_pool;
    DWORD m_usage;
    Image m_own;
    Image* m_level = nullptr;
    TextureStore* m_store = nullptr;
    IUnknown* m_container = nullptr;  // the texture interface a level surface belongs to
    ULONG m_refs = 1;                 // own count (not for levels)
    bool m_deviceOwned = false;       // back buffer and automatic depth buffer: the device deletes them
};

class VertexBuffer final : public RefCounted<IDirect3DVertexBuffer9>, public Tracked {
public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    ~VertexBuffer() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    void OnDeviceGone() override { m_gl = 0; }
    // The GL buffer for a draw, given the buffer's bytes first if it has none yet; 0 when gone.
    unsigned GlBuffer();
    // The buffer's bytes, zeros until written.
    std::vector<uint8_t>& Memory();

    UINT m_length;
    std::vector<uint8_t> m_memory;  // empty until the first lock or draw
    DWORD m_usage, m_fvf;
    D3DPOOL m_pool;
    unsigned m_gl = 0;
    UINT m_lockOffset = 0, m_lockSize = 0;
    bool m_locked = false, m_discard = false;
    bool m_glStale = true;  // the GL buffer has no storage yet
};

class IndexBuffer final : public RefCounted<IDirect3DIndexBuffer9>, public Tracked {
public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~IndexBuffer() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    void OnDeviceGone() override { m_gl = 0; }

    std::vector<uint8_t> m_memory;
    DWORD m_usage;
    D3DFORMAT m_format;
    D3DPOOL m_pool;
    unsigned m_gl = 0;
    UINT m_lockOffset = 0, m_lockSize = 0;
    bool m_locked = false, m_discard = false;
};

// An occlusion query over a GL samples-passed query.
class Query final : public RefCounted<IDirect3DQuery9>, public Tracked {
public:
    explicit Query(Device* device);
    ~Query() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DQUERYTYPE GetType() override { return D3DQUERYTYPE_OCCLUSION; }
    DWORD GetDataSize() override { return sizeof(DWORD); }
    HRESULT Issue(DWORD flags) override;
    HRESULT GetData(void* data, DWORD size, DWORD flags) override;
    void OnDeviceGone() override { m_gl = 0; }

    unsigned m_gl = 0;
    bool m_running = false, m_issued = false;
};

// Where a vertex element reaches the programs: fixed attribute locations (see D3D9Internal.h).
struct VertexAttrib {
    int location;
    int stream;
    int offset;
    int size;       // components, or GL_BGRA for D3DCOLOR
    unsigned type;  // GL type
    bool normalized;
};

struct VertexLayout {
    std::vector<VertexAttrib> attribs;
    bool pretransformed = false;
    bool hasDiffuse = false;
    int texCoordSets = 0;
};

bool LayoutOfFvf(DWORD fvf, VertexLayout* layout);
bool LayoutOfElements(const D3DVERTEXELEMENT9* elements, VertexLayout* layout);

class VertexDeclaration final : public RefCounted<IDirect3DVertexDeclaration9> {
public:
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
    std::vector<D3DVERTEXELEMENT9> m_elements;  // with the end marker
    VertexLayout m_layout;
};

// The generated fixed-function programs, cached by the state that shapes them.
struct FixedKey {
    uint8_t pretransformed, hasDiffuse, texCoordSets, fog, alphaFunc, pad[3];
    struct Stage {
        uint8_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, texCoord, textured;
    } stage[kMaxStages];
    bool operator==(const FixedKey& o) const;
};

struct FixedKeyHash {
    size_t operator()(const FixedKey& k) const;
};

struct FixedProgram {
    unsigned program = 0;
    int uWvp, uWorld, uWorldView, uClipPlanes, uViewport, uDepth, uAlphaRef, uFog, uFogColor, uTFactor;
};

class FixedFunction {
public:
    const FixedProgram* Get(const FixedKey& key, bool clipControl);
    void Release();

private:
    std::unordered_map<FixedKey, FixedProgram, FixedKeyHash> m_cache;
};

class Device final : public RefCounted<IDirect3DDevice9> {
public:
    Device(IDirect3D9* d3d, SDL_Window* window, bool ownWindow, void* context);
    ~Device() override;
    // Back buffer, depth buffer, window size and default states for these parameters.
    HRESULT Setup(const D3DPRESENT_PARAMETERS& params);
    void MakeCurrent();
    void Register(Tracked* resource);
    void Unregister(Tracked* resource);
    // Reads or writes a rectangle of an image whose GL side is authoritative, in Direct3D layout.
    bool ReadGpu(Image& image, const RECT& rect, uint8_t* dst, UINT pitch);
    bool WriteGpu(Image& image, const RECT& rect, const uint8_t* src, UINT pitch);
    // Clears a stale image (a colour image of a target or a depth renderbuffer), or every stale image
    // of a store, to what a new one reads, each on a framebuffer of its own: for a use that is no
    // draw into it (sampling, copies, partial writes).
    void ClearStale(Image& image);
    void ClearStale(TextureStore& store);
    // Sends the memory copy of an image to its GL texture.
    void Upload(Image& image);
    // A loss forced by test control ends after its frames (or as many cooperative-level tests, since
    // the frame loop may stop counting frames while the device is lost); a focus loss ends when the
    // window has the focus again.
    void Lose(bool forced);
    void AllowReset() { m_canReset = true; }
    // Frame `frame` has begun: every listed frame before it that presented nothing is written with
    // the picture still on screen.
    void OnFrameBegun(int frame);
    // The texture units' bindings are no longer known (a texture was deleted, or the layer bound
    // others outside a draw): the next draw binds every unit again.
    void ForgetTextureBindings();
    // A released render-target texture (2D or cube, one level or a chain) kept, with the images that
    // may have been written, for the next of its description: a software driver allocates and zeroes
    // a new texture's memory page by page, and worlds make the same set of targets at every entry.
    // False when it is not kept (the caller deletes it).
    bool KeepTarget(const TextureStore& store);
    // A kept texture of that size, format, levels and faces, or 0; `stale` gets, per image, whether it
    // may hold the released one's pixels (those it wrote). Those images are marked stale and cleared
    // at their first use, not here: each clear on a framebuffer of its own is a flush of the driver's
    // scene and a wake of its threads, while a clear as the draws into a target begin is nearly free.
    unsigned TakeTarget(UINT width, UINT height, D3DFORMAT format, UINT levels, UINT faces, std::vector<bool>* stale);
    // The same for a released depth-stencil renderbuffer (the post-processing and water depth surfaces
    // are made again at every world entry); a taken one is stale.
    bool KeepDepth(unsigned renderbuffer, UINT width, UINT height, D3DFORMAT format);
    unsigned TakeDepth(UINT width, UINT height, D3DFORMAT format);
    // A released managed texture kept with its levels' memory copies (which its GL texture holds) for
    // a new texture of its description made with the same level bytes, which then needs no storage and
    // no upload of its own: worlds make the same textures at every entry. False when it is not kept
    // (the caller deletes it).
    bool KeepTexture(TextureStore* store);
    // Gives a store being created with `content` the GL texture and memory copies of a kept texture of
    // its description whose levels hold exactly those bytes: one made with the same bytes under the
    // same tag and not written since, else one whose bytes compare equal. The store's images become the
    // kept ones (memory copies in place; the caller sets the rest of each again). False when none is kept.
    bool TakeTexture(TextureStore* store, const std::vector<std::vector<uint8_t>>& content, uint64_t tag);
    uint64_t KeptTextureBytes() const;
    // A released vertex or index buffer's GL buffer kept, with its storage of `length` bytes (0: it
    // has none) and its memory copy's allocation, for the next buffer of the same length, target and
    // usage: worlds make and release the same display buffers at every entry (and some never used),
    // and a software driver allocates and frees their storage each time. False when it is not kept
    // (the caller deletes it).
    bool KeepBuffer(unsigned gl, unsigned target, UINT length, bool dynamic, std::vector<uint8_t>&& memory);
    // A kept GL buffer of that description, else one without storage, or 0; `memory` gets its
    // allocation, empty. The taker gives it all of its bytes with glBufferData before any draw.
    unsigned TakeBuffer(unsigned target, UINT length, bool dynamic, std::vector<uint8_t>* memory);
    bool Fullscreen() const { return !m_params.Windowed; }
    SDL_Window* Window() const { return m_window; }

    HRESULT TestCooperativeLevel() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    UINT GetAvailableTextureMem() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const void* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              HANDLE* sharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* sharedHandle) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) override;
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                          const POINT* destPoint) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT SetClipPlane(DWORD index, const float* plane) override;
    HRESULT GetClipPlane(DWORD index, float* plane) override;
    void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                            UINT vertexStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices, UINT primitiveCount,
                                   const void* indexData, D3DFORMAT indexFormat, const void* vertexData,
                                   UINT vertexStride) override;
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    // The effect layer's seam (D3D9Internal.h).
    unsigned m_programOverride = 0;
    int m_overrideClipPlanes = -1;  // location of the program's "qzClipPlanes", -1 when it has none
    bool m_clipControl = false;
    bool m_s3tc = false;
    bool m_clearTexture = false;  // glClearTexImage (GL 4.4), which kept targets need
    float m_maxAnisotropy = 1.f;

private:
    struct KeptTarget {
        unsigned texture;  // a renderbuffer when depth is set
        UINT width, height;
        D3DFORMAT format;
        bool depth = false;
        UINT levels = 1, faces = 1;
        std::vector<bool> written;  // per image (face x levels + level) of a colour target
    };
    bool Keep(const KeptTarget& target);
    void DeleteKept(const KeptTarget& target);
    // Oldest first, at most kMaxKeptTargets of them and kMaxKeptBytes in all.
    static constexpr size_t kMaxKeptTargets = 32;
    static constexpr uint64_t kMaxKeptBytes = 96ull << 20;
    std::vector<KeptTarget> m_keptTargets;
    void DropKeptTargets();
    struct KeptTexture {
        unsigned texture = 0;
        UINT width = 0, height = 0, levels = 0, faces = 0;
        DWORD usage = 0;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        std::vector<Image> images;  // the released store's, faces x levels, holding the memory copies
        uint64_t tag = 0;           // the levels' common tag, or 0
        // Of the levels' sizes and a few of their bytes, made only when a taker without the tag looks:
        // reading the bytes at release touches every level's cold memory.
        uint64_t fingerprint = 0;
        bool fingerprinted = false;
        uint64_t bytes = 0;
        uint64_t keptAt = 0;  // m_presents when it was kept
    };
    // Oldest first, at most kMaxKeptTextureBytes of memory copies, each freed when no new texture took
    // it within d3d9internal::kKeptTexturePresents presents (what the last world did not use).
    static constexpr uint64_t kMaxKeptTextureBytes = 64ull << 20;
    std::vector<KeptTexture> m_keptTextures;
    uint64_t m_presents = 0;
    // Every kept texture, or only those older than kKeptTexturePresents.
    void DropKeptTextures(bool all);
    struct KeptBuffer {
        unsigned gl = 0, target = 0;
        UINT length = 0;
        bool dynamic = false;
        std::vector<uint8_t> memory;
    };
    // Oldest first, at most kMaxKeptBuffers of them and kMaxKeptBufferBytes of GL storage in all (and
    // as much again of memory copies).
    static constexpr size_t kMaxKeptBuffers = 256;
    static constexpr uint64_t kMaxKeptBufferBytes = 16ull << 20;
    std::vector<KeptBuffer> m_keptBuffers;
    uint64_t m_keptBufferBytes = 0;
    unsigned TakeKeptBuffer(size_t index, std::vector<uint8_t>* memory);
    void DropKeptBuffers();

    void DefaultStates();
    void ReleaseBindings();
    void DestroyTargets();
    bool CreateTargets();
    void BindTargets();
    // Clears the bound target and depth surface where they are stale.
    void ClearStaleBound();
    void ApplyStates();
    void ApplySamplers();
    bool PrepareDraw(const VertexLayout*& layout);
    void BindAttributes(const VertexLayout& layout, const unsigned* buffers, const UINT* offsets, const UINT* strides);
    void SetFixedUniforms(const FixedProgram& p, const VertexLayout& layout);
    void ActiveClipPlanes(float planes[kMaxClipPlanes][4]) const;
    FixedKey KeyFor(const VertexLayout& layout) const;
    // Writes qzshot_N.png from the picture on screen now (the last one presented).
    void WriteScreenshot(int frame);
    HRESULT CopyRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const RECT* destRect,
                     bool linear);
    HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT startVertex, const void* indexOffset,
                 D3DFORMAT indexFormat, INT baseVertex);
    void HoldSurface(Surface*& slot, Surface* surface);
    int DefaultPoolCount() const;

    IDirect3D9* m_d3d;
    SDL_Window* m_window;
    bool m_ownWindow;
    void* m_context;
    D3DPRESENT_PARAMETERS m_params{};
    Surface* m_backBuffer = nullptr;
    Surface* m_autoDepth = nullptr;
    Surface* m_renderTarget = nullptr;
    Surface* m_depthStencil = nullptr;
    bool m_targetsDirty = true;
    unsigned m_fbo = 0, m_readFbo = 0, m_presentFbo = 0, m_copyFbo = 0, m_presentTexture = 0;
    UINT m_upVertexBytes = 0, m_upIndexBytes = 0;
    unsigned m_enabledAttribs = 0;
    unsigned m_vao = 0, m_upVertices = 0, m_upIndices = 0;
    unsigned m_samplers[kMaxSamplers] = {};
    unsigned m_gammaTexture = 0, m_presentProgram = 0;
    unsigned m_presentPlainProgram = 0;  // the present pass without the ramp
    int m_presentFlip = -1;              // the present program's row direction
    bool m_bRampLeavesValues = true;     // the gamma ramp keeps every 8-bit value
    std::vector<Tracked*> m_tracked;

    std::array<DWORD, 256> m_rs{};
    DWORD m_tss[kMaxStages][33] = {};
    DWORD m_ss[kMaxSamplers][14] = {};
    bool m_samplerDirty[kMaxSamplers] = {};
    bool m_statesDirty = true;
    IDirect3DBaseTexture9* m_textures[kMaxSamplers] = {};
    // What the GL units hold, so that a draw binds only what changed; kUnknownBinding when not known.
    static constexpr unsigned kUnknownBinding = ~0u;
    unsigned m_bound2D[kMaxSamplers] = {};
    unsigned m_boundCube[kMaxSamplers] = {};
    bool m_samplersBound = false;
    bool m_staleSampled = false;  // a texture set since the last draw may have stale images
    D3DMATRIX m_world{}, m_view{}, m_projection{};
    D3DMATRIX m_textureMatrix[kMaxStages] = {};
    D3DVIEWPORT9 m_viewport{};
    RECT m_scissor{};
    float m_clipPlanes[kMaxClipPlanes][4] = {};
    VertexDeclaration* m_decl = nullptr;
    DWORD m_fvf = 0;
    VertexLayout m_fvfLayout;
    VertexBuffer* m_streams[kMaxStreams] = {};
    UINT m_streamOffset[kMaxStreams] = {};
    UINT m_streamStride[kMaxStreams] = {};
    IndexBuffer* m_indices = nullptr;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    D3DGAMMARAMP m_gamma{};
    bool m_gammaDirty = true;
    bool m_lost = false;
    bool m_canReset = false;
    bool m_forcedLoss = false;
    int m_lostPolls = 0;
    bool m_inScene = false;
    std::vector<int> m_shotsTaken;
    int m_firstFrame = 0;  // frames before the device existed had no picture of its own
    FixedFunction m_fixed;
};

// The device whose GL context is current (null when none).
Device* CurrentDevice();
// Capabilities of the one adapter (pixel shader 2.0 under the forced no-PS3.0 failure).
void FillCaps(D3DCAPS9* caps);
bool DepthFormatSupported(D3DFORMAT format);
bool ClipControlAllowed();
// Bytes the layer holds in GL objects (the video-memory accounting).
void CountGpuBytes(int64_t delta);
// Video memory as the layer reports it: test control's setting, else the driver's answer, else 256 MB.
int TotalVideoMemoryMB();
// The live devices (for forced losses and focus events).
void RegisterDevice(Device* device);
void UnregisterDevice(Device* device);

// Compiles and links a vertex and a fragment shader of GLSL 330, binding the fixed attribute
// locations; 0 (and a line on stderr) when that fails.
unsigned BuildProgram(const char* vertexSource, const char* fragmentSource);
// GLSL that maps a Direct3D clip position to OpenGL's (y flipped; depth 0..1 kept when the context
// has glClipControl, else remapped).
const char* ClipAdaptGlsl(bool clipControl);

}
