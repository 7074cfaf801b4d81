/*
 * Gives the program a Win32-style window and message model on top of SDL. PeekMessage turns
 * waiting SDL events into messages in one shared queue, looks there for a match, and turns to the
 * timers only when it finds none; DispatchMessage then calls the window's procedure. SendMessage
 * skips the queue and calls the procedure at once. A class must be registered before a window of
 * it is created, and creating the first window starts SDL if nothing has done so yet. The queue,
 * timers and window list are plain globals without locks, so calls must not overlap between
 * threads.
 */
#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/KeyTables.h"
#include "platform/win32/TestControl.h"
#include "platform/win32/Win32.h"
#include "platform/win32/Win32Internal.h"

namespace {

struct WindowClass {
    WNDPROC proc = nullptr;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapseMs;
    // On the scale of TimerClockMs, which a test or a fixed frame time can replace; not to be
    // compared with NowMs.
    Uint64 dueMs;
};

std::map<std::string, WindowClass> g_classes;
// Destroyed windows are only marked, never erased, so a stale handle still points to a valid
// record and no new window can get its address.
std::vector<std::unique_ptr<HWND__>> g_windows;
std::deque<MSG> g_queue;
std::vector<Timer> g_timers;
std::vector<win32::SdlEventObserver> g_observers;
HWND g_mainWindow = nullptr;
HWND g_focus = nullptr;
bool g_sdlStarted = false;
// A failed start is remembered, so later calls return false at once and the error is printed a
// single time.
bool g_sdlFailed = false;
DEVMODE g_displayMode{};
bool g_displayModeKnown = false;

// Looks the pointer up in the list before reading through it, so any handle value may be passed,
// including the placeholder FindWindow returns for another process.
bool LiveWindow(HWND hWnd) {
    if (!hWnd) return false;
    for (const auto& w : g_windows)
        if (w.get() == hWnd && !w->destroyed) return true;
    return false;
}

// The lock file of a window class and title in this data directory.
std::string LockPathFor(const std::string& className, const std::string& title) {
    return win32::InstanceLockPath("window", className + "|" + title);
}

DWORD NowMs() { return static_cast<DWORD>(SDL_GetTicks64()); }

Uint64 TimerClockMs() {
    // A clock set by a test comes first, then the fixed frame time, then SDL's real clock.
    const auto clock = testcontrol::Get().pfnTimerClockMs;
    if (clock) return clock();
    // With a fixed frame time the timers follow the frames, so input is read the same way every run.
    if (testcontrol::Get().iFixedFrameMs > 0) return static_cast<Uint64>(testcontrol::ClockNanos() / 1000000LL);
    return SDL_GetTicks64();
}

void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = NowMs();
    g_queue.push_back(m);
}

HWND WindowOfSdlId(Uint32 id) {
    for (const auto& w : g_windows)
        if (!w->destroyed && w->sdl && SDL_GetWindowID(w->sdl) == id) return w.get();
    // An event of an SDL window not in the list goes to the main window, or to no window when
    // there is none.
    return g_mainWindow;
}

// Takes every SDL event and turns those a window procedure sees into messages.
void PumpSdl() {
    if (!g_sdlStarted) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Observers come first and get the events that produce no message too, such as keys
        // without a virtual key code.
        for (win32::SdlEventObserver observer : g_observers) observer(&e);
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int vk = win32::VirtualKeyOfSdlKey(e.key.keysym.sym, e.key.keysym.scancode);
            if (vk == 0) break;
            const int scan = win32::ScanCodeOfSdlScancode(e.key.keysym.scancode);
            // Laid out as Windows does: repeat count 1 in the low word, scan code in bits 16 to
            // 23, previous state in bit 30 and release in bit 31. Scan code 0x1E gives 0x001E0001
            // when first pressed, 0x401E0001 while repeating and 0xC01E0001 on release.
            LPARAM lp = 1 | (static_cast<LPARAM>(scan & 0xff) << 16);
            if (e.type == SDL_KEYUP)
                lp |= (LPARAM)0xC0000000u;
            else if (e.key.repeat)
                lp |= (LPARAM)0x40000000;
            Post(WindowOfSdlId(e.key.windowID), e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk),
                 lp);
            break;
        }
        case SDL_WINDOWEVENT: {
            HWND w = WindowOfSdlId(e.window.windowID);
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                Post(w, WM_CLOSE, 0, 0);
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                Post(w, WM_ACTIVATE, WA_ACTIVE, 0);
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                Post(w, WM_ACTIVATE, WA_INACTIVE, 0);
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
                Post(w, WM_PAINT, 0, 0);
            break;
        }
        case SDL_QUIT:
            if (g_mainWindow) Post(g_mainWindow, WM_CLOSE, 0, 0);
            break;
        default: break;
        }
    }
}

