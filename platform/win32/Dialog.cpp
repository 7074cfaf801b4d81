/*
 * Runs Win32-style modal dialogs without Windows, drawing them with SDL and FreeType.
 * DialogBoxIndirectParam turns a template into controls, registers the dialog, sends WM_INITDIALOG
 * and loops until the dialog procedure calls EndDialog. Input comes from scripted answers, from
 * window events or, with neither, from the default button, and all of it reaches the procedure as
 * WM_COMMAND. The item functions at the end find dialogs and controls through the list of open
 * dialogs, so they work just while the dialog is registered there.
 */
#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/TestControl.h"
#include "platform/win32/Win32Dialog.h"
#include "platform/win32/Win32Internal.h"

namespace {

// Dialog units of a font of this many points at 96 dots per inch: a quarter of the average character
// width across, an eighth of the character height down.
float UnitX(int points) { return points * 96.0f / 72.0f * 0.5f / 4.0f; }
// An 8 point font is 10.67 pixels high, which makes a unit 1.33 pixels wide and 1.63 high; a
// template of 100 by 50 units covers 133 by 81 pixels.
float UnitY(int points) { return points * 96.0f / 72.0f * 1.22f / 8.0f; }

// Tried in this order; the first that opens is used.
const char* const kFontFiles[] = {"DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

struct Colour {
    Uint8 r, g, b;
};
const Colour kFace{212, 208, 200};
const Colour kLight{255, 255, 255};
const Colour kShadow{128, 128, 128};
const Colour kDark{64, 64, 64};
const Colour kBlack{0, 0, 0};
const Colour kWindow{255, 255, 255};
const Colour kHighlight{10, 36, 106};
const Colour kGreyText{150, 146, 140};

// The address of the handle member serves as the control's HWND, so a control must not move in
// memory; the dialog therefore holds each by pointer. The rectangle is filled in by painting and
// read by the mouse code, so it is empty until the first paint.
struct Control {
    DLGITEMTEMPLATE item{};
    std::string text;
    bool checked = false;
    bool enabled = true;
    std::vector<std::string> entries;
    int selection = -1;
    HWND__ handle;
    SDL_Rect rect{};  // pixels; a drop-down list's closed field
};

// Lives on the stack of DialogBoxIndirectParam, and the address of its handle member is its HWND.
// The last three fields index the controls, with -1 for none; they stay valid because the list
// does not change after the dialog is built.
struct Dialog {
    HWND__ handle;
    const DLGTEMPLATE* tmpl = nullptr;
    DLGPROC proc = nullptr;
    std::vector<std::unique_ptr<Control>> controls;
    bool ended = false;
    INT_PTR result = 0;
    SDL_Window* window = nullptr;
    int focus = -1;    // index of the control with the keyboard focus
    int dropped = -1;  // index of the drop-down list that is open
    int pressed = -1;  // index of the push button held down by the mouse
};

// The dialogs now open. There can be several, as a dialog procedure may open another dialog while
// it handles a message.
std::vector<Dialog*> g_dialogs;
// Counts on across dialogs, so one run does not overwrite its own pictures.
int g_shotNumber = 0;

Dialog* DialogOf(HWND h) {
    for (Dialog* d : g_dialogs)
        if (&d->handle == h) return d;
    return nullptr;
}

// Negative ids are never found, which leaves controls such as unnamed labels out of reach. If an
// id occurs twice, the first in template order wins.
Control* ControlOf(HWND dialog, int id) {
    Dialog* d = DialogOf(dialog);
    if (!d || id < 0) return nullptr;
    for (auto& c : d->controls)
        if (c->item.id == id) return c.get();
    return nullptr;
}

// A control's handle does not tell its dialog, so all open dialogs are searched.
Control* ControlOfHandle(HWND h) {
    for (Dialog* d : g_dialogs)
        for (auto& c : d->controls)
            if (&c->handle == h) return c.get();
    return nullptr;
}

bool IsList(const Control& c) { return c.item.kind == DLGK_DROPDOWNLIST; }
bool IsButton(const Control& c) { return c.item.kind == DLGK_PUSHBUTTON || c.item.kind == DLGK_DEFPUSHBUTTON; }
bool TakesFocus(const Control& c) { return c.enabled && (IsButton(c) || IsList(c) || c.item.kind == DLGK_CHECKBOX); }

// Calls the procedure directly: when this returns, the procedure has already reacted and may have
// ended the dialog or changed its controls.
void Command(Dialog& d, int id, int notification, HWND control) {
    d.proc(&d.handle, WM_COMMAND, MAKEWPARAM(id, notification), reinterpret_cast<LPARAM>(control));
}

// A check box is toggled before the command goes out, so that the procedure reads the new state
// from IsDlgButtonChecked.
void Click(Dialog& d, Control& c) {
    if (!c.enabled || c.item.id < 0) return;
    if (c.item.kind == DLGK_CHECKBOX)
        c.checked = !c.checked;
    else if (!IsButton(c))
        return;
    Command(d, c.item.id, BN_CLICKED, &c.handle);
}

// An entry out of range is ignored without a command. The arrow keys and clicks in an open list
// rely on this at the ends of the list.
void Select(Dialog& d, Control& c, int entry) {
    if (!c.enabled || entry < 0 || entry >= static_cast<int>(c.entries.size())) return;
    c.selection = entry;
    Command(d, c.item.id, CBN_SELCHANGE, &c.handle);
}

// The system's close keystroke.
void Cancel(Dialog& d) { Command(d, IDCANCEL, BN_CLICKED, nullptr); }

// Does nothing when there is no default button or the first one is disabled.
void ClickDefault(Dialog& d) {
    for (auto& c : d.controls)
        if (c->item.kind == DLGK_DEFPUSHBUTTON) return Click(d, *c);
}

bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // The loop stops at the end of the shorter text, so this is true just when both have ended:
    // "ok" equals "OK" but not "Okay".
    return *a == *b;
}

bool ParseNumber(const std::string& s, int* out) {
    // Nine digits at most, as 999999999 still fits an int. Signs and spaces are refused, and the
    // output is left alone on failure.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::atoi(s.c_str());
    return true;
}

// Plays one scripted answer. "1003=2" selects the third entry of drop-down list 1003; a text
// without "=" clicks the first control whose answer name or id matches. An answer that fits
// nothing cancels the dialog.
void ApplyAnswer(Dialog& d, const std::string& answer) {
    const size_t eq = answer.find('=');
    int id = -1;
    int entry = -1;
    if (eq != std::string::npos) {
        Control* c = ParseNumber(answer.substr(0, eq), &id) ? ControlOf(&d.handle, id) : nullptr;
        if (c && IsList(*c) && ParseNumber(answer.substr(eq + 1), &entry)) return Select(d, *c, entry);
        return Cancel(d);
    }
    // The number is parsed before the comparison because it fills the id. Controls with negative
    // ids can still be matched by their answer name, though Click then ignores them.
    for (auto& c : d.controls)
        if ((c->item.answer && EqualNoCase(c->item.answer, answer.c_str())) ||
            (ParseNumber(answer, &id) && c->item.id == id && c->item.id >= 0))
            return Click(d, *c);
    Cancel(d);
}

// ---- drawing ----

class DialogFont {
public:
    ~DialogFont() {
        // A face belongs to its library, so it is released first.
        if (m_face) FT_Done_Face(m_face);
        if (m_library) FT_Done_FreeType(m_library);
    }
    // Meant to be called once per object. After a failure the destructor still frees what was
    // opened.
    bool Load(int pixels) {
        if (FT_Init_FreeType(&m_library) != 0) return false;
        for (const char* file : kFontFiles)
            if (FT_New_Face(m_library, file, 0, &m_face) == 0) break;
        if (!m_face) return false;
        FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(pixels));
        // FreeType metrics are in 64ths of a pixel; the shift gives whole pixels, 640 becoming 10.
        m_ascender = static_cast<int>(m_face->size->metrics.ascender >> 6);
        m_height = static_cast<int>(m_face->size->metrics.height >> 6);
        return true;
    }
    int Height() const { return m_height; }
    // Adds the same whole-pixel advances by which Draw moves its pen, so centred text lands where
    // it was measured. A character that fails to load adds nothing in either.
    int Width(const std::string& text) {
        int w = 0;
        for (unsigned char ch : text)
            if (m_face && FT_Load_Char(m_face, win32::Cp1250ToUnicode(ch), FT_LOAD_DEFAULT) == 0)
                w += static_cast<int>(m_face->glyph->advance.x >> 6);
        return w;
    }
    // Text with its top at y, clipped to the surface.
    void Draw(SDL_Surface* s, int x, int y, const std::string& text, Colour colour) {
        if (!m_face) return;
        int pen = x;
        for (unsigned char ch : text) {
            if (FT_Load_Char(m_face, win32::Cp1250ToUnicode(ch), FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = m_face->glyph;
            const int gx = pen + g->bitmap_left;
            // The baseline lies one ascender below the top of the text, and bitmap_top counts
            // upwards from the baseline.
            const int gy = y + m_ascender - g->bitmap_top;
            for (unsigned row = 0; row < g->bitmap.rows; ++row)
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    const int px = gx + static_cast<int>(col), py = gy + static_cast<int>(row);
                    if (px < 0 || py < 0 || px >= s->w || py >= s->h) continue;
                    const unsigned a = g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col];
                    // The step of a quarter of the pitch assumes pixels of 32 bits, as the canvas
                    // made in Open has.
                    Uint32* p = static_cast<Uint32*>(s->pixels) + py * (s->pitch / 4) + px;
                    Uint8 r, gg, b;
                    SDL_GetRGB(*p, s->format, &r, &gg, &b);
                    // Blends by the glyph's coverage: 0 keeps the background and 255 gives the
                    // full colour. Black at 128 over a background of 200 gives 99.
                    const auto mix = [a](Uint8 from, Uint8 to) {
                        return static_cast<Uint8>((from * (255 - a) + to * a) / 255);
                    };
                    *p = SDL_MapRGB(s->format, mix(r, colour.r), mix(gg, colour.g), mix(b, colour.b));
                }
            pen += static_cast<int>(g->advance.x >> 6);
        }
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    int m_ascender = 0;
    int m_height = 0;
};

void Fill(SDL_Surface* s, int x, int y, int w, int h, Colour c) {
    SDL_Rect r{x, y, w, h};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, c.r, c.g, c.b));
}

