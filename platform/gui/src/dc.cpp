// Device contexts over QPainter, bitmaps and icons.
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include "platform/gui/src/internal.h"
#include "platform/gui/src/widgets.h"

// Bitmaps and icons start with a tag, so that DeleteObject, which gets an untyped handle,
// frees each as what it is (and refuses anything else).
enum : int { kBitmapTag = 0x424D4150, kIconTag = 0x49434F4E };

// The record behind an HBITMAP. The tag has to stay the first member, because DeleteObject reads
// the first int behind an untyped handle to learn which record it was given.
struct HBITMAP__ {
    int tag = kBitmapTag;
    QImage image;
};

// The record behind an HICON, laid out like the bitmap's with the tag first. The image is never
// null, since NewIcon refuses a null one, but the list may be empty and its users must allow for
// that.
struct HICON__ {
    int tag = kIconTag;
    QImage image;             // the size asked for
    std::vector<QImage> all;  // every image of the icon resource, for window icons
};

// The state of one device context. CDC objects hold just a pointer to it, so an owning CDC and the
// temporary wrapper of the same handle see the same colours, selection and save stack.
struct HDC__ {
    QPainter* painter = nullptr;  // the paint in progress; nullptr for a memory DC
    QFont font;
    bool memory = false;
    // The handle and the object are set together: BitBlt reads pixels through the handle, while
    // SelectObject returns the object, so that a caller gets back the very CBitmap it selected
    // before. Neither is owned here.
    HBITMAP selected = nullptr;  // memory DC: the bitmap it draws from
    CBitmap* selectedObject = nullptr;
    int bkMode = OPAQUE;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    // One level of SaveDC. The painter's own state is not in here; QPainter keeps it on a stack of
    // its own that moves in step with this one.
    struct Saved {
        int bkMode;
        COLORREF textColor, bkColor;
        HBITMAP selected;
        CBitmap* selectedObject;
    };
    std::vector<Saved> saved;
    // The wrapper that CDC::FromHandle hands out, created on first use and owned by this record,
    // so its pointer is good until FreeDC.
    std::unique_ptr<CDC> temporary;
};

