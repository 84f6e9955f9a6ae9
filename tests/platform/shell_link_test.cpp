// The shell-link reader on fixtures built from the documented layout.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/os/shell_link.h"
#include "tests/platform/lnk_builder.h"
#include "tests/platform/test_folder.h"

namespace {

using lnk::Bytes;

std::string Target(const Bytes& b, std::string_view linkPath = "Z:\\links\\a.lnk") {
    return plat::ShellLinkTarget(b.data(), b.size(), linkPath);
}

lnk::LinkParts Local(const std::string& base, const std::string& suffix = "") {
    lnk::LinkParts s;
    s.idItems = {Bytes(20, 0x1F), Bytes(5, 0x2F)};
    s.info = lnk::LinkInfo{base, suffix, {}, {}, {}};
    s.strings = {{lnk::kHasRelativePath, u"..\\ignored.wav"}};
    return s;
}

TEST(ShellLink, TargetsOfWellFormedLinks) {
    lnk::LinkParts unicode = Local("C:\\BASE", "SUFFIX");
    unicode.info->baseU = u"Z:\\music\\caf\u00e9";
    unicode.info->suffixU = u"\\\u00fcber.wav";
    lnk::LinkParts unicodeStrings = Local("Z:\\a.wav");
    unicodeStrings.extraFlags = lnk::kIsUnicode;
    lnk::LinkParts network;
    network.info = lnk::LinkInfo{"", "music\\a.wav", {}, {}, "\\\\server\\share"};
    lnk::LinkParts relative;
    relative.strings = {{lnk::kHasName, u"a comment"},
                        {lnk::kHasRelativePath, u"..\\music\\.\\song.wav"},
                        {lnk::kHasWorkingDir, u"C:\\x"}};
    lnk::LinkParts relativeUnicode = relative;
    relativeUnicode.extraFlags = lnk::kIsUnicode;
    relativeUnicode.strings[1].second = u"sub\\\u00e9t\u00e9.wav";
    lnk::LinkParts forcedOff = Local("Z:\\info\\ignored.wav");
    forcedOff.extraFlags = lnk::kForceNoLinkInfo;
    forcedOff.strings = {{lnk::kHasRelativePath, u"next.wav"}};
    lnk::LinkParts withExtra = Local("Z:\\x.wav");
    withExtra.extraBlocks = {Bytes{12, 0, 0, 0, 0x01, 0, 0, 0xA0, 'a', 'b', 'c', 0}};
    lnk::LinkParts ansiHigh = Local("Z:\\caf\xe9\x80.wav");  // Windows-1252 é and the euro sign

    struct Case {
        const char* name;
        lnk::LinkParts parts;
        std::string target;
    } cases[] = {
        {"ANSI local path", Local("Z:\\music\\song.wav"), "Z:\\music\\song.wav"},
        {"base + suffix", Local("Z:\\music\\", "sub\\song.wav"), "Z:\\music\\sub\\song.wav"},
        {"Unicode preferred", unicode, "Z:\\music\\caf\u00e9\\\u00fcber.wav"},
        {"IsUnicode concerns the strings only", unicodeStrings, "Z:\\a.wav"},
        {"Windows path kept", Local("C:\\Users\\me\\a.wav"), "C:\\Users\\me\\a.wav"},
        {"network form", network, "\\\\server\\share\\music\\a.wav"},
        {"relative fallback", relative, "Z:\\music\\song.wav"},
        {"relative fallback, Unicode", relativeUnicode, "Z:\\links\\sub\\\u00e9t\u00e9.wav"},
        {"ForceNoLinkInfo", forcedOff, "Z:\\links\\next.wav"},
        {"extra data blocks", withExtra, "Z:\\x.wav"},
        {"ANSI code page", ansiHigh, "Z:\\caf\u00e9\u20ac.wav"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Target(lnk::Build(c.parts)), c.target) << c.name;
    }
    // The relative fallback never climbs above the drive root; a link in the current
    // folder gives a relative target.
    EXPECT_EQ(Target(lnk::Build(relative), "Z:\\a.lnk"), "Z:\\music\\song.wav");
    EXPECT_EQ(Target(lnk::Build(relativeUnicode), "a.lnk"), "sub\\\u00e9t\u00e9.wav");
}

// Every prefix of a link is a truncated link: no target, and (under the sanitizers) no
// read past the prefix.
TEST(ShellLink, EveryTruncationHasNoTarget) {
    lnk::LinkParts unicode = Local("Z:\\a", "b");
    unicode.info->baseU = u"Z:\\a";
    unicode.info->suffixU = u"b";
    for (const lnk::LinkParts& parts : {Local("Z:\\music\\song.wav", "x"), unicode}) {
        Bytes full = lnk::Build(parts);
        ASSERT_NE(Target(full), "");
        for (size_t n = 0; n < full.size(); ++n) {
            Bytes cut(full.begin(), full.begin() + n);
            EXPECT_EQ(Target(cut), "") << "prefix of " << n << " bytes";
        }
    }
}

// The faults real files have, each applied to a good link.
TEST(ShellLink, MalformedLinksHaveNoTarget) {
    lnk::Layout at;
    const Bytes good = lnk::Build(Local("Z:\\music\\song.wav"), &at);
    ASSERT_EQ(Target(good), "Z:\\music\\song.wav");
    const size_t li = at.linkInfo;
    lnk::Layout uat;
    lnk::LinkParts uspec = Local("Z:\\a");
    uspec.info->baseU = u"Z:\\a";
    uspec.info->suffixU = u"";
    const Bytes ugood = lnk::Build(uspec, &uat);
    ASSERT_EQ(Target(ugood), "Z:\\a");

    using Edit = std::function<void(Bytes&)>;
    struct Case {
        const char* name;
        const Bytes* base;
        Edit edit;
    } cases[] = {
        {"header size", &good, [](Bytes& b) { b[0] = 0x4D; }},
        {"class identifier", &good, [](Bytes& b) { b[19] ^= 1; }},
        {"ID list larger than the file", &good,
         [&](Bytes& b) { lnk::Put32(b, at.idList, 0xFFFF); }},
        {"ID list item of size 1", &good, [&](Bytes& b) { b[at.idList + 2] = 1; }},
        {"ID list item beyond the list", &good, [&](Bytes& b) { b[at.idList + 2] = 200; }},
        {"ID list without terminator", &good,
         [&](Bytes& b) {
             // Shrink the list by the terminator: the last item then ends the list.
             b[at.idList] = static_cast<uint8_t>(b[at.idList] - 2);
             b.erase(b.begin() + static_cast<long>(li) - 2, b.begin() + static_cast<long>(li));
         }},
        {"link info larger than the file", &good, [&](Bytes& b) { lnk::Put32(b, li, 0x7FFFFFFF); }},
        {"link info smaller than its header", &good, [&](Bytes& b) { lnk::Put32(b, li, 0x10); }},
        {"link info header size 0x20", &good, [&](Bytes& b) { lnk::Put32(b, li + 4, 0x20); }},
        {"link info header size 0x18", &good, [&](Bytes& b) { lnk::Put32(b, li + 4, 0x18); }},
        {"base path offset past the link info", &good,
         [&](Bytes& b) { lnk::Put32(b, li + 16, 0x1000); }},
        {"base path offset that overflows", &good,
         [&](Bytes& b) { lnk::Put32(b, li + 16, 0xFFFFFFFF); }},
        {"suffix offset past the link info", &good,
         [&](Bytes& b) { lnk::Put32(b, li + 24, 0x1000); }},
        {"volume ID offset past the link info", &good,
         [&](Bytes& b) { lnk::Put32(b, li + 12, 0xFFFFFFF0); }},
        {"string without NUL at the end of the link info", &good,
         [&](Bytes& b) {
             // Make the suffix (the last string) run to the end of the link info.
             uint32_t size = b[li] | (b[li + 1] << 8);
             b[li + size - 1] = 'x';
         }},
        {"no volume and no network flag", &good, [&](Bytes& b) { lnk::Put32(b, li + 8, 0); }},
        {"string count beyond the file", &good,
         [&](Bytes& b) { lnk::Put32(b, at.strings, 0xFFF0); }},
        {"Unicode string count beyond the file", &good,
         [&](Bytes& b) {
             // With IsUnicode the same count needs twice the bytes.
             b[20] |= lnk::kIsUnicode;
         }},
        {"extra block larger than the file", &good,
         [&](Bytes& b) { lnk::Put32(b, at.extra, 0x100); }},
        {"extra block size 5", &good, [&](Bytes& b) { lnk::Put32(b, at.extra, 5); }},
        {"Unicode base offset past the link info", &ugood,
         [&](Bytes& b) { lnk::Put32(b, uat.linkInfo + 28, 0x7FFFFFFF); }},
        {"Unicode suffix at the last byte", &ugood,
         [&](Bytes& b) {
             uint32_t size = b[uat.linkInfo] | (b[uat.linkInfo + 1] << 8);
             lnk::Put32(b, uat.linkInfo + 32, size - 1);
         }},
        {"unpaired surrogate", &ugood,
         [&](Bytes& b) {
             uint32_t off = b[uat.linkInfo + 28] | (b[uat.linkInfo + 29] << 8);
             b[uat.linkInfo + off] = 0x00;
             b[uat.linkInfo + off + 1] = 0xD8;
         }},
        {"relative base path", &good,
         [&](Bytes& b) {
             uint32_t off = b[li + 16] | (b[li + 17] << 8);
             b[li + off] = 'm';  // "m:\..." is still a drive; break the colon instead
             b[li + off + 1] = 'x';
         }},
    };
    for (const Case& c : cases) {
        Bytes b = *c.base;
        c.edit(b);
        EXPECT_EQ(Target(b), "") << c.name;
    }

    // String offsets into a header would read its own fields as text ("Z:\\music\\song.wav"
    // followed by the byte of a size field, say): every one of them is malformed. A Unicode
    // offset of 0 says that the ANSI string stands alone.
    lnk::LinkParts netSpec;
    netSpec.info = lnk::LinkInfo{"", "a.wav", {}, {}, "\\\\server\\share"};
    lnk::Layout nat;
    const Bytes netGood = lnk::Build(netSpec, &nat);
    ASSERT_EQ(Target(netGood), "\\\\server\\share\\a.wav");
    const size_t netLink =
        nat.linkInfo + (netGood[nat.linkInfo + 20] | (netGood[nat.linkInfo + 21] << 8));
    struct OffsetField {
        const char* name;
        const Bytes* base;
        size_t at;              // where the offset is stored
        uint32_t from, header;  // the offsets from `from` up to the header's size are wrong
    } fields[] = {
        {"base path offset", &good, li + 16, 0, 0x1C},
        {"suffix offset", &good, li + 24, 0, 0x1C},
        {"Unicode base offset", &ugood, uat.linkInfo + 28, 1, 0x24},
        {"Unicode suffix offset", &ugood, uat.linkInfo + 32, 1, 0x24},
        {"net name offset", &netGood, netLink + 8, 0, 0x14},
    };
    for (const OffsetField& f : fields) {
        for (uint32_t offset = f.from; offset < f.header; ++offset) {
            Bytes b = *f.base;
            lnk::Put32(b, f.at, offset);
            EXPECT_EQ(Target(b), "") << f.name << " " << offset;
        }
    }

    // A target of 260 characters does not fit.
    EXPECT_EQ(Target(lnk::Build(Local("Z:\\" + std::string(256, 'a'), ""))).size(), 259u);
    EXPECT_EQ(Target(lnk::Build(Local("Z:\\" + std::string(200, 'a'), std::string(57, 'b')))), "");
    // Undefined Windows-1252 byte.
    EXPECT_EQ(Target(lnk::Build(Local("Z:\\\x81.wav"))), "");
    EXPECT_EQ(plat::ShellLinkTarget(nullptr, 0, ""), "");
}

TEST(ShellLink, ReadFromFile) {
    TestFolder folder;
    Bytes b = lnk::Build(Local("Z:\\music\\song.wav"));
    std::ofstream(folder.Host("s.lnk"), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    EXPECT_EQ(plat::ReadShellLink(folder.Drive("s.lnk")), "Z:\\music\\song.wav");
    EXPECT_EQ(plat::ReadShellLink(folder.Drive("none.lnk")), "");
    EXPECT_EQ(plat::ReadShellLink(folder.drive()), "");  // a folder

    // Beyond the size limit the file is not read at all.
    b.resize(plat::kMaxShellLinkBytes + 1, 0);
    std::ofstream(folder.Host("big.lnk"), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    EXPECT_EQ(plat::ReadShellLink(folder.Drive("big.lnk")), "");
}

}  // namespace
