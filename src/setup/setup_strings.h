/* Kelvo setup: ids and texts of the string table.  Included by
   setup.rc (windres) and by the program; plain C preprocessor only. */
#ifndef KELVO_SETUP_STRINGS_H
#define KELVO_SETUP_STRINGS_H

#define IDS_DISK_IMAGE 1
#define IDS_ROM_IMAGE 2
#define IDS_TAPE_IMAGE 3
#define IDS_OPEN_WITH 4
/* The caption is also how FindWindowW spots a wizard already running, and only its first 79
   characters are kept. */
#define IDS_CAPTION 5
#define IDS_HELP 6
/* The %s receives the Windows error code in decimal. */
#define IDS_PATH_INVALID 7
#define IDS_NOTHING_SELECTED 8
#define IDS_REGISTER_FAILED 9
#define IDS_REGISTER_OK 10
#define IDS_UNREGISTER_FAILED 11
#define IDS_UNREGISTER_OK 12
#define IDS_MEMORY_IMAGE 13
/* Headers are cut to 80 characters. */
#define IDS_HEADER_REGISTER 14
#define IDS_HEADER_UNREGISTER 15
#define IDS_BROWSE_FILTER 16
/* Any text other than LTR, compared without regard to case, makes the message boxes and wizard
   right-to-left. */
#define IDS_READING_ORDER 17

#define TEXT_DISK_IMAGE "Disk image"
#define TEXT_ROM_IMAGE "ROM image"
#define TEXT_TAPE_IMAGE "Tape image"
#define TEXT_OPEN_WITH "&Open with Durno"
#define TEXT_CAPTION "Durno setup"
#define TEXT_HELP "Installation and deinstallation utility"
#define TEXT_PATH_INVALID "Path and/or filename invalid (%s)!"
#define TEXT_NOTHING_SELECTED "No file extension(s) selected!"
#define TEXT_REGISTER_FAILED "Registration failed!"
#define TEXT_REGISTER_OK "Registration successful!"
#define TEXT_UNREGISTER_FAILED "De-registration failed!"
#define TEXT_UNREGISTER_OK "De-registration successful!"
#define TEXT_MEMORY_IMAGE "Durno memory image"
#define TEXT_HEADER_REGISTER "Register Durno"
#define TEXT_HEADER_UNREGISTER "Unregister Durno"
/* Each | becomes a string end; the trailing one ends the last pattern before the extra zero. */
#define TEXT_BROWSE_FILTER "MSX-Emulator|MSX*.exe|All files|*.*|"
#define TEXT_READING_ORDER "LTR"

/* Resource ids. */
#define IDD_PAGE_OPERATION 101
/* Page 1's Next and page 3's Back return these ids to skip page 2 in unregister mode. */
#define IDD_PAGE_EXTENSIONS 102
#define IDI_SETUP 103
#define IDD_PAGE_FILE 104
#define IDB_SIDE 105

/* Control ids. */
#define IDC_REGISTER 1000
/* CheckRadioButton treats IDC_REGISTER to IDC_UNREGISTER as a range, so they stay adjacent. */
#define IDC_UNREGISTER 1001
#define IDC_EXT_GROUP 1002
#define IDC_DISK 1003
#define IDC_ROM 1004
#define IDC_TAPE 1005
#define IDC_PATH_GROUP 1006
#define IDC_HEADER 1007
#define IDC_PATH 1008
/* Hidden in register mode, where it counts as checked. */
#define IDC_REMOVE_GLOBAL 1009
#define IDC_DISK_EXTRA 1010
#define IDC_ROM_EXTRA 1011
#define IDC_MEMORY 1012
#define IDC_FOLDER_GROUP 1013
#define IDC_BROWSE 1014
#define IDC_HELP_BUTTON 1015

#endif
