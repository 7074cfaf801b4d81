#pragma once
// Tyre marks.

class CSlady {
public:
    virtual ~CSlady() = default;
    void Render() {}
};

extern CSlady Slady;
