#include "render/MeshSockets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/CallRecord.h"
#include "core/Console.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/TextMgr.h"
#include "platform/win32/Win32Files.h"
#include "render/Mesh.h"

namespace {

const char kSocketFolder[] = "scripts\\mesh_sockets\\";
// Longest line a socket file may have.
const int kMaxLine = 5000;
// The word helpers take lines shorter than their 512-byte buffer; a longer line would lose its words.
const size_t kMaxWordLine = 511;

// One line of at most kMaxLine characters, tabs turned into blanks and text-table keys expanded.
// A longer line is read to its end and reported through `tooLong`. False at the end of the file.
bool ReadSocketLine(FILE* file, char* buffer, bool* tooLong) {
    int n = 0;
    int c = EOF;
    *tooLong = false;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
        if (n < kMaxLine)
            buffer[n++] = static_cast<char>(c == '\t' ? ' ' : c);
        else
            *tooLong = true;
    }
    buffer[n] = '\0';
    if (c == EOF && n == 0 && !*tooLong) return false;
    TextMgr.ExpandKeys(buffer, kMaxLine + 1);
    if (std::strlen(buffer) > kMaxWordLine) *tooLong = true;
    return true;
}

EMesh* MeshInstanceOf(HOBJECT object) {
    if (!object || object->m_iType != OT_MESH) return nullptr;
    return static_cast<EMesh*>(object->m_pRenderable);
}

}

EMeshSocketsMgr::EMeshSocketsMgr() : m_dwNumFiles(0) {}

uint32_t EMeshSocketsMgr::Init() {
    RecordCall("MeshSocketsMgr.Init");
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "%s*.*", kSocketFolder);
    const std::vector<strFolderEntry> entries = ListFolder(pattern);
    if (entries.empty()) return 0;
    m_dwNumFiles = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // The limit is told of only when a further entry is left to read.
        if (i > 0 && m_dwNumFiles >= MAX_FILES_WITH_SOCKETS) {
            Console.Print("ERROR in  MeshSocketsMgr: MAX_FILES_WITH_SOCKETS exceeded!");
            break;
        }
        if (entries[i].bFolder) continue;
        char path[MAX_PATH + sizeof kSocketFolder];
        std::snprintf(path, sizeof path, "%s%s", kSocketFolder, entries[i].sName.c_str());
        if (!LoadFile(path)) {
            char line[sizeof path + 64];
            std::snprintf(line, sizeof line, "\nProblem with Mesh Socket file: %s", path);
            Console.Print(line);
        }
    }
    return m_dwNumFiles;
}

bool EMeshSocketsMgr::LoadFile(const char* path) {
    if (!path) return false;
    if (m_dwNumFiles >= MAX_FILES_WITH_SOCKETS) {
        Console.Print("ERROR in  MeshSocketsMgr: MAX_FILES_WITH_SOCKETS exceeded!");
        return false;
    }
    FILE* file = FileOpen(path, "rt");
    if (!file) return false;
    strsocketfile& record = m_Files[m_dwNumFiles];
    char meshName[SOCKET_MESH_NAME_SIZE] = "";
    record.mesh_filename[0] = '\0';
    record.dwNumSockets = 0;
    char line[kMaxLine + 1];
    bool tooLong = false;
    for (int number = 1; ReadSocketLine(file, line, &tooLong); ++number) {
        const char* words = line + std::strspn(line, " ");
        const bool socket = IsKeyword(words, "socket");
        if (!socket && !IsKeyword(words, "mesh_filename")) continue;
        if (tooLong) {
            char message[SOCKET_MESH_NAME_SIZE + 96];
            std::snprintf(message, sizeof message, "ERROR in MeshSocketsMgr: line %d of %s is too long, skipped!",
                          number, path);
            Console.Print(message);
            continue;
        }
        if (!socket) {
            BoundedCopy(meshName, sizeof meshName, GetWord(line, 1));
            continue;
        }
        if (record.dwNumSockets >= MAX_SOCKETS_IN_ONE_FILE) {
            Console.Print("ERROR in  MeshSocketsMgr: MAX_SOCKETS_IN_ONE_FILE exceeded!");
            break;
        }
        strsocket& s = record.sockets[record.dwNumSockets++];
        BoundedCopy(s.name, sizeof s.name, GetWord(line, 1));
        s.fUnused = 0.0f;
        s.x = static_cast<float>(std::atof(GetWord(line, 2)));
        s.y = static_cast<float>(std::atof(GetWord(line, 3)));
        s.z = static_cast<float>(std::atof(GetWord(line, 4)));
    }
    std::fclose(file);
    BoundedCopy(record.mesh_filename, sizeof record.mesh_filename, meshName);
    ++m_dwNumFiles;
    return true;
}

strsocket* EMeshSocketsMgr::Find(HOBJECT object, const char* name) {
    const EMesh* mesh = MeshInstanceOf(object);
    if (!mesh || !name || m_dwNumFiles == 0) return nullptr;
    for (uint32_t f = 0; f < m_dwNumFiles; ++f) {
        strsocketfile& file = m_Files[f];
        if (StrCmpNoCase(file.mesh_filename, mesh->m_szFileName) != 0) continue;
        for (uint32_t i = 0; i < file.dwNumSockets; ++i)
            if (StrCmpNoCase(file.sockets[i].name, name) == 0) return &file.sockets[i];
    }
    return nullptr;
}

bool EMeshSocketsMgr::GetSocketDV(HOBJECT object, const char* name, float* out) {
    if (!MeshInstanceOf(object) || !name || !out || m_dwNumFiles == 0) return false;
    const strsocket* s = Find(object, name);
    if (!s) {
        if (*name) Console.Print_sss("ERROR in EMeshSocketsMgr::GetSocketDV(): socketu <", name, "> nie znalazlem!");
        return false;
    }
    out[0] = s->x;
    out[1] = s->y;
    out[2] = s->z;
    return true;
}

bool EMeshSocketsMgr::GetSocketWorldPos(HOBJECT object, const char* name, float* out) {
    const EMesh* mesh = MeshInstanceOf(object);
    if (!mesh || !name || !out) return false;
    const strsocket* s = Find(object, name);
    if (!s) return false;
    D3DXMATRIX world;
    mesh->GetWorldMatrix(&world);
    const D3DXVECTOR3 local(s->x, s->y, s->z);
    D3DXVECTOR4 p;
    D3DXVec3Transform(&p, &local, &world);
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    return true;
}

bool EMeshSocketsMgr::SetRagDollSocketDV(HOBJECT object, const char* name, const float* position) {
    if (!MeshInstanceOf(object) || !name || !position || m_dwNumFiles == 0) return false;
    strsocket* s = Find(object, name);
    if (!s) {
        Console.Print_sss("ERROR in EMeshSocketsMgr::SetRagDollSocketDV(): socketu <", name, "> nie znalazlem!");
        return false;
    }
    s->x = position[0];
    s->y = position[1];
    s->z = position[2];
    return true;
}
