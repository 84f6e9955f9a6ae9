// The Qt widgets behind window handles: they turn Qt's events into window messages.
#include "platform/gui/src/widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

namespace gui {

HDROP NewDrop(std::vector<std::string> drivePaths, POINT point);  // shell.cpp

namespace {

// Combines the flags into one value: the left button with Shift gives 1 | 4 = 5. The middle button
// and Alt have no flag here and drop out.
UINT KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    UINT k = 0;
    if (buttons & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        k |= MK_RBUTTON;
    if (mods & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

// Going through short keeps the sign of coordinates left of or above the window: (-3, 5) packs as
// 0x0005FFFD, and a reader that takes the words as signed gets -3 back. Fractions are cut off, so
// 12.7 becomes 12.
LPARAM PointParam(const QPointF& p) {
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x())),
                      static_cast<WORD>(static_cast<short>(p.y())));
}

// Returns 0 for keys without a mapping. Letters need no table because Qt numbers them as Windows
// does, and the keypad's Enter is folded into VK_RETURN.
UINT VirtualKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Tab:
            return VK_TAB;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Down:
            return VK_DOWN;
        default:
            return qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z ? static_cast<UINT>(qtKey) : 0;
    }
}

// The dialog manager's keys: Escape sends IDCANCEL as it is; Enter sends the default
// button's command unless that button is disabled.
void SendCommand(HWND dialog, int id, bool onlyIfEnabled) {
    HWND control = GetDlgItem(dialog, id);
    // A missing control does not stop the command: Escape works in a dialog without a Cancel
    // button, and the message then carries a null control handle.
    if (onlyIfEnabled && control && !IsWindowEnabled(control)) {
        return;
    }
    SendUi(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
           reinterpret_cast<LPARAM>(control));
}

class DialogWindow : public QWidget {
  public:
    // WindowFlags is static because it runs before the base class exists; it reads the style
    // through h, which must be filled in by then.
    DialogWindow(HWND h, QWidget* owner) : QWidget(owner, WindowFlags(h)), m_h(h) {}

    static Qt::WindowFlags WindowFlags(HWND h) {
        // CustomizeWindowHint turns off Qt's default title bar buttons, so the close and minimize
        // buttons appear just when the style asks for them.
        Qt::WindowFlags f = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (h->style & WS_SYSMENU)
            f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (h->style & WS_MINIMIZEBOX)
            f |= Qt::WindowMinimizeButtonHint;
        return f;
    }

  protected:
    // The message has to be handled inside this call, because Qt lets a widget be painted during
    // its paint event.
    void paintEvent(QPaintEvent*) override { SendUi(m_h, WM_PAINT, 0, 0); }

    void closeEvent(QCloseEvent* e) override {
        // The window manager's close becomes the system command; the window stays until
        // its dialog ends.
        e->ignore();
        SendUi(m_h, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    // Minimizing or restoring requests a repaint, so that the WM_PAINT handler can draw for the
    // new state.
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::WindowStateChange)
            update();
        QWidget::changeEvent(e);
    }

    // Receives the keys that the focused control ignored; OwnerDrawButton ignores Enter and Escape
    // for this purpose.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            SendCommand(m_h, IDCANCEL, false);
        } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // A focused push button takes Enter; otherwise the default button does.
            HWND focus = HandleOf(QApplication::focusWidget());
            // The default button's id is in the low word of the reply. It is replaced if a push
            // button has the focus: with default 1 and the focus on button 1005, Enter sends 1005.
            int id = LOWORD(SendUi(m_h, DM_GETDEFID, 0, 0));
            if (focus && (focus->kind == Kind::PushButton || focus->kind == Kind::OwnerDraw)) {
                id = focus->id;
            }
            SendCommand(m_h, id, true);
        } else {
            QWidget::keyPressEvent(e);
        }
    }

    void contextMenuEvent(QContextMenuEvent* e) override {
        // Opens the menu for the bare dialog surface alone; a right click that a label or another
        // child passed up finds that child here and is dropped.
        if (childAt(e->pos()) == nullptr)
            ShowSystemMenu(m_h, e->globalPos());
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        SendUi(m_h, WM_MOUSEMOVE, KeyFlags(e->buttons(), e->modifiers()),
               PointParam(e->position()));
    }

    void dragEnterEvent(QDragEnterEvent* e) override {
        // Looks at the kind of data and not at the paths. A dragged web link is therefore accepted
        // here, yet dropEvent finds nothing in it to deliver.
        if (e->mimeData()->hasUrls())
            e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (e->mimeData()->hasUrls())
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        std::vector<std::string> paths;
        for (const QUrl& url : e->mimeData()->urls()) {
            if (!url.isLocalFile())
                continue;
            std::string drive;
            // Paths that cannot be expressed as drive paths are left out and the others keep their
            // order, so three files of which one has no drive path arrive as two.
            if (ToDrive(S(url.toLocalFile()), drive))
                paths.push_back(drive);
        }
        // With nothing usable left, the drop stays unaccepted and no message is posted.
        if (paths.empty())
            return;
        e->acceptProposedAction();
        const QPoint p = e->position().toPoint();
        // Posted and not sent, so the drag and drop operation can finish before the handler runs,
        // which may take long or open a dialog. The drop handle travels in wParam; by Windows
        // convention the receiver releases it with DragFinish.
        PostToQueue(m_h, WM_DROPFILES,
                    reinterpret_cast<WPARAM>(NewDrop(std::move(paths), {p.x(), p.y()})), 0);
    }

  private:
    HWND m_h;
};

