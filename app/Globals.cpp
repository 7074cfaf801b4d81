// Every manager global of the program, in the order of their dependencies: settings, debug
// registry, console and text table first, so that later constructors can use them.
#include "characters/SkinMeshAnimation.h"
#include "characters/SkinMeshCacheAnimation.h"
#include "characters/SkinMeshCollisions.h"
#include "characters/SkinMeshMgr.h"
#include "core/BezierMgr.h"
#include "core/Camera.h"
#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/FileCacheManager.h"
#include "core/FocusMgr.h"
#include "core/GameAI.h"
#include "core/Input.h"
#include "core/Mouse.h"
#include "core/Settings.h"
#include "core/SoundCache.h"
#include "core/SoundMgr.h"
#include "core/TextMgr.h"
#include "core/WorldMgr.h"
#include "game/Checkpoint.h"
#include "game/GameOptions.h"
#include "game/ItemMgr.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "game/Music.h"
#include "game/Panel.h"
#include "game/Opady.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchMgr.h"
#include "game/Slady.h"
#include "physics/CollisionMgr.h"
#include "physics/IntersectSegment.h"
#include "physics/PhysXEngineMgr.h"
#include "physics/RigidBodyJoints.h"
#include "physics/RigidBodyParametersMgr.h"
#include "physics/RigidBodySimulation.h"
#include "physics/VisBlockers.h"
#include "render/DepthMgr.h"
#include "render/EffectMgr.h"
#include "render/Env.h"
#include "render/FX.h"
#include "render/Font.h"
#include "render/LensFlare.h"
#include "render/MeshMgr.h"
#include "render/MeshSockets.h"
#include "render/PlantMgr.h"
#include "render/PostProcess.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"
#include "render/SkyProjector.h"
#include "render/SpriteMgr.h"

// Globals of one source file are constructed from top to bottom and destroyed from bottom to top,
// so these first ones also outlive the later ones. A new global belongs below those that its
// constructor or destructor uses. Moved to another source file it would lose this order, which C++
// leaves open between files.
GlobalSettings Settings;
EDebug Debug;
EConsole Console;
ETextMgr TextMgr;
FileCacheManager FileCacheMgr;

// Constructed before the engine and the renderer, and so destroyed after both.
D3DMain g_D3DMain;
EFocusMgr FocusMgr;
CSoundCache SoundCache;
CSoundMgr SoundMgr;
EEngineObject EngineObject;
ECamera Camera;
// Each of these four starts at the FIRST constant of its own kind and holds it before Engine's
// constructor runs.
int32_t g_iFreeIdxMesh = OBJECTS_MESH_FIRST;
int32_t g_iFreeIdxSkinMesh = OBJECTS_SKINMESH_FIRST;
int32_t g_iFreeIdxLight = OBJECTS_LIGHT_FIRST;
int32_t g_iFreeIdxSprite = OBJECTS_SPRITE_FIRST;
EEngine Engine;
EBezierMgr BezierMgr;
EWorldMgr WorldMgr;
CGameAI GameAI;
CCommandMgr CmdMgr;
EMouse Mouse;
EInput Input;

// The word class is required once a header has declared a variable of this name: the variable then
// hides the class, and plain TTFont would no longer name a type.
class TTFont TTFont;
EEnv Env;
ERenderer Renderer;
ERenderStateCache RenderStateCache;
EEffectMgr EffectMgr;
EDepthMgr DepthMgr;
ESkyProjector SkyProjector;
EPostProcess PostProcess;
EPlantMgr PlantMgr;
ESpriteMgr SpriteMgr;
EMeshSocketsMgr MeshSocketsMgr;
CFX FX;
ELensFlare LensFlare;
EMeshMgr MeshMgr;

ECollisionMgr CollisionMgr;
EIntersectSegment IntersectSegment;
EVisBlockers VisBlockers;
ERigidBodyParametersMgr RigidBodyParametersMgr;
ERigidBodySimulation RigidBodySimulation;
ERigidBodyJointsMgr RigidBodyJointsMgr;
EPhysXEngineMgr PhysXEngineMgr;

ESkinMeshAnimation SkinMeshAnimation;
ESkinMeshCacheAnimation SkinMeshCacheAnimation;
ESkinMeshCollision SkinMeshCollisions;
ESkinMeshMgr SkinMeshMgr;

// The objects from here on are constructed after the engine, render, physics and skin mesh
// managers and destroyed before them, so their destructors still find those managers alive.
CRaceTable RaceTable;
CProfileMgr ProfileMgr;
CMainGame MainGame;
CPlayer Player;
CMenu Menu;
CSlady Slady;
COpady Opady;
CPanel Panel;
CItemMgr ItemMgr;
CCheckpoint Checkpoint;
CRuchMgr RuchMgr;
CMusic Music;

int32_t GameMode = GAME_MODE_RACE;
bool GearboxAuto = GEARBOX_AUTO_INITIAL;
// A literal initialiser takes effect before the constructors of the globals run, so even Settings
// at the top would read 0.5 here.
float SteeringSpeed = 0.5f;
float SteeringReturn = 0.5f;
bool PanelGauges = PANEL_GAUGES_INITIAL;
float SteeringLinearity = 0.5f;
