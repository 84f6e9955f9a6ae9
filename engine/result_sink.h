// Where the cleaning of one input puts its result, and the input it reads: the two ends of
// CleanOne (engine/clean.h), which owns the result from its creation to its commit.
//
// A ResultSink is one result's life:
//   Create(format)  makes the place the result is written to, for a result of `format`
//                   (the cleaning decides the format; nothing exists before this call);
//   Writer()        the FrameTarget the frame pipeline writes the result through;
//   Seal()          the result is complete: its last samples and its final header are
//                   stored, but nobody takes it for the result yet;
//   Commit()        the result becomes what its owner asked for (a file takes its name);
//   Discard()       nothing of it is left, whatever had been done (also after a Seal).
// CleanOne calls Create once, then either Seal and Commit, or Discard; every failure comes
// back with its reason in words, taken when it happened. A sink with nothing to name
// (a stream) does its work in Create and Seal and has an empty Commit. Sinks know nothing of
// one another: what happens to a result and its residue together is CleanOne's rule.
//
// A CleanSource is one input: its format, and readers of its frames in the frame scale of a
// result (engine/frames.h). Each Reader starts at the first frame; the cleaning takes one
// after another (a measurement, then the cleaning), and with `alongside` one that is read
// at the same time as another (the residue's second reading of the input).
//
// Sinks and sources of WAV files are in engine/wave_sinks.h; the window's temporary result
// and tidalux-cli's named result are built on them.
#pragma once

#include <memory>
#include <string>

#include "engine/frames.h"

class ResultSink {
  public:
    virtual ~ResultSink() = default;

    // False with `why` when the result cannot be created; nothing is left then.
    virtual bool Create(const FrameFormat& format, std::string& why) = 0;
    // After a successful Create, until Seal or Discard.
    virtual FrameTarget& Writer() = 0;
    // False with `why` when the result could not be completed (its last writes failed).
    virtual bool Seal(std::string& why) = 0;
    // After a successful Seal. False with `why` when the result cannot be kept as asked;
    // what is left of it then is the sink's to say in `why`.
    virtual bool Commit(std::string& why) = 0;
    // Removes whatever Create made; nothing happens after a successful Commit.
    virtual void Discard() = 0;
    // After Create: the input's chunks that are not its sound (audio/wav_chunks.h), for the
    // result to carry. A sink that cannot hold them leaves them.
    virtual void Carry(const std::string& chunks) { (void)chunks; }
};

class CleanSource {
  public:
    virtual ~CleanSource() = default;

    virtual FrameFormat Format() const = 0;
    // A reader of every frame from the first, in the frame scale of a result of `result`;
    // null with `why` when no reader can be had.
    virtual std::unique_ptr<FrameSource> Reader(const FrameFormat& result, bool alongside,
                                                std::string& why) = 0;
    // What the input holds besides its sound (LIST/INFO, bext, cue, ...), as chunks to follow
    // a data chunk (audio/wav_chunks.h); "" when nothing.
    virtual std::string OtherChunks() const { return {}; }
};
