// Shared pieces of the pack tests: a temporary directory of real files and helpers that build
// packs and read them back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include <zlib.h>

#include "update/zpack/zpack.h"

#include "../support/temp_dir.h"

namespace packtest {

// Collects the pack library's log lines while it lives (one capture at a time).
class PackLogCapture {
public:
    // Empties the shared list before the sink goes in, so a capture starts at zero and lines kept
    // from an earlier one are not counted.
    PackLogCapture() {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().lines.clear();
        zp::setLogSink(collect);
    }
    // Takes the sink out whichever capture put it in, so a second capture living at the same time
    // would end the first one's collecting when it dies. The collected lines stay in state() until
    // the next constructor clears them.
    ~PackLogCapture() { zp::setLogSink(nullptr); }
    // Copying is off because a copy's destructor would remove the sink while the original still
    // lives.
    PackLogCapture(const PackLogCapture&) = delete;
    PackLogCapture& operator=(const PackLogCapture&) = delete;

    // Counts lines, not occurrences: a line that holds `part` twice adds 1, since the comparison
    // gives 0 or 1. An empty `part` matches each line.
    int count(const std::string& part) const {
        std::lock_guard<std::mutex> lock(state().mutex);
        int found = 0;
        for (const std::string& line : state().lines) found += line.find(part) != std::string::npos;
        return found;
    }
    bool contains(const std::string& part) const { return count(part) > 0; }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    // The state is static because collect() is a plain callback with no object to write to. It is
    // built on first use and shared by the captures that follow one another.
    static State& state() {
        static State shared;
        return shared;
    }
    // Copies the text into a string, so the library's pointer only has to be valid during the
    // call. The lock lets lines come from another thread while count() reads.
    static void collect(zp::LogLevel, const char* line) {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().lines.push_back(line);
    }
};

// The pack tests' directories all share one name pattern.
class TempDir : public ScopedTempDir {
public:
    TempDir() : ScopedTempDir("gamecore_packs_") {}
};

// A file that cannot be opened gives an empty string, so a test that must tell absent from empty
// has to check for the file itself. Binary mode keeps each byte as stored.
inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Stores `content` under `name` through addPackData (uncompressed unless packed is given).
inline bool put(zp::IPackage* pack, const std::string& name, const std::string& content, unsigned int stamp = 0) {
    // The size goes in twice because plain content is as long inside the pack as outside it. The
    // hash is taken from the same spelling of the name that is passed in.
    return pack->addPackData(name.c_str(), zp::stringHash(name.c_str()),
                             reinterpret_cast<const unsigned char*>(content.data()),
                             static_cast<unsigned int>(content.size()), 0, static_cast<unsigned int>(content.size()),
                             stamp, false);
}

// The content of `name`, or "<missing>".
inline std::string get(zp::IPackage* pack, const std::string& name) {
    // readFile hands over a buffer that the caller must release with free(). The string is built
    // from the returned size, so zero bytes inside the content survive.
    unsigned long size = 0;
    unsigned char* bytes = pack->readFile(name.c_str(), &size, false);
    if (!bytes) return "<missing>";
    std::string content(reinterpret_cast<char*>(bytes), size);
    std::free(bytes);
    return content;
}

// Every live entry: name -> content.
inline std::map<std::string, std::string> contents(zp::IPackage* pack) {
    std::map<std::string, std::string> all;
    // The index also runs over slots of deleted entries, which is why the flags are tested before
    // a name is used. The content is then read by name through get(), not by index.
    for (unsigned int i = 0; i < pack->getFileCount(); ++i) {
        char name[1024] = "";
        unsigned int flags = 0;
        pack->getFileInfo(i, name, sizeof(name), nullptr, nullptr, &flags);
        if (!(flags & zp::kFileDeleted)) all[name] = get(pack, name);
    }
    return all;
}

// Each round adds the seed and the length reached so far, so the text repeats without being one
// constant cycle: seed "ab" and size 7 build "ab0ab3ab6", cut to "ab0ab3a". The result is the same
// on each call and compresses well.
inline std::string repeatText(const std::string& seed, size_t size) {
    std::string text;
    while (text.size() < size) text += seed + std::to_string(text.size());
    text.resize(size);
    return text;
}

// Bytes that do not compress, from a fixed seed.
inline std::string noise(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // The added 1 makes seed 0 start from 1. A state of 0 would stay 0 through the shifts below
    // and give nothing but zero bytes.
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// An independent reader of the file format, for checking what the library wrote.
inline uint64_t le(const std::string& bytes, size_t at, int width) {
    uint64_t value = 0;
    // Reads little-endian by starting at the highest byte: the bytes 34 12 (hex) with width 2 give
    // 12, then 1234. The cast keeps bytes above 7f from being sign-extended. The caller makes sure
    // that at + width lies inside `bytes`.
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

struct ParsedEntry {
    std::string name;
    uint64_t offset = 0, hash = 0;
    uint32_t stored = 0, origin = 0, flags = 0, stamp = 0;
};

struct ParsedPack {
    uint32_t count = 0, entryBytes = 0, nameBytes = 0, nameRawBytes = 0, blockSize = 0, entrySize = 0;
    uint64_t entryOffset = 0, nameOffset = 0;
    int updating = 0;
    std::vector<ParsedEntry> entries;
};

inline std::string unzip(const std::string& packed, size_t rawBytes) {
    std::string raw(rawBytes, '\0');
    uLongf length = rawBytes;
    // On entry `length` is the room available, on return the bytes produced. A damaged stream and
    // one that inflates to another size than `rawBytes` both end as an empty string.
    if (uncompress(reinterpret_cast<Bytef*>(&raw[0]), &length, reinterpret_cast<const Bytef*>(packed.data()),
                   packed.size()) != Z_OK || length != rawBytes) {
        return std::string();
    }
    return raw;
}

inline ParsedPack parsePack(const std::string& image) {
    ParsedPack pack;
    // An image shorter than the 128-byte header gives a pack with count 0 and no entries.
    if (image.size() < 128) return pack;
    pack.count = static_cast<uint32_t>(le(image, 12, 4));
    pack.entryOffset = le(image, 16, 8);
    pack.nameOffset = le(image, 24, 8);
    pack.entryBytes = static_cast<uint32_t>(le(image, 32, 4));
    pack.nameBytes = static_cast<uint32_t>(le(image, 36, 4));
    pack.nameRawBytes = static_cast<uint32_t>(le(image, 40, 4));
    pack.blockSize = static_cast<uint32_t>(le(image, 44, 4));
    pack.entrySize = static_cast<uint32_t>(le(image, 52, 4));
    pack.updating = static_cast<unsigned char>(image[56]);
    std::string table = image.substr(pack.entryOffset, pack.entryBytes);
    // Whether the table is compressed is told from its length alone: with 3 entries of 48 bytes,
    // 144 stored bytes are taken as they are and another length is inflated to 144.
    if (table.size() != size_t(pack.count) * pack.entrySize) table = unzip(table, size_t(pack.count) * pack.entrySize);
    std::string names = image.substr(pack.nameOffset, pack.nameBytes);
    if (pack.nameBytes != pack.nameRawBytes) names = unzip(names, pack.nameRawBytes);
    size_t nameAt = 0;
    // The size test ends the loop early when the table is short. After a failed unzip the table is
    // empty, so `entries` stays empty while `count` keeps the header's value.
    for (uint32_t i = 0; i < pack.count && table.size() >= size_t(i + 1) * pack.entrySize; ++i) {
        size_t at = size_t(i) * pack.entrySize;
        ParsedEntry entry;
        entry.offset = le(table, at, 8);
        entry.hash = le(table, at + 8, 8);
        entry.stored = static_cast<uint32_t>(le(table, at + 16, 4));
        entry.origin = static_cast<uint32_t>(le(table, at + 20, 4));
        entry.flags = static_cast<uint32_t>(le(table, at + 24, 4));
        entry.stamp = static_cast<uint32_t>(le(table, at + 40, 4));
        // Names are separated by newlines and stand in the same order as the entries, so one
        // cursor walks both. A last name without a newline takes the rest, and entries after that
        // get empty names.
        size_t end = names.find('\n', nameAt);
        entry.name = names.substr(nameAt, end == std::string::npos ? std::string::npos : end - nameAt);
        nameAt = end == std::string::npos ? names.size() : end + 1;
        pack.entries.push_back(entry);
    }
    return pack;
}

// Deleted entries are passed over, so an old slot with the same name does not hide the live one.
// The pointer leads into pack.entries, so the pack must outlive it.
inline const ParsedEntry* findEntry(const ParsedPack& pack, const std::string& name) {
    for (const ParsedEntry& entry : pack.entries) {
        if (entry.name == name && !(entry.flags & zp::kFileDeleted)) return &entry;
    }
    return nullptr;
}

}  // namespace packtest
