// MessageCatalogue: the 74 language texts of the shell, read at start-up from the INI text stored in the
// configuration block. Every text the user sees comes from here, by index.
#ifndef TKA_SHELL_MESSAGE_CATALOGUE_H
#define TKA_SHELL_MESSAGE_CATALOGUE_H

#include <windows.h>

#include <stddef.h>

namespace tka {

// The catalogue's entries by their use. The entries not named here (1, 4, 5, 10, 29, 31, 32, 48 and 54 to
// 73) must be present but are never shown.
enum CatalogueText {
  kTextOkButton = 0,              // every prompt's OK; replace in the overwrite question
  kTextSkipButton = 2,            // skip the file in the overwrite question
  kTextCancelButton = 3,          // the main dialog and every prompt
  kTextStartButton = 6,           // main dialog
  kTextInfoButton = 7,            // main dialog
  kTextHelpButton = 8,            // main dialog
  kTextBrowseButton = 9,          // beside the destination
  kTextOverwriteCheck = 11,       // check box: overwrite without asking
  kTextRunCheck = 12,             // check box: start the program; %s its file name
  kTextSummary = 13,              // after a dialog run; %s the self-extractor's file name, %lu the entries
  kTextInstruction = 14,          // the top of the main dialog
  kTextHelp = 15,                 // the Help box
  kTextOverwriteTitle = 16,       // overwrite question
  kTextOverwriteHeading = 17,     // overwrite question; %1 the name on disk
  kTextExistingLabel = 18,        // overwrite question, above the file on disk
  kTextIncomingLabel = 19,        // overwrite question, above the file from the archive
  kTextSizeInBytes = 20,          // size and date line below 1024 bytes; %1 date, %2 time, %3!d! bytes
  kTextSizeInKb = 21,             // size and date line from 1024 bytes; %1 date, %2 time, %3!d! KB
  kTextReplaceAllButton = 22,     // overwrite question
  kTextPasswordTitle = 23,        // both password prompts
  kTextFilePassword = 24,         // file-password prompt; %s the file's name
  kTextArchivePassword = 25,      // archive-password prompt; %s the archive's name
  kTextPasswordLabel = 26,        // the password field
  kTextVolumeTitle = 27,          // next-volume prompt
  kTextVolumePrompt = 28,         // next-volume prompt; %u the medium, %s the folder
  kTextBrowseTitle = 30,          // the folder picker
  kTextAuthenticityQuestion = 33, // after a failed authenticity check
  kTextSignatureNotice = 34,      // %s self-extractor, %s date, %s time, %s signer (four %s, checked)
  kTextCrcError = 35,             // the final messages of the run's result ...
  kTextAccessDenied = 36,
  kTextNotAnArchive = 37,
  kTextOutOfMemory = 38,
  kTextBadData = 39,
  kTextPasswordProtected = 40,
  kTextDiskFull = 41,
  kTextCancelled = 42,
  kTextRunFailed = 43,            // %s the program's file name
  kTextOtherError = 44,           // %u the result, %s the self-extractor's file name
  kTextNoticeCaption = 45,        // the start-up notice without a title of its own
  kTextWarningsSummary = 46,      // after a dialog run with warnings; %lu extracted, errors, warnings
  kTextAbout = 47,                // the Info box
  kTextDestinationLabel = 49,     // in front of the destination
  kTextInformationCaption = 50,   // the Info box, the authenticity question, the summary
  kTextHelpCaption = 51,          // the Help box
  kTextMainTitle = 52,            // main dialog; %s the self-extractor's file name
  kTextSignatureTitle = 53,       // signature dialog
  kCatalogueSize = 74
};

struct MessageCatalogue {
  char* text[kCatalogueSize];  // heap copies, kept for the life of the process
  const char* operator[](CatalogueText index) const { return text[index]; }
};

extern MessageCatalogue Catalogue;

// Loads every text from the INI file at path: [description] key 0 and [data] keys 0..73, none empty;
// entry 34 must hold exactly four "%s". False on the first failure.
bool LoadMessageCatalogue(const char* path);
// "\n" becomes CR LF and "\t" a tab, in place; every other backslash stays.
void UnescapeText(char* text);
// Every '%' directly followed by 's'.
int CountStringPlaceholders(const char* text);

// Whether a printf-style format reads no argument but those listed in kinds, in that order: 's' a text,
// 'u' a 32-bit number. It may read fewer. Follows the conversions of TextFormat exactly.
bool FormatFitsArguments(const char* format, const char* kinds);
// Whether a FormatMessageA text with an argument array reads no argument but those listed in kinds ('s' a
// text, 'd' a 32-bit number), each insert %1..%99 by its number. An insert without "!...!" reads a text.
bool MessageFitsArguments(const char* format, const char* kinds);
// Catalogue[index] formatted with the arguments that index is used with (see CatalogueText). A text that
// would read other arguments is copied as it stands instead of being formatted.
size_t FormatCatalogue(CatalogueText index, char* dst, size_t size, ...);
// The text of a dialog's control from the catalogue.
void SetItemText(HWND dialog, int id, CatalogueText index);

}  // namespace tka

#endif
