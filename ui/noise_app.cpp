/*
 * Reads the version numbers out of the program file's own version block, then runs the main dialog
 * between a load and a store of its settings. InitInstance sets the order: version, default
 * temporary folder, registry key, load, modal dialog, store. While the dialog runs, its members
 * hold the settings, so LoadSettings and StoreSettings must agree on the entry names.
 */
#include "ui/noise_app.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/clean.h"
#include "platform/os/files.h"
#include "ui/main_dlg.h"

namespace {

constexpr const char* kSection = "info";

}  // namespace

int ReadFileVersionStringOf(const char* drivePath, char* out) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(drivePath, &handle);
    if (size == 0) {
        return 0;
    }
    // The nothrow form turns a failed allocation into a return of 0 instead of an exception.
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size]);
    if (!block || !GetFileVersionInfoA(drivePath, handle, size, block.get())) {
        return 0;
    }

    void* value = nullptr;
    UINT length = 0;
    // The query returns a pointer into the block, so the block must outlive every use of the
    // value. Only the first translation is read, and it needs four bytes.
    if (!VerQueryValueA(block.get(), "\\VarFileInfo\\Translation", &value, &length) ||
        length < sizeof(DWORD)) {
        return 0;
    }
    DWORD translation;
    std::memcpy(&translation, value, sizeof translation);
    char query[64];
    // The low word goes first: a translation of 0x04E40409 gives "040904e4" in the path.
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\FileVersion",
                  static_cast<unsigned>(LOWORD(translation)),
                  static_cast<unsigned>(HIWORD(translation)));
    if (!VerQueryValueA(block.get(), query, &value, &length) || value == nullptr) {
        return 0;
    }
    // The text comes from a file: never more than the caller's buffer holds.
    std::snprintf(out, MAX_PATH, "%s", static_cast<const char*>(value));
    return 1;
}

int ReadFileVersionString(char* out) {
    char program[MAX_PATH];
    if (GetModuleFileNameA(AfxGetInstanceHandle(), program, MAX_PATH) == 0) {
        return 0;
    }
    return ReadFileVersionStringOf(program, out);
}

void WindowsFolderWith(const char* suffix, char* out) {
    if (plat::GetWindowsDirectory(out, MAX_PATH) != 0) {
        // The suffix gets what is left of the 260 characters, terminator included: after
        // "C:\WINDOWS" (10 characters) that is 250.
        const std::size_t used = std::strlen(out);
        std::snprintf(out + used, MAX_PATH - used, "%s", suffix);
    } else if (plat::GetCwd(out, MAX_PATH) == nullptr) {
        out[0] = '\0';
    }
}

void DefaultTempFolder(char* out) {
    WindowsFolderWith("\\temp", out);
}

void CNoiseApp::LoadSettings(CMainDlg& dlg, const char* defaultTempDir) {
    dlg.m_keepLastFolder = static_cast<int>(GetProfileInt(kSection, "save_dir", 1));
    dlg.m_outBits = static_cast<int>(GetProfileInt(kSection, "out_bit", kDefaultSettings.outBits));
    dlg.m_tempDir = GetProfileString(kSection, "temp_dir", defaultTempDir);
    dlg.m_noSpaceCheck = static_cast<int>(GetProfileInt(kSection, "dont_check_space", 0));
    dlg.m_strength =
        static_cast<int>(GetProfileInt(kSection, "strength", kDefaultSettings.strength));
    dlg.m_clarify =
        static_cast<int>(GetProfileInt(kSection, "clarity", kDefaultSettings.clarify ? 1 : 0));
    dlg.m_scrub = static_cast<int>(GetProfileInt(kSection, "hard", kDefaultSettings.scrub ? 1 : 0));
    // Only a stored 1 turns this on; a 2 loads as 0, whereas the other switches keep the number
    // they read.
    dlg.m_adaptive = GetProfileInt(kSection, "adaptive", 0) == 1 ? 1 : 0;
}

void CNoiseApp::StoreSettings(CMainDlg& dlg) {
    // With the option off, an earlier "dir" entry is left as it was.
    if (dlg.m_keepLastFolder) {
        WriteProfileString(kSection, "dir", dlg.m_lastFolder);
    }
    WriteProfileInt(kSection, "save_dir", dlg.m_keepLastFolder);
    WriteProfileInt(kSection, "out_bit", dlg.m_outBits);
    WriteProfileString(kSection, "temp_dir", dlg.m_tempDir);
    WriteProfileInt(kSection, "dont_check_space", dlg.m_noSpaceCheck);
    WriteProfileInt(kSection, "strength", dlg.m_strength);
    WriteProfileInt(kSection, "clarity", dlg.m_clarify);
    WriteProfileInt(kSection, "hard", dlg.m_scrub);
    WriteProfileInt(kSection, "adaptive", dlg.m_adaptive);
}

BOOL CNoiseApp::InitInstance() {
    Enable3dControlsStatic();

    char version[MAX_PATH];
    m_versionMajor = m_versionMinor = m_versionRelease = m_versionBuild = 0;
    if (ReadFileVersionString(version)) {
        std::sscanf(version, "%d,%d,%d,%d", &m_versionMajor, &m_versionMinor, &m_versionRelease,
                    &m_versionBuild);
    }

    char tempDir[MAX_PATH];
    DefaultTempFolder(tempDir);

    // Must precede LoadSettings, so that loading and storing go to the same place.
    SetRegistryKey("Orvatek\\QX4");

    CMainDlg dlg;
    LoadSettings(dlg, tempDir);
    m_pMainWnd = &dlg;
    dlg.DoModal();  // however the window closed, the settings are stored
    StoreSettings(dlg);
    // The dialog is a local, so the pointer is cleared before it is destroyed.
    m_pMainWnd = nullptr;
    return FALSE;
}
