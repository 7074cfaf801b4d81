#include "core/BezierMgr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/CallRecord.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"

namespace {

const int kNearestCandidates = 75;
const float kNoCandidateDistance = 9999999.0f;

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = b - a;
    return D3DXVec3Length(&d);
}

void ReadVector3(const char* line, D3DXVECTOR3* out) {
    out->x = static_cast<float>(std::atof(GetWord(line, 1)));
    out->y = static_cast<float>(std::atof(GetWord(line, 2)));
    out->z = static_cast<float>(std::atof(GetWord(line, 3)));
}

int WordInt(const char* line, int n) { return std::atoi(GetWord(line, n)); }
bool WordFlag(const char* line, int n) { return WordInt(line, n) != 0; }

}

BezierNode::BezierNode()
    : szName{}, vPos(0, 0, 0), vFixedRotation(0, 0, 0), vInterpolationRotation(0, 0, 0), vKsztalt1(0, 0, 0),
      vKsztalt2(0, 0, 0), fValues{}, bDontFollow(false), bEmitBomb(false), szGameAISet{}, szGameAIUnset{},
      szGiveActionToMesh{}, bBlocker(false), bDontRender(false), dLength(0.0), iNumPoints(0), bPauseInNode(false),
      dPauseTime(0.0), vIncomingDir(0, 0, 0), pNext(nullptr), pListNext(nullptr), bVisited(false), iNr(0),
      iNextInPathNr(0) {
    for (D3DXVECTOR3& p : vPoints) p = D3DXVECTOR3(0, 0, 0);
}

BezierNode* EBezierMgr::AddNode() {
    BezierNode* node = new BezierNode();
    Debug.AddAllocation("BezierNode");
    node->pListNext = m_pHead;
    m_pHead = node;
    return node;
}

BezierNode* EBezierMgr::FindNode(const char* name) const {
    if (!name || !*name) return nullptr;
    for (BezierNode* n = m_pHead; n; n = n->pListNext)
        if (StrCmpNoCase(n->szName, name) == 0) return n;
    return nullptr;
}

bool EBezierMgr::LoadBezierFile(const char* fileName) {
    FILE* f = FileOpen(fileName, "rt");
    if (!f) return false;
    BezierNode* current = nullptr;
    char line[257];
    while (!std::feof(f)) {
        ReadScriptLine(f, line, 256);
        if (IsKeyword(line, "bezier_node")) {
            current = AddNode();
            BoundedCopy(current->szName, sizeof current->szName, GetRestOfLine(line));
            continue;
        }
        if (!current) continue;
        BezierNode& n = *current;
        if (IsKeyword(line, "pos")) ReadVector3(line, &n.vPos);
        else if (IsKeyword(line, "fixed_rotation")) ReadVector3(line, &n.vFixedRotation);
        else if (IsKeyword(line, "interpolation_rotation")) ReadVector3(line, &n.vInterpolationRotation);
        else if (IsKeyword(line, "ksztalt1")) ReadVector3(line, &n.vKsztalt1);
        else if (IsKeyword(line, "ksztalt2")) ReadVector3(line, &n.vKsztalt2);
        else if (IsKeyword(line, "values"))
            for (int i = 0; i < 5; ++i) n.fValues[i] = static_cast<float>(std::atof(GetWord(line, i + 1)));
        else if (IsKeyword(line, "dont_follow")) n.bDontFollow = WordFlag(line, 1);
        else if (IsKeyword(line, "emit_bomb")) n.bEmitBomb = WordFlag(line, 1);
        else if (IsKeyword(line, "GameAI_set")) BoundedCopy(n.szGameAISet, sizeof n.szGameAISet, GetRestOfLine(line));
        else if (IsKeyword(line, "GameAI_unset"))
            BoundedCopy(n.szGameAIUnset, sizeof n.szGameAIUnset, GetRestOfLine(line));
        else if (IsKeyword(line, "give_action_to_mesh"))
            BoundedCopy(n.szGiveActionToMesh, sizeof n.szGiveActionToMesh, GetRestOfLine(line));
        else if (IsKeyword(line, "blocker")) n.bBlocker = WordFlag(line, 1);
        else if (IsKeyword(line, "dont_render")) n.bDontRender = WordFlag(line, 1);
        else if (IsKeyword(line, "pause_in_node")) n.bPauseInNode = WordFlag(line, 1);
        else if (IsKeyword(line, "pause_pause_time")) n.dPauseTime = std::atof(GetWord(line, 1));
        else if (IsKeyword(line, "nr")) n.iNr = WordInt(line, 1);
        else if (IsKeyword(line, "next_in_path_nr")) n.iNextInPathNr = WordInt(line, 1);
    }
    std::fclose(f);

    for (BezierNode* n = m_pHead; n; n = n->pListNext) {
        n->pNext = nullptr;
        for (BezierNode* s = m_pHead; s; s = s->pListNext)
            if (s->iNr == n->iNextInPathNr) {
                n->pNext = s;
                break;
            }
    }
    SampleAllNodes();
    return true;
}

