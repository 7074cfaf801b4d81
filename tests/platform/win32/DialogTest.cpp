/*
 * Runs a small dialog headless on scripted answers and checks which messages reach its procedure,
 * in what order, and which result comes back. Each case puts its answers into the test control and
 * empties the shared event list; DialogBoxIndirectParam then drives RecordingProc, which fills the
 * list for comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/TestControl.h"
#include "platform/win32/Win32.h"

namespace {

// The cases spell these numbers out inside their strings, so a changed id must be changed there
// too. None may equal IDCANCEL, which is 2.
const int kList = 10, kBox = 11, kGreyBox = 12, kOk = 13, kOther = 14;

const DLGITEMTEMPLATE kItems[] = {
    {DLGK_DROPDOWNLIST, kList, 5, 5, 80, 40, nullptr, nullptr},
    {DLGK_CHECKBOX, kBox, 5, 20, 80, 10, "Box", nullptr},
    {DLGK_CHECKBOX, kGreyBox, 5, 32, 80, 10, "Grey box", nullptr},
    {DLGK_PUSHBUTTON, kOther, 5, 44, 40, 14, "Other", "other"},
    {DLGK_DEFPUSHBUTTON, kOk, 50, 44, 40, 14, "OK", "ok"},
};
// The closing 5 is the number of entries in kItems and has to follow it.
const DLGTEMPLATE kDialog = {100, 60, 9, true, kItems, 5};

std::vector<std::string> g_events;

// Records what reaches it; OK and the close keystroke end the dialog, "Other" does not.
INT_PTR RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SendDlgItemMessage(dialog, kList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("b"));
        // Inserting at 0 puts "a" ahead of "b", so the list ends up as a, b, c and selection 1
        // below is "b".
        SendDlgItemMessage(dialog, kList, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("a"));
        SendDlgItemMessage(dialog, kList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("c"));
        SendDlgItemMessage(dialog, kList, CB_SETCURSEL, 1, 0);
        EnableWindow(GetDlgItem(dialog, kGreyBox), FALSE);
        g_events.push_back("init");
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        std::string e = std::to_string(id);
        if (id == kList) e += "=" + std::to_string(SendDlgItemMessage(dialog, kList, CB_GETCURSEL, 0, 0));
        // The state is read after the click has taken effect, so the first click on the empty box
        // records "on" and the second "off".
        if (id == kBox) e += IsDlgButtonChecked(dialog, kBox) == BST_CHECKED ? " on" : " off";
        g_events.push_back(e);
        // The event is recorded before the dialog ends, which keeps it ahead of "destroy". The
        // results 5 and 6 tell OK from closing.
        if (id == kOk || id == IDCANCEL) EndDialog(dialog, id == kOk ? 5 : 6);
        return TRUE;
    }
    case WM_DESTROY: g_events.push_back("destroy"); return TRUE;
    default: return FALSE;
    }
}

TEST(Dialog, HeadlessAnswersAreUserActionsUntilTheDialogEnds) {
    struct Case {
        std::vector<std::string> answers;
        std::vector<std::string> events;
        INT_PTR result;
    };
    // In the second case "other" and "14" press the same button, hence 14 twice. In the last, the
    // unknown name closes the dialog and "ok" is never used.
    const Case cases[] = {
        {{}, {"init", "13", "destroy"}, 5},  // the default button
        {{"10=2", "11", "11", "12", "other", "14", "ok"},
         {"init", "10=2", "11 on", "11 off", "14", "14", "13", "destroy"},
         5},                                               // the grey box takes no click
        {{"10=3", "10=-1"}, {"init", "2", "destroy"}, 6},  // no entry 3; "-1" is no entry number: closes
        {{"no such button", "ok"}, {"init", "2", "destroy"}, 6},
    };
    for (const Case& c : cases) {
        testcontrol::Reset();
        testcontrol::Get().bHeadless = true;
        testcontrol::Get().dialogAnswers = c.answers;
        g_events.clear();
        EXPECT_EQ(DialogBoxIndirectParam(nullptr, &kDialog, nullptr, RecordingProc, 0), c.result);
        EXPECT_EQ(g_events, c.events) << (c.answers.empty() ? "" : c.answers[0]);
    }
    // Headless mode and leftover answers must not carry over into later tests of the same process.
    testcontrol::Reset();
    EXPECT_EQ(GetDlgItem(nullptr, kList), nullptr);
    EXPECT_EQ(SendDlgItemMessage(nullptr, kList, CB_GETCOUNT, 0, 0), CB_ERR);
}

}