// A frame of two colours: top and left, bottom and right.
void Frame(SDL_Surface* s, const SDL_Rect& r, Colour topLeft, Colour bottomRight) {
    // The order decides the shared corners: the later bottom and right lines own the top right and
    // bottom left pixels.
    Fill(s, r.x, r.y, r.w, 1, topLeft);
    Fill(s, r.x, r.y, 1, r.h, topLeft);
    Fill(s, r.x, r.y + r.h - 1, r.w, 1, bottomRight);
    Fill(s, r.x + r.w - 1, r.y, 1, r.h, bottomRight);
}

SDL_Rect Inset(const SDL_Rect& r, int n) { return SDL_Rect{r.x + n, r.y + n, r.w - 2 * n, r.h - 2 * n}; }

// Two nested one-pixel frames lit from the top left; dark above and light below looks pressed in,
// the reverse in Raised looks pushed out.
void Sunken(SDL_Surface* s, const SDL_Rect& r) {
    Frame(s, r, kShadow, kLight);
    Frame(s, Inset(r, 1), kDark, kFace);
}

void Raised(SDL_Surface* s, const SDL_Rect& r) {
    Frame(s, r, kLight, kBlack);
    Frame(s, Inset(r, 1), kFace, kShadow);
}

// The right and bottom edges lie outside, so touching rectangles do not both claim a pixel.
bool Inside(const SDL_Rect& r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

// A short-lived view of the dialog, made anew for each paint or hit calculation. It keeps no state
// of its own; what must last goes into the dialog and its controls.
struct Painter {
    Dialog& d;
    DialogFont& font;
    SDL_Surface* s;

    int ListItemHeight() const { return font.Height() + 2; }
    // The open list of a drop-down list, below its field.
    SDL_Rect DroppedRect(const Control& c) const {
        // At least one row, so that an empty list still opens a visible box. The mouse code uses
        // this same rectangle.
        const int rows = std::max<int>(1, static_cast<int>(c.entries.size()));
        return SDL_Rect{c.rect.x, c.rect.y + c.rect.h, c.rect.w, rows * ListItemHeight() + 2};
    }
    // Converts template units to pixels, dropping fractions: with an 8 point font, x = 10 becomes
    // 13.
    SDL_Rect ItemRect(const Control& c) const {
        const float ux = UnitX(d.tmpl->pointSize), uy = UnitY(d.tmpl->pointSize);
        return SDL_Rect{static_cast<int>(c.item.x * ux), static_cast<int>(c.item.y * uy),
                        static_cast<int>(c.item.cx * ux), static_cast<int>(c.item.cy * uy)};
    }

    void Text(int x, int y, const Control& c, const std::string& text) {
        if (c.enabled) return font.Draw(s, x, y, text, kBlack);
        // A disabled text looks engraved: a light copy one pixel down and right, then the grey
        // text over it. The other order would cover the grey.
        font.Draw(s, x + 1, y + 1, text, kLight);
        font.Draw(s, x, y, text, kGreyText);
    }

    void Paint() {
        Fill(s, 0, 0, s->w, s->h, kFace);
        if (d.tmpl->border) Raised(s, SDL_Rect{0, 0, s->w, s->h});
        for (size_t i = 0; i < d.controls.size(); ++i) PaintControl(*d.controls[i], static_cast<int>(i) == d.focus);
        // Painted last, because the open list lies over the controls below it.
        if (d.dropped >= 0) PaintDropped(*d.controls[static_cast<size_t>(d.dropped)]);
    }

    void PaintControl(Control& c, bool focused) {
        const SDL_Rect r = ItemRect(c);
        // Stored so that clicks are tested against what was last drawn.
        c.rect = r;
        const int textY = r.y + (r.h - font.Height()) / 2;
        switch (c.item.kind) {
        case DLGK_PUSHBUTTON:
        case DLGK_DEFPUSHBUTTON: {
            const bool down = d.pressed >= 0 && d.controls[static_cast<size_t>(d.pressed)].get() == &c;
            SDL_Rect b = r;
            if (c.item.kind == DLGK_DEFPUSHBUTTON || focused) {
                Frame(s, r, kBlack, kBlack);
                // The black border takes the outermost pixel, and the button's own frame moves
                // inside it.
                b = Inset(r, 1);
            }
            if (down)
                Frame(s, b, kShadow, kShadow);
            else
                Raised(s, b);
            const int shift = down ? 1 : 0;
            Text(r.x + (r.w - font.Width(c.text)) / 2 + shift, textY + shift, c, c.text);
            if (focused) Frame(s, Inset(r, 4), kShadow, kShadow);
            break;
        }
        case DLGK_LABEL: Text(r.x, r.y, c, c.text); break;
        case DLGK_CENTREDLABEL: Text(r.x + (r.w - font.Width(c.text)) / 2, r.y, c, c.text); break;
        case DLGK_CHECKBOX: {
            const int box = std::min(13, r.h);
            const SDL_Rect b{r.x, r.y + (r.h - box) / 2, box, box};
            Fill(s, b.x, b.y, b.w, b.h, c.enabled ? kWindow : kFace);
            Sunken(s, b);
            // The columns start at rows 5, 6, 7, 6, 5, 4 and 3 of the box, so the tick turns at
            // its third column.
            if (c.checked)  // a tick: down for three columns, then up
                for (int i = 0; i < 7; ++i)
                    Fill(s, b.x + 3 + i, b.y + 5 + (i < 3 ? i : 4 - i), 1, 3, c.enabled ? kBlack : kShadow);
            Text(b.x + box + 4, textY, c, c.text);
            if (focused)
                Frame(s, SDL_Rect{b.x + box + 2, textY - 1, font.Width(c.text) + 4, font.Height() + 2}, kShadow,
                      kShadow);
            break;
        }
        case DLGK_DROPDOWNLIST: {
            // The template's height is not used for the closed field, which is as tall as one line
            // of text. This also limits clicks to the field.
            c.rect = SDL_Rect{r.x, r.y, r.w, font.Height() + 8};
            const SDL_Rect f = c.rect;
            Fill(s, f.x, f.y, f.w, f.h, c.enabled ? kWindow : kFace);
            Sunken(s, f);
            // A square button inside the two-pixel frame: a field 24 high gets one of 20 by 20,
            // ending 2 pixels before the right edge.
            const SDL_Rect arrow{f.x + f.w - f.h + 2, f.y + 2, f.h - 4, f.h - 4};
            Fill(s, arrow.x, arrow.y, arrow.w, arrow.h, kFace);
            Raised(s, arrow);
            // Four rows of 7, 5, 3 and 1 pixels form a triangle pointing down.
            for (int i = 0; i < 4; ++i)
                Fill(s, arrow.x + arrow.w / 2 - 3 + i, arrow.y + arrow.h / 2 - 1 + i, 7 - 2 * i, 1,
                     c.enabled ? kBlack : kShadow);
            if (c.selection >= 0 && c.selection < static_cast<int>(c.entries.size())) {
                const std::string& t = c.entries[static_cast<size_t>(c.selection)];
                // While a list is open the highlight belongs to the row in that list, not to the
                // closed field.
                if (focused && d.dropped < 0) {
                    Fill(s, f.x + 3, f.y + 3, arrow.x - f.x - 5, f.h - 6, kHighlight);
                    font.Draw(s, f.x + 5, f.y + 4, t, kLight);
                } else {
                    Text(f.x + 5, f.y + 4, c, t);
                }
            }
            break;
        }
        case DLGK_GROUPBOX: {
            // The frame starts half a text line down, so that the caption sits on its top line.
            const int top = r.y + font.Height() / 2;
            Frame(s, SDL_Rect{r.x, top, r.w - 1, r.h - (top - r.y) - 1}, kShadow, kShadow);
            // The light copy, one pixel down and right of the grey frame, makes the line look like
            // a groove.
            Frame(s, SDL_Rect{r.x + 1, top + 1, r.w - 1, r.h - (top - r.y) - 1}, kLight, kLight);
            if (!c.text.empty()) {
                // Clears the frame behind the caption, which would otherwise be struck through.
                Fill(s, r.x + 6, r.y, font.Width(c.text) + 4, font.Height(), kFace);
                Text(r.x + 8, r.y, c, c.text);
            }
            break;
        }
        case DLGK_PICTURE: {
            // No bitmap resources: an evening sky over a road, drawn here.
            for (int y = 2; y < r.h - 2; ++y) {
                const float t = static_cast<float>(y) / static_cast<float>(r.h);
                const Colour sky{static_cast<Uint8>(40 + 200 * t), static_cast<Uint8>(60 + 90 * t),
                                 static_cast<Uint8>(120 - 40 * t)};
                const Colour ground{static_cast<Uint8>(50 + 30 * t), static_cast<Uint8>(70 + 30 * t), 40};
                Fill(s, r.x + 2, r.y + y, r.w - 4, 1, t < 0.6f ? sky : ground);
                if (t >= 0.6f) {
                    // Runs from 0 at the horizon to 1 at the bottom edge, so the road widens
                    // towards the viewer: in a picture 200 wide it ends about 144 wide.
                    const float w = (t - 0.6f) / 0.4f;
                    const int half = static_cast<int>(w * r.w * 0.35f) + 2;
                    Fill(s, r.x + r.w / 2 - half, r.y + y, 2 * half, 1, Colour{70, 70, 74});
                    // The middle line is dashed in steps of a fortieth: w = 0.30 gives 12,
                    // remainder 0, a dash; w = 0.36 gives 14, remainder 2, a gap.
                    if (static_cast<int>(w * 40) % 4 < 2) Fill(s, r.x + r.w / 2 - 1, r.y + y, 2, 1, kLight);
                }
            }
            Sunken(s, r);
            break;
        }
        }
    }

    void PaintDropped(const Control& c) {
        const SDL_Rect r = DroppedRect(c);
        Fill(s, r.x, r.y, r.w, r.h, kWindow);
        Frame(s, r, kBlack, kBlack);
        for (size_t i = 0; i < c.entries.size(); ++i) {
            // Rows begin one pixel inside the frame; MouseDown subtracts the same pixel to find
            // the row.
            const int y = r.y + 1 + static_cast<int>(i) * ListItemHeight();
            const bool selected = static_cast<int>(i) == c.selection;
            if (selected) Fill(s, r.x + 1, y, r.w - 2, ListItemHeight(), kHighlight);
            font.Draw(s, r.x + 4, y + 1, c.entries[i], selected ? kLight : kBlack);
        }
    }
};

// ---- the window ----

struct DialogWindow {
    Dialog& d;
    DialogFont font;
    SDL_Surface* canvas = nullptr;

    explicit DialogWindow(Dialog& dialog) : d(dialog) {}
    ~DialogWindow() {
        if (canvas) SDL_FreeSurface(canvas);
        if (d.window) SDL_DestroyWindow(d.window);
        d.window = nullptr;
    }

    // On failure the destructor cleans up what was already made, and the caller goes on as if
    // there were no display.
    bool Open() {
        const int w = static_cast<int>(d.tmpl->cx * UnitX(d.tmpl->pointSize));
        const int h = static_cast<int>(d.tmpl->cy * UnitY(d.tmpl->pointSize));
        // Whole numbers here, so 8 points load a font of 10 pixels while the layout units count
        // 10.67.
        if (!font.Load(d.tmpl->pointSize * 96 / 72)) return false;
        d.window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_BORDERLESS);
        if (!d.window) return false;
        canvas = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_XRGB8888);
        if (!canvas) return false;
        SDL_RaiseWindow(d.window);
        // The focus starts on the first default button and stays unset if there is none.
        for (size_t i = 0; i < d.controls.size() && d.focus < 0; ++i)
            if (d.controls[i]->item.kind == DLGK_DEFPUSHBUTTON) d.focus = static_cast<int>(i);
        return true;
    }

    Painter MakePainter() { return Painter{d, font, canvas}; }

    void Show() {
        MakePainter().Paint();
        // The window surface is asked for on every paint, since SDL may invalidate the old one
        // when the window changes.
        if (SDL_Surface* screen = SDL_GetWindowSurface(d.window)) {
            SDL_BlitSurface(canvas, nullptr, screen, nullptr);
            SDL_UpdateWindowSurface(d.window);
        }
    }

    void Shot() {
        // Paints again so that the picture shows the present state and not the one last put on the
        // screen.
        MakePainter().Paint();
        char name[64];
        std::snprintf(name, sizeof name, "qzdialog_%d.bmp", g_shotNumber++);
        SDL_SaveBMP(canvas, name);
    }

    int HitTest(int x, int y) {
        // Searches from the end, since later controls are painted over earlier ones. Labels and
        // group boxes do not take focus, so clicks pass through them.
        for (size_t i = d.controls.size(); i-- > 0;) {
            const Control& c = *d.controls[i];
            if (TakesFocus(c) && Inside(c.rect, x, y)) return static_cast<int>(i);
        }
        return -1;
    }

    void MoveFocus(int step) {
        const int n = static_cast<int>(d.controls.size());
        for (int k = 1; k <= n; ++k) {
            // Adding twice the count keeps the sum from going negative: of 5 controls, two steps
            // back from 1 gives (1 - 2 + 10) % 5 = 4. The last step returns to the start, so a
            // lone control keeps the focus.
            const int i = ((d.focus < 0 ? 0 : d.focus) + step * k + n * 2) % n;
            if (TakesFocus(*d.controls[static_cast<size_t>(i)])) {
                d.focus = i;
                return;
            }
        }
    }

    void MouseDown(int x, int y) {
        // An open list gets the click first and closes in any case. A click on its own field ends
        // there, or it would open again at once; a click elsewhere goes on to the control under
        // it.
        if (d.dropped >= 0) {
            Control& list = *d.controls[static_cast<size_t>(d.dropped)];
            const Painter p = MakePainter();
            const SDL_Rect r = p.DroppedRect(list);
            d.dropped = -1;
            // With rows 14 high, a click 30 pixels below the top gives 29 / 14 = 2, the third
            // entry. The bottom frame line gives one past the last row, which Select ignores.
            if (Inside(r, x, y)) return Select(d, list, (y - r.y - 1) / p.ListItemHeight());
            if (Inside(list.rect, x, y)) return;
        }
        const int hit = HitTest(x, y);
        if (hit < 0) return;
        d.focus = hit;
        Control& c = *d.controls[static_cast<size_t>(hit)];
        // A list opens on the press, while a button is just marked and acts on the release.
        if (IsList(c))
            d.dropped = hit;
        else if (IsButton(c))
            d.pressed = hit;
    }

    void MouseUp(int x, int y) {
        const int hit = HitTest(x, y);
        const int pressed = d.pressed;
        // Cleared before Click, so the button is no longer drawn pressed if the procedure opens
        // another dialog.
        d.pressed = -1;
        if (hit < 0) return;
        Control& c = *d.controls[static_cast<size_t>(hit)];
        // A button counts when it is released over the one that was pressed; moving off it first
        // abandons the click.
        if ((IsButton(c) && hit == pressed) || c.item.kind == DLGK_CHECKBOX) Click(d, c);
    }

    void Key(SDL_Keycode key, bool shift) {
        Control* focused = d.focus >= 0 ? d.controls[static_cast<size_t>(d.focus)].get() : nullptr;
        switch (key) {
        case SDLK_TAB: d.dropped = -1; return MoveFocus(shift ? -1 : 1);
        // With a list open, Escape and Enter just close it. A selection already made with the
        // arrow keys stays.
        case SDLK_ESCAPE:
            if (d.dropped >= 0) {
                d.dropped = -1;
                return;
            }
            return Cancel(d);
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            if (d.dropped >= 0) {
                d.dropped = -1;
                return;
            }
            // Enter prefers a focused button; from any other control it means the default button.
            if (focused && IsButton(*focused)) return Click(d, *focused);
            return ClickDefault(d);
        case SDLK_SPACE:
            if (focused && !IsList(*focused)) Click(d, *focused);
            return;
        case SDLK_UP:
        case SDLK_DOWN:
            // On a list the arrows change the selection at once, sending a command for each move.
            // With nothing selected, Down gives entry 0 and Up gives -2, which Select ignores.
            if (focused && IsList(*focused))
                Select(d, *focused, focused->selection + (key == SDLK_UP ? -1 : 1));
            else
                MoveFocus(key == SDLK_UP ? -1 : 1);
            return;
        default: return;
        }
    }

    // Waits for one event and answers it.
    void Step() {
        Show();
        SDL_Event e;
        // Waits at most a tenth of a second, so that the dialog is repainted and the outer loop
        // looks for a scripted answer even without input.
        if (!SDL_WaitEventTimeout(&e, 100)) return;
        // Events that belong to other windows are taken from the queue and dropped while the
        // dialog is open.
        const Uint32 id = SDL_GetWindowID(d.window);
        switch (e.type) {
        case SDL_QUIT: Cancel(d); break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID == id && e.window.event == SDL_WINDOWEVENT_CLOSE) Cancel(d);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.windowID == id && e.button.button == SDL_BUTTON_LEFT) MouseDown(e.button.x, e.button.y);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.windowID == id && e.button.button == SDL_BUTTON_LEFT) MouseUp(e.button.x, e.button.y);
            break;
        case SDL_KEYDOWN:
            if (e.key.windowID == id) Key(e.key.keysym.sym, (e.key.keysym.mod & KMOD_SHIFT) != 0);
            break;
        default: break;
        }
    }
};

}