void EBezierMgr::GetBezierPoint(const BezierNode* node, float t, float tmax, D3DXVECTOR3* out) const {
    if (!node || !out) return;
    const BezierNode* s = node->pNext;
    if (!s || t < 0.0f) {
        *out = node->vPos;
        return;
    }
    if (t > tmax) {
        *out = s->vPos;
        return;
    }
    const float u = t / tmax;
    const float v = 1.0f - u;
    *out = v * v * v * node->vPos + 3.0f * v * v * u * node->vKsztalt1 + 3.0f * v * u * u * node->vKsztalt2 +
           u * u * u * s->vPos;
}

void EBezierMgr::SampleNode(BezierNode* node) {
    if (!node) return;
    node->dLength = 0.0;
    if (!node->pNext) {
        node->vPoints[0] = node->vPoints[1] = node->vPos;
        node->iNumPoints = 2;
        return;
    }
    node->iNumPoints = BEZIER_SAMPLES;
    for (int i = 0; i < BEZIER_SAMPLES; ++i) {
        GetBezierPoint(node, static_cast<float>(i), static_cast<float>(BEZIER_SAMPLES - 1), &node->vPoints[i]);
        if (i > 0) node->dLength += Distance(node->vPoints[i - 1], node->vPoints[i]);
    }
    if (node->dLength == 0.0) Console.Print("ERROR in BezierMgr: Bezier Node length is zero!");
    node->pNext->vIncomingDir = node->vPoints[BEZIER_SAMPLES - 1] - node->vPoints[BEZIER_SAMPLES - 2];
}

void EBezierMgr::SampleAllNodes() {
    for (BezierNode* n = m_pHead; n; n = n->pListNext) SampleNode(n);
}

