// Mesh sockets: the socket folder read at start, look-ups by mesh and name in mesh and world space,
// the rag-doll overwrite, and the limits of files, sockets, names and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Console.h"
#include "core/Object.h"
#include "render/Mesh.h"
#include "render/MeshSockets.h"
#include "render/RenderFixture.h"

namespace {

// Writes socket text files into the test directory, loads them into the global MeshSocketsMgr and
// compares what it answers and prints with expected values. Init loads the socket folder and
// LoadFile a single named file; look-ups then go from an engine object to the sockets of its mesh.
// MeshSocketsMgr and Console are shared by the tests, so the fixture empties both before each one.
// ConsoleText joins the console into one string with a newline after each line, so a cleared
// console gives newlines alone.
std::string ConsoleText() {
    std::string text;
    for (int i = 0; i < CONSOLE_LINES; ++i) text += std::string(Console.GetLine(i)) + "\n";
    return text;
}

class MeshSockets : public rendertest::DeviceFixture {
protected:
    // The base comes first. The manager starts empty because the tests rely on file counts and
    // indices from 0, and the console is cleared last so that no set-up output reaches a check.
    void SetUp() override {
        rendertest::DeviceFixture::SetUp();
        MeshSocketsMgr.Clear();
        Console.ClearOutput();
    }
    // Undoes SetUp in reverse: the sockets go before the base fixture is torn down.
    void TearDown() override {
        MeshSocketsMgr.Clear();
        rendertest::DeviceFixture::TearDown();
    }

