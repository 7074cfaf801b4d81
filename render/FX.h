#pragma once
// Particle effects: the definitions read from "afx\*.afx", the 256 started effects of the running
// world and their drawing as sprite quads and spark streaks. A definition is also the descriptor
// that code fills to start an effect no file describes.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/RenderHandles.h"

const int MAX_FXCACHE = 320;
const int MAX_FX_PARTICLES = 256;
const int FX_CHILDREN = 8;
const int FX_NAME_SIZE = 256;
const int MAX_CAPPED_FX = 20;
const int MAX_BLOOD_DROPS = 32;
const int BLOOD_DROP_NAME_SIZE = 64;
const int FX_SPRITE_BUCKETS = 1024;
const int FX_BUCKET_PARTICLES = 127;
const int MAX_FX_SPARKS = 128;
const int FX_SOCKET_NAME_SIZE = 64;

// Particle kinds; 3 and 6 are reserved.
enum {
    FX_TYPE_EMITTER = 0,
    FX_TYPE_SPRITE = 1,
    FX_TYPE_MESH = 2,
    FX_TYPE_RESERVED = 3,
    FX_TYPE_SPARK = 4,
    FX_TYPE_BLOODDROP = 5,
};

// Sprite flags and blend flags of a particle.
enum : uint32_t {
    FX_SPRITE_ROTATED = 0x2,
    FX_SPRITE_GLOW = 0x800,
    FX_BLEND_ADDITIVE = 0x1,
    FX_BLEND_MULTIPLY = 0x2,
};

struct strFXDef {
    // Every field back to its default; the orientation is left as it is.
    void SetDefaults();

    char Name[FX_NAME_SIZE] = {};
    int32_t Type = FX_TYPE_EMITTER;
    char Filename[FX_NAME_SIZE] = {};
    D3DXVECTOR3 Pos{0, 0, 0};
    D3DXVECTOR3 Pos_Rand{0, 0, 0};
    D3DXVECTOR3 Scale{1, 1, 1};
    D3DXVECTOR3 Scale_Rand{0, 0, 0};
    D3DXVECTOR3 Color{1, 1, 1};
    bool Move = false;
    D3DXVECTOR3 Vel{0, 0, 0};
    D3DXVECTOR3 Vel_Rand{0, 0, 0};
    EOrientation Orientation;
    bool Use_Rotation = false;
    bool Spinning_Sprite = false;
    float Spinning_Speed = 90.0f;
    float Spinning_Speed_Rand = 0.0f;
    float Accelerate_After = 0.0f;
    float Accelerate_Coef = 0.0f;
    float Accelerate_For = 0.0f;
    float Life_Time = 1.0f;
    float Life_Time_Rand = 0.0f;
    float Gravity = 0.0f;
    float Grow = 0.0f;
    float Disappear_Distance = 0.0f;
    float FadeIn_Time = 0.0f;
    float Hurt_Player = 0.0f;
    float Explosion_Power = 0.0f;
    bool Fade_Out = false;
    bool Additive = false;
    bool Multiply = false;
    bool Light_Sprite = false;
    bool Apply_Physics_To_Mesh = false;
    bool Animated_Sprite_Texture = false;
    float Animated_Sprite_FPS = 25.0f;
    bool Capped = false;
    bool Flat_Rotation = false;
    float AfterTime[FX_CHILDREN] = {};
    float AfterValue[FX_CHILDREN] = {};
    char AfterName[FX_CHILDREN][FX_NAME_SIZE] = {};
    strFXDef* AfterDef[FX_CHILDREN] = {};
    float EveryTime[FX_CHILDREN] = {};
    float EveryValue[FX_CHILDREN] = {};
    char EveryName[FX_CHILDREN][FX_NAME_SIZE] = {};
    strFXDef* EveryDef[FX_CHILDREN] = {};
};

