#pragma once
// Modal dialogs: a template of controls at dialog-unit positions, run with a dialog procedure.
// On a desktop the dialog is drawn in a window of its own and takes the mouse and keys; when headless,
// or while dialog answers (QZ_DIALOG_ANSWERS) are left, each answer is one user action:
//   a control's answer name or id  clicks that control (a check box toggles),
//   id=N                           selects entry N of a drop-down list,
//   cancel (or a name no control has) closes the dialog as the system's close keystroke does (IDCANCEL).
// With no answer left, a headless dialog clicks its default button.
#include "platform/win32/Win32Window.h"

typedef intptr_t INT_PTR;
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define WM_INITDIALOG 0x0110
#define IDCANCEL 2
#define BN_CLICKED 0
#define CBN_SELCHANGE 1
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_ERR (-1)
#define LOWORD(l) ((WORD)(((UINT_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((UINT_PTR)(l)) >> 16) & 0xffff))
#define MAKEWPARAM(l, h) ((WPARAM)(((UINT_PTR)(WORD)(l)) | (((UINT_PTR)(WORD)(h)) << 16)))

enum DialogItemKind {
    DLGK_PUSHBUTTON,
    DLGK_DEFPUSHBUTTON,
    DLGK_LABEL,
    DLGK_CENTREDLABEL,
    DLGK_CHECKBOX,
    DLGK_DROPDOWNLIST,
    DLGK_GROUPBOX,
    DLGK_PICTURE,
};

struct DLGITEMTEMPLATE {
    DialogItemKind kind;
    int id;  // -1 for none
    short x, y, cx, cy;
    const char* text;
    const char* answer;  // the answer that clicks it, or null
};

struct DLGTEMPLATE {
    short cx, cy;
    int pointSize;
    bool border;
    const DLGITEMTEMPLATE* items;
    int itemCount;
};

// Runs the dialog until the procedure ends it; returns the value given to EndDialog (-1 when the
// dialog could not be made). The procedure gets WM_INITDIALOG, WM_COMMAND (control id in the low
// word, notification in the high word) and WM_DESTROY.
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DLGTEMPLATE* dialog, HWND parent, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// For the controls of a dialog.
BOOL EnableWindow(HWND control, BOOL enable);
BOOL IsWindowEnabled(HWND control);