    // Adds an object and, for a mesh whose file is not there yet, first writes a textured quad for
    // it. A second Add of the same name therefore reuses the file, and other types such as
    // OT_LIGHT need none.
    HOBJECT Add(const char* file, int type = OT_MESH, const D3DXVECTOR3& at = D3DXVECTOR3(0, 0, 0),
                const EOrientation& orientation = EOrientation()) {
        std::string onDisk = file;
        // Only the path on disk gets forward slashes; the descriptor keeps the name as passed,
        // with the backslashes that the socket files use too.
        for (char& c : onDisk)
            if (c == '\\') c = '/';
        if (type == OT_MESH && !m_dir.Exists(onDisk)) {
            m_dir.Write(onDisk, rendertest::QuadX("bialy.tga"));
            m_dir.Write("bialy.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
        }
        EObjectDesc desc;
        desc.Reset();
        desc.iType = type;
        std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", file);
        desc.vPosition = at;
        desc.Orientation = orientation;
        return Engine.AddObject(&desc);
    }
};

TEST_F(MeshSockets, FolderFilesOfOneMeshActAsOneList) {
    // Files are read in name order; the second names its mesh after its sockets and in other letter case.
    m_dir.Write("scripts/mesh_sockets/a_truck.txt",
                "mesh_filename prefabs\\truck.x\nsocket WHEEL_FL 1.5 0.5 -0.75\n\tsocket\tcab  0 2 1  \nsocket bare\n");
    m_dir.Write("scripts/mesh_sockets/b_truck.txt", "socket hitch -3 1 0.25\nmesh_filename PREFABS\\Truck.x\n");
    m_dir.Write("scripts/mesh_sockets/c_other.txt", "mesh_filename prefabs\\other.x\nsocket hitch 9 9 9\n");
    // Lies in a subfolder, which Init does not enter: four files are written and three are
    // counted.
    m_dir.Write("scripts/mesh_sockets/folder/skipped.txt", "mesh_filename prefabs\\truck.x\nsocket deep 1 1 1\n");
    ASSERT_EQ(MeshSocketsMgr.Init(), 3u);
    // Index 1 is the second file in name order. Its mesh name keeps the letter case of the file,
    // although it matches truck.x.
    EXPECT_STREQ(MeshSocketsMgr.GetFile(1)->mesh_filename, "PREFABS\\Truck.x");

    const float yaw = 1.5707963f;
    HOBJECT truck = Add("prefabs\\truck.x", OT_MESH, D3DXVECTOR3(10, 20, 30), EOrientation(yaw, 0, 0));
    HOBJECT other = Add("prefabs\\other.x");
    ASSERT_NE(truck, nullptr);
    ASSERT_NE(other, nullptr);
    // Names are asked for in other letter case than the files have. "hitch" exists for both meshes
    // with different offsets, so an answer from the wrong mesh would show.
    const struct {
        HOBJECT object;
        const char* name;
        float x, y, z;
    } found[] = {{truck, "wheel_fl", 1.5f, 0.5f, -0.75f},
                 {truck, "Cab", 0, 2, 1},
                 {truck, "bare", 0, 0, 0},
                 {truck, "hitch", -3, 1, 0.25f},
                 {other, "hitch", 9, 9, 9}};
    for (const auto& c : found) {
        // Starts at -1 so that the zeros expected for "bare", which has no numbers in its file,
        // must really be written.
        float dv[3] = {-1, -1, -1};
        ASSERT_TRUE(MeshSocketsMgr.GetSocketDV(c.object, c.name, dv)) << c.name;
        EXPECT_FLOAT_EQ(dv[0], c.x) << c.name;
        EXPECT_FLOAT_EQ(dv[1], c.y) << c.name;
        EXPECT_FLOAT_EQ(dv[2], c.z) << c.name;
    }
    // World space: a quarter turn to the right takes mesh +x to world -z, then the position.
    float world[3];
    ASSERT_TRUE(MeshSocketsMgr.GetSocketWorldPos(truck, "WHEEL_FL", world));
    EXPECT_NEAR(world[0], 10 - 0.75f, 1e-4f);
    EXPECT_NEAR(world[1], 20.5f, 1e-4f);
    EXPECT_NEAR(world[2], 30 - 1.5f, 1e-4f);
    D3DXVECTOR3 socket;
    // The same turn takes mesh +z to world +x: hitch (-3, 1, 0.25) lands at x = 10 + 0.25 and z =
    // 30 + 3.
    ASSERT_TRUE(Engine.GetSocketPosition(truck, "hitch", &socket, nullptr));
    EXPECT_NEAR(socket.x, 10.25f, 1e-4f);
    EXPECT_NEAR(socket.z, 33, 1e-4f);
    EXPECT_EQ(ConsoleText().find("nie znalazlem"), std::string::npos);

    // A rag-doll overwrite moves the socket for every instance of the mesh.
    HOBJECT second = Add("prefabs\\truck.x");
    const float moved[3] = {4, 5, 6};
    ASSERT_TRUE(MeshSocketsMgr.SetRagDollSocketDV(truck, "cab", moved));
    float dv[3];
    // Written through one truck and read through the other: z was 1 in the file and is now 6.
    ASSERT_TRUE(MeshSocketsMgr.GetSocketDV(second, "cab", dv));
    EXPECT_FLOAT_EQ(dv[2], 6);
}

TEST_F(MeshSockets, MissesFailWithTheirMessageOrNone) {
    m_dir.Write("scripts/mesh_sockets/truck.txt", "mesh_filename prefabs\\truck.x\nsocket kolo 1 2 3\n");
    ASSERT_EQ(MeshSocketsMgr.Init(), 1u);
    HOBJECT truck = Add("prefabs\\truck.x");
    HOBJECT light = Add("", OT_LIGHT);
    ASSERT_NE(truck, nullptr);
    ASSERT_NE(light, nullptr);
    float out[3];
    const float in[3] = {0, 0, 0};
    // An unknown name is reported by GetSocketDV but not by GetSocketWorldPos; an empty name is
    // silent in GetSocketDV but reported by SetRagDollSocketDV.
    const struct {
        const char* what;
        // One signature for all three calls: the float* receives a result, the const float*
        // supplies a position, and each lambda ignores the one it does not need.
        bool (*call)(HOBJECT, const char*, float*, const float*);
        HOBJECT object;
        const char* name;
        const char* message;  // null: nothing is printed
    } cases[] = {
        {"DV missing",
         [](HOBJECT o, const char* n, float* v, const float*) { return MeshSocketsMgr.GetSocketDV(o, n, v); }, truck,
         "lusterko", "ERROR in EMeshSocketsMgr::GetSocketDV(): socketu <lusterko> nie znalazlem!"},
        {"DV empty name",
         [](HOBJECT o, const char* n, float* v, const float*) { return MeshSocketsMgr.GetSocketDV(o, n, v); }, truck,
         "", nullptr},
        {"world missing",
         [](HOBJECT o, const char* n, float* v, const float*) { return MeshSocketsMgr.GetSocketWorldPos(o, n, v); },
         truck, "lusterko", nullptr},
        {"rag doll empty name",
         [](HOBJECT o, const char* n, float*, const float* p) { return MeshSocketsMgr.SetRagDollSocketDV(o, n, p); },
         truck, "", "ERROR in EMeshSocketsMgr::SetRagDollSocketDV(): socketu <> nie znalazlem!"},
        {"light", [](HOBJECT o, const char* n, float* v, const float*) { return MeshSocketsMgr.GetSocketDV(o, n, v); },
         light, "kolo", nullptr},
        {"no object",
         [](HOBJECT o, const char* n, float* v, const float*) { return MeshSocketsMgr.GetSocketWorldPos(o, n, v); },
         nullptr, "kolo", nullptr},
    };
    for (const auto& c : cases) {
        // Cleared for each case, or a message from an earlier one could satisfy or spoil this
        // check.
        Console.ClearOutput();
        EXPECT_FALSE(c.call(c.object, c.name, out, in)) << c.what;
        const std::string text = ConsoleText();
        if (c.message)
            EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
        else
            EXPECT_EQ(text.find_first_not_of('\n'), std::string::npos) << c.what << ": " << text;
    }
}

TEST_F(MeshSockets, LimitsOfSocketsNamesAndLines) {
    std::string sixty = "mesh_filename prefabs\\sixty.x\n";
    for (int i = 0; i < 60; ++i) sixty += "socket s" + std::to_string(i) + " " + std::to_string(i) + " 0 0\n";
    m_dir.Write("sixty.txt", sixty);
    // Two sockets over the limit: the file still loads, with its first 60.
    m_dir.Write("more.txt", sixty + "socket s60 60 0 0\nsocket s61 61 0 0\n");
    const std::string longName(60, 'n');
    // A line longer than the reader takes hides a socket line in its tail; a shorter one is still too
    // long for its words. Neither makes a socket, and the lines after them are read.
    m_dir.Write("lines.txt", "mesh_filename prefabs\\lines.x\nsocket " + longName + " 1 2 3\nsocket pad" +
                                 std::string(5000, ' ') + "socket evil 7 7 7\nsocket wide " + std::string(600, ' ') +
                                 "1 1 1\nsocket last 4 5 6");
    const struct {
        const char* file;
        uint32_t sockets;
        const char* message;
    } cases[] = {
        {"sixty.txt", 60, nullptr},
        {"more.txt", 60, "ERROR in  MeshSocketsMgr: MAX_SOCKETS_IN_ONE_FILE exceeded!"},
        {"lines.txt", 2, "ERROR in MeshSocketsMgr: line 3 of lines.txt is too long"},
    };
    // The order of the table matters: the checks after the loop expect lines.txt at index 2 and
    // its output still in the console.
    for (const auto& c : cases) {
        Console.ClearOutput();
        ASSERT_TRUE(MeshSocketsMgr.LoadFile(c.file)) << c.file;
        const strsocketfile* file = MeshSocketsMgr.GetFile(MeshSocketsMgr.GetNumFiles() - 1);
        EXPECT_EQ(file->dwNumSockets, c.sockets) << c.file;
        const std::string text = ConsoleText();
        if (c.message)
            EXPECT_NE(text.find(c.message), std::string::npos) << c.file << ": " << text;
        else
            EXPECT_EQ(text.find("ERROR"), std::string::npos) << c.file << ": " << text;
    }
    const strsocketfile* lines = MeshSocketsMgr.GetFile(2);
    // The 60-letter name is cut to its first 43 characters, and the socket is kept.
    EXPECT_EQ(std::string(lines->sockets[0].name), longName.substr(0, 43));
    EXPECT_STREQ(lines->sockets[1].name, "last");
    EXPECT_FLOAT_EQ(lines->sockets[1].z, 6);
    EXPECT_NE(ConsoleText().find("line 4 of lines.txt is too long"), std::string::npos);
    EXPECT_FALSE(MeshSocketsMgr.LoadFile("missing.txt"));
}

TEST_F(MeshSockets, TheTwoHundredAndFirstFileIsRefused) {
    for (int i = 0; i < 201; ++i) {
        char name[64];
        // Padding to three digits makes name order the same as number order, f000 to f200.
        std::snprintf(name, sizeof name, "scripts/mesh_sockets/f%03d.txt", i);
        m_dir.Write(name, "mesh_filename prefabs\\m.x\nsocket a 1 1 1\n");
    }
    EXPECT_EQ(MeshSocketsMgr.Init(), 200u);
    EXPECT_NE(ConsoleText().find("ERROR in  MeshSocketsMgr: MAX_FILES_WITH_SOCKETS exceeded!"), std::string::npos);
    MeshSocketsMgr.Clear();
    // Emptied, not removed: a file without a mesh or sockets still counts. With f200 gone exactly
    // 200 remain, which shows that the message comes from the 201st file and not from reaching the
    // limit.
    m_dir.Write("scripts/mesh_sockets/f199.txt", "");
    std::filesystem::remove(m_dir.Path() / "scripts/mesh_sockets/f200.txt");
    Console.ClearOutput();
    EXPECT_EQ(MeshSocketsMgr.Init(), 200u);
    EXPECT_EQ(ConsoleText().find("MAX_FILES_WITH_SOCKETS"), std::string::npos);
}

}  // namespace