// One started effect; a zeroed record is a free slot.
struct strFXParticle {
    char m_szName[FX_NAME_SIZE];
    bool m_bLive;
    HOBJECT m_hMeshObject;
    int32_t m_iIndex;
    // Given at start, never reused: a holder of the pointer tells its own effect from a later one in the slot.
    uint32_t m_dwSerial;
    uint32_t m_iUpdates;
    HOBJECT m_hAttached;
    const char* m_pszSocket;
    // The particle's own copy of the socket name, so a caller's temporary text may go away.
    char m_szSocket[FX_SOCKET_NAME_SIZE];
    bool m_bFollow;
    int32_t m_iType;
    D3DXVECTOR3 m_vPosition;
    D3DXVECTOR3 m_vVelocity;
    D3DXVECTOR3 m_vScale;
    D3DXVECTOR3 m_vColor;
    D3DXVECTOR3 m_vFront, m_vUp, m_vSide;
    D3DXVECTOR3 m_vHistory[3];
    EOrientation m_Orientation;
    bool m_bUseRotation;
    bool m_bReusable;
    float m_fLifeFraction;
    bool m_bSpinning;
    float m_fSpinSpeed, m_fSpinAngle;
    float m_fLifeTotal, m_fLifeLeft;
    float m_fGravity, m_fGrow;
    float m_fDisappearDistance, m_fFadeInTime;
    bool m_bMove, m_bFadeOut, m_bAdditive, m_bMultiply, m_bLightSprite, m_bCapped;
    bool m_bFlatRotation, m_bApplyPhysics, m_bAnimated;
    float m_fAtlasFrameTime, m_fAnimLength, m_fAnimTime;
    bool m_bVisible;
    bool m_bLineOfSight;
    float m_fExplosionPower;
    float m_fAccelerateAfter, m_fAccelerateCoef, m_fAccelerateFor;
    float m_fSightTimer;
    HTEXTURE m_hTexture;
    uint32_t m_dwSpriteFlags;
    uint32_t m_dwBlendFlags;
    D3DCOLOR m_dwColor;
    D3DXVECTOR3 m_vRenderScale;
    D3DXVECTOR3 m_vRenderPosition;
    float m_fDistanceToCamera;
    float m_fRange;
    float m_fEveryTime[FX_CHILDREN], m_fEveryValue[FX_CHILDREN];
    strFXDef* m_pEveryDef[FX_CHILDREN];
    float m_fEveryTimer[FX_CHILDREN];
    float m_fAfterTimer[FX_CHILDREN];
    strFXDef* m_pAfterDef[FX_CHILDREN];
};

struct strBloodDropList {
    char m_szNames[MAX_BLOOD_DROPS][BLOOD_DROP_NAME_SIZE];
    int32_t m_iCount;
};

// Blend modes of a sprite bucket.
enum { FX_BUCKET_ADDITIVE = 0, FX_BUCKET_MULTIPLY = 1, FX_BUCKET_NORMAL = 2, FX_BUCKET_UNUSED = 3 };

struct strFXSpriteBucket {
    uint32_t m_dwNumParticles = 0;
    uint32_t m_dwNumQuads = 0;
    strFXParticle* m_pParticles[FX_BUCKET_PARTICLES] = {};
    IDirect3DVertexBuffer9* m_pVB = nullptr;
    int32_t m_iBlendMode = FX_BUCKET_UNUSED;
};

class CFX {
public:
    CFX();
    virtual ~CFX() = default;

    // Definitions.
    void LoadEffects();
    void LoadDef(const char* path);
    void ResolveChildEffects();
    strFXDef* FindDef(const char* name);
    void LoadBloodDrops();
    // Drops the definition files' parses kept across worlds.
    void ForgetKeptDefs();
    size_t GetKeptDefCount() const { return m_KeptDefs.size(); }