namespace gui {
namespace {

QColor ToQ(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
COLORREF FromQ(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

// The bitmap a fresh memory DC holds, as on the original platform (1 × 1).
CBitmap& StockBitmap() {
    // Built once and not freed. Every memory DC starts with this same bitmap selected, so the
    // first SelectObject has a non-null previous object to return and the caller can select it
    // back before deleting its own.
    static CBitmap* stock = [] {
        auto* b = new CBitmap;
        auto* h = new HBITMAP__;
        h->image = QImage(1, 1, QImage::Format_RGB32);
        h->image.fill(Qt::black);
        b->m_hObject = h;
        return b;
    }();
    return *stock;
}

}  // namespace

// The painter may be null: the context then still measures text with the widget's font, and the
// drawing calls put nothing on screen. The painter stays the caller's to delete.
HDC NewPaintDC(QPainter* painter, QWidget* widget) {
    HDC dc = new HDC__;
    dc->painter = painter;
    dc->font = widget ? widget->font() : QFont();
    // The painter gets the same font that the text methods measure with, so measured and drawn
    // sizes agree.
    if (painter)
        painter->setFont(dc->font);
    return dc;
}

void FreeDC(HDC dc) {
    if (!dc)
        return;
    // Deleting the record destroys the wrapper too, and its destructor calls DeleteDC. With the
    // handle cleared first, that call returns at once instead of reaching back into the record
    // being deleted.
    if (dc->temporary)
        dc->temporary->m_hDC = nullptr;
    delete dc;
}

QImage IconImage(HICON icon) {
    return icon ? icon->image : QImage();
}

// Collects the images of both icons into one QIcon, from which Qt picks the size that fits each
// use. Null handles are skipped, so two of them give an empty QIcon.
QIcon WindowIcon(HICON big, HICON small) {
    QIcon result;
    for (HICON icon : {small, big}) {
        if (!icon)
            continue;
        for (const QImage& image : icon->all)
            result.addPixmap(QPixmap::fromImage(image));
        // An icon made without a list of images still contributes its single one.
        if (icon->all.empty())
            result.addPixmap(QPixmap::fromImage(icon->image));
    }
    return result;
}

QImage BitmapImage(HBITMAP bitmap) {
    return bitmap ? bitmap->image : QImage();
}

// Takes over the image and returns a handle the caller has to release with DeleteObject or give to
// a CBitmap. A null image gives a null handle, so a failed decode can be passed straight in.
HBITMAP NewBitmap(QImage image) {
    if (image.isNull())
        return nullptr;
    auto* b = new HBITMAP__;
    b->image = std::move(image);
    return b;
}

HICON NewIcon(QImage image, std::vector<QImage> all) {
    if (image.isNull())
        return nullptr;
    // Icons, as loaded ones are on the platform the program was written for, are shared
    // and live as long as the process.
    auto* i = new HICON__;
    KeepForLife(i);
    i->image = std::move(image);
    i->all = std::move(all);
    return i;
}

}  // namespace gui

using namespace gui;

COLORREF GetSysColor(int index) {
    // QApplication::palette needs an application object. Before one exists fixed colours are
    // returned, and the text and frame colours fall to the black default.
    if (!QCoreApplication::instance()) {
        switch (index) {
            case COLOR_BTNFACE:
                return RGB(192, 192, 192);
            case COLOR_BTNSHADOW:
                return RGB(128, 128, 128);
            case COLOR_BTNHIGHLIGHT:
                return RGB(255, 255, 255);
            case COLOR_WINDOW:
                return RGB(255, 255, 255);
            case COLOR_GRAYTEXT:
                return RGB(109, 109, 109);
            default:
                return RGB(0, 0, 0);
        }
    }
    const QPalette p = QApplication::palette();
    switch (index) {
        case COLOR_BTNFACE:
            return FromQ(p.color(QPalette::Button));
        case COLOR_BTNSHADOW:
            return FromQ(p.color(QPalette::Dark));
        case COLOR_BTNHIGHLIGHT:
            return FromQ(p.color(QPalette::Light));
        case COLOR_WINDOW:
            return FromQ(p.color(QPalette::Base));
        case COLOR_WINDOWTEXT:
            return FromQ(p.color(QPalette::Text));
        case COLOR_BTNTEXT:
            return FromQ(p.color(QPalette::ButtonText));
        case COLOR_GRAYTEXT:
            // Grey text is the ordinary text role taken from the palette's disabled group; there
            // is no separate role for it.
            return FromQ(p.color(QPalette::Disabled, QPalette::Text));
        case COLOR_WINDOWFRAME:
            return FromQ(p.color(QPalette::WindowText));
        default:
            return RGB(0, 0, 0);
    }
}

// ---- GDI objects ----------------------------------------------------------------------------

CGdiObject::~CGdiObject() {
    // The object owns its handle: whatever is still attached is deleted here. Call Detach first
    // when the handle has to outlive the object.
    DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
    // An object that already holds a handle refuses another one, as overwriting it would lose the
    // only reference to the first.
    if (m_hObject || !object)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

// Hands ownership to the caller. The object is empty afterwards, so its destructor leaves the
// handle alone and Attach works again.
HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
    ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return TRUE;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object)
        return FALSE;
    // The handle has no type, so the leading int decides which record type is deleted. Deleting
    // through the wrong type would run the wrong destructor.
    const int tag = *static_cast<const int*>(object);
    if (tag == kBitmapTag) {
        static_cast<HBITMAP>(object)->tag = 0;
        delete static_cast<HBITMAP>(object);
        return TRUE;
    }
    if (tag == kIconTag)
        return DestroyIcon(static_cast<HICON>(object));
    return FALSE;
}

BOOL DestroyIcon(HICON icon) {
    if (!icon || icon->tag != kIconTag)
        return FALSE;
    icon->tag = 0;
    delete icon;
    return TRUE;
}

BOOL CBitmap::LoadBitmap(UINT id) {
    return LoadBitmap(MAKEINTRESOURCE(id));
}

BOOL CBitmap::LoadBitmap(LPCTSTR name) {
    HBITMAP b = LoadBitmapA(AfxGetResourceHandle(), name);
    return b ? Attach(b) : FALSE;
}

// Describes the pixels but gives no access to them: the bits pointer is null. The return value is
// the size of the structure filled, or 0 when there is no bitmap or nowhere to write.
int CBitmap::GetBitmap(BITMAP* info) const {
    auto* b = static_cast<HBITMAP>(m_hObject);
    if (!b || !info)
        return 0;
    *info = BITMAP{0,
                   b->image.width(),
                   b->image.height(),
                   static_cast<LONG>(b->image.bytesPerLine()),
                   1,
                   static_cast<WORD>(b->image.depth()),
                   nullptr};
    return static_cast<int>(sizeof(BITMAP));
}

CBitmap* CBitmap::FromHandle(HBITMAP bitmap) {
    // Temporary wrappers are kept per handle for the life of the process; they never own.
    static std::map<HBITMAP, std::unique_ptr<CBitmap>> temporaries;
    if (!bitmap)
        return nullptr;
    // The map creates an empty slot for a handle seen for the first time; later calls with the
    // same handle return the same wrapper.
    auto& slot = temporaries[bitmap];
    if (!slot) {
        slot = std::make_unique<CBitmap>();
        slot->m_hObject = bitmap;
    }
    return slot.get();
}

// ---- CDC ------------------------------------------------------------------------------------

CDC::~CDC() {
    DeleteDC();
}

// Returns one and the same wrapper for every call with the same handle. It must not be kept beyond
// the life of the DC, which owns it.
CDC* CDC::FromHandle(HDC dc) {
    if (!dc)
        return nullptr;
    if (!dc->temporary) {
        dc->temporary = std::make_unique<CDC>();
        dc->temporary->m_hDC = dc;
    }
    return dc->temporary.get();
}

// Makes a DC without a painter, to serve as the source of BitBlt. A null dc is accepted and gives
// the default font. An object that already has a DC refuses.
BOOL CDC::CreateCompatibleDC(CDC* dc) {
    if (m_hDC)
        return FALSE;
    m_hDC = new HDC__;
    m_hDC->memory = true;
    m_hDC->font = dc && dc->m_hDC ? dc->m_hDC->font : QFont();
    m_hDC->selectedObject = &StockBitmap();
    m_hDC->selected = static_cast<HBITMAP>(StockBitmap().m_hObject);
    return TRUE;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC)
        return FALSE;
    // The record owns its wrapper, so freeing the record from inside the wrapper would destroy the
    // wrapper while its own method runs.
    if (m_hDC->temporary.get() == this) {
        // A temporary wrapper does not own its handle.
        return FALSE;
    }
    FreeDC(m_hDC);
    m_hDC = nullptr;
    return TRUE;
}

