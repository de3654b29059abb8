// Numeric ids of the stub's resources, shared by the resource script and the shell's code. Only #defines and
// comments here: the resource compiler's preprocessor reads this file too.
#ifndef TKA_RESOURCES_RESOURCE_IDS_H
#define TKA_RESOURCES_RESOURCE_IDS_H

// Icons. The lowest id is the program file's own icon.
#define IDI_PROGRAM 101    // program icon; big icon of the main dialog
#define IDI_PASSWORD 102   // both password prompts
#define IDI_OVERWRITE 103  // overwrite question (replaced at run time by the shell's icon when it loads)
#define IDI_SIGNATURE 104  // signature notice

// Dialogs.
#define IDD_MAIN 5001
#define IDD_SIGNATURE 5010
#define IDD_FILE_PASSWORD 5011
#define IDD_ARCHIVE_PASSWORD 5012
#define IDD_NEXT_VOLUME 5013
#define IDD_OVERWRITE 5014

// Main dialog. Its buttons use the system's ids IDOK (1, start), IDCANCEL (2) and IDHELP (9).
#define IDC_INSTRUCTION 1001
#define IDC_DESTINATION 1002
#define IDC_OVERWRITE_ALL 1003
#define IDC_RUN_PROGRAM 1004
#define IDC_BROWSE 1005
#define IDC_DESTINATION_LABEL 1006
#define IDC_INFO 1010
#define IDC_PROGRESS 1050

// Overwrite question. Its buttons: IDOK (1, replace), IDC_REPLACE_ALL, IDNO (7, skip), IDCANCEL (2).
#define IDC_OVERWRITE_HEADING 1101
#define IDC_EXISTING_ICON 1102
#define IDC_EXISTING_INFO 1103
#define IDC_INCOMING_ICON 1104
#define IDC_INCOMING_INFO 1105
#define IDC_EXISTING_LABEL 1106
#define IDC_INCOMING_LABEL 1107
#define IDC_REPLACE_ALL 1108
#define IDC_OVERWRITE_ICON 1109

// Next-volume prompt (IDOK, IDCANCEL).
#define IDC_VOLUME_PROMPT 1120
#define IDC_VOLUME_FOLDER 1121

// Signature notice (IDOK).
#define IDC_SIGNATURE_TEXT 1130

// Password prompts (IDOK, IDCANCEL).
#define IDC_PASSWORD_PROMPT 1140
#define IDC_PASSWORD_LABEL 1141
#define IDC_PASSWORD 1142

// Controls the code never addresses.
#define IDC_UNNAMED (-1)

#endif
