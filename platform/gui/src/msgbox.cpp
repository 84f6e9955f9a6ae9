// Message boxes, the warning beep, and the store of test scripts.
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "platform/gui/src/internal.h"
#include "platform/gui/src/script.h"

namespace gui {

// Shows message boxes through Qt and keeps the one Script object that tests fill with answers and
// read records from. MessageBoxA and both AfxMessageBox forms end in ShowBox on the user-interface
// thread. There a queued script answer wins, an offscreen run takes the default button, and
// otherwise a real box asks the user. Each call is then recorded with its answer.
Script& TestScript() {
    static Script script;
    return script;
}

namespace {

// The order matters: DefaultButton indexes this list, and its last entry is the answer to a box
// closed without a button.
std::vector<int> Buttons(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        default:
            return {IDOK};
    }
}

// The default-button bits, shifted down by 8, are a zero-based index. MB_YESNO with MB_DEFBUTTON2
// (0x100) gives index 1, so IDNO; an index past the end falls back to the first button.
int DefaultButton(UINT type) {
    const std::vector<int> buttons = Buttons(type);
    const std::size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

QMessageBox::StandardButton ToQt(int id) {
    switch (id) {
        case IDOK:
            return QMessageBox::Ok;
        case IDCANCEL:
            return QMessageBox::Cancel;
        case IDYES:
            return QMessageBox::Yes;
        case IDNO:
            return QMessageBox::No;
        default:
            return QMessageBox::NoButton;
    }
}

int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    EnsureApp();
    guitest::MessageBoxCall call{owner, caption, text, type, 0, false};
    Script& script = TestScript();
    {
        // Held just for the queue access. box.exec() below runs a nested event loop, and a second
        // box opened from it locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(script.m);
        if (!script.boxAnswers.empty()) {
            call.answer = script.boxAnswers.front();
            call.scripted = true;
            script.boxAnswers.pop_front();
        }
    }
    if (!call.scripted) {
        if (IsOffscreen()) {
            // Nobody can answer: say what was asked and take the default button.
            std::fprintf(stderr, "%s: %s\n", caption.c_str(),
                         S(Q(text).remove(QLatin1Char('\r'))).c_str());
            call.answer = DefaultButton(type);
        } else {
            CancelMode();
            // An owner that is gone or has no widget leaves the box without a parent.
            QWidget* parent = IsWindow(owner) && owner->widget ? owner->widget->window() : nullptr;
            QMessageBox box(parent);
            box.setWindowTitle(Q(caption));
            box.setText(Q(text).remove(QLatin1Char('\r')));
            switch (type & MB_ICONMASK) {
                case MB_ICONERROR:
                    box.setIcon(QMessageBox::Critical);
                    break;
                case MB_ICONQUESTION:
                    box.setIcon(QMessageBox::Question);
                    break;
                case MB_ICONWARNING:
                    box.setIcon(QMessageBox::Warning);
                    break;
                case MB_ICONINFORMATION:
                    box.setIcon(QMessageBox::Information);
                    break;
                default:
                    box.setIcon(QMessageBox::NoIcon);
                    break;
            }
            for (int id : Buttons(type))
                box.addButton(ToQt(id));
            box.setDefaultButton(ToQt(DefaultButton(type)));
            box.exec();
            QAbstractButton* clicked = box.clickedButton();
            // Qt reports the clicked button as a pointer, so the loop looks up each offered id's
            // button and compares. The default stands until one matches.
            call.answer = DefaultButton(type);
            for (int id : Buttons(type)) {
                if (clicked && box.button(ToQt(id)) == clicked)
                    call.answer = id;
            }
            if (!clicked) {
                // Closed without a button: Cancel where there is one, else No, else OK.
                const std::vector<int> b = Buttons(type);
                call.answer = b.back() == IDCANCEL ? IDCANCEL : b.back();
            }
        }
    }
    // Recorded after the answer is known, so a box opened while this one was showing comes earlier
    // in the list.
    std::lock_guard<std::mutex> lock(script.m);
    script.boxes.push_back(call);
    return call.answer;
}

}  // namespace
}  // namespace gui

using namespace gui;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const std::string t = text ? text : "";
    // A null caption becomes the application name, or empty text if there is none.
    const std::string c = caption ? caption : (AfxGetAppName() ? AfxGetAppName() : "");
    return OnUi([&] { return ShowBox(owner, t, c, type); });
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT) {
    // A caller that names no icon gets the warning one.
    if ((type & MB_ICONMASK) == 0)
        type |= MB_ICONWARNING;
    CWnd* main = AfxGetMainWnd();
    return MessageBoxA(main ? main->m_hWnd : nullptr, text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
    CString text;
    text.LoadString(stringId);
    return AfxMessageBox(text, type, helpId);
}

BOOL MessageBeep(UINT) {
    // The counter is atomic and needs no script lock. It counts the call even when there is no
    // application object to beep.
    TestScript().beeps.fetch_add(1);
    OnUi([] {
        if (QCoreApplication::instance())
            QApplication::beep();
    });
    return TRUE;
}
