// Registers the program's resources with the windowing layer before main runs. tidalux_res
// is an object library, so this object is in every program that links it.
#include "res/tables.h"

namespace res {
namespace {

const ResourceTable kTable = {kStrings, kStringCount, kDialogs, kDialogCount,
                              kBitmaps, kBitmapCount, kIcons,   kIconCount};

// The version block is found in the program file by its contents; this reference keeps it
// from being dropped by the linker.
struct Registrar {
    Registrar() {
        volatile const unsigned char* keep = kVersionBlock;
        (void)keep;
        AfxRegisterResources(&kTable);
    }
} g_registrar;

}  // namespace
}  // namespace res
