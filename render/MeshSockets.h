#pragma once
// The named sockets of meshes: points fixed to a mesh file in its own space, where wheels, tied
// objects, joints and rag-doll points attach. Every socket file of "scripts\mesh_sockets\" is read
// once at engine start.
#include <cstdint>

#include "core/ObjectHandle.h"

const int MAX_FILES_WITH_SOCKETS = 200;
const int MAX_SOCKETS_IN_ONE_FILE = 60;
const int SOCKET_NAME_SIZE = 44;
const int SOCKET_MESH_NAME_SIZE = 256;

struct strsocket {
    char name[SOCKET_NAME_SIZE];
    float fUnused;
    float x, y, z;
};

struct strsocketfile {
    char mesh_filename[SOCKET_MESH_NAME_SIZE];
    uint32_t dwNumSockets;
    strsocket sockets[MAX_SOCKETS_IN_ONE_FILE];
};

class EMeshSocketsMgr {
public:
    EMeshSocketsMgr();
    virtual ~EMeshSocketsMgr() = default;

    // Reads the socket folder; the number of files loaded.
    uint32_t Init();
    // Reads one socket file into the next record; false only when it cannot be opened.
    bool LoadFile(const char* path);
    // The socket's position in mesh space.
    bool GetSocketDV(HOBJECT object, const char* name, float* out);
    // The socket's position in world space, through the instance's world matrix.
    bool GetSocketWorldPos(HOBJECT object, const char* name, float* out);
    // Moves the socket in its file record, so every instance of the mesh sees the new place.
    bool SetRagDollSocketDV(HOBJECT object, const char* name, const float* position);

    uint32_t GetNumFiles() const { return m_dwNumFiles; }
    const strsocketfile* GetFile(uint32_t i) const { return i < m_dwNumFiles ? &m_Files[i] : nullptr; }
    // Forgets every file (tests).
    void Clear() { m_dwNumFiles = 0; }

private:
    strsocket* Find(HOBJECT object, const char* name);

    uint32_t m_dwNumFiles;
    strsocketfile m_Files[MAX_FILES_WITH_SOCKETS];
};

extern EMeshSocketsMgr MeshSocketsMgr;
