/*
 * Reads nodes of cubic curves from a text file into a linked list, samples each curve into points
 * and moves engine objects along those points by elapsed time. Loading goes from text to nodes,
 * then links by number, then samples, and only then are objects started or placed; sampling needs
 * the links, and moving needs the samples. In each update an object's position and orientation are
 * copied into its moving state, the state is walked forward by the time given and turned back into
 * a position and orientation, and the result is handed to the engine. That state points straight
 * at nodes owned by the list. Copies of recently loaded node sets are kept by file text, so
 * loading the same text into an empty list skips parsing and sampling.
 */
#include "core/BezierMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "core/CallRecord.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"

namespace {

// Positions tested per node by FindNearestPoint, however many samples the node has.
const int kNearestCandidates = 75;
const float kNoCandidateDistance = 9999999.0f;
// Bezier files whose nodes are kept: the worlds a player moves between.
const size_t kKeptBezierFiles = 4;

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = b - a;
    return D3DXVec3Length(&d);
}

// Takes the whole script line, keyword included, so the components are words 1 to 3.
void ReadVector3(const char* line, D3DXVECTOR3* out) {
    out->x = TextToFloat(GetWord(line, 1));
    out->y = TextToFloat(GetWord(line, 2));
    out->z = TextToFloat(GetWord(line, 3));
}

const double kDegrees = 3.14159265358979 / 180.0;

void PrintLines(std::initializer_list<const char*> lines) {
    for (const char* line : lines) Console.Print(line);
}

// The direction of travel at fraction f of step k of a node's samples: from the step before
// (the incoming direction stands in before the first) to the step after (the next node's first
// step after the last; the node's own position at the end of the path), both blended at f.
D3DXVECTOR3 NeighbourDirection(const BezierNode* node, int k, float f) {
    D3DXVECTOR3 before0, before1;
    // Stepping back by the incoming direction gives the previous node's second-to-last sample, so
    // the direction does not jump where two nodes meet.
    if (k == 0) {
        before1 = node->vPoints[0];
        before0 = before1 - node->vIncomingDir;
    } else {
        before0 = node->vPoints[k - 1];
        before1 = node->vPoints[k];
    }
    D3DXVECTOR3 after0, after1;
    // With 5 points the steps are 0 to 3. Step 2 still reads points 3 and 4, while step 3 would
    // need point 5 and so takes the next node's first two points instead.
    if (k + 1 < node->iNumPoints - 1) {
        after0 = node->vPoints[k + 1];
        after1 = node->vPoints[k + 2];
    } else if (node->pNext) {
        after0 = node->pNext->vPoints[0];
        after1 = node->pNext->vPoints[1];
    } else {
        after0 = after1 = node->vPos;
    }
    // At f = 1 this equals what the following step gives at f = 0, so the direction turns smoothly
    // from step to step.
    return (after0 + f * (after1 - after0)) - (before0 + f * (before1 - before0));
}

// The rotation of yaw, pitch and roll given as (pitch, yaw, roll) in degrees.
D3DXQUATERNION RotationFromDegrees(const D3DXVECTOR3& pitchYawRoll) {
    D3DXQUATERNION q;
    // D3DX takes yaw first, so y is passed before x.
    D3DXQuaternionRotationYawPitchRoll(&q, static_cast<float>(pitchYawRoll.y * kDegrees),
                                       static_cast<float>(pitchYawRoll.x * kDegrees),
                                       static_cast<float>(pitchYawRoll.z * kDegrees));
    return q;
}

int WordInt(const char* line, int n) { return TextToInt(GetWord(line, n)); }
bool WordFlag(const char* line, int n) { return TextToFlag(GetWord(line, n)); }

}

// Both numbers start at 0, so a node whose text gives no next_in_path_nr is linked to a node
// numbered 0 if there is one. iNumPoints stays 0 until the node is sampled.
BezierNode::BezierNode()
    : szName{}, vPos(0, 0, 0), vFixedRotation(0, 0, 0), vInterpolationRotation(0, 0, 0), vKsztalt1(0, 0, 0),
      vKsztalt2(0, 0, 0), fValues{}, bDontFollow(false),
      bEmitBomb(false), szGameAISet{}, szGameAIUnset{}, szGiveActionToMesh{}, bBlocker(false), bDontRender(false),
      dLength(0.0), iNumPoints(0), bPauseInNode(false), dPauseTime(0.0), vIncomingDir(0, 0, 0), pNext(nullptr),
      pListNext(nullptr), bVisited(false), iNr(0), iNextInPathNr(0) {
    for (D3DXVECTOR3& p : vPoints) p = D3DXVECTOR3(0, 0, 0);
}

