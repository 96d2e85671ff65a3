#pragma once
// Resource and command ids of the program.

#define IDR_MAINFRAME 128
#define IDI_SPARE 129
#define IDD_ABOUTBOX 100
#define IDC_WEB_SITE 1000

#define ID_WEB_SITE 32771
#define ID_ABOUT 32772
#define ID_SPEED_SLOW 32773
#define ID_SPEED_MEDIUM 32774
#define ID_SPEED_FAST 32775

// Standard command ids, under their framework names.
#define ID_FILE_NEW 0xE100
#define ID_FILE_OPEN 0xE101
#define ID_FILE_CLOSE 0xE102
#define ID_FILE_SAVE 0xE103
#define ID_FILE_SAVE_AS 0xE104
#define ID_EDIT_COPY 0xE122
#define ID_EDIT_CUT 0xE123
#define ID_EDIT_PASTE 0xE125
#define ID_EDIT_UNDO 0xE12B
#define ID_APP_ABOUT 0xE140
#define ID_APP_EXIT 0xE141
#define ID_NEXT_PANE 0xE150
#define ID_PREV_PANE 0xE151

#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif
#define IDC_STATIC (-1)
