// The layout of the version block that the program file carries as data. No Qt here.
//
// res/ describes its block as a list of entries and builds the bytes at compile time with
// Build(); the layer's GetFileVersionInfo* functions find the block in the program file
// by its magic (FindBlock) and check its layout before they trust it; VerQueryValue and
// the programs' --version read it with Query and FileVersion.
//
// Layout (little-endian):
//   magic        8 bytes, kMagic
//   tree size    u32, bytes of the node tree that follows
//   node tree    the root node "VS_VERSION_INFO"
// A node: u16 length (the node with its children, no trailing padding), u16 value length
// (characters with the terminator for texts, bytes for binary values), u16 type (1 text,
// 0 binary), the key with its terminator, padding to a multiple of 4 from the node's start,
// the value, padding to 4, then the children, each starting at a multiple of 4.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace verblock {

inline constexpr std::array<unsigned char, 8> kMagic = {0xF5, 'T', 'd', 'x', 'V', 'e', 'r', 0x1A};
inline constexpr std::size_t kHeaderSize = 12;  // magic + tree size
inline constexpr std::size_t kNodeHeader = 6;

// One node of the tree, in depth-first order; `depth` 0 is the root.
struct Entry {
    int depth;
    std::string_view key;
    bool text;
    std::string_view value;  // texts without terminator
};

constexpr std::size_t Align4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

template <std::size_t N>
constexpr std::size_t NodeLength(const std::array<Entry, N>& e, std::size_t i) {
    std::size_t s = Align4(kNodeHeader + e[i].key.size() + 1);
    s += e[i].value.size() + (e[i].text ? 1 : 0);
    for (std::size_t j = i + 1; j < N && e[j].depth > e[i].depth; ++j) {
        if (e[j].depth == e[i].depth + 1) {
            s = Align4(s) + NodeLength(e, j);
        }
    }
    return s;
}

template <std::size_t N>
constexpr std::size_t BlockSize(const std::array<Entry, N>& e) {
    return kHeaderSize + Align4(NodeLength(e, 0));
}

