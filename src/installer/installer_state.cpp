// The program-wide state of the installation: the one definition of each field.
#include "installer/installer_state.h"

bool AbortRequested = false;
bool OverwriteAll = false;
bool ArchivesFound = false;
bool DestinationChosen = false;
char StartDrive = 0;
ShortStr StartDir;
ShortStr ArchiveDir;
ShortStr DestPath;
// The argument is each string's capacity, not its text. Raising PathDirCount needs another
// initializer here, or the added entry is default-constructed without this limit.
ShortStr PathDirs[PathDirCount] = {ShortStr(PathDirMaxLength), ShortStr(PathDirMaxLength),
                                   ShortStr(PathDirMaxLength), ShortStr(PathDirMaxLength),
                                   ShortStr(PathDirMaxLength)};
KeySet DriveKeys;
char ChoiceKey = 0;
bool ChoiceExtended = false;
std::uint16_t SavedCursorPos = 0;
std::uint16_t SavedCursorShape = 0;
// Runs on across the archives; EndEntry raises it only after CloseOutFile succeeds.
int FilesWritten = 0;
bool InstallationFinished = false;
