#pragma once
// Post-processing: scene capture, bloom, depth of field, motion blur and the black-and-white effect.
class EObject;
typedef EObject* HOBJECT;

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
    // Depth of field and the black-and-white switch as the actions set them; the passes that draw
    // them come with the post-processing chain, so nothing reads them yet.
    void SetCoCSize(float size) { m_fCoCSize = size; }
    float GetCoCSize() const { return m_fCoCSize; }
    void TurnOnBW(bool byScript) {
        m_bBW = true;
        m_bBWByScript = byScript;
    }
    void TurnOffBW(bool force) {
        if (m_bBW && m_bBWByScript && !force) return;
        m_bBW = false;
        m_bBWByScript = false;
    }
    bool IsBWOnByScript() const { return m_bBW && m_bBWByScript; }
    void ClearBWObjects() {}
    void AddBWObject(HOBJECT) {}

private:
    float m_fAODepth = 0.0f;
    float m_fAOIntensity = 0.0f;
    float m_fCoCSize = 6.0f;
    bool m_bBW = false;
    bool m_bBWByScript = false;
};

extern EPostProcess PostProcess;
