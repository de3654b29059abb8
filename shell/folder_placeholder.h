// Folder placeholders of the destination ("%Programs%\App"), resolved through the shell's special folders
// with registry values and the system's own folders as fallbacks.
#ifndef TKA_SHELL_FOLDER_PLACEHOLDER_H
#define TKA_SHELL_FOLDER_PLACEHOLDER_H

#include <windows.h>

#include <stddef.h>

namespace tka {

const int kTempFolderNumber = -1;

// The expanded destination into out (272 bytes); a text without a leading placeholder is copied as it
// stands, an empty one leaves out alone. False only when the placeholder's folder cannot be resolved.
bool ExpandFolderPlaceholder(const char* text, char* out);
// The path of a special folder (CSIDL number, or kTempFolderNumber).
bool ResolveFolder(int folder, char* out, size_t size);
// A registry text value; false (and the default text in out) when it cannot be read.
bool ReadRegistryText(HKEY root, const char* key, const char* value, const char* defaultText, char* out,
                      size_t size);

}  // namespace tka

#endif
