#pragma once
// The renderer frame and its texture table.
#include <cstdint>

typedef int32_t HTEXTURE;

const int MAX_TEXTURES = 1024;

struct IDirect3DTexture9;

struct strtexture {
    char szName[256];
    IDirect3DTexture9* pTexture;
};

class ERenderer {
public:
    ERenderer();
    virtual ~ERenderer() = default;
    void Init() {}
    void PreRenderScene() {}
    void Update() {}
    void RenderScene() {}
    void OnEnterWorld() {}
    void OnExitWorld() {}
    void Release() { ReleaseTextures(); }
    void DeleteAllTextures() { ReleaseTextures(); }
    // The 24 pass flags of the frame, cleared at the start of every engine update.
    void ClearPassFlags() {}
    // The texture of a file name (loaded once, names compared ignoring case); 0 when it cannot be had.
    HTEXTURE CreateTexture(const char* fileName);
    void SetTexture(int stage, HTEXTURE texture);
    void ReleaseTextures();

private:
    strtexture m_Textures[MAX_TEXTURES];
};

extern ERenderer Renderer;
