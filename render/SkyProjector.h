#pragma once
// The sky lights' shadow projector: per slot an orthographic light camera placed up the sky light's
// direction from the camera, a floating-point render target holding the depth seen from it, and its
// depth surface. Slots 0 to 2 follow sky lights 0 to 2 over a wide square; slot 3 follows sky light 0
// over a small square round the camera at a higher resolution (the moving objects nearby).
#include <cstdint>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/SavedRenderTarget.h"

const int SKY_PROJECTOR_SLOTS = 4;
const int SKY_PROJECTOR_DETAIL_SLOT = 3;

struct EObject;

// One object the detailed map was drawn with, as it stood then.
struct strDetailCaster {
    const EObject* pObject = nullptr;
    const void* pGeometry = nullptr;
    D3DXMATRIX mWorld;
    bool operator==(const strDetailCaster& o) const {
        return pObject == o.pObject && pGeometry == o.pGeometry && mWorld == o.mWorld;
    }
};

class ESkyProjector {
public:
    ESkyProjector();
    virtual ~ESkyProjector() = default;

    void Create();
    void Destroy();
    void Update();
    // A slot of 4 or more means the detailed slot.
    void SetSlotParams(int slot, int textureSize, int extent, int range, float factor);
    void GetSlotParams(int slot, int* textureSize, int* extent, int* range, float* factor) const;
    void CreateRenderTextures(int slot);
    void CreateAllRenderTextures();
    void ReleaseRenderTextures();
    void OnLostDevice() { ReleaseRenderTextures(); }
    // Outside a world there is nothing to draw the maps for: they are made at the next request.
    void OnResetDevice() {
        if (m_bCreated) CreateAllRenderTextures();
    }
    void Recalculate(int slot);
    void RecalculateSlots();
    bool SetRenderTarget(int slot);
    void RestoreRenderTarget();
    // Shadow-casting objects changed: the maps of slots 0 to 2 are drawn again.
    void InvalidateShadowMaps();
    // Whether a slot holds a drawn shadow map that the lit passes may look up.
    bool HasShadowMap(int slot) const;
    void SayFailure(int slot, const char* message) const;
    // Whether the detailed map, where it is drawn, can shadow a point of the box (local corners,
    // placed by world): beyond its square or its depth every lookup finds the point lit.
    bool InDetailReach(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXMATRIX& world) const;

    IDirect3DTexture9* m_pShadowTexture[SKY_PROJECTOR_SLOTS];
    IDirect3DSurface9* m_pShadowDepth[SKY_PROJECTOR_SLOTS];
    strSavedRenderTarget m_Saved;
    uint32_t m_iTextureSize[SKY_PROJECTOR_SLOTS];
    uint32_t m_iOrthoExtent[SKY_PROJECTOR_SLOTS];
    uint32_t m_iRange[SKY_PROJECTOR_SLOTS];
    float m_fShadowFactor[SKY_PROJECTOR_SLOTS];
    float m_fTimeSinceShadow;
    D3DXVECTOR3 m_vLastEye[SKY_PROJECTOR_SLOTS];
    D3DXVECTOR3 m_vLightDir[SKY_PROJECTOR_SLOTS];
    D3DXMATRIX m_mProjection[SKY_PROJECTOR_SLOTS];
    D3DXMATRIX m_mView[SKY_PROJECTOR_SLOTS];
    uint8_t m_bCreated;
    uint8_t m_bRendered[SKY_PROJECTOR_SLOTS];
    // A slot whose target could not be made is tried again at every request; its messages are said
    // once a world.
    uint8_t m_bFailureSaid[SKY_PROJECTOR_SLOTS];
    // What the detailed map was last drawn from: its light camera and its casters. It is drawn again
    // only when one of them changed; drawn without a caster it holds no shadow, and the lit passes
    // leave it out as if no map were drawn.
    D3DXMATRIX m_mDetailDrawnView, m_mDetailDrawnProjection;
    std::vector<strDetailCaster> m_DetailCasters;
    uint8_t m_bDetailEmpty = 0;
};

extern ESkyProjector SkyProjector;
