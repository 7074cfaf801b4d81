#pragma once
// The handle of an engine object and the records it leads to, for headers that only pass handles
// on; the record itself and the casts from a handle to its renderable are in "core/Object.h".
class EObject;
struct EObjectDesc;
typedef EObject* HOBJECT;

class EMesh;
class ESkinMesh;
class EProjector;
