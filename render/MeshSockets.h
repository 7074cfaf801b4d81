#pragma once
// The named sockets of meshes: points fixed to a mesh file in its own space, where tied objects and
// knobs attach. Every socket file of "scripts\mesh_sockets\" is read once at engine start.
#include <cstdint>

#include "core/ObjectHandle.h"

const int MAX_FILES_WITH_SOCKETS = 200;
const int MAX_SOCKETS_IN_ONE_FILE = 60;
const int SOCKET_NAME_SIZE = 44;
const int SOCKET_MESH_NAME_SIZE = 256;

struct strsocket {
    char name[SOCKET_NAME_SIZE];
    float x, y, z;
};

struct strsocketfile {
    char mesh_filename[SOCKET_MESH_NAME_SIZE];
    uint32_t dwNumSockets;
    strsocket sockets[MAX_SOCKETS_IN_ONE_FILE];
};

class EMeshSocketsMgr {
public:
    EMeshSocketsMgr() : m_dwNumFiles(0) {}
    virtual ~EMeshSocketsMgr() = default;

    // Reads the socket folder; the number of files loaded.
    uint32_t Init();
    // Reads one socket file into the next record; false when it cannot be opened.
    bool LoadFile(const char* path);
    // The socket's position in mesh space.
    bool GetSocketDV(HOBJECT object, const char* name, float* out);
    // The socket's position in world space, through the instance's world matrix.
    bool GetSocketWorldPos(HOBJECT object, const char* name, float* out);
    // Forgets every file (tests).
    void Clear() { m_dwNumFiles = 0; }

private:
    const strsocket* Find(HOBJECT object, const char* name) const;

    uint32_t m_dwNumFiles;
    strsocketfile m_Files[MAX_FILES_WITH_SOCKETS];
};

extern EMeshSocketsMgr MeshSocketsMgr;
