#pragma once
// The world's bezier paths: chains of cubic segments, one per node, sampled once at load.

#include <cstdint>
#include <string>
#include <vector>

#include "core/ObjectHandle.h"
#include "platform/d3dx/D3DXMath.h"

const int BEZIER_SAMPLES = 200;

struct BezierNode {
    BezierNode();

    char szName[112];
    D3DXVECTOR3 vPos;
    D3DXVECTOR3 vFixedRotation;
    D3DXVECTOR3 vInterpolationRotation;
    D3DXVECTOR3 vKsztalt1;
    D3DXVECTOR3 vKsztalt2;
    float fValues[5];
    bool bDontFollow;
    bool bEmitBomb;
    char szGameAISet[128];
    char szGameAIUnset[128];
    char szGiveActionToMesh[128];
    bool bBlocker;
    bool bDontRender;
    double dLength;
    int32_t iNumPoints;
    D3DXVECTOR3 vPoints[BEZIER_SAMPLES + 1];
    bool bPauseInNode;
    double dPauseTime;
    D3DXVECTOR3 vIncomingDir;
    BezierNode* pNext;
    BezierNode* pListNext;
    bool bVisited;
    int32_t iNr;
    int32_t iNextInPathNr;
};

class EBezierMgr {
public:
    virtual ~EBezierMgr() { DeleteAllNodes(); }

    bool LoadBezierFile(const char* fileName);
    BezierNode* AddNode();
    BezierNode* FindNode(const char* name) const;
    void GetBezierPoint(const BezierNode* node, float t, float tmax, D3DXVECTOR3* out) const;
    void SampleNode(BezierNode* node);
    void SampleAllNodes();
    void GetPointAtDistance(const char* startNode, double distance, D3DXVECTOR3* position,
                            D3DXVECTOR3* direction) const;
    void FindNearestPoint(const char* startNode, const D3DXVECTOR3* position, D3DXVECTOR3* nearest, double* distance);
    double GetPathLength(const char* startNode);
    void DeleteAllNodes();
    // Drops the kept results of the files last read.
    void ForgetKeptNodes();

    // Bezier moving of objects: one step of an object along its path, the arrival at a node, and
    // the per-frame pass over every moving object.
    void StepObject(HOBJECT object, double seconds);
    void OnReachNode(HOBJECT object, BezierNode* node);
    void UpdateMovingObjects();

    BezierNode* GetFirstNode() const { return m_pHead; }

private:
    // After a load: starts the objects that start at load and places the others on their paths.
    void StartOrPlaceObjects();
    // Advances the object by t seconds of (ramped) time; false when its slot was freed on the way.
    bool Advance(HOBJECT object, double t);
    // Works out the state's position and orientation where the object stands on its node.
    void Place(HOBJECT object);

    // Reads the nodes of a bezier file's text into the list (unlinked, unsampled).
    void ParseBezierText(const std::string& text);
    // The last few files read into an empty list: their nodes as sampled, each one's next as an index.
    struct KeptPath {
        std::string text;
        std::vector<BezierNode> nodes;
        std::vector<int> next;
    };
    void KeepNodes(std::string text);
    void TakeKeptNodes(size_t index);

    BezierNode* m_pHead = nullptr;
    int32_t m_iNumNodes = 0;
    std::vector<KeptPath> m_Kept;
};

extern EBezierMgr BezierMgr;
