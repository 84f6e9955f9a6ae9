// The string table. Line breaks inside texts are "\n\r" (a newline, then a carriage
// return), as the program's messages are written. Numbers without a text are absent.
#include "res/tables.h"

namespace res {

// Texts with conversions are printf formats, so a change must keep the number, order and types of
// the arguments. 115 takes a floating-point value and three ints: 12.3, 0, 1, 5 gives " 12.3 %  /
// Time left 00:01:05"; 134 has the same layout but takes only the first value. 104 and 108 share a
// text, as do 109 and 110, but each number is an entry of its own. 125 is a file dialog filter: a
// description, a bar, a pattern, and a double bar as its end.
const StringResource kStrings[] = {
    {101, "&About Tidalux..."},
    {103,
     "Needs disk space\n\rmore than  %ld bytes.\n\rIf you assign hard disk which size is over "
     "2GByte\n\ras the temporary folder, please check 'don't check disk space' \n\rswitch in "
     "preferences dialog."},
    {104, "Stop"},
    {105, "Cannot open\n\r%s"},
    {106, "Start"},
    {108, "Stop"},
    {109, "Play"},
    {110, "Play"},
    {111, "Cannot write WAV.\n\rDisk might be full..."},
    {112, "Overwrite %s ?\n\r\n\rSelect 'No' to save as another file."},
    {113, "Cannot delete old %s."},
    {114, "Cannot rename to %s."},
    {115, "%5.1f %%  / Time left %02d:%02d:%02d"},
    {116, "Cannot create\n\r%s"},
    {118, "Overwrite %s ?"},
    {119, "Cannot delete temporary file\n\r%s"},
    {120, "Overwrite both\n\r%s\n\rand\n\r%s ?\n\r\n\rSelect 'No' to save as another names."},
    {122, "Cannot play %s"},
    {123, "Tidalux.htm and Tidalux.exe should stay together in one folder."},
    {124, "Cannot read disk capacity.\n\rYour drive might be destroyed."},
    {125, "Waveform files (*.wav)|*.wav||"},
    {127,
     "Cannot create temporary folder\n\r%s\n\rThis drive seems to be write-protected or has no "
     "space."},
    {128,
     "Overwrite bellow files?\n\r%s\n\r%s\n\r%s\n\r?\n\r\n\rSelect 'No' to save as another names."},
    {129,
     "Overwrite bellow files?\n\r%s\n\r%s\n\r    :\n\r%s\n\r\n\r\n\rSelect 'No' to save as another "
     "names."},
    {130, "Temporary folder's drive name\n\r%s\n\ris not correct."},
    {131,
     "%s\n\ris a removable drive. I don't recommend this as a temporary folder drive\n\rPlease "
     "specify fixed hard drive."},
    {132,
     "%s\n\ris a CD-ROM drive and temporary file cannot be created in this drive.\n\rPlease "
     "specify fixed hard drive."},
    {133, "%s\n\ris read only and cannot be deleted.\n\rPlease specify another file name."},
    {134, "%5.1f %%  / Time left --:--:--"},
    {143, "Cannot access to homepage."},
    {144, "https://tidalux.example/"},
};
// Computed from the array, so it follows added or removed rows; it is a compile-time constant and
// needs no start-up code.
const std::size_t kStringCount = sizeof kStrings / sizeof kStrings[0];

}  // namespace res