// Timer messages, like Windows', come only when nothing else waits.
bool PostDueTimer(HWND filter) {
    const Uint64 now = TimerClockMs();
    for (Timer& t : g_timers) {
        if (filter && t.hwnd != filter) continue;
        if (now >= t.dueMs) {
            // The next due time counts from now and not from the missed one, so a late look yields
            // one message instead of a burst. A 100 ms timer due at 1000 and seen at 1350 fires
            // once and is next due at 1450.
            t.dueMs = now + t.elapseMs;
            Post(t.hwnd, WM_TIMER, t.id, 0);
            return true;
        }
    }
    return false;
}

bool Matches(const MSG& m, HWND hWnd, UINT filterMin, UINT filterMax) {
    // WM_QUIT belongs to no window, so it passes any window filter; the message range below still
    // applies to it.
    if (hWnd && m.hwnd != hWnd && m.message != WM_QUIT) return false;
    // Both limits zero means no range, as in Win32.
    if (filterMin == 0 && filterMax == 0) return true;
    return m.message >= filterMin && m.message <= filterMax;
}

}

namespace win32 {

bool IsHeadless() {
    if (testcontrol::Get().bHeadless) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return !((x && *x) || (wl && *wl));
}

bool EnsureSdlVideo() {
    if (g_sdlStarted) return true;
    if (g_sdlFailed) return false;
    // SDL reads the driver and signal hints while it starts, so both must be set before SDL_Init.
    // The second leaves SIGINT and SIGTERM to the program instead of turning them into SDL_QUIT.
    if (IsHeadless()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "SDL video could not start: %s\n", SDL_GetError());
        g_sdlFailed = true;
        return false;
    }
    // The device layer draws through an OpenGL 3.3 core context on the window.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The GL driver is loaded once and stays loaded for the run, instead of with every GL window
    // (the devices, the movie screen, the short-lived probes): a driver unloaded at the last
    // window's end takes the tables of what it still holds with it, which the leak checker then
    // reports as leaked.
    SDL_GL_LoadLibrary(nullptr);
    // Set last: PumpSdl and the timer step of PeekMessage do nothing until this is true.
    g_sdlStarted = true;
    return true;
}

SDL_Window* SdlWindowOf(HWND hWnd) { return LiveWindow(hWnd) ? hWnd->sdl : nullptr; }

HWND MainWindow() { return LiveWindow(g_mainWindow) ? g_mainWindow : nullptr; }

void AddSdlEventObserver(SdlEventObserver observer) {
    for (SdlEventObserver o : g_observers)
        if (o == observer) return;
    g_observers.push_back(observer);
}

