#pragma once
// The timed checkpoints of races without opponents (placed once checkpoints are built).
class CCheckpoint {
public:
    virtual ~CCheckpoint() = default;
    void OnEnterWorld() {}
    void OnExitWorld() {}
};

extern CCheckpoint Checkpoint;
