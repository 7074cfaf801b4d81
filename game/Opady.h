#pragma once
// Rain.

class COpady {
public:
    virtual ~COpady() = default;
    void Render() {}
};

extern COpady Opady;