// Returns the value given to EndDialog, or -1 when there is no template or procedure. The call
// blocks until the dialog has ended.
INT_PTR DialogBoxIndirectParam(HINSTANCE, const DLGTEMPLATE* tmpl, HWND, DLGPROC proc, LPARAM param) {
    if (!tmpl || !proc) return -1;
    Dialog d;
    d.tmpl = tmpl;
    d.proc = proc;
    for (int i = 0; i < tmpl->itemCount; ++i) {
        auto c = std::make_unique<Control>();
        c->item = tmpl->items[i];
        // A copy of its own, so SetDlgItemText can change the text without touching the template.
        c->text = c->item.text ? c->item.text : "";
        d.controls.push_back(std::move(c));
    }
    // Must come before WM_INITDIALOG, as the procedure fills its controls through functions that
    // look the dialog up in this list.
    g_dialogs.push_back(&d);
    proc(&d.handle, WM_INITDIALOG, 0, param);
    std::unique_ptr<DialogWindow> window;
    // The window is made after WM_INITDIALOG, so its first picture shows the filled controls, and
    // not at all if the procedure has already ended the dialog.
    if (!d.ended && !win32::IsHeadless() && win32::EnsureSdlVideo()) {
        window = std::make_unique<DialogWindow>(d);
        if (!window->Open()) window.reset();
    }
    while (!d.ended) {
        // A scripted answer comes before the window's events, even when a window is open.
        if (testcontrol::HasDialogAnswer()) {
            if (window && testcontrol::Get().bDialogShots) window->Shot();
            ApplyAnswer(d, testcontrol::NextDialogAnswer(""));
        } else if (window) {
            window->Step();
        } else {
            ClickDefault(d);
            // A dialog whose default button does not end it would wait forever headless.
            if (!d.ended) EndDialog(&d.handle, -1);
        }
    }
    if (window && testcontrol::Get().bDialogShots) window->Shot();
    // The window closes before WM_DESTROY, but the dialog is still registered then, so the
    // procedure can read its controls one last time.
    window.reset();
    proc(&d.handle, WM_DESTROY, 0, 0);
    // The dialog is about to leave the stack, so its address must not stay in the list.
    g_dialogs.erase(std::find(g_dialogs.begin(), g_dialogs.end(), &d));
    return d.result;
}