// Nodes go in at the head, so the list runs in reverse order of the file. m_iNumNodes must stay
// exact, because Advance uses it to recognise a path that goes nowhere.
BezierNode* EBezierMgr::AddNode() {
    BezierNode* node = new BezierNode();
    Debug.AddAllocation("BezierNode");
    node->pListNext = m_pHead;
    m_pHead = node;
    ++m_iNumNodes;
    return node;
}

// Ignores case. With duplicate names the node added last is found, as it is nearest the head. A
// null or empty name gives null.
BezierNode* EBezierMgr::FindNode(const char* name) const {
    if (!name || !*name) return nullptr;
    for (BezierNode* n = m_pHead; n; n = n->pListNext)
        if (StrCmpNoCase(n->szName, name) == 0) return n;
    return nullptr;
}

// Adds to the nodes already loaded and does not clear them first. The result is false only when
// the file cannot be opened; a text without any node still returns true.
bool EBezierMgr::LoadBezierFile(const char* fileName) {
    FILE* file = FileOpen(fileName, "rt");
    if (!file) return false;
    std::string text;
    char chunk[16384];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    std::fclose(file);
    // The same text into an empty list: the nodes as parsed and sampled when it was last read.
    if (!m_pHead)
        for (size_t i = 0; i < m_Kept.size(); ++i)
            if (m_Kept[i].text == text) {
                TakeKeptNodes(i);
                StartOrPlaceObjects();
                return true;
            }
    // Must be read before parsing fills the list. Only a list that began empty holds exactly this
    // text's nodes and may be kept under it.
    const bool keep = !m_pHead;
    ParseBezierText(text);
    // Links every node in the list, including those from earlier loads, so a path may cross files.
    // With duplicate numbers the node nearest the head wins, and a node whose number is not found
    // becomes the end of its path.
    for (BezierNode* n = m_pHead; n; n = n->pListNext) {
        n->pNext = nullptr;
        for (BezierNode* s = m_pHead; s; s = s->pListNext)
            if (s->iNr == n->iNextInPathNr) {
                n->pNext = s;
                break;
            }
    }
    // Has to follow the linking: a curve ends at its next node's position, and sampling writes the
    // incoming direction into that next node.
    SampleAllNodes();
    if (keep) KeepNodes(std::move(text));
    StartOrPlaceObjects();
    return true;
}

// Stores the nodes by value and their links as indices, since pointers into the list would not
// survive DeleteAllNodes. A file with A, B, C gives the list C, B, A, so a link from A to B is
// stored as next[2] = 1.
void EBezierMgr::KeepNodes(std::string text) {
    // The front entry is the one unused for longest, because TakeKeptNodes moves an entry to the
    // back when it is used.
    if (m_Kept.size() >= kKeptBezierFiles) m_Kept.erase(m_Kept.begin());
    KeptPath kept;
    std::vector<const BezierNode*> order;
    for (const BezierNode* n = m_pHead; n; n = n->pListNext) order.push_back(n);
    kept.nodes.reserve(order.size());
    for (const BezierNode* n : order) {
        kept.nodes.push_back(*n);
        kept.nodes.back().pNext = kept.nodes.back().pListNext = nullptr;
        // A null pNext is not in the order and falls through to -1, the mark for the end of a
        // path.
        const auto at = std::find(order.begin(), order.end(), n->pNext);
        kept.next.push_back(at == order.end() ? -1 : static_cast<int>(at - order.begin()));
    }
    kept.text = std::move(text);
    m_Kept.push_back(std::move(kept));
}

