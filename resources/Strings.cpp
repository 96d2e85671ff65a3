/*
 * Holds the program's texts in one constant table and hands it to the platform, keyed by id. A
 * command's prompt has the same id as the command, so a new command needs no separate string id.
 * The IDR_MAINFRAME text is a document template string, whose fields are found by position: six
 * "\n" separate seven fields, beginning with the window title, with "Lumast" third and
 * "Lumastra.Document" sixth. A field left empty must keep its "\n", or the later ones move up and
 * are read as something else.
 */
#include "platform/afx/Resources.h"
#include "platform/afx/WinApp.h"
#include "resources/Resource.h"
#include "resources/Tables.h"

namespace {
// The prompts are a status-bar text and a tooltip separated by "\n". The program has neither bar,
// so none is ever shown; they are kept so that the table is the one a frame of this kind expects.
constexpr StringResource kStrings[] = {
    {IDR_MAINFRAME,
     "Lumastra - click any image for web site\n\nLumast\n\n\nLumastra.Document\nLumast Document"},
    {AFX_IDS_APP_TITLE, "Lumastra"},
    {AFX_IDS_IDLEMESSAGE, "Ready"},

    {ID_FILE_NEW, "Create a new document\nNew"},
    {ID_FILE_OPEN, "Open an existing document\nOpen"},
    {ID_FILE_CLOSE, "Close the active document\nClose"},
    {ID_FILE_SAVE, "Save the active document\nSave"},
    {ID_FILE_SAVE_AS, "Save the active document under a new name\nSave As"},
    {ID_FILE_MRU_FILE1 + 0, "Open this document"},
    {ID_FILE_MRU_FILE1 + 1, "Open this document"},
    {ID_FILE_MRU_FILE1 + 2, "Open this document"},
    {ID_FILE_MRU_FILE1 + 3, "Open this document"},
    {ID_FILE_MRU_FILE1 + 4, "Open this document"},
    {ID_FILE_MRU_FILE1 + 5, "Open this document"},
    {ID_FILE_MRU_FILE1 + 6, "Open this document"},
    {ID_FILE_MRU_FILE1 + 7, "Open this document"},
    {ID_FILE_MRU_FILE1 + 8, "Open this document"},
    {ID_FILE_MRU_FILE1 + 9, "Open this document"},
    {ID_FILE_MRU_FILE1 + 10, "Open this document"},
    {ID_FILE_MRU_FILE1 + 11, "Open this document"},
    {ID_FILE_MRU_FILE1 + 12, "Open this document"},
    {ID_FILE_MRU_FILE1 + 13, "Open this document"},
    {ID_FILE_MRU_FILE1 + 14, "Open this document"},
    {ID_FILE_MRU_FILE1 + 15, "Open this document"},

    {ID_EDIT_CLEAR, "Erase the selection\nErase"},
    {ID_EDIT_CLEAR_ALL, "Erase everything\nErase All"},
    {ID_EDIT_COPY, "Copy the selection to the Clipboard\nCopy"},
    {ID_EDIT_CUT, "Cut the selection to the Clipboard\nCut"},
    {ID_EDIT_FIND, "Find the given text\nFind"},
    {ID_EDIT_PASTE, "Insert the Clipboard's contents\nPaste"},
    {ID_EDIT_REPEAT, "Repeat the last action\nRepeat"},
    {ID_EDIT_REPLACE, "Replace the given text with other text\nReplace"},
    {ID_EDIT_SELECT_ALL, "Select the whole document\nSelect All"},
    {ID_EDIT_UNDO, "Undo the last action\nUndo"},
    {ID_EDIT_REDO, "Redo the last undone action\nRedo"},
    {ID_WINDOW_SPLIT, "Split the active window into panes\nSplit"},

    {ID_APP_ABOUT, "Show the program's information, version and copyright\nAbout"},
    {ID_APP_EXIT, "Quit the program, offering to save documents\nExit"},
    {ID_NEXT_PANE, "Switch to the next window pane\nNext Pane"},
    {ID_PREV_PANE, "Switch back to the previous window pane\nPrevious Pane"},

    {ID_INDICATOR_EXT, "EXT"},
    {ID_INDICATOR_CAPS, "CAP"},
    {ID_INDICATOR_NUM, "NUM"},
    {ID_INDICATOR_SCRL, "SCRL"},
    {ID_INDICATOR_OVR, "OVR"},
    {ID_INDICATOR_REC, "REC"},

    {AFX_IDS_SCSIZE, "Change the window's size"},
    {AFX_IDS_SCMOVE, "Change the window's position"},
    {AFX_IDS_SCMINIMIZE, "Reduce the window to an icon"},
    {AFX_IDS_SCMAXIMIZE, "Enlarge the window to full size"},
    {AFX_IDS_SCNEXTWINDOW, "Switch to the next document window"},
    {AFX_IDS_SCPREVWINDOW, "Switch to the previous document window"},
    {AFX_IDS_SCCLOSE, "Close the active window, offering to save its documents"},
    {AFX_IDS_SCRESTORE, "Restore the window to its normal size"},
    {AFX_IDS_SCTASKLIST, "Show the task list"},
};
}  // namespace

// Two groups of ids in the table are computed rather than free to choose. The recent-file prompts
// run from 0xE110 to 0xE11F, sixteen in a row, and end just below ID_EDIT_CLEAR at 0xE120, so a
// seventeenth would collide with it. The system menu prompts follow the framework's rule 0xEF00 +
// (command - 0xF000) / 16: SC_RESTORE, 0xF120, gives 0xEF12.
void RegisterLumastraStrings() { platform::RegisterStringTable(kStrings); }
