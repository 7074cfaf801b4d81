#pragma once
// Seams of the device layer for the rest of the platform layer (the effect layer, the video-memory
// query of platform/com, tests); never included by the system's code.
//
// Programmable drawing: an effect binds its own GL program with SetProgram and sets its uniforms
// itself; the device then draws with that program instead of a generated fixed-function one, and
// still binds the vertex buffers, declarations, index buffer, textures (stage i on texture unit i,
// with sampler state i), render states, viewport and render targets as for any draw. Vertex
// elements reach the program at fixed attribute locations (AttributeLocation). The program must
// turn its Direct3D clip position into OpenGL's with the GLSL of ClipAdaptGlsl ("vec4
// qzClip(vec4)"). Direct3D matrices (row vectors, v * M) go to GLSL mat4 uniforms untransposed and
// are applied as M * v. User clip planes enabled by D3DRS_CLIPPLANEENABLE are switched on as GL clip
// distances; qzClip writes gl_ClipDistance from the planes (in clip space, as Direct3D takes them
// with shaders), which the device keeps in the program's "qzClipPlanes". SetVertexShader(null) or
// SetPixelShader(null) on the device returns it to fixed function.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"

namespace d3d9internal {

// Compiles and links a GLSL 330 program in the device's context; 0 (and the log on stderr) when
// that fails. The program belongs to the caller.
unsigned BuildProgram(IDirect3DDevice9* device, const char* vertexSource, const char* fragmentSource);
// Binds a GL program for the following draws of the device (0 = fixed function again).
void SetProgram(IDirect3DDevice9* device, unsigned program);
// The GL texture name behind a texture (0 for null or an unknown object); a target whose storage
// still holds a released one's pixels is cleared first, so that whoever binds the name reads it new.
unsigned TextureName(IDirect3DBaseTexture9* texture);
// Attribute location of a vertex element usage and index; -1 when the layer does not pass it on.
// POSITION/POSITIONT 0, BLENDWEIGHT 1, BLENDINDICES 2, NORMAL 3, COLOR0 4, COLOR1 5,
// TEXCOORD0..7 6..13, TANGENT 14, BINORMAL 15.
int AttributeLocation(BYTE usage, BYTE usageIndex);
// "vec4 qzClip(vec4 p)" for the device's context.
std::string ClipAdaptGlsl(IDirect3DDevice9* device);
// Makes the device's GL context current (before GL calls of the effect layer).
void MakeCurrent(IDirect3DDevice9* device);
// A texture whose every level is given, as CreateTexture (faces 1, into `texture`) or
// CreateCubeTexture (faces 6, into `cube`) and a write of each level would make it, without clearing
// storage that is written next. `content` holds faces x levels (face-major), each level laid out as
// its lock gives it. A released managed texture of the same description and bytes is taken back,
// with no storage or upload of its own. A `tag` other than 0 names the bytes: a caller gives the
// same bytes whenever it gives the same tag, so that a released texture made under it and not
// written since needs no comparison.
HRESULT CreateTextureWithLevels(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, UINT faces, DWORD usage,
                                D3DFORMAT format, D3DPOOL pool, const std::vector<std::vector<uint8_t>>& content,
                                uint64_t tag, IDirect3DTexture9** texture, IDirect3DCubeTexture9** cube);

// Total local video memory in MB from the GL driver's memory extensions, or 0 when the driver does
// not tell. Without a device it asks through a short-lived hidden context.
int QueryVideoMemoryMB();
// Bytes of textures, buffers and surfaces the device layer holds in GL now.
uint64_t VideoMemoryInUse();
// Bytes of the memory copies of released textures the device keeps for textures made again. One
// that no new texture took within kKeptTexturePresents presents (a world's start and its first
// seconds) is freed.
uint64_t KeptTextureBytes(IDirect3DDevice9* device);
constexpr uint64_t kKeptTexturePresents = 1000;

// Which depth-stencil formats the adapter reports as supported: by default D16, D24X8, D24S8 and
// D32 (not D15S1 and D24X4S4). Tests change it to walk other paths of the depth-stencil search.
void SetDepthFormatSupported(D3DFORMAT format, bool supported);
void ResetDepthFormatSupport();
// Devices created while this is false adapt depth in their shaders instead of using glClipControl,
// as on drivers without it (for tests of that path).
void SetClipControlAllowed(bool allowed);

}