namespace detail {
template <std::size_t S>
constexpr void Put16(std::array<unsigned char, S>& out, std::size_t at, std::size_t v) {
    out[at] = static_cast<unsigned char>(v & 0xFF);
    out[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

template <std::size_t S, std::size_t N>
constexpr std::size_t Write(std::array<unsigned char, S>& out, std::size_t at,
                            const std::array<Entry, N>& e, std::size_t i) {
    const std::size_t start = at;
    const std::size_t valueLength = e[i].value.size() + (e[i].text ? 1 : 0);
    Put16(out, at, NodeLength(e, i));
    Put16(out, at + 2, valueLength);
    Put16(out, at + 4, e[i].text ? 1 : 0);
    at += kNodeHeader;
    for (char c : e[i].key)
        out[at++] = static_cast<unsigned char>(c);
    out[at++] = 0;
    at = start + Align4(at - start);
    for (char c : e[i].value)
        out[at++] = static_cast<unsigned char>(c);
    if (e[i].text)
        out[at++] = 0;
    for (std::size_t j = i + 1; j < N && e[j].depth > e[i].depth; ++j) {
        if (e[j].depth == e[i].depth + 1) {
            at = start + Align4(at - start);
            at = Write(out, at, e, j);
        }
    }
    return at;
}
}  // namespace detail

template <std::size_t S, std::size_t N>
constexpr std::array<unsigned char, S> Build(const std::array<Entry, N>& e) {
    std::array<unsigned char, S> out{};
    for (std::size_t k = 0; k < kMagic.size(); ++k)
        out[k] = kMagic[k];
    const std::size_t tree = NodeLength(e, 0);
    detail::Put16(out, 8, tree & 0xFFFF);
    detail::Put16(out, 10, tree >> 16);
    detail::Write(out, kHeaderSize, e, 0);
    return out;
}

// ---- Reading -----------------------------------------------------------------------------

inline unsigned Read16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}

// One node as read from a block; offsets are from the start of the tree.
struct Node {
    std::size_t start = 0;   // offset of the node
    std::size_t length = 0;  // its length field
    bool text = false;
    std::string_view key;
    std::size_t value = 0;  // offset of the value
    std::size_t valueBytes = 0;
    std::size_t children = 0;  // offset of the first child
};

// Reads the node at `at` of `tree` (`size` bytes); false when it does not fit or is malformed.
inline bool ReadNode(const unsigned char* tree, std::size_t size, std::size_t at, Node* n) {
    if (at + kNodeHeader > size)
        return false;
    n->start = at;
    n->length = Read16(tree + at);
    n->valueBytes = Read16(tree + at + 2);
    const unsigned type = Read16(tree + at + 4);
    if (type > 1 || n->length < kNodeHeader + 1 || at + n->length > size)
        return false;
    n->text = type == 1;
    const std::size_t end = at + n->length;
    std::size_t k = at + kNodeHeader;
    while (k < end && tree[k] != 0)
        ++k;
    if (k >= end)
        return false;
    n->key = std::string_view(reinterpret_cast<const char*>(tree + at + kNodeHeader),
                              k - at - kNodeHeader);
    n->value = at + Align4(k + 1 - at);
    if (n->value + n->valueBytes > end)
        return false;
    if (n->text && (n->valueBytes == 0 || tree[n->value + n->valueBytes - 1] != 0))
        return false;
    n->children = at + Align4(n->value + n->valueBytes - at);
    return true;
}

// The version block in `n` bytes of a file: the first magic followed by a well-formed tree.
inline bool FindBlock(const unsigned char* data, std::size_t n, std::size_t* offset,
                      std::size_t* size) {
    for (std::size_t i = 0; i + kHeaderSize <= n; ++i) {
        const void* hit = std::memchr(data + i, kMagic[0], n - i);
        if (!hit)
            return false;
        i = static_cast<const unsigned char*>(hit) - data;
        if (i + kHeaderSize > n || std::memcmp(data + i, kMagic.data(), kMagic.size()) != 0)
            continue;
        const std::size_t tree =
            Read16(data + i + 8) | (static_cast<std::size_t>(Read16(data + i + 10)) << 16);
        if (tree == 0 || i + kHeaderSize + tree > n)
            continue;
        Node root;
        if (!ReadNode(data + i + kHeaderSize, tree, 0, &root) || root.length != tree ||
            root.key != "VS_VERSION_INFO") {
            continue;
        }
        *offset = i;
        *size = kHeaderSize + tree;
        return true;
    }
    return false;
}

inline bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Finds the value of `path` ("\\StringFileInfo\\040904b0\\FileVersion"; keys compare without
// regard to case) in a block that starts with the magic. False when the path is absent or
// its node has no value.
inline bool Query(const unsigned char* block, std::string_view path, const unsigned char** value,
                  std::size_t* length) {
    if (std::memcmp(block, kMagic.data(), kMagic.size()) != 0)
        return false;
    const std::size_t size =
        Read16(block + 8) | (static_cast<std::size_t>(Read16(block + 10)) << 16);
    const unsigned char* tree = block + kHeaderSize;
    Node node;
    if (!ReadNode(tree, size, 0, &node))
        return false;
    std::size_t pos = 0;
    while (pos < path.size()) {
        while (pos < path.size() && path[pos] == '\\')
            ++pos;
        if (pos >= path.size())
            break;
        std::size_t end = path.find('\\', pos);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view key = path.substr(pos, end - pos);
        pos = end;
        bool found = false;
        Node child;
        for (std::size_t at = node.children; at < node.start + node.length;
             at = child.start + Align4(child.length)) {
            if (!ReadNode(tree, node.start + node.length, at, &child))
                return false;
            if (SameKey(child.key, key)) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        node = child;
    }
    if (node.valueBytes == 0)
        return false;
    *value = tree + node.value;
    *length = node.valueBytes;
    return true;
}

// The text `name` ("FileVersion", "ProductName") of the string table that the block's first
// translation names; "" when there is none.
inline std::string Text(const unsigned char* block, std::string_view name) {
    const unsigned char* value = nullptr;
    std::size_t length = 0;
    if (!Query(block, "\\VarFileInfo\\Translation", &value, &length) || length < 4)
        return {};
    char path[80];
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%.*s", Read16(value),
                  Read16(value + 2), static_cast<int>(name.size()), name.data());
    if (!Query(block, path, &value, &length))
        return {};
    return std::string(reinterpret_cast<const char*>(value), length - 1);
}

// "1, 5, 4, 0" as a program shows its version: "1.5.4", or "1.5" when the third number is
// 0 (the fourth is never shown). "" when the text holds no two numbers.
inline std::string Dotted(const std::string& fileVersion) {
    int major = 0, minor = 0, release = 0, build = 0;
    const int n = std::sscanf(fileVersion.c_str(), "%d,%d,%d,%d", &major, &minor, &release, &build);
    if (n < 2)
        return {};
    char text[48];
    if (release != 0)
        std::snprintf(text, sizeof text, "%d.%d.%d", major, minor, release);
    else
        std::snprintf(text, sizeof text, "%d.%d", major, minor);
    return text;
}

}  // namespace verblock