void EBezierMgr::TakeKeptNodes(size_t index) {
    // The most recently used goes last, the first to be dropped is the longest unused.
    std::rotate(m_Kept.begin() + static_cast<std::ptrdiff_t>(index),
                m_Kept.begin() + static_cast<std::ptrdiff_t>(index) + 1, m_Kept.end());
    // After the rotation the wanted entry is the last one; the index passed in no longer refers to
    // it.
    const KeptPath& kept = m_Kept.back();
    // Built back to front, as the parse adds each node at the head.
    std::vector<BezierNode*> made(kept.nodes.size());
    // The index is unsigned, so it is tested before being decremented and the loop still handles
    // 0. The node made last is entry 0, which becomes the head as it was when kept.
    for (size_t i = kept.nodes.size(); i-- > 0;) {
        BezierNode* node = AddNode();
        // Copying the kept node overwrites pListNext with null, so the link AddNode made is saved
        // here and put back afterwards.
        BezierNode* listNext = node->pListNext;
        *node = kept.nodes[i];
        node->pListNext = listNext;
        made[i] = node;
    }
    // Done in a second pass because a link may lead to a node that was not yet made in the first.
    for (size_t i = 0; i < made.size(); ++i) made[i]->pNext = kept.next[i] < 0 ? nullptr : made[kept.next[i]];
    // The sampling's message, as a fresh sampling gives it.
    for (const BezierNode* n = m_pHead; n; n = n->pListNext)
        if (n->pNext && n->dLength == 0.0) Console.Print("ERROR in BezierMgr: Bezier Node length is zero!");
}

void EBezierMgr::ForgetKeptNodes() {
    // Clearing alone leaves the vector's capacity allocated; the shrink asks for that to be
    // released as well.
    m_Kept.clear();
    m_Kept.shrink_to_fit();
}

void EBezierMgr::ParseBezierText(const std::string& text) {
    // The stream is opened for reading only, so the const_cast does not lead to a write into the
    // caller's text.
    FILE* f = text.empty() ? nullptr : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (!f) return;
    BezierNode* current = nullptr;
    char line[257];
    while (!std::feof(f)) {
        ReadScriptLine(f, line, 256);
        if (IsKeyword(line, "bezier_node")) {
            current = AddNode();
            BoundedCopy(current->szName, sizeof current->szName, GetRestOfLine(line));
            continue;
        }
        // Lines before the first bezier_node have no node to belong to and are skipped.
        if (!current) continue;
        BezierNode& n = *current;
        // Unknown keywords are ignored and a repeated one overwrites the earlier value. Of the
        // five numbers in values, OnReachNode and Advance use the first as speed, and Place uses
        // the second as roll in degrees.
        if (IsKeyword(line, "pos"))
            ReadVector3(line, &n.vPos);
        else if (IsKeyword(line, "fixed_rotation"))
            ReadVector3(line, &n.vFixedRotation);
        else if (IsKeyword(line, "interpolation_rotation"))
            ReadVector3(line, &n.vInterpolationRotation);
        else if (IsKeyword(line, "ksztalt1"))
            ReadVector3(line, &n.vKsztalt1);
        else if (IsKeyword(line, "ksztalt2"))
            ReadVector3(line, &n.vKsztalt2);
        else if (IsKeyword(line, "values"))
            for (int i = 0; i < 5; ++i) n.fValues[i] = TextToFloat(GetWord(line, i + 1));
        else if (IsKeyword(line, "dont_follow"))
            n.bDontFollow = WordFlag(line, 1);
        else if (IsKeyword(line, "emit_bomb"))
            n.bEmitBomb = WordFlag(line, 1);
        else if (IsKeyword(line, "GameAI_set"))
            BoundedCopy(n.szGameAISet, sizeof n.szGameAISet, GetRestOfLine(line));
        else if (IsKeyword(line, "GameAI_unset"))
            BoundedCopy(n.szGameAIUnset, sizeof n.szGameAIUnset, GetRestOfLine(line));
        else if (IsKeyword(line, "give_action_to_mesh"))
            BoundedCopy(n.szGiveActionToMesh, sizeof n.szGiveActionToMesh, GetRestOfLine(line));
        else if (IsKeyword(line, "blocker"))
            n.bBlocker = WordFlag(line, 1);
        else if (IsKeyword(line, "dont_render"))
            n.bDontRender = WordFlag(line, 1);
        else if (IsKeyword(line, "pause_in_node"))
            n.bPauseInNode = WordFlag(line, 1);
        else if (IsKeyword(line, "pause_pause_time"))
            n.dPauseTime = TextToDouble(GetWord(line, 1));
        else if (IsKeyword(line, "nr"))
            n.iNr = WordInt(line, 1);
        else if (IsKeyword(line, "next_in_path_nr"))
            n.iNextInPathNr = WordInt(line, 1);
    }
    std::fclose(f);
}