// Returns the new depth of the stack, which is the number RestoreDC takes: 1 for the first save, 2
// for a nested one. 0 means failure.
int CDC::SaveDC() {
    if (!m_hDC)
        return 0;
    m_hDC->saved.push_back(
        {m_hDC->bkMode, m_hDC->textColor, m_hDC->bkColor, m_hDC->selected, m_hDC->selectedObject});
    if (m_hDC->painter)
        m_hDC->painter->save();
    return static_cast<int>(m_hDC->saved.size());
}

BOOL CDC::RestoreDC(int savedDC) {
    if (!m_hDC || m_hDC->saved.empty())
        return FALSE;
    const int depth = static_cast<int>(m_hDC->saved.size());
    // A positive number names a level, a negative one counts back from the newest. With three
    // levels saved, -1 gives 3 + (-1) + 1 = 3 and undoes the last save, while 1 undoes all three.
    // Zero falls below 1 and is refused.
    const int target = savedDC < 0 ? depth + savedDC + 1 : savedDC;
    if (target < 1 || target > depth)
        return FALSE;
    // The target level itself is popped as well, so its values are the ones that remain. Each pop
    // also restores the painter once, which keeps the two stacks equally deep.
    while (static_cast<int>(m_hDC->saved.size()) >= target) {
        const HDC__::Saved s = m_hDC->saved.back();
        m_hDC->saved.pop_back();
        m_hDC->bkMode = s.bkMode;
        m_hDC->textColor = s.textColor;
        m_hDC->bkColor = s.bkColor;
        m_hDC->selected = s.selected;
        m_hDC->selectedObject = s.selectedObject;
        if (m_hDC->painter)
            m_hDC->painter->restore();
    }
    return TRUE;
}

// Returns the old mode so that the caller can put it back. DrawText fills behind the text for
// OPAQUE alone.
int CDC::SetBkMode(int mode) {
    if (!m_hDC)
        return 0;
    const int old = m_hDC->bkMode;
    m_hDC->bkMode = mode;
    return old;
}

int CDC::GetBkMode() const {
    return m_hDC ? m_hDC->bkMode : 0;
}

COLORREF CDC::SetTextColor(COLORREF color) {
    // The 0 returned without a DC equals black, so the result does not tell a failure from a black
    // text colour.
    if (!m_hDC)
        return 0;
    const COLORREF old = m_hDC->textColor;
    m_hDC->textColor = color;
    return old;
}

COLORREF CDC::GetTextColor() const {
    return m_hDC ? m_hDC->textColor : 0;
}

