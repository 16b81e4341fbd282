// Protected resource files: content scrambled and/or compressed by the content tool, restored as
// it is read from the app's assets or the file system.
//
// Two layers, each announced by a marker at the start of the file; the outer one is removed first:
//   scramble    "mv#vk" + the payload XOR-ed with a 5-byte key (the key position advances by the
//               byte position: 0, 0, 1, 3, 1, 0, 0, 1, ...)
//   compression "mv2018#vkpr&<unpacked size in decimal>&" + one zlib stream
// The key is a setting: the build option GAMECORE_SCRAMBLE_KEY gives its default, and
// setProtectedFileKey() replaces it at run time (the content tool and the game must agree).
//
// Threads: any thread may restore files while another sets the key.
#pragma once

#include <cstddef>
#include <string>

#include "engine/platform/file_utils.h"

namespace gx {

constexpr size_t kScrambleKeyBytes = 5;
constexpr const char kScrambleMarker[] = "mv#vk";
constexpr const char kCompressMarker[] = "mv2018#vkpr";

// `key` must be 5 printable ASCII characters; anything else is refused and the key stays.
bool setProtectedFileKey(const std::string& key);
std::string getProtectedFileKey();

// True when the bytes were a protected file and `out` now holds the restored content; false when
// they are to be used as they are (also when the compressed layer is damaged: that is logged and
// the file is handed on still protected). A file with only the scramble layer restores to the
// descrambled bytes.
bool getRealFileData(const unsigned char* bytes, long size, Data* out);

// The protected form of `size` bytes with the chosen layers (the content tool's side). False
// when the compression failed.
bool protectFileData(const unsigned char* bytes, size_t size, bool scramble, bool compress, Data* out);

// The read filter that the file utility applies to every file it reads from disk.
bool restoreProtectedFile(Data& data);

}  // namespace gx