// Evaluates the cubic from this node to the next, with the two vKsztalt vectors as control points.
// t runs from 0 to tmax, and values outside give the nearer end. tmax must be above zero, as t is
// divided by it. Without a next node the result is the node's own position.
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
    // Halfway, u and v are both 0.5 and the four points weigh 1/8, 3/8, 3/8 and 1/8.
    const float u = t / tmax;
    const float v = 1.0f - u;
    *out = v * v * v * node->vPos + 3.0f * v * v * u * node->vKsztalt1 + 3.0f * v * u * u * node->vKsztalt2 +
           u * u * u * s->vPos;
}

void EBezierMgr::SampleNode(BezierNode* node) {
    if (!node) return;
    node->dLength = 0.0;
    if (!node->pNext) {
        // An end node gets two equal points, so code reading a step as points k and k + 1 works on
        // it without a special case. Its length stays 0.
        node->vPoints[0] = node->vPoints[1] = node->vPos;
        node->iNumPoints = 2;
        return;
    }
    node->iNumPoints = BEZIER_SAMPLES;
    for (int i = 0; i < BEZIER_SAMPLES; ++i) {
        GetBezierPoint(node, static_cast<float>(i), static_cast<float>(BEZIER_SAMPLES - 1), &node->vPoints[i]);
        // The length is the sum of the straight steps, not the true arc length. Advance and
        // GetPointAtDistance walk the same steps, so their distances agree with it.
        if (i > 0) node->dLength += Distance(node->vPoints[i - 1], node->vPoints[i]);
    }
    if (node->dLength == 0.0) Console.Print("ERROR in BezierMgr: Bezier Node length is zero!");
    // When several nodes lead into the same one, the last of them to be sampled decides its
    // incoming direction.
    node->pNext->vIncomingDir = node->vPoints[BEZIER_SAMPLES - 1] - node->vPoints[BEZIER_SAMPLES - 2];
}

void EBezierMgr::SampleAllNodes() {
    for (BezierNode* n = m_pHead; n; n = n->pListNext) SampleNode(n);
}

// An unknown start node leaves both outputs untouched. A negative distance counts as 0, and one
// beyond an open path's end gives the end node. The direction has unit length, or is zero when
// none can be found.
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
        // With node lengths 10 and 5, a distance of 12 arrives at the second node with 2 left.
        d -= node->dLength;
        sinceMark += node->dLength;
        node = node->pNext;
        if (node == mark) {
            if (!(sinceMark > 0.0)) break;
            // A cycle of length 30 with 100 left to go leaves 10, so less than one lap remains to
            // be walked.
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
                dir = NeighbourDirection(node, k, f);
                // The blended neighbours can coincide even where the step itself has length, so
                // the step's own direction stands in.
                if (D3DXVec3Length(&dir) == 0.0f) dir = b - a;
                break;
            }
            // Rounding can leave a little distance after the last step, and a walk stopped on a
            // cycle without length can leave more. Both end on the last sample.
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
        // Dividing by 1 keeps a zero direction zero instead of turning it into NaN.
        if (len == 0.0f) len = 1.0f;
        *direction = dir / len;
    }
}

// The distance returned is measured along the path from the start node to the point found, not
// from the given position to the path. An unknown start node sets it to 0 and leaves nearest
// untouched.
void EBezierMgr::FindNearestPoint(const char* startNode, const D3DXVECTOR3* position, D3DXVECTOR3* nearest,
                                  double* distance) {
    if (!startNode || !position || !nearest || !distance || !m_pHead) return;
    *distance = 0.0;
    // The visited flags are scratch shared with GetPathLength. They are cleared before each walk
    // and stop it when a cycle comes round.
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
            // Spreads the candidates over the samples by integer division. With 31 points, i = 3
            // gives 90 / 75 = 1, while i = 1 and i = 2 give 0 and merely test the same point
            // again.
            int index = i * (node->iNumPoints - 1) / kNearestCandidates;
            if (index < 0) index = 0;
            if (index > node->iNumPoints - 1) index = node->iNumPoints - 1;
            const D3DXVECTOR3& p = node->vPoints[index];
            const float toX = Distance(prev, *position);
            // The first candidate is accepted however far away it is, even beyond
            // kNoCandidateDistance. On a tie the earlier point on the path stays.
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
        // Adds the node's full length rather than s, which may cut corners where samples were
        // skipped, so that error does not build up from node to node.
        done += node->dLength;
    }
    *nearest = candidate;
    *distance = candidateDistance;
}