// Just marks the dialog; the loop stops after the current message has returned. If called twice,
// the later result counts.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    Dialog* d = DialogOf(dialog);
    if (!d) return FALSE;
    d->ended = true;
    d->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    Control* c = ControlOf(dialog, id);
    return c ? &c->handle : nullptr;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    Control* c = ControlOf(dialog, id);
    // Drop-down lists are the one kind that answers messages; any other control, or none, gives
    // CB_ERR.
    if (!c || !IsList(*c)) return CB_ERR;
    const int count = static_cast<int>(c->entries.size());
    const char* text = reinterpret_cast<const char*>(lParam);
    switch (message) {
    // The old count is the index of the new entry.
    case CB_ADDSTRING: c->entries.emplace_back(text ? text : ""); return count;
    case CB_INSERTSTRING: {
        // Read as signed, so that -1 means the end of the list, as does an index beyond it.
        const int at = static_cast<int>(static_cast<intptr_t>(wParam));
        const int place = (at < 0 || at > count) ? count : at;
        c->entries.insert(c->entries.begin() + place, text ? text : "");
        // Keeps the same entry selected: with entry 2 selected, an insertion at 1 moves the
        // selection to 3.
        if (c->selection >= place) ++c->selection;
        return place;
    }
    case CB_GETCOUNT: return count;
    case CB_GETCURSEL: return c->selection;
    case CB_RESETCONTENT:
        c->entries.clear();
        c->selection = -1;
        return 0;
    // Sends no command, unlike a choice by the user, so the procedure can call it while handling
    // one. An index out of range clears the selection and gives CB_ERR.
    case CB_SETCURSEL: {
        const int at = static_cast<int>(static_cast<intptr_t>(wParam));
        c->selection = (at >= 0 && at < count) ? at : -1;
        return c->selection >= 0 ? c->selection : CB_ERR;
    }
    default: return CB_ERR;
    }
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
    Control* c = ControlOf(dialog, id);
    if (!c) return FALSE;
    c->text = text ? text : "";
    return TRUE;
}

// Values other than BST_CHECKED clear the mark. The procedure gets no command for it.
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    Control* c = ControlOf(dialog, id);
    if (!c) return FALSE;
    c->checked = check == BST_CHECKED;
    return TRUE;
}

// A control that does not exist reads as unchecked.
UINT IsDlgButtonChecked(HWND dialog, int id) {
    const Control* c = ControlOf(dialog, id);
    return (c && c->checked) ? BST_CHECKED : BST_UNCHECKED;
}

// Returns whether the control was disabled before, not whether the call succeeded; an unknown
// handle also gives FALSE. A disabled control may keep the focus, but Click and Select then ignore
// it.
BOOL EnableWindow(HWND control, BOOL enable) {
    Control* c = ControlOfHandle(control);
    if (!c) return FALSE;
    const bool wasDisabled = !c->enabled;
    c->enabled = enable != FALSE;
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND control) {
    const Control* c = ControlOfHandle(control);
    return (c && c->enabled) ? TRUE : FALSE;
}