void AppendErrorLog(const char* line) {
    if (FILE* f = FileOpen("!error.txt", "at")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

}

HINSTANCE GetModuleHandle(LPCSTR) {
    static int module;
    // The address of a static serves as a unique, non-null handle.
    return reinterpret_cast<HINSTANCE>(&module);
}

HICON LoadIcon(HINSTANCE, int) { return nullptr; }
HCURSOR LoadCursor(HINSTANCE, LPCSTR) { return nullptr; }
HBRUSH GetSysColorBrush(int) { return nullptr; }

WORD RegisterClassEx(const WNDCLASSEX* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    // Registering a name again replaces its procedure for later windows; existing ones keep the
    // procedure copied when they were created. The map is never empty after this, so the returned
    // count is not zero.
    g_classes[wc->lpszClassName].proc = wc->lpfnWndProc;
    return static_cast<WORD>(g_classes.size());
}

HWND FindWindow(LPCSTR className, LPCSTR windowName) {
    const std::string cls = className ? className : "";
    const std::string title = windowName ? windowName : "";
    for (const auto& w : g_windows)
        if (!w->destroyed && w->className == cls && w->title == title) return w.get();
    // Another process holds the lock of a window of this class and title.
    const int fd = open(LockPathFor(cls, title).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The owner keeps an exclusive lock, so a shared one is refused while its window lives. If it
    // is granted, the file is merely a leftover, and closing it gives the lock back. This
    // process's own windows are searched first because their locks would refuse it just the same.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    if (!held) return nullptr;
    // Only tells the caller that a window exists. It is not in g_windows, so LiveWindow rejects it
    // and calls such as ShowWindow return FALSE.
    static HWND__ foreign;
    return &foreign;
}

HWND CreateWindowEx(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND,
                    HMENU, HINSTANCE, LPVOID) {
    if (!className) return nullptr;
    auto cls = g_classes.find(className);
    if (cls == g_classes.end() || !win32::EnsureSdlVideo()) return nullptr;
    // Every window is borderless and able to hold a GL context; of the style bits only WS_VISIBLE
    // counts.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS;
    if (!(style & WS_VISIBLE)) flags |= SDL_WINDOW_HIDDEN;
    const int px = (x == CW_USEDEFAULT) ? SDL_WINDOWPOS_UNDEFINED : x;
    const int py = (y == CW_USEDEFAULT) ? SDL_WINDOWPOS_UNDEFINED : y;
    SDL_Window* sdl =
        SDL_CreateWindow(windowName ? windowName : "", px, py, width > 0 ? width : 1, height > 0 ? height : 1, flags);
    if (!sdl) return nullptr;
    auto w = std::make_unique<HWND__>();
    w->sdl = sdl;
    w->proc = cls->second.proc;
    w->className = className;
    w->title = windowName ? windowName : "";
    const std::string lockPath = LockPathFor(w->className, w->title);
    w->lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The descriptor stays open because closing it would drop the lock. When the lock is refused
    // the window is still made, but lockPath stays empty, and DestroyWindow then leaves the file
    // to its owner.
    if (w->lockFd >= 0 && flock(w->lockFd, LOCK_EX | LOCK_NB) == 0) {
        w->lockPath = lockPath;
        win32::RemoveLockFileAtExit(lockPath);
    }
    HWND h = w.get();
    g_windows.push_back(std::move(w));
    // The first window becomes the main one and keeps that role until it is destroyed; the next
    // window created then takes over.
    if (!g_mainWindow || g_mainWindow->destroyed) g_mainWindow = h;
    g_focus = h;
    // Sent after the window joins the list, since SendMessage ignores handles that are not live.
    // The procedure therefore runs before the caller has the handle, and its result is not used.
    SendMessage(h, WM_CREATE, 0, 0);
    return h;
}

BOOL DestroyWindow(HWND hWnd) {
    if (!LiveWindow(hWnd)) return FALSE;
    // Sent while the window is still live, so the procedure can use its handle and SDL window one
    // last time. Messages already queued for it stay there, and DispatchMessage drops them.
    SendMessage(hWnd, WM_DESTROY, 0, 0);
    hWnd->destroyed = true;
    // Removed before it is unlocked, so no other process can take the lock of a file that is gone.
    bool shared = false;
    for (const auto& w : g_windows)
        shared |= w.get() != hWnd && !w->destroyed && !hWnd->lockPath.empty() && w->lockPath == hWnd->lockPath;
    if (!shared && !hWnd->lockPath.empty()) win32::RemoveLockFile(hWnd->lockPath);
    if (hWnd->lockFd >= 0) {
        close(hWnd->lockFd);
        hWnd->lockFd = -1;
    }
    if (hWnd->sdl) SDL_DestroyWindow(hWnd->sdl);
    hWnd->sdl = nullptr;
    // The index moves on only when nothing was erased, because erasing slides the next timer into
    // the same place.
    for (size_t i = 0; i < g_timers.size();)
        if (g_timers[i].hwnd == hWnd)
            g_timers.erase(g_timers.begin() + static_cast<long>(i));
        else
            ++i;
    if (g_focus == hWnd) g_focus = nullptr;
    return TRUE;
}

BOOL ShowWindow(HWND hWnd, int) {
    if (!LiveWindow(hWnd)) return FALSE;
    SDL_ShowWindow(hWnd->sdl);
    return TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
    if (!LiveWindow(hWnd)) return FALSE;
    // Calls the procedure directly, whether or not a paint message is waiting in the queue.
    SendMessage(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL SetForegroundWindow(HWND hWnd) { return BringWindowToTop(hWnd); }

BOOL BringWindowToTop(HWND hWnd) {
    if (!LiveWindow(hWnd)) return FALSE;
    SDL_RaiseWindow(hWnd->sdl);
    return TRUE;
}

HWND SetFocus(HWND hWnd) {
    HWND previous = g_focus;
    // A handle that is not live leaves the focus where it was; the previous holder is returned
    // either way.
    if (LiveWindow(hWnd)) g_focus = hWnd;
    return previous;
}

HWND GetFocus() { return LiveWindow(g_focus) ? g_focus : nullptr; }

BOOL GetClientRect(HWND hWnd, RECT* rect) {
    if (!LiveWindow(hWnd) || !rect) return FALSE;
    int w = 0, h = 0;
    // The size is in SDL window units, which can differ from drawable pixels on a scaled display.
    SDL_GetWindowSize(hWnd->sdl, &w, &h);
    *rect = RECT{0, 0, w, h};
    return TRUE;
}

BOOL SetWindowText(HWND hWnd, LPCSTR text) {
    if (!LiveWindow(hWnd)) return FALSE;
    // FindWindow compares with this title inside the process; the lock file keeps the name made
    // from the title at creation.
    hWnd->title = text ? text : "";
    SDL_SetWindowTitle(hWnd->sdl, hWnd->title.c_str());
    return TRUE;
}

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* paint) {
    if (paint) *paint = PAINTSTRUCT{};
    if (!LiveWindow(hWnd)) return nullptr;
    // Painting validates the window: a waiting paint message is dropped.
    for (auto it = g_queue.begin(); it != g_queue.end();)
        if (it->hwnd == hWnd && it->message == WM_PAINT)
            it = g_queue.erase(it);
        else
            ++it;
    // The window handle doubles as the device context: non-null, which is what ValidateRect tests.
    return reinterpret_cast<HDC>(hWnd);
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

BOOL ValidateRect(HWND hWnd, const RECT*) {
    PAINTSTRUCT ps;
    return BeginPaint(hWnd, &ps) != nullptr;
}

BOOL PeekMessage(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    PumpSdl();
    // The first pass searches what is queued. If nothing matches, one due timer is posted and the
    // second pass searches again. A filter that excludes WM_TIMER leaves that message queued for a
    // later call.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
            if (!Matches(*it, hWnd, filterMin, filterMax)) continue;
            if (msg) *msg = *it;
            // Erasing invalidates the iterator, so the message is copied out first and the
            // function returns straight after.
            if (removeMsg & PM_REMOVE) g_queue.erase(it);
            return TRUE;
        }
        if (pass == 0 && (!g_sdlStarted || !PostDueTimer(hWnd))) break;
    }
    // Reached only when no message matched. With a fixed frame time each such call moves the
    // program's clock on by one frame, so an extra empty look in the frame loop changes the
    // timing.
    testcontrol::OnIdle();
    return FALSE;
}

BOOL GetMessage(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax) {
    for (;;) {
        // Returns FALSE for WM_QUIT, which ends the usual loop. The message is read here, so msg
        // must not be null. Each empty try counts as an idle look, which lets timers come due
        // under a fixed frame time.
        if (PeekMessage(msg, hWnd, filterMin, filterMax, PM_REMOVE)) return msg->message != WM_QUIT;
        SDL_Delay(1);
    }
}

// No WM_CHAR is made from key messages here.
BOOL TranslateMessage(const MSG*) { return TRUE; }

LRESULT DispatchMessage(const MSG* msg) {
    // Messages without a window, or whose window was destroyed while they waited, are dropped
    // here.
    if (!msg || msg->message == WM_QUIT || !LiveWindow(msg->hwnd) || !msg->hwnd->proc) return 0;
    return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window is accepted: the message loop can read such a message, but DispatchMessage
    // delivers it to nobody.
    if (hWnd && !LiveWindow(hWnd)) return FALSE;
    Post(hWnd, message, wParam, lParam);
    return TRUE;
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!LiveWindow(hWnd) || !hWnd->proc) return 0;
    return hWnd->proc(hWnd, message, wParam, lParam);
}

// Joins the end of the queue, so messages posted earlier are still taken first by an unfiltered
// loop.
void PostQuitMessage(int exitCode) { Post(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM, LPARAM) {
    switch (message) {
    // Closing only destroys the window; no quit message is posted along with it.
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_PAINT: ValidateRect(hWnd, nullptr); return 0;
    default: return 0;
    }
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs, void*) {
    if (!LiveWindow(hWnd)) return 0;
    // An interval of 0 is raised to 1 ms. The callback argument is ignored, so a timer is seen
    // only as WM_TIMER.
    const UINT ms = elapseMs < 1 ? 1 : elapseMs;
    for (Timer& t : g_timers)
        if (t.hwnd == hWnd && t.id == id) {
            // Setting a timer with the same window and id restarts it with the new interval
            // instead of adding a second one.
            t.elapseMs = ms;
            t.dueMs = TimerClockMs() + ms;
            return id;
        }
    g_timers.push_back(Timer{hWnd, id, ms, TimerClockMs() + ms});
    return id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR id) {
    for (size_t i = 0; i < g_timers.size(); ++i)
        if (g_timers[i].hwnd == hWnd && g_timers[i].id == id) {
            // A WM_TIMER already in the queue is not withdrawn.
            g_timers.erase(g_timers.begin() + static_cast<long>(i));
            return TRUE;
        }
    return FALSE;
}

int MessageBox(HWND hWnd, LPCSTR text, LPCSTR caption, UINT type) {
    const char* t = text ? text : "";
    const char* c = caption ? caption : "";
    // Without a display nobody could close a box, so the text is logged and the call returns at
    // once as if OK had been pressed.
    if (win32::IsHeadless() || !win32::EnsureSdlVideo()) {
        std::fprintf(stderr, "%s: %s\n", c, t);
        std::string line = std::string(c) + ": " + t;
        win32::AppendErrorLog(line.c_str());
        return IDOK;
    }
    const Uint32 flags = (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, c, t, win32::SdlWindowOf(hWnd));
    return IDOK;
}

BOOL EnumDisplaySettings(LPCSTR, DWORD, DEVMODE* mode) {
    if (!mode) return FALSE;
    // Filled once and then kept, so a mode set by ChangeDisplaySettings is not overwritten by the
    // desktop's. The mode number is ignored; 1024x768 at 60 Hz stands in when SDL cannot tell the
    // desktop mode.
    if (!g_displayModeKnown) {
        g_displayMode = DEVMODE{};
        g_displayMode.dmSize = sizeof(DEVMODE);
        g_displayMode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
        g_displayMode.dmBitsPerPel = 32;
        g_displayMode.dmPelsWidth = 1024;
        g_displayMode.dmPelsHeight = 768;
        g_displayMode.dmDisplayFrequency = 60;
        SDL_DisplayMode dm;
        if (win32::EnsureSdlVideo() && SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.w > 0 && dm.h > 0) {
            g_displayMode.dmPelsWidth = static_cast<DWORD>(dm.w);
            g_displayMode.dmPelsHeight = static_cast<DWORD>(dm.h);
            if (dm.refresh_rate > 0) g_displayMode.dmDisplayFrequency = static_cast<DWORD>(dm.refresh_rate);
        }
        g_displayModeKnown = true;
    }
    *mode = g_displayMode;
    return TRUE;
}

LONG ChangeDisplaySettings(DEVMODE* mode, DWORD) {
    DEVMODE current;
    // Makes sure the stored mode is filled in, since the fields not flagged below keep their
    // present values.
    EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &current);
    if (!mode) return DISP_CHANGE_SUCCESSFUL;
    // Both sizes are checked before anything is stored, so a refused call leaves the mode as it
    // was.
    if ((mode->dmFields & DM_PELSWIDTH) && mode->dmPelsWidth == 0) return DISP_CHANGE_FAILED;
    if ((mode->dmFields & DM_PELSHEIGHT) && mode->dmPelsHeight == 0) return DISP_CHANGE_FAILED;
    // From 1920x1080, 32 bits, 60 Hz, a request flagging only width and height as 800x600 gives
    // 800x600, 32 bits, 60 Hz.
    if (mode->dmFields & DM_PELSWIDTH) g_displayMode.dmPelsWidth = mode->dmPelsWidth;
    if (mode->dmFields & DM_PELSHEIGHT) g_displayMode.dmPelsHeight = mode->dmPelsHeight;
    if (mode->dmFields & DM_BITSPERPEL) g_displayMode.dmBitsPerPel = mode->dmBitsPerPel;
    if (mode->dmFields & DM_DISPLAYFREQUENCY) g_displayMode.dmDisplayFrequency = mode->dmDisplayFrequency;
    return DISP_CHANGE_SUCCESSFUL;
}

void MarkFrameStart() { testcontrol::AdvanceFrame(); }