// A cycle is counted once, together with any lead-in to it. An unknown name gives 0.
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

// The kept copies are left alone, so the same text can be loaded again without parsing.
void EBezierMgr::DeleteAllNodes() {
    RecordCall("BezierMgr.DeleteAllNodes");
    while (m_pHead) {
        BezierNode* next = m_pHead->pListNext;
        delete m_pHead;
        Debug.RemoveAllocation("BezierNode");
        m_pHead = next;
    }
    m_iNumNodes = 0;
}

// Resets the walk to the beginning of the node and takes over its speed, pause and blocker before
// running its variables and action. Advance tests m_bUsed right after calling this, since the
// object may have gone out of use by then.
void EBezierMgr::OnReachNode(HOBJECT object, BezierNode* node) {
    if (!object || !node) return;
    EBezierMovingState& s = object->m_BezierMovingState;
    const EBezierMovingParams& p = object->m_BezierMovingParams;
    s.iAktPointInNode = 0;
    s.dDistInSegment = 0.0;
    s.dDistInNode = 0.0;
    s.pNode = node;
    s.dSpeed = node->fValues[0];
    if (node == s.pStartNode) {
        // The first arrival at the start node already counts, so a count of 1 means the first lap
        // has begun, not ended. That arrival gets the start pause and later ones the lap pause.
        s.iLapCount += 1;
        const double pause = s.iLapCount == 1 ? p.dStartPause : p.dLapPause;
        if (pause > 0.0) {
            s.bStartPause = 1;
            s.dStartPauseLeft = pause;
        }
    }
    s.bNodePause = node->bPauseInNode;
    s.dNodePauseLeft = node->dPauseTime;
    if (node->bBlocker && s.bStopAtBlocker) s.bBlocked = 1;
    if (node->szGameAISet[0]) GameAI.SetVariable(node->szGameAISet, nullptr);
    if (node->szGameAIUnset[0]) GameAI.UnsetVariable(node->szGameAIUnset, nullptr);
    if (node->szGiveActionToMesh[0]) Engine.FireObjectAction(node->szGiveActionToMesh, false);
}

namespace {

// A node shorter than this (a point, or rounding around one) moves nothing.
const double kNegligibleNodeLength = 1e-3;

// A pause of the state (start or node pause): true while it still holds the object, with the
// time it took subtracted from t, added to `spent`, and `waited` set when it took any.
bool Wait(uint8_t* pausing, double* left, double* t, double* spent, bool* waited) {
    if (!*pausing) return false;
    // With 0.25 left, a t of 0.1 leaves 0.15 and still holds the object. A t of 0.3 ends the pause
    // and passes 0.05 on to the movement.
    if (*t <= *left) {
        *left -= *t;
        return true;
    }
    *pausing = 0;
    *t -= *left;
    *spent += *left;
    *waited |= *left > 0.0;
    *left = 0.0;
    return false;
}

}

namespace {

// The cycle a walk runs round, found as the walk along a path is (Brent): a node is marked at
// arrivals 1, 2, 4, 8 ... apart; arriving at the mark again closes a cycle, entered at the start
// or after a lead-in, within two laps of it. Entering a node resets the walk to what that node
// gives, so every later lap takes the time and counts the laps the closed one did. The lap's time
// is the sum of what its steps and pauses took, not a difference of the time left, whose rounding
// would grow with the number of laps skipped.
struct LapSkipper {
    const BezierNode* mark = nullptr;
    // Time spent and laps counted when the mark was set; the differences at the next meeting are
    // what one cycle takes and counts.
    double markSpent = 0.0;
    int32_t markLaps = 0;
    int power = 1;
    int arrivals = 0;
    // Set after a skip: less than a lap of time is left or the lap limit is near, so no further
    // search is needed.
    bool done = false;

