#include "render/MeshSockets.h"

#include <cstdio>
#include <cstdlib>

#include "core/CallRecord.h"
#include "core/Console.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "platform/win32/Win32Files.h"
#include "render/Mesh.h"

namespace {

const char kSocketFolder[] = "scripts\\mesh_sockets\\";
const int kMaxLine = 512;

const EMesh* MeshInstanceOf(HOBJECT object) {
    return object && object->m_iType == OT_MESH ? static_cast<const EMesh*>(object->m_pRenderable) : nullptr;
}

}

uint32_t EMeshSocketsMgr::Init() {
    RecordCall("MeshSocketsMgr.Init");
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "%s*.*", kSocketFolder);
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    m_dwNumFiles = 0;
    for (bool more = true; more && m_dwNumFiles < MAX_FILES_WITH_SOCKETS; more = FindNextFile(find, &data)) {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        char path[sizeof data.cFileName + sizeof kSocketFolder];
        std::snprintf(path, sizeof path, "%s%s", kSocketFolder, data.cFileName);
        if (!LoadFile(path)) Console.Print_ss("Problem with Mesh Socket file: ", path);
    }
    FindClose(find);
    return m_dwNumFiles;
}

bool EMeshSocketsMgr::LoadFile(const char* path) {
    if (!path || m_dwNumFiles >= MAX_FILES_WITH_SOCKETS) return false;
    FILE* file = FileOpen(path, "rt");
    if (!file) return false;
    strsocketfile& record = m_Files[m_dwNumFiles];
    record.mesh_filename[0] = '\0';
    record.dwNumSockets = 0;
    char line[kMaxLine];
    while (!std::feof(file)) {
        ReadScriptLine(file, line, sizeof line);
        if (IsKeyword(line, "mesh_filename")) {
            BoundedCopy(record.mesh_filename, sizeof record.mesh_filename, GetWord(line, 1));
        } else if (IsKeyword(line, "socket") && record.dwNumSockets < MAX_SOCKETS_IN_ONE_FILE) {
            strsocket& s = record.sockets[record.dwNumSockets++];
            BoundedCopy(s.name, sizeof s.name, GetWord(line, 1));
            s.x = std::strtof(GetWord(line, 2), nullptr);
            s.y = std::strtof(GetWord(line, 3), nullptr);
            s.z = std::strtof(GetWord(line, 4), nullptr);
        }
    }
    std::fclose(file);
    ++m_dwNumFiles;
    return true;
}

const strsocket* EMeshSocketsMgr::Find(HOBJECT object, const char* name) const {
    const EMesh* mesh = MeshInstanceOf(object);
    if (!mesh || !name) return nullptr;
    for (uint32_t f = 0; f < m_dwNumFiles; ++f) {
        const strsocketfile& file = m_Files[f];
        if (StrCmpNoCase(file.mesh_filename, mesh->m_szFileName) != 0) continue;
        for (uint32_t i = 0; i < file.dwNumSockets; ++i)
            if (StrCmpNoCase(file.sockets[i].name, name) == 0) return &file.sockets[i];
    }
    return nullptr;
}

bool EMeshSocketsMgr::GetSocketDV(HOBJECT object, const char* name, float* out) {
    if (!out) return false;
    const strsocket* s = Find(object, name);
    if (!s) {
        if (MeshInstanceOf(object) && name && *name)
            Console.Print_sss("ERROR in EMeshSocketsMgr::GetSocketDV(): socketu <", name, "> nie znalazlem!");
        return false;
    }
    out[0] = s->x;
    out[1] = s->y;
    out[2] = s->z;
    return true;
}

bool EMeshSocketsMgr::GetSocketWorldPos(HOBJECT object, const char* name, float* out) {
    const strsocket* s = out ? Find(object, name) : nullptr;
    if (!s) return false;
    D3DXMATRIX world;
    MeshInstanceOf(object)->GetWorldMatrix(&world);
    const D3DXVECTOR3 local(s->x, s->y, s->z);
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &local, &world);
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    return true;
}
