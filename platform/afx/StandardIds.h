#pragma once
// The standard command ids that the framework's own classes answer. Spelled exactly as the
// program's resource header spells them, so either may come first.

#define ID_FILE_NEW 0xE100
#define ID_FILE_OPEN 0xE101
#define ID_FILE_CLOSE 0xE102
#define ID_FILE_SAVE 0xE103
#define ID_FILE_SAVE_AS 0xE104
#define ID_FILE_PRINT 0xE107
#define ID_FILE_PRINT_DIRECT 0xE108
#define ID_APP_ABOUT 0xE140
#define ID_APP_EXIT 0xE141

// The first pane of a frame: the id its view is created with.
#define AFX_IDW_PANE_FIRST 0xE900