    // At an arrival, with t the time left: skips as many whole laps as fit in it (and the lap
    // limit allows), counting their laps; their nodes' pauses, variables and actions are not run.
    void Arrive(const BezierNode* node, double spent, double* t, int32_t* lapCount, int32_t lapLimit) {
        if (done) return;
        if (node == mark) {
            const double lap = spent - markSpent;
            const int32_t laps = *lapCount - markLaps;
            // A cycle that takes no time is left to the walk's own end for paths of zero length.
            if (lap > 0.0) {
                // With 100 left and a lap of 30, three laps are skipped and 10 remains.
                double whole = std::floor(*t / lap);
                // With a limit of 5 and a count of 2, at most 3 laps are skipped, which leaves the
                // stopping itself to Advance. laps is 0 when the cycle does not pass the start
                // node, and then the limit does not apply.
                if (lapLimit > 0 && laps > 0)
                    whole = std::min(whole, std::max(0.0, double((lapLimit - *lapCount) / laps)));
                // Worked out in double and capped at half the int32 range, so a huge skip cannot
                // overflow the lap count.
                const double counted = double(*lapCount) + whole * laps;
                *lapCount = static_cast<int32_t>(std::min(counted, double(std::numeric_limits<int32_t>::max() / 2)));
                *t = std::max(*t - whole * lap, 0.0);
                done = true;
                return;
            }
        } else if (++arrivals < power) {
            return;
        }
        // The marks fall on arrivals 1, 3, 7, 15 and so on. The growing gap ensures that one of
        // them lies on the cycle and stays long enough to be met again.
        mark = node;
        markSpent = spent;
        markLaps = *lapCount;
        power *= 2;
        arrivals = 0;
    }
};

}  // namespace

// Uses up t in pauses and sample steps, carrying what is left across nodes, so one long frame may
// pass several of them. False means the object went out of use on the way and must not be placed.
bool EBezierMgr::Advance(HOBJECT object, double t) {
    EBezierMovingState& s = object->m_BezierMovingState;
    const EBezierMovingParams& p = object->m_BezierMovingParams;
    // Nodes passed without moving or waiting: once more of them than there are nodes have gone
    // by, the path is all zero-length nodes and the walk ends where it stands.
    int idleNodes = 0;
    bool waited = false;
    double spent = 0.0;
    LapSkipper laps;
    while (object->m_bUsed) {
        if (Wait(&s.bStartPause, &s.dStartPauseLeft, &t, &spent, &waited)) return true;
        // The object is held while bStopAtBlocker stays set. Once that is found cleared, the
        // object goes on and the switch is restored from its parameters for the next blocker. The
        // node's own pause starts running only after this.
        if (s.bBlocked) {
            if (s.bStopAtBlocker) return true;
            s.bBlocked = 0;
            s.bStopAtBlocker = p.bBlockerSwitch;
        }
        if (Wait(&s.bNodePause, &s.dNodePauseLeft, &t, &spent, &waited)) return true;
        // A negative speed would never reach the step's end and only drift off the path.
        if (s.dSpeed <= 0.0 || t <= 0.0) return true;

        const BezierNode* node = s.pNode;
        if (node->iNumPoints < 2) return true;
        const double length = Distance(node->vPoints[s.iAktPointInNode], node->vPoints[s.iAktPointInNode + 1]);
        const double d = s.dSpeed * t;
        // With a step of length 2, 1.5 already covered, speed 10 and t = 0.1, the move of 1 does
        // not fit. The remaining 0.5 takes 0.05, and the other 0.05 goes to the next step.
        if (s.dDistInSegment + d <= length) {
            s.dDistInSegment += d;
            // Capped at the node's length, so the fraction used for blending speed, rotation and
            // roll does not exceed 1.
            s.dDistInNode = std::min(s.dDistInNode + d, node->dLength);
            return true;
        }
        const double r = std::clamp(length - s.dDistInSegment, 0.0, length);
        t = std::max(t - r / s.dSpeed, 0.0);
        spent += r / s.dSpeed;
        s.dDistInNode = std::min(s.dDistInNode + r, node->dLength);
        s.dDistInSegment = 0.0;
        s.iAktPointInNode += 1;
        // Speed changes only at sample points, linearly with the distance covered: from 2 to 4, it
        // is 3 halfway through the node. An end node keeps its own speed.
        const float here = node->fValues[0];
        s.dSpeed = node->pNext && node->dLength > 0.0
                       ? here + (node->pNext->fValues[0] - here) * s.dDistInNode / node->dLength
                       : here;
        if (s.iAktPointInNode + 1 < node->iNumPoints) continue;

        idleNodes = waited || node->dLength >= kNegligibleNodeLength ? 0 : idleNodes + 1;
        if (idleNodes > m_iNumNodes) {
            // Goes back to the last valid step, because Place rejects an index without a point
            // after it.
            s.iAktPointInNode = node->iNumPoints - 2;
            return true;
        }
        waited = false;
        if (BezierNode* next = node->pNext) {
            OnReachNode(object, next);
            if (!object->m_bUsed) return false;
            // Arriving has already counted the lap about to begin, so with 3 laps the object stops
            // at its fourth arrival, standing on the start node.
            if (next == s.pStartNode && p.iLaps > 0 && s.iLapCount > p.iLaps) {
                Engine.StopBezierMoving(object);
                return true;
            }
            // Comes after OnReachNode because it compares lap counts that include this arrival.
            laps.Arrive(next, spent, &t, &s.iLapCount, p.iLaps);
        } else {
            // The end node's two equal points have been passed. The index must be valid again
            // before a stop here, since Place still runs afterwards.
            s.iAktPointInNode = 0;
            s.dDistInNode = 0.0;
            // Uses >= where the closed path uses >, because here the next lap has not been counted
            // yet. Otherwise an open path jumps back to its start node.
            if (p.iLaps > 0 && s.iLapCount >= p.iLaps) {
                Engine.StopBezierMoving(object);
                return true;
            }
            OnReachNode(object, s.pStartNode);
            if (!object->m_bUsed) return false;
            laps.Arrive(s.pStartNode, spent, &t, &s.iLapCount, p.iLaps);
        }
    }
    return false;
}

