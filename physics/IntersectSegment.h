#pragma once
// The segment-query tables: the meshes and skinned meshes segment queries test. Slot 0 is never
// handed out, so a zero intersect slot means "not entered". Only the entries are kept so far; the
// queries come with the segment-query code.
class EObject;
typedef EObject* HOBJECT;

const int MAX_INTERSECT_OBJECTS = 4096;

class EIntersectSegment {
public:
    virtual ~EIntersectSegment() = default;

    void AddObject(HOBJECT object);
    void RemoveObject(HOBJECT object);
    void RefreshObject(HOBJECT) {}
    int CountObjects() const;

private:
    HOBJECT m_Objects[MAX_INTERSECT_OBJECTS] = {};
};

extern EIntersectSegment IntersectSegment;