    // Starting and ending effects.
    strFXParticle* AddFX(strFXDef* desc, HOBJECT attach = nullptr, const char* socket = nullptr, bool follow = false);
    strFXParticle* AddFXFromDef(const strFXDef* def, const float* offset, const EOrientation* orientation);
    strFXParticle* AddFXByName(const char* name, const float* position, const EOrientation* orientation);
    strFXParticle* AddFXOnObject(const char* name, HOBJECT object, const char* socket, bool follow);
    void AddMortarExplosion(HOBJECT source, const float* position);
    void DeleteParticle(int index);
    // The particle a caller kept; null and the dummy delete nothing.
    void DeleteParticle(const strFXParticle* particle);
    void DeleteAllParticles();
    // The particle a holder kept with its serial, null once that effect has ended.
    strFXParticle* GetLive(strFXParticle* particle, uint32_t serial);
    // The explosion's segment query: 0 no hit, 1 a mesh was hit, 2 another object; on a hit start
    // becomes the hit point and end the hit normal.
    int TestSegment(float* start, float* end, HOBJECT ignoreA, bool skipCategory4, HOBJECT ignoreB,
                    bool skipCategories2And32, bool skipCategory16, bool sightQuery);

    void Update();
    void OnEnterWorld();
    void OnExitWorld();

    // Drawing.
    void UpdateSprites();
    void Render();
    void RenderSprites();
    void RenderSparks();
    void FillSparks();
    void CreateSparkBuffer();
    void ReleaseSparkBuffer();
    void ReleaseSpriteBuffers();

    const strFXParticle* GetParticle(int index) const {
        return index >= 0 && index < MAX_FX_PARTICLES ? &m_Particles[index] : nullptr;
    }
    // A particle given out for writing is cleared at the next world's start.
    strFXParticle* GetParticle(int index) {
        if (index < 0 || index >= MAX_FX_PARTICLES) return nullptr;
        if (index >= m_iParticlesWritten) m_iParticlesWritten = index + 1;
        return &m_Particles[index];
    }
    const strFXDef* GetDef(int index) const { return index >= 0 && index < MAX_FXCACHE ? &m_Defs[index] : nullptr; }
    // A slot given out for writing is cleared with the table from then on.
    strFXDef* GetDef(int index) {
        if (index < 0 || index >= MAX_FXCACHE) return nullptr;
        if (index >= m_iDefsWritten) m_iDefsWritten = index + 1;
        return &m_Defs[index];
    }
    const strBloodDropList& GetBloodDrops(int list) const { return m_BloodDrops[list ? 1 : 0]; }
    const strFXSpriteBucket& GetBucket(int index) const { return m_Buckets[index]; }
    int32_t GetRenderedCount() const { return m_iRendered; }
    int32_t GetCappedCount() const { return m_iCapped; }
    uint32_t m_dwNumSparks = 0;

private:
    void UpdateParticle(int index);
    void SpawnChild(const strFXParticle& parent, const strFXDef* def);
    bool ChildrenInRange(const strFXParticle& p) const;

    strBloodDropList m_BloodDrops[2] = {};
    strFXParticle m_Particles[MAX_FX_PARTICLES];
    // Particles from this one on are all zero (the dummy, the first, is written by any caller).
    int m_iParticlesWritten = 0;
    uint32_t m_dwSparkFVF = 0;
    IDirect3DVertexBuffer9* m_pSparkVB = nullptr;
    bool m_bSparksPresent = false;
    strFXSpriteBucket m_Buckets[FX_SPRITE_BUCKETS];
    float m_fFrameTime = 0.0f;
    strFXDef m_Defs[MAX_FXCACHE];
    // Slots from this one on are all zero: the table is cleared up to it.
    int m_iDefsWritten = 0;
    int32_t m_iRendered = 0;
    int32_t m_iCapped = 0;
    // The slot whose update is running: its own children never take it over.
    int m_iUpdating = -1;
    uint32_t m_dwLastSerial = 0;

    // A definition file's parse, kept across worlds under its path: used again while the file's bytes
    // are the same, so an unchanged file is read but not parsed again.
    struct strKeptDef {
        std::string sBytes;
        strFXDef Def;
        uint32_t dwLoad = 0;
    };
    std::unordered_map<std::string, strKeptDef> m_KeptDefs;
    uint32_t m_dwDefLoads = 0;
};

extern CFX FX;