// Turns the walk's place in the node into vPosition and Orientation in the state; handing them to
// the engine is the caller's job. With no valid step it prints the problem and leaves both as they
// were.
void EBezierMgr::Place(HOBJECT object) {
    EBezierMovingState& s = object->m_BezierMovingState;
    const EBezierMovingParams& p = object->m_BezierMovingParams;
    const BezierNode* node = s.pNode;
    if (!node || s.iAktPointInNode < 0 || s.iAktPointInNode + 1 >= node->iNumPoints) {
        PrintLines({" ",
                    node ? "BezierMgr: Internal ERROR: (p->iAktPointInNode+1)>=pNode->iNumPoints"
                         : "BezierMgr: Internal ERROR: pNode is NULL",
                    "Problematic object name:", object->m_szName});
        if (s.pStartNode) PrintLines({"Bezier start node name:", s.pStartNode->szName});
        Console.Print(" ");
        return;
    }
    const int k = s.iAktPointInNode;
    const BezierNode* next = node->pNext;
    const D3DXVECTOR3& a = node->vPoints[k];
    // Used only for a fallback direction. An end node's two points coincide, so the way the object
    // came in stands for its direction.
    const D3DXVECTOR3 b = next ? node->vPoints[k + 1] : node->vPos + node->vIncomingDir;
    const float stepLength = Distance(node->vPoints[k], node->vPoints[k + 1]);
    const float f = stepLength > 0.0f ? static_cast<float>(s.dDistInSegment / stepLength) : 0.0f;
    s.vPosition = stepLength > 0.0f ? a + (node->vPoints[k + 1] - a) * f : a;
    // The orientation stays as the caller read it from the engine; only the position follows the
    // path.
    if (node->bDontFollow) return;

    D3DXVECTOR3 dir = NeighbourDirection(node, k, f);
    if (D3DXVec3LengthSq(&dir) == 0.0f) dir = b - a;

    const float along = next && node->dLength > 0.0 ? static_cast<float>(s.dDistInNode / node->dLength) : 0.0f;
    D3DXVECTOR3 rotation = node->vInterpolationRotation;
    float roll = node->fValues[1];
    if (next) {
        // Angles are blended as plain numbers, without taking the shorter way round: halfway from
        // 350 to 10 degrees is 180, not 0.
        rotation += (next->vInterpolationRotation - node->vInterpolationRotation) * along;
        roll += (next->fValues[1] - node->fValues[1]) * along;
    }

    D3DXQUATERNION q;
    if (p.bKeepStartRotation)
        q = D3DXQUATERNION(s.qStartRotation[0], s.qStartRotation[1], s.qStartRotation[2], s.qStartRotation[3]);
    else
        D3DXQuaternionIdentity(&q);
    const D3DXQUATERNION fixed = RotationFromDegrees(node->vFixedRotation);
    const D3DXQUATERNION interpolated = RotationFromDegrees(rotation);
    const EOrientation travel(static_cast<const float*>(dir));
    // D3DX applies the left factor first, so the order is start rotation, the node's fixed
    // rotation, the blended one and then the turn into the direction of travel. Swapping any two
    // changes the result.
    D3DXQuaternionMultiply(&q, &q, &fixed);
    D3DXQuaternionMultiply(&q, &q, &interpolated);
    D3DXQuaternionMultiply(&q, &q, &travel.m_qRotation);
    EOrientation result;
    result.SetQuaternion(&q);
    // Roll comes last, so it turns the finished orientation about the direction of travel.
    result.RotateAxis(static_cast<const float*>(dir), static_cast<float>(roll * kDegrees));
    s.Orientation = result;
}

