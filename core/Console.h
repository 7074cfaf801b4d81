#pragma once
// The message console: the 128-line output buffer and its log "!console.txt", the loading screen,
// the start directory, and the console variables.
#include <cstdint>

// The loading screen's picture and progress bar, known only where they are drawn.
struct strLoadingScreen;
struct IDirect3DVertexBuffer9;

const int CONSOLE_LINES = 128;
const int CONSOLE_LINE_CHARS = 80;
const int CONSOLE_VAR_NAME = 128;

struct ConsoleVar {
    char name[CONSOLE_VAR_NAME];
    float value;
    ConsoleVar* next;
    ConsoleVar* prev;
};

class EConsole {
public:
    EConsole();
    virtual ~EConsole();

    void Init();
    void Print(const char* text);
    void Print_ss(const char* a, const char* b);
    void Print_sss(const char* a, const char* b, const char* c);
    void Print_ssss(const char* a, const char* b, const char* c, const char* d);
    void Print_sf(const char* a, float f);
    void Print_slf(const char* a, double f);
    void Print_sif(const char* a, int i);
    void Print_sd(const char* a, int i);
    void Print_si(const char* a, int i);
    void Print_ssi(const char* a, const char* b, int i);
    void Render();

    void StartLoadingBlock(const char* worldFile);
    void AddLoadingProgress(int n);
    void StepLoadingProgress();
    void DrawLoadingScreen();
    void DrawLoadingCaption();
    void ReleaseLoadingScreen();
    bool IsLoading() const { return m_bLoading; }
    int GetLoadingTotal() const { return m_iLoadingTotal; }
    int GetLoadingDone() const { return m_iLoadingDone; }

    void BackupConsole();
    void BackupConsoleAtExit();

    ConsoleVar* NewVar();
    ConsoleVar* FindVar(const char* name);
    ConsoleVar* SetVar(const char* name, float value);
    bool GetVar(const char* name, float* out);
    void FreeVars();
    void ApplyVariable(const char* name, const char* value, bool startUp);
    void ExecFile(const char* path);
    void Exec(const char* path);
    void ExecLine(const char* line);
    void ApplySkyLightDirection();
    void ApplyLensFlareDirection();

    const char* GetStartDirectory() const { return m_szStartDirectory; }
    // Points the logs at another directory (tests working in a temporary one).
    void SetStartDirectory(const char* path);
    // Output line i of the buffer, 0 the oldest and 127 the newest.
    const char* GetLine(int i) const;
    int GetOverlayLines() const { return m_iOverlayLines; }
    // The number of overlay lines, bounded to the buffer.
    void SetOverlayLines(int lines);
    // Empties the output buffer (tests).
    void ClearOutput();

    ConsoleVar* m_pZmienne;

private:
    void PutLine(const char* text);
    void ApplyLine(const char* line, bool startUp);
    void DrawProgressBar();
    void CopyConsoleToBackup();

    strLoadingScreen* m_pLoadingScreen;
    float m_fPictureOffset;
    IDirect3DVertexBuffer9* m_pProgressFrame;
    char m_Lines[CONSOLE_LINES][CONSOLE_LINE_CHARS];
    int m_iOverlayLines;
    bool m_bLoading;
    int m_iLoadingTotal;
    int m_iLoadingDone;
    int m_iMeshesInFile;
    int m_iMeshesLoaded;
    int m_iProgressStep;
    double m_fLastLoadingDraw;
    char m_szStartDirectory[512];
};

extern EConsole Console;
