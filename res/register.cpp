// Registers the program's resources with the windowing layer before main runs. tidalux_res
// is an object library, so this object is in every program that links it.
#include "res/tables.h"

namespace res {
namespace {

const ResourceTable kTable = {kStrings, kStringCount, kDialogs, kDialogCount,
                              kBitmaps, kBitmapCount, kIcons,   kIconCount};

// The version block is found in the program file by its contents, and it lives in a library
// of its own (tidalux_res_version): this reference, which the compiler must keep (a store to
// a volatile), brings it into the program.
struct Registrar {
    Registrar() {
        const unsigned char* volatile keep = kVersionBlock;
        (void)keep;
        AfxRegisterResources(&kTable);
    }
} g_registrar;

}  // namespace
}  // namespace res