// An owner-drawn button: painted by its object's DrawItem, with its raw input going
// through its message map (the default processing is in DefProc).
class OwnerDrawButton : public QPushButton {
  public:
    OwnerDrawButton(HWND h, QWidget* parent) : QPushButton(parent), m_h(h) {
        // TabFocus leaves out click focus, so Qt does not move the focus here on a mouse press.
        setFocusPolicy(Qt::TabFocus);
        // Without tracking, Qt reports moves just while a button is held, and the message map
        // would not see the pointer come in.
        setMouseTracking(true);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
        // Only a mnemonic (Alt + letter) clicks through Qt; mouse and space go through the
        // message map.
        connect(this, &QAbstractButton::clicked, this, [h] { NotifyParent(h, BN_CLICKED); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The device context wraps the painter, so it must be freed before the painter goes out of
        // scope.
        HDC dc = NewPaintDC(&painter, this);
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(m_h->id);
        dis.itemAction = ODA_DRAWENTIRE;
        // The pressed state comes from the handle and not from Qt's isDown(), since the mouse and
        // key handlers below don't pass their events to QPushButton. A pressed button with the
        // focus gives 0x01 | 0x10 = 0x11.
        dis.itemState = (m_h->pushed ? UINT{ODS_SELECTED} : 0u) |
                        (hasFocus() ? UINT{ODS_FOCUS} : 0u) |
                        (isEnabled() ? 0u : UINT{ODS_DISABLED});
        dis.hwndItem = m_h;
        dis.hDC = dc;
        dis.rcItem = RECT{0, 0, width(), height()};
        if (m_h->parent) {
            // The structure and its device context live on this stack frame; a handler must not
            // keep the pointer after it returns.
            SendUi(m_h->parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        }
        FreeDC(dc);
    }

    // The base class is deliberately not called: it would track the press itself and emit clicked
    // on release, a second source of BN_CLICKED beside the message map. Other buttons are
    // swallowed, because the event stays accepted.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            SendUi(m_h, WM_LBUTTONDOWN, KeyFlags(e->buttons(), e->modifiers()),
                   PointParam(e->position()));
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && Reaches(e)) {
            SendUi(m_h, WM_LBUTTONUP, KeyFlags(e->buttons(), e->modifiers()),
                   PointParam(e->position()));
        }
    }
    // Qt sends this in place of the second press, so a quick double click arrives as down, up,
    // double click, up. A handler that tracks presses has to count it as one.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            SendUi(m_h, WM_LBUTTONDBLCLK, KeyFlags(e->buttons(), e->modifiers()),
                   PointParam(e->position()));
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (Reaches(e)) {
            SendUi(m_h, WM_MOUSEMOVE, KeyFlags(e->buttons(), e->modifiers()),
                   PointParam(e->position()));
        }
    }
    void focusInEvent(QFocusEvent*) override { SendUi(m_h, WM_SETFOCUS, 0, 0); }
    void focusOutEvent(QFocusEvent*) override {
        // Qt has already switched focusWidget() when the focus-out event arrives, so wParam names
        // the window that gains the focus.
        SendUi(m_h, WM_KILLFOCUS, reinterpret_cast<WPARAM>(HandleOf(QApplication::focusWidget())),
               0);
    }
    void keyPressEvent(QKeyEvent* e) override {
        const UINT vk = VirtualKey(e->key());
        if (vk == VK_SPACE && (e->modifiers() & Qt::AltModifier)) {
            e->ignore();  // a system key, not the button's
            return;
        }
        // Holding the space bar gives a single WM_KEYDOWN, with a repeat count of 1 in lParam.
        if (vk == VK_SPACE && !e->isAutoRepeat()) {
            SendUi(m_h, WM_KEYDOWN, vk, 1);
            return;
        }
        // Repeats end here still accepted; ignoring them would pass them on to the dialog.
        if (vk == VK_SPACE)
            return;
        e->ignore();  // Enter, Escape and the rest belong to the dialog
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        const UINT vk = VirtualKey(e->key());
        // While a key is held, Qt can report repeated releases too. Forwarding them would look
        // like the bar being let go again and again.
        if (vk == VK_SPACE && !e->isAutoRepeat()) {
            SendUi(m_h, WM_KEYUP, vk, 1);
            return;
        }
        e->ignore();
    }
    void changeEvent(QEvent* e) override {
        // Arrives after the state has changed, so isEnabled() gives the new value; disabling a
        // parent triggers it as well. The base class is still needed for the repaint.
        if (e->type() == QEvent::EnabledChange) {
            SendUi(m_h, WM_ENABLE, isEnabled() ? TRUE : FALSE, 0);
        }
        QPushButton::changeEvent(e);
    }

  private:
    // Qt keeps sending the moves and the release of a press to the pressed widget wherever
    // the pointer goes; a window gets them only over itself or while it holds the capture.
    // (A button that has let the capture go when the pointer left would otherwise take the
    // next move outside for an entry, and the release for a click.)
    bool Reaches(const QMouseEvent* e) const {
        // For a button 75 pixels wide, a move to x = 80 is dropped unless the button holds the
        // capture. GetCapture is asked anew for each event, since a handler may have taken or
        // released it in between.
        return rect().contains(e->position().toPoint()) || GetCapture() == m_h;
    }

    HWND m_h;
};

