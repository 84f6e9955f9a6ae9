// The layout of the version block that the program file carries as data. No Qt here.
//
// res/ describes its block as a list of entries and builds the bytes at compile time with
// Build(); the layer's GetFileVersionInfo* functions find the block in the program file
// by its magic and check its layout before they trust it.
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

}  // namespace verblock
