// The registered resource tables, their loaders, and the version block reader.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <cstdio>
#include <cstring>

#include "platform/base/version_format.h"
#include "platform/gui/src/internal.h"

namespace gui {
// Finds dialogs, strings, bitmaps and icons by id in resource tables registered at start-up, and
// turns the picture data into bitmap and icon handles. Tables must be registered through
// AfxRegisterResources before a lookup can see them; the loaders then share one search over them.
// The version functions work differently: they read the program file from disk on each call,
// locate its version block and copy or query that.
HBITMAP NewBitmap(QImage image);
HICON NewIcon(QImage image, std::vector<QImage> all);
}  // namespace gui

using namespace gui;

namespace {

// Registered during static initialisation, read afterwards: plain storage is enough.
constexpr std::size_t kMaxTables = 8;
// Both variables have constant initial values, so they are ready before any static constructor in
// another source file registers a table.
const ResourceTable* g_tables[kMaxTables];
std::size_t g_tableCount = 0;

// Searches the tables from the last registered to the first, so a later table overrides an earlier
// one that has the same id. `pick` selects the array and its count within a table. The result
// points into the table itself and is null when no table has the id.
template <class T, class F>
const T* Find(UINT id, F pick) {
    // Resource ids are 16 bits wide; higher bits are dropped before comparing.
    id &= 0xFFFF;
    for (std::size_t t = g_tableCount; t-- > 0;) {
        const auto [items, count] = pick(*g_tables[t]);
        for (std::size_t i = 0; i < count; ++i) {
            if (items[i].id == id)
                return &items[i];
        }
    }
    return nullptr;
}

// The address of a static byte serves as a unique, non-null module handle. The loaders here do not
// look at it.
HINSTANCE__* Instance() {
    static char module;
    return reinterpret_cast<HINSTANCE__*>(&module);
}

// Accepts an id packed into the pointer as well as text: "#101" and "101" both give 101. A null
// name counts as a packed id of 0, so the text branch does not read through it.
UINT IdOf(LPCSTR name) {
    return IS_INTRESOURCE(name)
               ? static_cast<UINT>(reinterpret_cast<UINT_PTR>(name))
               : static_cast<UINT>(std::strtoul(name[0] == '#' ? name + 1 : name, nullptr, 10));
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive every lookup. A null table, or one
// beyond kMaxTables, is ignored.
void AfxRegisterResources(const ResourceTable* table) {
    if (table && g_tableCount < kMaxTables)
        g_tables[g_tableCount++] = table;
}

const DlgTemplate* AfxFindDialogTemplate(UINT id) {
    return Find<DlgTemplate>(
        id, [](const ResourceTable& t) { return std::pair(t.dialogs, t.dialogCount); });
}

const char* AfxFindString(UINT id) {
    const StringResource* s = Find<StringResource>(
        id, [](const ResourceTable& t) { return std::pair(t.strings, t.stringCount); });
    return s ? s->text : nullptr;
}

const BinaryResource* AfxFindBitmap(UINT id) {
    return Find<BinaryResource>(
        id, [](const ResourceTable& t) { return std::pair(t.bitmaps, t.bitmapCount); });
}

const BinaryResource* AfxFindIcon(UINT id) {
    return Find<BinaryResource>(
        id, [](const ResourceTable& t) { return std::pair(t.icons, t.iconCount); });
}

HINSTANCE AfxGetInstanceHandle() {
    return Instance();
}
HINSTANCE AfxGetResourceHandle() {
    return Instance();
}

int LoadStringA(HINSTANCE, UINT id, char* buffer, int bufferMax) {
    if (!buffer || bufferMax <= 0)
        return 0;
    const char* text = AfxFindString(id);
    if (!text) {
        buffer[0] = '\0';
        return 0;
    }
    // One byte is kept for the terminator: "Hello" with bufferMax 5 is stored as "Hell" and the
    // result is 4.
    const int n = std::min<int>(static_cast<int>(std::strlen(text)), bufferMax - 1);
    std::memcpy(buffer, text, static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}

HBITMAP LoadBitmapA(HINSTANCE, LPCSTR name) {
    const BinaryResource* r = AfxFindBitmap(IdOf(name));
    if (!r)
        return nullptr;
    QImage image;
    image.loadFromData(r->data, static_cast<int>(r->size), "BMP");
    return NewBitmap(image);
}

HGDIOBJ LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    if (type == IMAGE_BITMAP)
        return LoadBitmapA(instance, name);
    // Bitmaps were handled above, with size and flags ignored; types other than icons have no
    // loader here.
    if (type != IMAGE_ICON)
        return nullptr;
    const BinaryResource* r = AfxFindIcon(IdOf(name));
    if (!r)
        return nullptr;
    // With no size given, LR_DEFAULTSIZE asks for the system icon size. Without that flag cx stays
    // 0, which below means the first image at its own size.
    if (cx == 0 && cy == 0) {
        const bool fallback = (flags & LR_DEFAULTSIZE) != 0;
        cx = fallback ? GetSystemMetrics(SM_CXICON) : 0;
        cy = fallback ? GetSystemMetrics(SM_CYICON) : 0;
    }
    QByteArray bytes(reinterpret_cast<const char*>(r->data), static_cast<qsizetype>(r->size));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "ICO");
    std::vector<QImage> all;
    // An icon resource can hold several sizes, so each is decoded. The lower bound of 1 makes sure
    // one read is tried even if the reader reports no count.
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
        // The reader already stands on image 0, so it moves on from the second round.
        if (i > 0 && !reader.jumpToNextImage())
            break;
        QImage image = reader.read();
        if (!image.isNull())
            all.push_back(image.convertToFormat(QImage::Format_ARGB32));
    }
    if (all.empty())
        return nullptr;
    // The image of exactly the asked size, else the smallest larger one, else the largest.
    const QImage* best = nullptr;
    if (cx == 0) {
        best = &all.front();
    } else {
        for (const QImage& image : all) {
            if (image.width() == cx && image.height() == cy)
                best = &image;
        }
        // `!best` keeps an exact match from above, and also the first image found here that covers
        // both sides. With images of 16, 32 and 48 in that order, a request for 24 takes 32 and
        // scales it down below.
        for (const QImage& image : all) {
            if (!best && image.width() >= cx && image.height() >= cy)
                best = &image;
        }
        if (!best)
            best = &all.back();
    }
    // `best` points into `all`, which is moved into NewIcon below, so the picture gets its own
    // QImage first.
    QImage chosen = *best;
    if (cx > 0 && (chosen.width() != cx || chosen.height() != cy)) {
        chosen = chosen.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return NewIcon(chosen, std::move(all));
}

// Passes the system icon size explicitly, so LR_DEFAULTSIZE is not needed.
HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    return static_cast<HICON>(LoadImageA(instance, name, IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                         GetSystemMetrics(SM_CYICON), 0));
}

