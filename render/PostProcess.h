#pragma once
// Post-processing: scene capture, bloom, depth of field, motion blur and the black-and-white effect.

class EPostProcess {
public:
    virtual ~EPostProcess() = default;
    void OnLostDevice() {}
    void OnResetDevice() {}
    void Update() {}
    void BeginSceneCapture() {}
    void EndSceneCapture() {}
    void Render() {}
    void Create() {}
    void Release() {}
    // Auto focus and the black-and-white pass come with the post-processing chain.
    void UpdateAutoFocus() {}
    bool IsBWOn() const { return false; }
    void BeginBWPass() {}
    void EndBWPass() {}
    void SetAODepth(float depth) { m_fAODepth = depth; }
    void SetAOIntensity(float intensity) { m_fAOIntensity = intensity; }
    // The depth of field's circle-of-confusion size.
    void SetCoCSize(float size) { m_fCoCSize = size; }
    float GetCoCSize() const { return m_fCoCSize; }

private:
    float m_fAODepth = 0.0f;
    float m_fAOIntensity = 0.0f;
    float m_fCoCSize = 0.0f;
};

extern EPostProcess PostProcess;
