#pragma once
// A race route's ground, made from a short description: the road along the route's centre line and
// the terrain round it, rolling hills that fall to a flat band a little below the road and to flat
// plots where buildings stand. Both meshes are written in world coordinates (their names end in
// "_nocenter", so the loader leaves them where they are) and placed at the origin by the world file.
#include <string>
#include <vector>

#include "tools/datagen/XMesh.h"

namespace datagen {

struct SPoint2 {
    float x, z;
};

// A flat plot for a building: a circle of ground at the band's height.
struct SPlot {
    float x, z, radius;
};

struct SRoute {
    std::string terrainMesh;  // data names, for example "prefabs\\trasa\\teren_nocenter.x"
    std::string roadMesh;
    std::string terrainTexture;
    std::string roadTexture;
    std::vector<SPoint2> centreLine;  // the road's centre, in order of travel
    bool closed = false;              // the last point joins the first
    float roadWidth = 16.0f;
    float roadHeight = 0.0f;  // of the road mesh's surface
    float bandDrop = 0.3f;    // how far below the road the flat band lies
    float blend = 60.0f;      // width of the rise from the band or a plot to the hills
    float hillHeight = 30.0f;
    float hillWaveX = 0.011f, hillWaveZ = 0.013f;  // radians a unit
    float terrainHalf = 1024.0f;                   // the terrain is a square of side 2 x half
    int terrainCells = 128;                        // along each side
    std::vector<SPlot> plots;
};

// A closed ellipse round the origin of `segments` points, starting on the +x axis and running
// towards +z.
std::vector<SPoint2> EllipseLoop(float radiusX, float radiusZ, int segments);

// Distance of a point from the road's centre line.
float DistanceFromCentreLine(const SRoute& route, float x, float z);
// Height of the terrain at a point.
float TerrainHeight(const SRoute& route, float x, float z);

SMesh TerrainMesh(const SRoute& route);
SMesh RoadMesh(const SRoute& route);

// The sample race world's route, "worlds\\1do1p.w".
SRoute SampleRoute();

// Writes the route's terrain and road meshes.
bool WriteRouteMeshes(CDataDir& dir, const SRoute& route);

}