COLORREF CDC::SetBkColor(COLORREF color) {
    if (!m_hDC)
        return 0;
    const COLORREF old = m_hDC->bkColor;
    m_hDC->bkColor = color;
    return old;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    // Bitmaps go into memory DCs only; a paint DC returns null and stays unchanged. The DC does
    // not own the bitmap, so select another one before deleting it, because BitBlt reads through
    // the stored handle.
    if (!m_hDC || !m_hDC->memory || !bitmap || !bitmap->m_hObject)
        return nullptr;
    CBitmap* previous = m_hDC->selectedObject;
    m_hDC->selectedObject = bitmap;
    m_hDC->selected = static_cast<HBITMAP>(bitmap->m_hObject);
    return previous;
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
    // A raw handle is wrapped first so that both overloads share one path. A null handle gives a
    // null wrapper, which the other overload refuses.
    CBitmap* previous = SelectObject(CBitmap::FromHandle(static_cast<HBITMAP>(object)));
    return previous ? previous->m_hObject : nullptr;
}

namespace {

// Translates the DT_ format bits to Qt's alignment and text flags. Left and top have no bit to
// test, so they are what remains when the other alignments are absent.
int QtFlags(UINT format) {
    int flags = 0;
    flags |= (format & DT_CENTER)  ? Qt::AlignHCenter
             : (format & DT_RIGHT) ? Qt::AlignRight
                                   : Qt::AlignLeft;
    // Vertical centring and bottom alignment count only together with DT_SINGLELINE; text of
    // several lines starts at the top.
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        flags |= (format & DT_VCENTER)  ? Qt::AlignVCenter
                 : (format & DT_BOTTOM) ? Qt::AlignBottom
                                        : Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    // This bit is inverted: an ampersand marks the mnemonic unless the caller asks for no prefix
    // handling.
    if (!(format & DT_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    if (format & DT_NOCLIP)
        flags |= Qt::TextDontClip;
    return flags;
}

}  // namespace

int CDC::DrawText(const CString& text, LPRECT rect, UINT format) {
    return DrawText(text, text.GetLength(), rect, format);
}

int CDC::DrawText(LPCTSTR text, int count, LPRECT rect, UINT format) {
    if (!m_hDC || !text || !rect)
        return 0;
    // A negative count means that the text ends at its terminating zero. Otherwise count is a
    // number of bytes, not of characters, since the text is UTF-8.
    const QString s = count < 0 ? Q(text) : QString::fromUtf8(text, count);
    const QRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    const int flags = QtFlags(format);
    const QFontMetrics fm(m_hDC->font);
    const QRect bound = fm.boundingRect(r, flags, s);
    // Measuring only: left and top stay, right and bottom move to fit. With left 10 and a text 50
    // wide, right becomes 60. Nothing is painted.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + bound.width();
        rect->bottom = rect->top + bound.height();
        return bound.height();
    }
    if (QPainter* p = m_hDC->painter) {
        // Font, pen and clip below are meant for this call alone; the save and restore pair keeps
        // them from leaking into later drawing.
        p->save();
        p->setFont(m_hDC->font);
        // The background covers just the bounds of the text, not the whole rectangle, and is
        // filled before the text so that it lies underneath.
        if (m_hDC->bkMode == OPAQUE)
            p->fillRect(bound, ToQ(m_hDC->bkColor));
        p->setPen(ToQ(m_hDC->textColor));
        // The intersection keeps a clip that is already set in force; replacing it would let text
        // out of the area.
        if (!(format & DT_NOCLIP))
            p->setClipRect(r, Qt::IntersectClip);
        p->drawText(r, flags, s);
        p->restore();
    }
    return bound.height();
}

CSize CDC::GetTextExtent(LPCTSTR text, int count) const {
    // Stays zero when the measuring call fails, so a missing DC or text gives an empty size.
    SIZE s{0, 0};
    GetTextExtentPoint32(text, count, &s);
    return CSize(s);
}

CSize CDC::GetTextExtent(const CString& text) const {
    return GetTextExtent(text, text.GetLength());
}

BOOL CDC::GetTextExtentPoint32(LPCTSTR text, int count, SIZE* size) const {
    if (!m_hDC || !text || !size)
        return FALSE;
    const QFontMetrics fm(m_hDC->font);
    const QString s = count < 0 ? Q(text) : QString::fromUtf8(text, count);
    *size = SIZE{fm.horizontalAdvance(s), fm.height()};
    return TRUE;
}

BOOL CDC::TextOut(int x, int y, const CString& text) {
    if (!m_hDC || !m_hDC->painter)
        return FALSE;
    QPainter* p = m_hDC->painter;
    const QFontMetrics fm(m_hDC->font);
    p->save();
    p->setFont(m_hDC->font);
    p->setPen(ToQ(m_hDC->textColor));
    // The caller's y is the top of the text, but QPainter places the baseline there, so the ascent
    // is added: y 20 with an ascent of 12 draws at 32.
    p->drawText(QPoint(x, y + fm.ascent()), Q(text));
    p->restore();
    return TRUE;
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
    Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft,
               bottomRight);
}

