// Why Waveform_::OpenRead refused a file, in plain words for a message: the system's
// reason for a file that cannot be opened or read, or what is wrong with its header.
// `wideFormats`: the caller cleans 24- and 32-bit PCM and float files too (tidalux-cli), so
// a refused format is told against that list; otherwise against 8- and 16-bit PCM.
#pragma once

#include <string>

#include "audio/waveform.h"

std::string OpenFailureReason(const Waveform_& stream, bool wideFormats);