// The trackbar. WM_HSCROLL follows every movement by the user, after the position has
// changed; TB_ENDTRACK when the mouse or key is released.
// A group box as dialog templates place it: the etched frame runs through the middle of
// the caption's line, and the caption interrupts it near the left.
class GroupBox : public QGroupBox {
  public:
    GroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics fm(font());
        // Half the line height puts the frame's top edge behind the middle of the caption: with a
        // 16 pixel line it runs at y = 8.
        const int top = fm.height() / 2;
        // One pixel short on the right and below, to leave room for the light line. drawRect
        // covers one pixel more than the rectangle's size, so in a 200 by 100 box the dark line
        // spans x 0 to 198 and the light one 1 to 199, the last column.
        const QRect frame(0, top, width() - 1, height() - top - 1);
        const QPalette& pal = palette();
        p.setPen(pal.color(QPalette::Dark));
        p.drawRect(frame.adjusted(0, 0, -1, -1));
        p.setPen(pal.color(QPalette::Light));
        p.drawRect(frame.adjusted(1, 1, 0, 0));
        if (!title().isEmpty()) {
            const int x = fm.averageCharWidth();
            const QRect text(x, 0, fm.horizontalAdvance(title()) + 2, fm.height());
            // Wipes out the frame behind the caption, so it must come after both rectangles and
            // before the text. The two extra pixels in the width leave a small margin.
            p.fillRect(text, pal.color(QPalette::Window));
            p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                               QPalette::WindowText));
            p.drawText(text, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, title());
        }
    }
};