// Draws a frame one pixel wide from four fills. For 10 × 6 at the origin the top edge covers x 0
// to 8 and the left edge y 0 to 4, so the top right and bottom left corners belong to the second
// colour. The background colour ends up as bottomRight.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
    FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
    FillSolidRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, color);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
    if (!m_hDC)
        return;
    // The colour stays behind as the background colour, even when the rectangle is empty or there
    // is no painter. A later opaque DrawText uses it.
    m_hDC->bkColor = color;
    if (m_hDC->painter && cx > 0 && cy > 0)
        m_hDC->painter->fillRect(QRect(x, y, cx, cy), ToQ(color));
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, DWORD rop) {
    if (!m_hDC || !source || !source->m_hDC || rop != SRCCOPY)
        return FALSE;
    if (!source->m_hDC->selected)
        return FALSE;
    const QImage& image = source->m_hDC->selected->image;
    // Only the part of the block that lies inside the source bitmap is copied.
    const QRect wanted(xSrc, ySrc, width, height);
    const QRect inside = wanted.intersected(image.rect());
    if (inside.isEmpty())
        return TRUE;
    if (QPainter* p = m_hDC->painter) {
        // The target moves by as much as was cut off at the left and top. With xSrc -2, width 10
        // and a source 5 wide, columns 0 to 4 are copied and land at x + 2.
        const QPoint target(x + (inside.left() - xSrc), y + (inside.top() - ySrc));
        p->drawImage(target, image, inside);
    }
    return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    if (!m_hDC || !icon)
        return FALSE;
    // DrawIcon draws at the system's icon size (SM_CXICON), with the icon's own image of
    // that size when it has one.
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    QImage image = icon->image;
    for (const QImage& candidate : icon->all) {
        if (candidate.width() == cx && candidate.height() == cy)
            image = candidate;
    }
    // Without an image of the exact size, the one the icon was loaded with is stretched, without
    // regard to its proportions.
    if (image.width() != cx || image.height() != cy)
        image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (m_hDC->painter)
        m_hDC->painter->drawImage(QPoint(x, y), image);
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return CDC::FromHandle(dc) ? CDC::FromHandle(dc)->DrawIcon(x, y, icon) : FALSE;
}
int SaveDC(HDC dc) {
    return dc ? CDC::FromHandle(dc)->SaveDC() : 0;
}
BOOL RestoreDC(HDC dc, int savedDC) {
    return dc ? CDC::FromHandle(dc)->RestoreDC(savedDC) : FALSE;
}

// ---- CPaintDC -------------------------------------------------------------------------------

CPaintDC::CPaintDC(CWnd* wnd) : m_wnd(wnd) {
    HWND h = wnd ? wnd->m_hWnd : nullptr;
    QWidget* w = IsWindow(h) ? h->widget.data() : nullptr;
    QPainter* painter = nullptr;
    // Qt allows painting on a widget only during its paint event. Outside one the DC gets no
    // painter and serves for measuring.
    if (w && w->testAttribute(Qt::WA_WState_InPaintEvent)) {
        painter = new QPainter(w);
    }
    m_hDC = NewPaintDC(painter, w);
    m_ps.hdc = m_hDC;
    m_ps.fErase = TRUE;
    // The whole widget is reported as the area to paint, not just the part Qt wants repainted.
    m_ps.rcPaint = w ? RECT{0, 0, w->width(), w->height()} : RECT{0, 0, 0, 0};
}

CPaintDC::~CPaintDC() {
    // The pointer is fetched first because FreeDC deletes the record that holds it. The handle is
    // then cleared so that the base destructor finds nothing to free, and deleting the painter
    // ends painting on the widget.
    QPainter* painter = m_hDC ? m_hDC->painter : nullptr;
    FreeDC(m_hDC);
    m_hDC = nullptr;
    if (painter) {
        delete painter;
    }
}
