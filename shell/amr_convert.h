// Converts recorded voice from raw PCM to an AMR narrow-band file for upload.
#pragma once

namespace gx {

// Reads `pcmPath` (raw 16-bit little-endian mono samples at 8 kHz) and writes `amrPath` as a
// single-channel AMR file: the "#!AMR\n" magic line, then one 12.2 kbit/s frame per 160
// samples, with discontinuous transmission on (silence becomes short comfort-noise frames).
// A last partial frame is padded with silence so the tail of the recording is kept; a lone
// trailing byte (half a sample) is dropped.
// Returns false, without writing anything, when the input cannot be opened or read or the
// output cannot be created; returns false and removes the incomplete output when writing fails.
bool ChangePcmToAmrAndSave(const char* pcmPath, const char* amrPath);

}  // namespace gx