void EBezierMgr::GetPointAtDistance(const char* startNode, double distance, D3DXVECTOR3* position,
                                    D3DXVECTOR3* direction) const {
    const BezierNode* node = FindNode(startNode);
    if (!node) return;
    double d = distance < 0.0 ? 0.0 : distance;
    // A cycle that adds no length would never use up the distance, and one of rounding errors would
    // take forever: Brent's cycle finding meets every cycle, entered at the start or after a lead-in,
    // within two laps. A cycle without length ends the walk where it stands; the whole laps of any
    // other are skipped at once.
    const BezierNode* mark = node;
    double sinceMark = 0.0;
    int power = 1;
    int steps = 0;
    while (node->pNext && d > node->dLength) {
        d -= node->dLength;
        sinceMark += node->dLength;
        node = node->pNext;
        if (node == mark) {
            if (!(sinceMark > 0.0)) break;
            d = std::fmod(d, sinceMark);
            sinceMark = 0.0;
        } else if (++steps == power) {
            mark = node;
            sinceMark = 0.0;
            power *= 2;
            steps = 0;
        }
    }
    D3DXVECTOR3 pos, dir;
    if (!node->pNext) {
        pos = node->vPos;
        dir = node->vIncomingDir;
    } else {
        const int steps = node->iNumPoints - 1;
        int k = 0;
        for (;; ++k) {
            const D3DXVECTOR3& a = node->vPoints[k];
            const D3DXVECTOR3& b = node->vPoints[k + 1];
            const float len = Distance(a, b);
            if (d <= len) {
                const float f = len > 0.0f ? static_cast<float>(d / len) : 0.0f;
                pos = a + f * (b - a);
                D3DXVECTOR3 before0, before1;
                if (k == 0) {
                    before1 = node->vPoints[0];
                    before0 = before1 - node->vIncomingDir;
                } else {
                    before0 = node->vPoints[k - 1];
                    before1 = node->vPoints[k];
                }
                D3DXVECTOR3 after0, after1;
                if (k + 1 < steps) {
                    after0 = node->vPoints[k + 1];
                    after1 = node->vPoints[k + 2];
                } else {
                    after0 = node->pNext->vPoints[0];
                    after1 = node->pNext->vPoints[1];
                }
                const D3DXVECTOR3 p = before0 + f * (before1 - before0);
                const D3DXVECTOR3 q = after0 + f * (after1 - after0);
                dir = q - p;
                if (D3DXVec3Length(&dir) == 0.0f) dir = b - a;
                break;
            }
            if (k == steps - 1) {
                pos = b;
                dir = b - a;
                break;
            }
            d -= len;
        }
    }
    if (position) *position = pos;
    if (direction) {
        float len = D3DXVec3Length(&dir);
        if (len == 0.0f) len = 1.0f;
        *direction = dir / len;
    }
}

void EBezierMgr::FindNearestPoint(const char* startNode, const D3DXVECTOR3* position, D3DXVECTOR3* nearest,
                                  double* distance) {
    if (!startNode || !position || !nearest || !distance || !m_pHead) return;
    *distance = 0.0;
    for (BezierNode* n = m_pHead; n; n = n->pListNext) n->bVisited = false;
    BezierNode* node = FindNode(startNode);
    if (!node) return;
    if (!node->pNext) {
        *nearest = node->vPos;
        *distance = 0.0;
        return;
    }
    float best = kNoCandidateDistance;
    bool haveCandidate = false;
    D3DXVECTOR3 candidate(0, 0, 0);
    double candidateDistance = 0.0;
    double done = 0.0;
    for (; node && node->pNext && !node->bVisited; node = node->pNext) {
        D3DXVECTOR3 prev = node->vPos;
        double s = 0.0;
        for (int i = 1; i <= kNearestCandidates; ++i) {
            int index = i * (node->iNumPoints - 1) / kNearestCandidates;
            if (index < 0) index = 0;
            if (index > node->iNumPoints - 1) index = node->iNumPoints - 1;
            const D3DXVECTOR3& p = node->vPoints[index];
            const float toX = Distance(prev, *position);
            if (!haveCandidate || toX < best) {
                haveCandidate = true;
                candidate = prev;
                candidateDistance = done + s;
                best = toX;
            }
            s += Distance(prev, p);
            prev = p;
        }
        node->bVisited = true;
        done += node->dLength;
    }
    *nearest = candidate;
    *distance = candidateDistance;
}

double EBezierMgr::GetPathLength(const char* startNode) {
    if (!startNode) return 0.0;
    for (BezierNode* n = m_pHead; n; n = n->pListNext) n->bVisited = false;
    double length = 0.0;
    for (BezierNode* n = FindNode(startNode); n && !n->bVisited; n = n->pNext) {
        n->bVisited = true;
        length += n->dLength;
    }
    return length;
}

void EBezierMgr::DeleteAllNodes() {
    RecordCall("BezierMgr.DeleteAllNodes");
    while (m_pHead) {
        BezierNode* next = m_pHead->pListNext;
        delete m_pHead;
        Debug.RemoveAllocation("BezierNode");
        m_pHead = next;
    }
}
