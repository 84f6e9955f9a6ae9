// Writes the seed corpora of the fuzz targets: WAV files laid out as the system and other
// tools write them, and shell links of every form the parser knows.
//   make_seeds WAV_FOLDER LNK_FOLDER PATH_FOLDER
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/waveform.h"
#include "platform/os/files.h"
#include "tests/audio/wav_builder.h"
#include "tests/platform/lnk_builder.h"

namespace {

void Save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& b) {
    wav::Spit(folder + "/" + name, b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WAV_FOLDER LNK_FOLDER PATH_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string wavs = argv[1], links = argv[2], paths = argv[3];
    mkdir(wavs.c_str(), 0777);
    mkdir(links.c_str(), 0777);
    mkdir(paths.c_str(), 0777);

    using wav::Chunk;
    using wav::Fmt;
    using wav::Riff;
    const wav::Bytes samples(64, 0x55);
    const wav::Bytes list =
        Chunk("LIST", wav::Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'a', 'b', 0});
    Save(wavs, "pcm16.wav", Riff({Chunk("fmt ", Fmt(2, 44100, 16)), Chunk("data", samples)}));
    Save(wavs, "pcm8.wav", Riff({Chunk("fmt ", Fmt(1, 8000, 8)), Chunk("data", samples)}));
    Save(wavs, "fmt18.wav",
         Riff({Chunk("fmt ", Fmt(1, 22050, 16, 1, true)), Chunk("fact", wav::Bytes(4, 1)),
               Chunk("data", samples)}));
    Save(wavs, "list.wav",
         Riff({list, Chunk("fmt ", Fmt(3, 48000, 16)), list, Chunk("data", samples)}, "riff",
              "wave"));
    Save(wavs, "float.wav", Riff({Chunk("fmt ", Fmt(2, 44100, 32, 3)), Chunk("data", samples)}));

    // One of the system's own, with its 58-byte header.
    std::string own;
    if (!plat::ToDrivePath(wavs + "/own.wav", own)) {
        std::perror("make_seeds: WAV_FOLDER");
        return 1;
    }
    Waveform_ w;
    w.m_channels = 2;
    w.m_bits = 16;
    w.m_sampleRate = 11025;
    w.m_frames = 8;
    const int16_t frames[16] = {1, 2, 3, 4, 5, 6, 7, 8, -1, -2, -3, -4, -5, -6, -7, -8};
    if (!w.OpenWrite(own) || w.Write16(8, frames) != 8 || !w.Close()) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", own.c_str());
        return 1;
    }

    lnk::LinkParts local;
    local.idItems = {lnk::Bytes(20, 0x1F)};
    local.info = lnk::LinkInfo{"C:\\Users\\me\\", "song.wav", {}, {}, {}};
    Save(links, "local.lnk", lnk::Build(local));
    lnk::LinkParts unicode = local;
    unicode.info->baseU = u"Z:\\m\u00fcsic";
    unicode.info->suffixU = u"\\a.wav";
    unicode.extraFlags = lnk::kIsUnicode;
    unicode.strings = {{lnk::kHasName, u"name"}, {lnk::kHasRelativePath, u"..\\a.wav"}};
    Save(links, "unicode.lnk", lnk::Build(unicode));
    lnk::LinkParts network;
    network.info = lnk::LinkInfo{"", "music\\a.wav", {}, {}, "\\\\server\\share"};
    Save(links, "network.lnk", lnk::Build(network));
    lnk::LinkParts relative;
    relative.strings = {{lnk::kHasRelativePath, u".\\sub\\a.wav"}, {lnk::kHasWorkingDir, u"C:\\"}};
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
        wav::Bytes bytes{seed.direction};
        bytes.insert(bytes.end(), seed.path, seed.path + std::strlen(seed.path));
        Save(paths, "p" + std::to_string(n++), bytes);
    }
    return 0;
}