void EBezierMgr::StepObject(HOBJECT object, double seconds) {
    if (!object) return;
    EBezierMovingState& s = object->m_BezierMovingState;
    const EBezierMovingParams& p = object->m_BezierMovingParams;
    if (!s.pStartNode) {
        // The name is looked up until a node is found, and the pointer is then kept in the state.
        // Until that happens, each call with a non-empty name prints the error.
        s.pStartNode = FindNode(p.szStartNodeName);
        if (!s.pStartNode) {
            if (p.szStartNodeName[0])
                PrintLines({" ", "ERROR: Start bezier node not found!", "Bad node name:", p.szStartNodeName,
                            "Bad object name:", object->m_szName, " "});
            return;
        }
    }
    if (!s.pNode) s.pNode = s.pStartNode;
    // Pulls an index beyond the node's samples back to its last step, so Advance and Place can
    // read the point after it.
    if (s.iAktPointInNode + 1 >= s.pNode->iNumPoints) s.iAktPointInNode = std::max(s.pNode->iNumPoints - 2, 0);

    double t = seconds;
    // Scales the time rather than the speed, so pauses stretch as well. This step uses the factor
    // from before its update below.
    if (s.iSpeedRamp != 0) t = seconds * s.dSpeedFactor;
    if (s.iSpeedRamp == 1 && s.dSpeedRampTime > 0.0) {
        // With a ramp time of 2, a step of 0.5 seconds lowers the factor from 1 to 0.75. Mode 1
        // stays on at 0 and holds the object still, while mode 2 switches itself off on passing 1.
        s.dSpeedFactor = std::max(s.dSpeedFactor - seconds / s.dSpeedRampTime, 0.0);
    } else if (s.iSpeedRamp == 2 && s.dSpeedRampTime > 0.0) {
        s.dSpeedFactor += seconds / s.dSpeedRampTime;
        if (s.dSpeedFactor > 1.0) {
            s.dSpeedFactor = 1.0;
            s.iSpeedRamp = 0;
        }
    }
    if (!object->m_bUsed) return;
    if (Advance(object, t)) Place(object);
}

void EBezierMgr::UpdateMovingObjects() {
    for (EObject& o : Engine.m_Objects) {
        if (!o.m_bUsed || !o.m_BezierMovingState.bMoving) continue;
        EBezierMovingState& s = o.m_BezierMovingState;
        // Read first so that whatever Place leaves unchanged is written back as it was.
        Engine.GetPosition(&o, &s.vPosition);
        Engine.GetOrientation(&o, &s.Orientation);
        StepObject(&o, Engine.m_fFrameTime);
        // Actions run at a node may have taken the object out of use, and then nothing is written
        // to it.
        if (!o.m_bUsed) continue;
        Engine.SetPosition(&o, &s.vPosition);
        Engine.SetOrientation(&o, &s.Orientation);
    }
}

// Runs after every load, over all used objects with enabled parameters. Starting at load takes
// precedence over merely being placed.
void EBezierMgr::StartOrPlaceObjects() {
    for (EObject& o : Engine.m_Objects) {
        if (!o.m_bUsed || !o.m_BezierMovingParams.bEnabled) continue;
        if (o.m_BezierMovingParams.bStartAtLoad) {
            Engine.StartBezierMoving(&o);
        } else if (o.m_BezierMovingParams.bPlaceOnPathAtLoad) {
            EBezierMovingState& s = o.m_BezierMovingState;
            Engine.GetPosition(&o, &s.vPosition);
            Engine.GetOrientation(&o, &s.Orientation);
            // A step of zero seconds finds the start node and places the object on the path
            // without moving it along.
            StepObject(&o, 0.0);
            Engine.SetPosition(&o, &s.vPosition);
            Engine.SetOrientation(&o, &s.Orientation);
        }
    }
}
