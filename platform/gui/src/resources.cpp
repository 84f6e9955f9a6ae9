// The registered resource tables, their loaders, and the version block reader.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <cstring>

#include "platform/gui/src/internal.h"
#include "platform/gui/version_format.h"

namespace gui {
HBITMAP NewBitmap(QImage image);
HICON NewIcon(QImage image, std::vector<QImage> all);
}  // namespace gui

using namespace gui;

namespace {

// Registered during static initialisation, read afterwards: plain storage is enough.
constexpr std::size_t kMaxTables = 8;
const ResourceTable* g_tables[kMaxTables];
std::size_t g_tableCount = 0;

template <class T, class F>
const T* Find(UINT id, F pick) {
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

HINSTANCE__* Instance() {
    static char module;
    return reinterpret_cast<HINSTANCE__*>(&module);
}

UINT IdOf(LPCSTR name) {
    return IS_INTRESOURCE(name)
               ? static_cast<UINT>(reinterpret_cast<UINT_PTR>(name))
               : static_cast<UINT>(std::strtoul(name[0] == '#' ? name + 1 : name, nullptr, 10));
}

}  // namespace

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
    if (type != IMAGE_ICON)
        return nullptr;
    const BinaryResource* r = AfxFindIcon(IdOf(name));
    if (!r)
        return nullptr;
    if (cx == 0 && cy == 0) {
        const bool fallback = (flags & LR_DEFAULTSIZE) != 0;
        cx = fallback ? GetSystemMetrics(SM_CXICON) : 0;
        cy = fallback ? GetSystemMetrics(SM_CYICON) : 0;
    }
    QByteArray bytes(reinterpret_cast<const char*>(r->data), static_cast<qsizetype>(r->size));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "ICO");
    std::vector<QImage> all;
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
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
        for (const QImage& image : all) {
            if (!best && image.width() >= cx && image.height() >= cy)
                best = &image;
        }
        if (!best)
            best = &all.back();
    }
    QImage chosen = *best;
    if (cx > 0 && (chosen.width() != cx || chosen.height() != cy)) {
        chosen = chosen.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return NewIcon(chosen, std::move(all));
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    return static_cast<HICON>(LoadImageA(instance, name, IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                         GetSystemMetrics(SM_CYICON), 0));
}

// ---- Version block --------------------------------------------------------------------------

namespace {

unsigned Read16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}

struct Node {
    std::size_t start = 0;   // offset of the node in the tree
    std::size_t length = 0;  // its wLength
    std::size_t valueLength = 0;
    bool text = false;
    std::string key;
    std::size_t value = 0;  // offset of the value
    std::size_t valueBytes = 0;
    std::size_t children = 0;  // offset of the first child
};

// Reads the node at `at` of `tree` (`size` bytes); false when it does not fit or is malformed.
bool ReadNode(const unsigned char* tree, std::size_t size, std::size_t at, Node* n) {
    if (at + verblock::kNodeHeader > size)
        return false;
    n->start = at;
    n->length = Read16(tree + at);
    n->valueLength = Read16(tree + at + 2);
    const unsigned type = Read16(tree + at + 4);
    if (type > 1 || n->length < verblock::kNodeHeader + 1 || at + n->length > size)
        return false;
    n->text = type == 1;
    const std::size_t end = at + n->length;
    std::size_t k = at + verblock::kNodeHeader;
    while (k < end && tree[k] != 0)
        ++k;
    if (k >= end)
        return false;
    n->key.assign(reinterpret_cast<const char*>(tree + at + verblock::kNodeHeader),
                  k - at - verblock::kNodeHeader);
    n->value = at + verblock::Align4(k + 1 - at);
    n->valueBytes = n->valueLength;
    if (n->value + n->valueBytes > end)
        return false;
    if (n->text && (n->valueBytes == 0 || tree[n->value + n->valueBytes - 1] != 0))
        return false;
    n->children = at + verblock::Align4(n->value + n->valueBytes - at);
    return true;
}

// The version block in the file's bytes: the first magic followed by a well-formed tree.
bool FindBlock(const QByteArray& file, std::size_t* offset, std::size_t* size) {
    const auto* data = reinterpret_cast<const unsigned char*>(file.constData());
    const std::size_t n = static_cast<std::size_t>(file.size());
    const auto& magic = verblock::kMagic;
    for (std::size_t i = 0; i + verblock::kHeaderSize <= n; ++i) {
        const void* hit = std::memchr(data + i, magic[0], n - i);
        if (!hit)
            return false;
        i = static_cast<const unsigned char*>(hit) - data;
        if (i + verblock::kHeaderSize > n || std::memcmp(data + i, magic.data(), magic.size()) != 0)
            continue;
        const std::size_t tree =
            Read16(data + i + 8) | (static_cast<std::size_t>(Read16(data + i + 10)) << 16);
        if (tree == 0 || i + verblock::kHeaderSize + tree > n)
            continue;
        Node root;
        if (!ReadNode(data + i + verblock::kHeaderSize, tree, 0, &root) || root.length != tree ||
            root.key != "VS_VERSION_INFO") {
            continue;
        }
        *offset = i;
        *size = verblock::kHeaderSize + tree;
        return true;
    }
    return false;
}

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
    if (size < blockSize)
        return FALSE;
    std::memcpy(data, bytes.constData() + offset, blockSize);
    return TRUE;
}

BOOL VerQueryValueA(const void* block, LPCSTR subBlock, LPVOID* value, UINT* length) {
    if (!block || !subBlock || !value || !length)
        return FALSE;
    const auto* b = static_cast<const unsigned char*>(block);
    if (std::memcmp(b, verblock::kMagic.data(), verblock::kMagic.size()) != 0)
        return FALSE;
    const std::size_t size = Read16(b + 8) | (static_cast<std::size_t>(Read16(b + 10)) << 16);
    const unsigned char* tree = b + verblock::kHeaderSize;
    Node node;
    if (!ReadNode(tree, size, 0, &node))
        return FALSE;
    std::string path(subBlock);
    std::size_t pos = 0;
    while (pos < path.size()) {
        while (pos < path.size() && path[pos] == '\\')
            ++pos;
        if (pos >= path.size())
            break;
        std::size_t end = path.find('\\', pos);
        if (end == std::string::npos)
            end = path.size();
        const std::string key = path.substr(pos, end - pos);
        pos = end;
        bool found = false;
        Node child;
        for (std::size_t at = node.children; at < node.start + node.length;
             at = child.start + verblock::Align4(child.length)) {
            if (!ReadNode(tree, node.start + node.length, at, &child))
                return FALSE;
            if (QString::compare(Q(child.key), Q(key), Qt::CaseInsensitive) == 0) {
                found = true;
                break;
            }
        }
        if (!found)
            return FALSE;
        node = child;
    }
    if (node.valueBytes == 0)
        return FALSE;
    *value = const_cast<unsigned char*>(tree + node.value);
    *length = static_cast<UINT>(node.valueBytes);
    return TRUE;
}