// ---- Version block --------------------------------------------------------------------------

namespace {

// On success the offset counts from the start of `file`, so callers add it to constData().
bool FindBlock(const QByteArray& file, std::size_t* offset, std::size_t* size) {
    return verblock::FindBlock(reinterpret_cast<const unsigned char*>(file.constData()),
                               static_cast<std::size_t>(file.size()), offset, size);
}

// Takes a drive-form path. False covers a null path, one with no host form and a file that cannot
// be opened.
bool ReadProgramFile(LPCSTR path, QByteArray* bytes) {
    std::string host;
    if (!path || !ToHost(path, host))
        return false;
    QFile f(Q(host));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *bytes = f.readAll();
    return true;
}

}  // namespace

// Returns the number of bytes GetFileVersionInfoA needs for the same file; 0 means failure.
DWORD GetFileVersionInfoSizeA(LPCSTR path, DWORD* handle) {
    if (handle)
        *handle = 0;
    QByteArray bytes;
    std::size_t offset = 0, size = 0;
    if (!ReadProgramFile(path, &bytes) || !FindBlock(bytes, &offset, &size))
        return 0;
    return static_cast<DWORD>(size);
}

BOOL GetFileVersionInfoA(LPCSTR path, DWORD, DWORD size, LPVOID data) {
    QByteArray bytes;
    std::size_t offset = 0, blockSize = 0;
    if (!data || !ReadProgramFile(path, &bytes) || !FindBlock(bytes, &offset, &blockSize))
        return FALSE;
    // A buffer that is too small is refused outright rather than given part of a block. A larger
    // one has just its first blockSize bytes written.
    if (size < blockSize)
        return FALSE;
    std::memcpy(data, bytes.constData() + offset, blockSize);
    return TRUE;
}

// Returns 0 after printing product and version to stdout, or 1 after a message on stderr, which
// suits a process exit status.
int gui::PrintProgramVersion() {
    char module[MAX_PATH] = {};
    QByteArray bytes;
    std::size_t offset = 0, size = 0;
    if (GetModuleFileNameA(nullptr, module, MAX_PATH) == 0 || !ReadProgramFile(module, &bytes) ||
        !FindBlock(bytes, &offset, &size)) {
        std::fprintf(stderr, "The program file carries no version block\n");
        return 1;
    }
    // Points into `bytes`, which must stay alive and unchanged while the block is read.
    const auto* block = reinterpret_cast<const unsigned char*>(bytes.constData()) + offset;
    const std::string product = verblock::Text(block, "ProductName");
    const std::string version = verblock::Dotted(verblock::Text(block, "FileVersion"));
    if (version.empty()) {
        std::fprintf(stderr, "The program file's version block holds no file version\n");
        return 1;
    }
    std::printf("%s %s\n", product.c_str(), version.c_str());
    return 0;
}

BOOL VerQueryValueA(const void* block, LPCSTR subBlock, LPVOID* value, UINT* length) {
    if (!block || !subBlock || !value || !length)
        return FALSE;
    const unsigned char* found = nullptr;
    std::size_t bytes = 0;
    // The caller's outputs are written after the lookup succeeds, so a failed query leaves them as
    // they were.
    if (!verblock::Query(static_cast<const unsigned char*>(block), subBlock, &found, &bytes))
        return FALSE;
    *value = const_cast<unsigned char*>(found);
    *length = static_cast<UINT>(bytes);
    return TRUE;
}
