// Resource identifiers shared by zorbin.rc and the code. Plain #defines: the
// resource compiler reads this file too.
#pragma once

#define IDD_ZORBIN_DIALOG 102
#define IDD_WAIT_DIALOG 131
#define IDR_MAINFRAME 128
#define IDB_INSTALL 129
#define IDB_BACKGROUND 130

#define IDC_INSTALL 1000
#define IDC_PROGRESS 1001
#define IDC_STATUS 1002