class Trackbar : public QSlider {
  public:
    Trackbar(HWND h, QWidget* parent) : QSlider(Qt::Horizontal, parent), m_h(h) {
        connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
            // Starts at -1 because 0 is a real code: TB_LINEUP.
            int code = -1;
            switch (action) {
                case SliderSingleStepAdd:
                    // Windows names the direction of a growing position "down", so Qt's Add
                    // actions map to the DOWN codes and its Sub actions to the UP codes.
                    code = TB_LINEDOWN;
                    break;
                case SliderSingleStepSub:
                    code = TB_LINEUP;
                    break;
                case SliderPageStepAdd:
                    code = TB_PAGEDOWN;
                    break;
                case SliderPageStepSub:
                    code = TB_PAGEUP;
                    break;
                case SliderToMinimum:
                    code = TB_TOP;
                    break;
                case SliderToMaximum:
                    code = TB_BOTTOM;
                    break;
                case SliderMove:
                    code = TB_THUMBTRACK;
                    break;
                default:
                    break;
            }
            if (code >= 0) {
                // Qt emits actionTriggered before it updates value(). The zero timer sends the
                // message from the event loop, when the parent can read the new position. With
                // this as the context, a pending call is dropped if the trackbar is destroyed
                // first.
                QTimer::singleShot(0, this, [this, code] { Scroll(static_cast<UINT>(code)); });
            }
        });
        // Needs no delay, since the value is already final when the thumb is let go.
        connect(this, &QAbstractSlider::sliderReleased, this, [this] { Scroll(TB_THUMBPOSITION); });
        // The position as a number: in the tooltip, and shown at the thumb while a person
        // moves it (mouse or keys).
        connect(this, &QAbstractSlider::valueChanged, this,
                [this](int v) { setToolTip(QString::number(v)); });
        // Runs before value() changes, so it shows sliderPosition(), which already holds the new
        // position.
        connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
            if (action != SliderNoAction)
                QToolTip::showText(mapToGlobal(HandleCentre()), QString::number(sliderPosition()),
                                   this);
        });
        // valueChanged fires on changes alone, so the starting value has to be put into the
        // tooltip by hand.
        setToolTip(QString::number(value()));
    }

    // The high word holds the position for the two thumb codes and 0 for the rest, where a handler
    // asks the control itself. Dragging to 40 gives MAKEWPARAM(5, 40) = 0x00280005. The value is
    // read at sending time, so of several queued drag messages even the first reports the latest
    // position.
    void Scroll(UINT code) {
        const WORD pos =
            (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(value()) : 0;
        if (m_h->parent) {
            SendUi(m_h->parent, WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), pos),
                   reinterpret_cast<LPARAM>(m_h));
        }
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The base class goes first: it emits sliderReleased, which sends TB_THUMBPOSITION, and
        // TB_ENDTRACK has to follow that. The zero timer also places it behind movements already
        // queued.
        QSlider::mouseReleaseEvent(e);
        QTimer::singleShot(0, this, [this] { Scroll(TB_ENDTRACK); });
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        QSlider::keyReleaseEvent(e);
        // A repeated release is not the end of the movement. The key itself is not checked, so a
        // handler must expect TB_ENDTRACK after a key that moved nothing.
        if (!e->isAutoRepeat())
            QTimer::singleShot(0, this, [this] { Scroll(TB_ENDTRACK); });
    }

  private:
    // Where the thumb's centre is, in this widget's coordinates.
    QPoint HandleCentre() const {
        QStyleOptionSlider option;
        // Copies the slider's range and current position into the option; the style works out the
        // thumb's rectangle from these.
        initStyleOption(&option);
        return style()
            ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this)
            .center();
    }

    HWND m_h;
};

}  // namespace

// The owner, if there is one, becomes the Qt parent and deletes the window along with itself. The
// handle is captured by the menu shortcut and kept by the window, so it must outlive both.
QWidget* CreateDialogWindow(HWND h, QWidget* owner) {
    auto* w = new DialogWindow(h, owner);
    Bind(w, h);
    // Alt+Space opens the system menu wherever the focus is, before any control sees the
    // space bar.
    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), w);
    menuKey->setContext(Qt::WindowShortcut);
    QObject::connect(menuKey, &QShortcut::activated, w,
                     [h, w] { ShowSystemMenu(h, w->mapToGlobal(QPoint(0, 0))); });
    return w;
}

