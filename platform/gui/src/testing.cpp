// Test automation: scripted answers, records, synthetic input.
#include "platform/gui/testing.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include "platform/gui/src/internal.h"

namespace guitest {

using gui::TestScript;

void EnsureApplication() {
    gui::EnsureApp();
}

// Clears both the answers still queued and the calls already recorded, so neither carries over
// into the next test. ResetForTests runs before the lock is taken; the mutex is not recursive, so
// holding it across that call would deadlock if the call locked it too.
void Reset() {
    gui::ResetForTests();
    gui::Script& s = TestScript();
    std::lock_guard<std::mutex> lock(s.m);
    s.boxAnswers.clear();
    s.boxes.clear();
    s.fileAnswers.clear();
    s.fileDialogs.clear();
    s.folderAnswers.clear();
    s.folderTitles.clear();
    s.shellAnswers.clear();
    s.shellOpens.clear();
    s.dialogHooks.clear();
    s.beeps.store(0);
}

// Appends to a queue, so several answers given in advance keep the order of the calls. The answer
// has to be in place before the code under test opens its box.
void AnswerNextMessageBox(int answer) {
    std::lock_guard<std::mutex> lock(TestScript().m);
    TestScript().boxAnswers.push_back(answer);
}

// The copy is made while the lock is held, so the caller can inspect it afterwards without
// locking, and later boxes don't appear in it.
std::vector<MessageBoxCall> MessageBoxes() {
    std::lock_guard<std::mutex> lock(TestScript().m);
    return TestScript().boxes;
}

int BeepCount() {
    return TestScript().beeps.load();
}

void AnswerNextFileDialog(std::vector<std::string> drivePaths) {
    std::lock_guard<std::mutex> lock(TestScript().m);
    TestScript().fileAnswers.push_back(std::move(drivePaths));
}

std::vector<FileDialogCall> FileDialogs() {
    std::lock_guard<std::mutex> lock(TestScript().m);
    return TestScript().fileDialogs;
}

void AnswerNextFolderBrowser(std::string drivePath) {
    std::lock_guard<std::mutex> lock(TestScript().m);
    TestScript().folderAnswers.push_back(std::move(drivePath));
}

std::vector<std::string> FolderBrowsers() {
    std::lock_guard<std::mutex> lock(TestScript().m);
    return TestScript().folderTitles;
}

void AnswerNextShellOpen(bool accepted) {
    std::lock_guard<std::mutex> lock(TestScript().m);
    TestScript().shellAnswers.push_back(accepted);
}

std::vector<ShellOpenCall> ShellOpens() {
    std::lock_guard<std::mutex> lock(TestScript().m);
    return TestScript().shellOpens;
}

// Stores the action without running it. Whatever it captures must still exist when the dialog
// comes up.
void OnNextDialog(std::function<void(HWND dialog)> action) {
    std::lock_guard<std::mutex> lock(TestScript().m);
    TestScript().dialogHooks.push_back(std::move(action));
}

// IsWindow has to come before the dereference. The result can be null, so the senders below check
// it and then do nothing.
QWidget* Widget(HWND hwnd) {
    return IsWindow(hwnd) ? hwnd->widget.data() : nullptr;
}

QImage IconImage(HICON icon) {
    return gui::IconImage(icon);
}

QImage BitmapImage(HBITMAP bitmap) {
    return gui::BitmapImage(bitmap);
}

namespace {

// Takes a point in the widget's own coordinates and delivers synchronously, so the handlers have
// run on return. Qt's hit test is bypassed: a point outside the widget still goes to it, which
// lets a test drag off a pressed button.
void SendMouse(HWND hwnd, QEvent::Type type, POINT point, Qt::MouseButton button,
               Qt::MouseButtons held) {
    QWidget* w = Widget(hwnd);
    if (!w)
        return;
    const QPointF local(point.x, point.y);
    QMouseEvent e(type, local, w->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

int QtKey(UINT vk) {
    switch (vk) {
        case VK_SPACE:
            return Qt::Key_Space;
        case VK_RETURN:
            return Qt::Key_Return;
        case VK_ESCAPE:
            return Qt::Key_Escape;
        case VK_TAB:
            return Qt::Key_Tab;
        case VK_LEFT:
            return Qt::Key_Left;
        case VK_RIGHT:
            return Qt::Key_Right;
        case VK_UP:
            return Qt::Key_Up;
        case VK_DOWN:
            return Qt::Key_Down;
        default:
            // Passes the number through unchanged, which suits codes that are equal in both sets,
            // such as the letters: 'A' is 65 in both.
            return static_cast<int>(vk);
    }
}

void SendKey(HWND hwnd, QEvent::Type type, UINT vk) {
    QWidget* w = Widget(hwnd);
    if (!w)
        return;
    // Space is the one key that carries text; a letter sent this way arrives as a bare key code.
    const QString text = vk == VK_SPACE ? QStringLiteral(" ") : QString();
    QKeyEvent e(type, QtKey(vk), Qt::NoModifier, text);
    // Unhandled keys travel to the parents, as Qt delivers real key presses.
    for (QWidget* target = w; target; target = target->parentWidget()) {
        // The same event is reused on the way up. A widget that ignored it left the flag cleared,
        // and the next one would seem to ignore it too even if it handled the key.
        e.setAccepted(true);
        QApplication::sendEvent(target, &e);
        // Stops at the window because a dialog's parent widget is its owner; without this test, a
        // key the dialog ignored would go on to the owner.
        if (e.isAccepted() || target->isWindow())
            break;
    }
}

}  // namespace

// Of the flags in keys, MK_LBUTTON alone has an effect; SendMouse sends no modifiers.
void MouseMove(HWND hwnd, POINT point, UINT keys) {
    SendMouse(hwnd, QEvent::MouseMove, point, Qt::NoButton,
              (keys & MK_LBUTTON) ? Qt::LeftButton : Qt::NoButton);
}

void MouseDown(HWND hwnd, POINT point) {
    SendMouse(hwnd, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
}

// The held buttons describe the state after the event, so a release reports none while a press
// includes the left one.
void MouseUp(HWND hwnd, POINT point) {
    SendMouse(hwnd, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
}

void MouseDoubleClick(HWND hwnd, POINT point) {
    SendMouse(hwnd, QEvent::MouseButtonDblClick, point, Qt::LeftButton, Qt::LeftButton);
}

void Click(HWND hwnd) {
    QWidget* w = Widget(hwnd);
    if (!w)
        return;
    // Integer division: a 75 by 23 button is clicked at (37, 11). MouseUp looks the widget up
    // again from the handle, since the press may have destroyed it.
    const POINT centre{w->width() / 2, w->height() / 2};
    MouseDown(hwnd, centre);
    MouseUp(hwnd, centre);
}

void KeyDown(HWND hwnd, UINT virtualKey) {
    SendKey(hwnd, QEvent::KeyPress, virtualKey);
}
void KeyUp(HWND hwnd, UINT virtualKey) {
    SendKey(hwnd, QEvent::KeyRelease, virtualKey);
}

void PressKey(HWND hwnd, UINT virtualKey) {
    KeyDown(hwnd, virtualKey);
    KeyUp(hwnd, virtualKey);
}

void DropFiles(HWND hwnd, const std::vector<std::string>& hostPaths, POINT point) {
    QWidget* w = Widget(hwnd);
    if (!w)
        return;
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& p : hostPaths)
        urls << QUrl::fromLocalFile(QString::fromStdString(p));
    data->setUrls(urls);
    const QPointF pos(point.x, point.y);
    // The enter event must come first: QApplication gives a drop to the widget that accepted the
    // preceding drag enter.
    QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDropEvent drop(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    // The events merely borrow the data, so it is freed here, after both have been delivered.
    delete data;
}

void TimerTick(HWND hwnd, UINT_PTR id) {
    gui::PostTimerTick(hwnd, id, 0);
}

// Sends the command a menu choice would produce, without opening the menu, and returns once it has
// been handled.
void ChooseSystemMenu(HWND hwnd, UINT id) {
    SendMessageA(hwnd, WM_SYSCOMMAND, id, 0);
}

void ProcessEvents(int ms) {
    QElapsedTimer t;
    t.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (t.elapsed() < ms) {
        QEventLoop wait;
        // The lower bound of 1 matters when the clock moves on after the loop test: 20 - 21 would
        // give -1, and no valid timer would end the wait. The outer loop waits again if the timer
        // fires early.
        QTimer::singleShot(std::max<qint64>(1, ms - t.elapsed()), &wait, &QEventLoop::quit);
        wait.exec();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QImage Render(HWND hwnd) {
    QWidget* w = Widget(hwnd);
    if (!w)
        return QImage();
    QImage image(w->size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the background is filled in before the widget paints
    // over it.
    image.fill(w->palette().color(QPalette::Window));
    w->render(&image);
    return image;
}

}  // namespace guitest
