// The chunks that are not a WAV file's sound, as a result carries them: which are taken, in
// what order and form, and where the walk stops when a size lies.
#include "audio/wav_chunks.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/audio/wav_builder.h"
#include "tests/platform/test_folder.h"

namespace {

using wav::Bytes;
using wav::Cat;
using wav::Chunk;
using wav::Riff;

std::string Text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

TEST(OtherChunks, TakenInFileOrderPaddedAndNeverBeyondTheFile) {
    TestFolder folder;
    const Bytes fmt = Chunk("fmt ", wav::Fmt(1, 8000, 8));
    const Bytes odd = Bytes(1001, 7);  // 8-bit mono, odd: the chunks after it follow a pad
    const wav::Metadata padded = wav::RecorderChunks(true), unpadded = wav::RecorderChunks(false);
    const Bytes after = Cat(Chunk("data", odd, -1, true), padded.after);
    struct Case {
        const char* name;
        Bytes file;
        Bytes carried;
    } cases[] = {
        {"before and after the sound, padded",
         Riff({fmt, padded.before, Chunk("fact", Bytes(4, 0)), after}), padded.carried},
        {"odd chunks without their pad byte",
         Riff({fmt, unpadded.before, Chunk("data", odd), unpadded.after}), padded.carried},
        {"the sound alone", Riff({fmt, Chunk("data", odd)}), {}},
        {"a size beyond the file ends the walk",
         Riff({fmt, Chunk("bext", Bytes(10, 'b')), Chunk("data", odd, -1, true),
               Chunk("LIST", Bytes(4, 'i'), 1 << 20)}),
         Chunk("bext", Bytes(10, 'b'))},
        {"a data size that lies (a stream's) ends it too",
         Riff({fmt, Chunk("LIST", Bytes(4, 'i')), Chunk("data", odd, 0xFFFFFFFF), padded.after}),
         Chunk("LIST", Bytes(4, 'i'))},
        {"not a WAVE file", Riff({fmt, Chunk("LIST", Bytes(4, 'i'))}, "RIFF", "AVI "), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wav::Spit(folder.Host("in.wav"), c.file);
        EXPECT_EQ(OtherChunks(folder.Drive("in.wav")), Text(c.carried));
    }
    EXPECT_EQ(OtherChunks(folder.Drive("missing.wav")), "");
}

}  // namespace