// Builds the widget that matches h->kind, so kind, style and id must be set beforehand. The parent
// owns the result. The signal handlers keep the raw handle, which therefore has to live as long as
// the widget. iconId matters for Kind::Icon alone.
QWidget* CreateControl(HWND h, QWidget* parent, const std::string& text, UINT iconId) {
    QWidget* w = nullptr;
    const QString q = Q(text);
    switch (h->kind) {
        case Kind::PushButton: {
            auto* b = new QPushButton(q, parent);
            // The low bits of the style hold a type number and not separate flags, hence the mask
            // and the comparison: a plain bit test for BS_DEFPUSHBUTTON (1) would also match
            // BS_AUTOCHECKBOX (3).
            b->setDefault((h->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
            // Keeps Qt from treating a focused button as the default; DialogWindow::keyPressEvent
            // decides what Enter does.
            b->setAutoDefault(false);
            QObject::connect(b, &QAbstractButton::clicked, b, [h] { NotifyParent(h, BN_CLICKED); });
            w = b;
            break;
        }
        case Kind::OwnerDraw: {
            auto* b = new OwnerDrawButton(h, parent);
            // paintEvent does not draw this text, but Qt takes the Alt + letter mnemonic from it.
            b->setText(q);
            w = b;
            break;
        }
        case Kind::CheckBox: {
            auto* b = new QCheckBox(q, parent);
            // clicked and not toggled: setting the check mark from the program then sends no
            // BN_CLICKED to the parent.
            QObject::connect(b, &QAbstractButton::clicked, b, [h] { NotifyParent(h, BN_CLICKED); });
            w = b;
            break;
        }
        case Kind::Radio: {
            auto* b = new QRadioButton(q, parent);
            // A radio button that goes off because another was chosen emits no clicked, so the
            // parent hears from the chosen one alone.
            QObject::connect(b, &QAbstractButton::clicked, b, [h] { NotifyParent(h, BN_CLICKED); });
            w = b;
            break;
        }
        case Kind::GroupBox:
            w = new GroupBox(q, parent);
            w->setFocusPolicy(Qt::NoFocus);
            break;
        case Kind::Static: {
            auto* l = new QLabel(q, parent);
            // Otherwise QLabel guesses the format, and a text containing tags would be shown as
            // rich text.
            l->setTextFormat(Qt::PlainText);
            // Again a type number under a mask; types other than SS_RIGHT and SS_CENTER come out
            // left-aligned.
            const DWORD type = h->style & SS_TYPEMASK;
            const Qt::Alignment horizontal = type == SS_RIGHT    ? Qt::AlignRight
                                             : type == SS_CENTER ? Qt::AlignHCenter
                                                                 : Qt::AlignLeft;
            l->setAlignment(horizontal | Qt::AlignTop);
            l->setWordWrap(true);
            w = l;
            break;
        }
        case Kind::Icon: {
            auto* l = new QLabel(parent);
            h->staticIcon = reinterpret_cast<HICON>(
                LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCE(iconId), IMAGE_ICON, 32, 32, 0));
            // If the icon fails to load, the label stays empty but is still created and bound, so
            // the control can be found by its id.
            if (h->staticIcon)
                l->setPixmap(QPixmap::fromImage(IconImage(h->staticIcon)));
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            w = l;
            break;
        }
        case Kind::Edit: {
            auto* e = new QLineEdit(q, parent);
            w = e;
            break;
        }
        case Kind::Trackbar: {
            auto* s = new Trackbar(h, parent);
            s->setRange(0, 100);
            s->setPageStep(20);
            // The order decides when several bits are set: no ticks wins over both sides, and that
            // over the top. Ticks below are the fallback because that style is 0 and has no bit to
            // test.
            s->setTickPosition((h->style & TBS_NOTICKS) ? QSlider::NoTicks
                               : (h->style & TBS_BOTH)  ? QSlider::TicksBothSides
                               : (h->style & TBS_TOP)   ? QSlider::TicksAbove
                                                        : QSlider::TicksBelow);
            // With automatic ticks there is a mark at each position; otherwise the interval equals
            // the initial range of 100, which leaves marks at the two ends.
            s->setTickInterval((h->style & TBS_AUTOTICKS) ? 1 : 100);
            w = s;
            break;
        }
        case Kind::Progress: {
            auto* p = new QProgressBar(parent);
            p->setRange(0, 100);
            // A new QProgressBar is in its reset state with a value below the minimum; this starts
            // it at a real 0.
            p->setValue(0);
            p->setTextVisible(false);
            w = p;
            break;
        }
        case Kind::Dialog:
            // Dialogs come from CreateDialogWindow. Returning here also skips the code below,
            // which dereferences w; a new kind has to set w or return as well.
            return nullptr;
    }
    h->text = text;
    // Owner-drawn buttons chose their focus policy in the constructor, and edits and trackbars
    // keep Qt's own even without WS_TABSTOP.
    if ((h->style & WS_TABSTOP) == 0 && h->kind != Kind::OwnerDraw && h->kind != Kind::Edit &&
        h->kind != Kind::Trackbar) {
        // Controls outside the tab order still take the focus when clicked.
        if (w->focusPolicy() == Qt::StrongFocus)
            w->setFocusPolicy(Qt::ClickFocus);
    }
    Bind(w, h);
    return w;
}

}  // namespace gui
