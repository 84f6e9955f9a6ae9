// Test automation for the windowing layer: scripted answers for message boxes, file
// dialogs, the folder browser and shell opens, a record of what was asked, and synthetic
// input. For tests only (it includes Qt).
//
// Scripted answers are taken in order by the next box or dialog, on any thread; once the
// script is empty, the offscreen platform takes the default answer (a box's default button,
// a cancelled dialog), any other platform shows the real window.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/afxwin.h"
#include "platform/gui/src/script.h"

namespace guitest {

// Creates the QApplication if none exists yet (the layer also does so on first use).
void EnsureApplication();
// Forgets every script, record and hook below, queued messages and a quit message.
void Reset();

// ---- Message boxes ------------------------------------------------------------------------

void AnswerNextMessageBox(int answer);
std::vector<MessageBoxCall> MessageBoxes();
int BeepCount();

// ---- File dialogs, folder browser, shell ---------------------------------------------------

// The next file dialog chooses `drivePaths` (full paths in drive form); an empty list
// cancels it.
void AnswerNextFileDialog(std::vector<std::string> drivePaths);
std::vector<FileDialogCall> FileDialogs();

// The next folder browser chooses `drivePath`; "" cancels it.
void AnswerNextFolderBrowser(std::string drivePath);
// Titles (decoded to UTF-8) of the folder browsers shown.
std::vector<std::string> FolderBrowsers();

// Shell opens are never passed to the desktop while a script is set: each takes the next
// answer (true: the handler accepted).
void AnswerNextShellOpen(bool accepted);
std::vector<ShellOpenCall> ShellOpens();

// ---- Dialogs ------------------------------------------------------------------------------

// Runs `action` once, with the dialog's handle, when the next dialog has been shown and its
// modal loop runs. Hooks queue up: each dialog takes the oldest.
void OnNextDialog(std::function<void(HWND dialog)> action);

// ---- Input --------------------------------------------------------------------------------
// Delivered as Qt events to the control's widget, so they take the same path as real input.
// Points are in client coordinates; `keys` are MK_ flags of buttons held.

void MouseMove(HWND hwnd, POINT point, UINT keys = 0);
void MouseDown(HWND hwnd, POINT point);
void MouseUp(HWND hwnd, POINT point);
void MouseDoubleClick(HWND hwnd, POINT point);
// Down and up at the centre.
void Click(HWND hwnd);
void KeyDown(HWND hwnd, UINT virtualKey);
void KeyUp(HWND hwnd, UINT virtualKey);
// Key down and up.
void PressKey(HWND hwnd, UINT virtualKey);
// Drops local files (host paths) on the window, as Qt's drag and drop delivers them.
void DropFiles(HWND hwnd, const std::vector<std::string>& hostPaths, POINT point = {1, 1});
// A tick of timer `id` of the window, queued as the timer would queue it.
void TimerTick(HWND hwnd, UINT_PTR id);
// Chooses the system-menu entry `id` (as a click in the menu would).
void ChooseSystemMenu(HWND hwnd, UINT id);
// Lets Qt and the layer's queue run for `ms` milliseconds (0: what is pending now).
void ProcessEvents(int ms = 0);

// ---- Looking at windows -------------------------------------------------------------------

QWidget* Widget(HWND hwnd);
// The pixels of an icon or a bitmap.
QImage IconImage(HICON icon);
QImage BitmapImage(HBITMAP bitmap);
// Paints the window (with its children) into an image of its client size.
QImage Render(HWND hwnd);

}  // namespace guitest
