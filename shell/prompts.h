// The shell's side of the reader's callback table, and the small dialogs they open: passwords (5011,
// 5012), next volume (5013), overwrite (5014); also the signature notice (5010) and the start-up notice.
// Every prompt is owned by the main dialog (none in an unattended run) and centred over it.
#ifndef TKA_SHELL_PROMPTS_H
#define TKA_SHELL_PROMPTS_H

#include <windows.h>

#include <stdint.h>

#include "platform/file.h"

namespace tka {

int OnEntryStart(void* user, const char* name, const char* outputPath);
int OnProgress(void* user, uint32_t percent, uint32_t bytes);
int OnFilePassword(void* user, const char* previous, char* answer, const char* fileName);
int OnArchivePassword(void* user, const char* previous, char* answer, const char* fileName);
int OnOverwrite(void* user, const FindData* existing, const FindData* incoming);
int OnNextVolume(void* user, char* path, uint32_t zero, uint32_t medium, uint32_t medium2);

// The start-up notice in the configured style; true when answered with OK or Yes.
bool ShowNotice();
// The signature dialog with Session.signatureText.
void ShowSignature();
// Size and modification time of record as the text of control id of the overwrite question.
void FormatSizeDate(int id, const FindData* record);
// What the user typed into the next-volume prompt, made a folder: unless it equals start (letter case
// aside), empty gives start, "E" gives "E:\" and "E:" gives "E:\". folder holds 272 bytes.
void CompleteVolumeFolder(char* folder, const char* start);

}  // namespace tka

#endif
