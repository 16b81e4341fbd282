// The pack archive: one file holding many named files, each optionally zlib-compressed, with an
// index that is rewritten in place and survives a crash in the middle of an update.
//
// Layout of a pack file (all integers little-endian): a 128-byte header at offset 0, the stored
// file data, the entry table (one FileEntry record per file, in ascending order of data offset)
// and the name table (every name followed by a line feed). Either table may be stored as one zlib
// stream. Files are found by a 64-bit hash of their name (case-insensitive, both slash kinds
// alike), so a pack opened without its names can still be read.
//
// Updating: added data goes into free space that no table of the file still refers to; the
// tables are rewritten by flush(), which first saves the old header and tables in "<pack>.bak"
// and marks the header as updating. A pack whose header is still marked when it is opened is
// restored from that backup, so a crash at any point leaves the state of the last finished flush.
//
// Threads: every operation takes the package's own mutex; several threads may read one package
// while another merges into it.
//
// Buffers handed out (readFile, readPackData) are the caller's and are freed with free().
//
// The library needs only zlib and libdeflate: its log lines go to the sink set with setLogSink.
#pragma once

#include <cstdint>

namespace zp {

// Flags of open() and openStream().
constexpr unsigned int kOpenReadOnly = 1;   // "rb" instead of "r+b"
constexpr unsigned int kOpenNoNames = 2;    // do not load the name table (reading only)

// entryFlags bits.
constexpr unsigned int kFileDeleted = 1;
constexpr unsigned int kFileCompressed = 2;

constexpr unsigned int kMaxNameBytes = 1023;
constexpr unsigned int kDefaultBlockSize = 262144;

// One record of the entry table (48 bytes in the file, followed by the per-entry user data).
struct FileEntry {
    uint64_t dataOffset = 0;      // file offset of the stored bytes
    uint64_t nameHash = 0;        // stringHash(name, 131)
    uint32_t storedBytes = 0;     // bytes stored in the pack
    uint32_t originSize = 0;      // bytes after unpacking
    uint32_t entryFlags = 0;      // kFileDeleted, kFileCompressed
    uint32_t reserved28 = 0;
    uint64_t contentDigest = 0;   // written as 0
    uint32_t stamp = 0;           // version stamp, compared by newer-only merges
    uint32_t reserved44 = 0;
};

// Log lines of the library (one per call, without a line feed). The game forwards them to its own
// log; without a sink they go to standard error. May be called from any thread that uses a pack.
enum class LogLevel { Warning, Error };
using LogSink = void (*)(LogLevel level, const char* line);
void setLogSink(LogSink sink);   // null: standard error

// Progress of patch(): the name of the entry about to be merged, its stored bytes, the param.
using Callback = void (*)(const char* name, unsigned int storedBytes, void* param);

class IPackage {
public:
    virtual bool readonly() const = 0;
    virtual const char* packageFilename() const = 0;

    virtual bool hasFile(const char* filename) = 0;
    // The unpacked bytes (plus one zero byte when addTerminator), or null when the file is missing,
    // empty or does not unpack; *size gets the length without the terminator.
    virtual unsigned char* readFile(const char* filename, unsigned long* size, bool addTerminator = false) = 0;

    // Entry records, deleted ones included until the package is closed.
    virtual unsigned int getFileCount() = 0;
    // Any output may be null. The name is cut to the buffer and always terminated; it is empty when
    // the names were not loaded. `unused` is not written.
    virtual bool getFileInfo(unsigned int index, char* nameBuffer, unsigned int nameBufferSize,
                             unsigned int* originSize = nullptr, unsigned int* storedBytes = nullptr,
                             unsigned int* entryFlags = nullptr, unsigned int* unused = nullptr,
                             unsigned long long* contentDigest = nullptr, unsigned int* stamp = nullptr) = 0;
    virtual bool getFileInfo(const char* filename, char* nameBuffer, unsigned int nameBufferSize,
                             unsigned int* originSize = nullptr, unsigned int* storedBytes = nullptr,
                             unsigned int* entryFlags = nullptr, unsigned int* unused = nullptr,
                             unsigned long long* contentDigest = nullptr, unsigned int* stamp = nullptr) = 0;

    // Stores `size` bytes of the file at `path` under `filename`; with kFileCompressed in `flags`
    // they are deflated when that saves at least a tenth. Reports the stored length and the final
    // flags. A size of 0 stores nothing and succeeds (a pack cannot hold an empty file).
    virtual bool addFile(const char* filename, const char* path, unsigned int size, unsigned int flags = 0,
                         unsigned int* storedBytes = nullptr, unsigned int* finalFlags = nullptr,
                         unsigned int unused = 0, unsigned int stamp = 0) = 0;
    virtual bool removeFile(const char* filename) = 0;
    virtual bool dirty() = 0;
    virtual void flush() = 0;   // rewrites the tables crash-safely (writable, dirty packs only)
    virtual bool defrag(Callback callback = nullptr, void* param = nullptr) = 0;   // does nothing

    virtual unsigned int getFileUserDataSize() = 0;
    virtual bool writeFileUserData(const char* filename, const unsigned char* data, unsigned int size) = 0;
    virtual bool readFileUserData(const char* filename, unsigned char* data, unsigned int size) = 0;

    // Merges every live entry of `source` (stored bytes copied as they are) and flushes. With
    // newerOnly, an entry whose stamp is lower than the one stored here is skipped. All or nothing:
    // when an entry cannot be merged or the flush fails, the package is put back as it was before
    // the call and false is returned.
    virtual bool patch(IPackage* source, Callback callback = nullptr, void* param = nullptr,
                       bool newerOnly = false) = 0;

    virtual ~IPackage() = default;

    // The stored (still packed) bytes of a file, or null.
    virtual unsigned char* readPackData(const char* filename, unsigned long long* nameHash,
                                        unsigned int* originSize, unsigned int* entryFlags,
                                        unsigned int* storedBytes) = 0;
    // Stores already packed bytes. A live entry of the same name is replaced, unless newerOnly is set
    // and `stamp` is lower than its stamp (then nothing changes and the call succeeds).
    virtual bool addPackData(const char* filename, unsigned long long nameHash, const unsigned char* data,
                             unsigned int originSize, unsigned int flags, unsigned int storedBytes,
                             unsigned int stamp, bool newerOnly) = 0;
};

// Null when the file is missing or is not a valid pack.
IPackage* open(const char* filename, unsigned int flags = 0);
// An in-memory pack over a private copy of the bytes (the caller may free its buffer at once).
// In-memory packs refuse every change.
IPackage* openStream(const unsigned char* data, unsigned int size, unsigned int flags = 0);
// Truncates or creates the file with an empty pack and opens it writable.
IPackage* create(const char* filename, unsigned int blockSize = kDefaultBlockSize, unsigned int userDataSize = 0);
void close(IPackage* package);   // null is ignored

// The name hash: backslashes count as slashes, ASCII letters as lower case, bytes as signed.
uint64_t stringHash(const char* name, unsigned int seed = 131);

}  // namespace zp
