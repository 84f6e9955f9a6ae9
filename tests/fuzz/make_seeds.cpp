// Writes the seed corpora of the fuzz targets: WAV files laid out as the system and other
// tools write them, shell links of every form the parser knows, paths, and small files to
// clean with settings in front.
//   make_seeds WAV_FOLDER LNK_FOLDER PATH_FOLDER CLEAN_FOLDER
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/waveform.h"
#include "platform/os/files.h"
#include "tests/audio/wav_builder.h"
#include "tests/platform/lnk_builder.h"

namespace {

// The folder must exist before the call; main creates all four first.
void Save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& b) {
    wav::Spit(folder + "/" + name, b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s WAV_FOLDER LNK_FOLDER PATH_FOLDER CLEAN_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string wavs = argv[1], links = argv[2], paths = argv[3], cleans = argv[4];
    // The results are ignored, so folders left by an earlier run do no harm. mkdir makes one level
    // at a time, so the parent folders must be there already.
    mkdir(wavs.c_str(), 0777);
    mkdir(links.c_str(), 0777);
    mkdir(paths.c_str(), 0777);
    mkdir(cleans.c_str(), 0777);

    using wav::Chunk;
    using wav::Fmt;
    using wav::Riff;
    // The same 64 bytes serve several formats: 16 frames of 16-bit stereo, 64 of 8-bit mono, 8 of
    // 32-bit stereo. With three 16-bit channels a frame takes 6 bytes, so 10 frames fit and 4
    // bytes are left over.
    const wav::Bytes samples(64, 0x55);
    // The body is 4 + 4 + 4 + 3 = 15 bytes: the list type, an entry name, its little-endian size 3
    // and the text with its terminator. The odd length matters because RIFF chunks start at even
    // offsets.
    const wav::Bytes list =
        Chunk("LIST", wav::Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'a', 'b', 0});
    Save(wavs, "pcm16.wav", Riff({Chunk("fmt ", Fmt(2, 44100, 16)), Chunk("data", samples)}));
    Save(wavs, "pcm8.wav", Riff({Chunk("fmt ", Fmt(1, 8000, 8)), Chunk("data", samples)}));
    Save(wavs, "fmt18.wav",
         Riff({Chunk("fmt ", Fmt(1, 22050, 16, 1, true)), Chunk("fact", wav::Bytes(4, 1)),
               Chunk("data", samples)}));
    // A LIST on both sides of the format makes the header walk step over chunks it does not use,
    // and the lowercase names replace the usual RIFF and WAVE.
    Save(wavs, "list.wav",
         Riff({list, Chunk("fmt ", Fmt(3, 48000, 16)), list, Chunk("data", samples)}, "riff",
              "wave"));
    Save(wavs, "float.wav", Riff({Chunk("fmt ", Fmt(2, 44100, 32, 3)), Chunk("data", samples)}));

    // One of the system's own, with its 58-byte header.
    std::string own;
    // The file layer takes drive-form names, while the folder argument is a host path, so the name
    // is converted before OpenWrite.
    if (!plat::ToDrivePath(wavs + "/own.wav", own)) {
        std::perror("make_seeds: WAV_FOLDER");
        return 1;
    }
    Waveform_ w;
    w.m_channels = 2;
    w.m_bits = 16;
    w.m_sampleRate = 11025;
    w.m_frames = 8;
    // Interleaved stereo: 16 values make 8 frames, the first (1, 2) and the last (-7, -8).
    const int16_t frames[16] = {1, 2, 3, 4, 5, 6, 7, 8, -1, -2, -3, -4, -5, -6, -7, -8};
    // The order counts: writing needs an open file, and a short write or a failing Close ends the
    // run with an error.
    if (!w.OpenWrite(own) || w.Write16(8, frames) != 8 || !w.Close()) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", own.c_str());
        return 1;
    }

    lnk::LinkParts local;
    local.idItems = {lnk::Bytes(20, 0x1F)};
    // Base and suffix join to C:\Users\me\song.wav.
    local.info = lnk::LinkInfo{"C:\\Users\\me\\", "song.wav", {}, {}, {}};
    Save(links, "local.lnk", lnk::Build(local));
    // The copy keeps the item list and the narrow base and suffix, while the wide pair names
    // another file. A parser that took the narrow pair would return C:\Users\me\song.wav instead
    // of Z:\müsic\a.wav.
    lnk::LinkParts unicode = local;
    unicode.info->baseU = u"Z:\\m\u00fcsic";
    unicode.info->suffixU = u"\\a.wav";
    unicode.extraFlags = lnk::kIsUnicode;
    unicode.strings = {{lnk::kHasName, u"name"}, {lnk::kHasRelativePath, u"..\\a.wav"}};
    Save(links, "unicode.lnk", lnk::Build(unicode));
    lnk::LinkParts network;
    // There is no local base here: the target comes from the share name and the suffix, and the
    // share has no backslash at its end, so one has to go between them.
    network.info = lnk::LinkInfo{"", "music\\a.wav", {}, {}, "\\\\server\\share"};
    Save(links, "network.lnk", lnk::Build(network));
    lnk::LinkParts relative;
    relative.strings = {{lnk::kHasRelativePath, u".\\sub\\a.wav"}, {lnk::kHasWorkingDir, u"C:\\"}};
    // The block's first four bytes are its own size, little-endian and counting themselves: 4 of
    // size, 4 of signature and 4 of content make 12.
    relative.extraBlocks = {lnk::Bytes{12, 0, 0, 0, 0x01, 0, 0, 0xA0, 'a', 'b', 'c', 0}};
    Save(links, "relative.lnk", lnk::Build(relative));

    // Paths: a direction byte (odd: drive form to host), then the path.
    const struct {
        uint8_t direction;
        const char* path;
    } pathSeeds[] = {
        {1, "Z:\\a\\b"},          {1, "D:\\x\\..\\y"}, {1, "rel\\a.wav"},       {1, "\\top"},
        {0, "/mnt/data/inner/x"}, {0, "/a//b/../c"},   {0, "relative/path.wav"}};
    int n = 0;
    for (const auto& seed : pathSeeds) {
        // With strlen as the end, the terminator stays out of the seed, as fuzz_paths takes all
        // bytes after the first as the path.
        wav::Bytes bytes{seed.direction};
        bytes.insert(bytes.end(), seed.path, seed.path + std::strlen(seed.path));
        Save(paths, "p" + std::to_string(n++), bytes);
    }

    // Files to clean: two settings bytes (see fuzz_clean.cpp), then a WAV file of a few
    // frames' worth of a tone in noise, in the formats and layouts the reader takes.
    auto tone = [](size_t frames, int channels, int bytesPerSample, bool isFloat) {
        // The fixed start value of the noise makes each run write the same bytes. i counts
        // samples, so i / channels gives all channels of a frame the same tone value, while the
        // noise differs per sample. The sum stays within about ±0.41 and cannot clip.
        wav::Bytes b;
        uint32_t noise = 12345;
        for (size_t i = 0; i < frames * channels; ++i) {
            noise = noise * 1103515245u + 12345u;
            const double v = 0.4 * std::sin(static_cast<double>(i / channels) * 0.05) +
                             0.01 * ((noise >> 16) / 32768.0 - 1.0);
            if (isFloat) {
                // This branch comes first and ignores bytesPerSample: a float is stored as its 32
                // bits, copied with memcpy because a pointer cast would break the aliasing rules.
                float f = static_cast<float>(v);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                wav::U32(b, bits);
            } else if (bytesPerSample == 1) {
                b.push_back(static_cast<uint8_t>(128 + v * 127));
            } else {
                // Full scale is 2^(bits-1) - 1, and the bytes go out lowest first. With two bytes,
                // v = -0.4 gives -13106, which is 0xCCCE, stored as CE CC.
                const int64_t full =
                    static_cast<int64_t>(v * ((int64_t{1} << (8 * bytesPerSample - 1)) - 1));
                for (int k = 0; k < bytesPerSample; ++k) {
                    b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(full) >> (8 * k)));
                }
            }
        }
        return b;
    };
    // The odd cases are in the sizes: 3801 frames of 8-bit mono make an odd data length, and one
    // data chunk claims 0x7FFFF000 bytes but holds 4000.
    struct CleanSeed {
        const char* name;
        uint8_t flags, strength;
        wav::Bytes file;
    } cleanSeeds[] = {
        {"stereo16-clarify", 0x01, 90,
         Riff({Chunk("fmt ", Fmt(2, 22050, 16)), Chunk("data", tone(4000, 2, 2, false))})},
        {"stereo16-gate-pooled", 0x40, 60,
         Riff({Chunk("fmt ", Fmt(2, 22050, 16)), Chunk("data", tone(4000, 2, 2, false))})},
        {"mono8-to-16", 0x01, 25,
         Riff({Chunk("fmt ", Fmt(1, 8000, 8)), Chunk("data", tone(3801, 1, 1, false))})},
        {"mono16-to-8-scrub", 0x03 | (1 << 3), 10,
         Riff({Chunk("fmt ", Fmt(1, 11025, 16)), Chunk("data", tone(1901, 1, 2, false))})},
        {"extensible-odd-list", 0x41 | (2 << 3), 75,
         Riff({Chunk("fmt ", wav::FmtExtensible(2, 48000, 16)),
               Chunk("LIST", wav::Bytes(5, 'x'), -1, true),
               Chunk("data", tone(2500, 2, 2, false))})},
        {"claim-beyond-file", 0x01, 50,
         Riff({Chunk("fmt ", Fmt(1, 16000, 16)),
               Chunk("data", tone(2000, 1, 2, false), 0x7FFFF000)})},
        {"wide24", 0x05 | (6 << 3), 40,
         Riff({Chunk("fmt ", wav::FmtExtensible(2, 44100, 24)),
               Chunk("data", tone(2000, 2, 3, false))})},
        {"wide32", 0x44 | (4 << 3), 40,
         Riff({Chunk("fmt ", Fmt(1, 44100, 32)), Chunk("data", tone(2000, 1, 4, false))})},
        {"float", 0x45 | (5 << 3), 70,
         Riff({Chunk("fmt ", Fmt(2, 44100, 32, 3)), Chunk("data", tone(2000, 2, 4, true))})},
        {"empty", 0x01, 25, Riff({Chunk("fmt ", Fmt(1, 8000, 16)), Chunk("data", {})})},
    };
    for (const CleanSeed& c : cleanSeeds) {
        // The settings go in front, so the WAV file starts at offset 2 of the seed.
        wav::Bytes bytes{c.flags, c.strength};
        bytes.insert(bytes.end(), c.file.begin(), c.file.end());
        Save(cleans, c.name, bytes);
    }
    return 0;
}
