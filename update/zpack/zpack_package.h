// Private to the pack library: the package object behind zp::IPackage and the pieces of the file
// format.
//
// Design note: every change to a pack must leave the state of the last finished flush readable
// after a crash. The tables of the file (and the backup that flush writes first) describe data
// that must therefore stay where it is until the next flush has finished. Each row remembers
// whether the tables in the file list it as live (`committed`); placement never reuses the space
// of such a row, even after it was replaced or removed in memory, and new tables are written
// after all of it. Space becomes free for reuse only once a flush no longer refers to it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "update/zpack/zpack.h"

namespace zp {

constexpr uint32_t kPackMagic = 0x5035564D;     // "MV5P"
constexpr uint32_t kPackVersion = 0x31303031;   // "1001"
constexpr uint32_t kHeaderBytes = 128;
constexpr uint32_t kEntryRecordBytes = 48;
constexpr uint32_t kMinBlockSize = 4096;
constexpr uint32_t kFirstIndexSlots = 256;
constexpr uint32_t kMaxIndexSlots = 1u << 20;
constexpr uint32_t kMaxEntries = kMaxIndexSlots / 4;

// A deflate stream cannot produce more than 1032 bytes per input byte (a 258-byte match coded in
// two bits), so a stored size that claims more cannot be genuine; checking this first keeps a
// damaged pack from making us allocate without limit.
constexpr uint64_t kMaxInflateRatio = 1032;
inline bool inflatablePlausible(uint64_t stored, uint64_t raw) { return raw <= stored * kMaxInflateRatio + 258; }

struct PackHeader {
    uint32_t magic = kPackMagic;
    uint32_t version = kPackVersion;
    uint32_t headerBytes = kHeaderBytes;
    uint32_t entryCount = 0;
    uint64_t entryTableOffset = kHeaderBytes;
    uint64_t nameTableOffset = kHeaderBytes;
    uint32_t entryTableBytes = 0;
    uint32_t nameTableBytes = 0;
    uint32_t nameTableRawBytes = 0;
    uint32_t blockSize = kDefaultBlockSize;
    uint32_t reserved48 = 0;
    uint32_t fileEntrySize = kEntryRecordBytes;   // 0 in a file is read as 48
    uint8_t updatingFlag = 0;
    uint8_t reserved57[71] = {};

    uint64_t tablesEnd() const { return nameTableOffset + nameTableBytes; }
};

void encodeHeader(const PackHeader& header, uint8_t (&out)[kHeaderBytes]);
PackHeader decodeHeader(const uint8_t* bytes);   // kHeaderBytes bytes
// The checks of opening, except the updating flag; `imageSize` is the pack's size.
bool headerValid(const PackHeader& header, uint64_t imageSize, bool readOnly);

// One entry as the package keeps it.
struct Row {
    FileEntry entry;
    std::string name;               // empty when names are not loaded
    std::vector<uint8_t> userData;  // fileEntrySize - 48 bytes
    bool committed = false;         // live in the tables of the file (see the design note)

    bool live() const { return (entry.entryFlags & kFileDeleted) == 0; }
    uint64_t end() const { return entry.dataOffset + entry.storedBytes; }
};

// Decodes the stored tables (unpacking them as the header says). False when they do not match
// the header.
bool decodeTables(const PackHeader& header, const std::vector<uint8_t>& entryTable,
                  const std::vector<uint8_t>& nameTable, bool wantNames, std::vector<Row>& rows);
// The tables as they are to be stored, each compressed when that is smaller.
void encodeTables(const std::vector<Row>& rows, const std::vector<int32_t>& order, uint32_t fileEntrySize, std::vector<uint8_t>& entryTable,
                  uint32_t& entryRawBytes, std::vector<uint8_t>& nameTable, uint32_t& nameRawBytes);

// The open-addressing index: entry numbers, -1 for an empty slot, size a power of two.
struct PackIndex {
    std::vector<int32_t> slots;
    uint32_t mask = 0;
};
// False when there are too many entries or two live entries share a hash.
bool buildIndex(const std::vector<Row>& rows, PackIndex& index);
int findRow(const std::vector<Row>& rows, const PackIndex& index, uint64_t hash);   // -1 when missing

// The free gaps between the data that must stay where it is (rows that are live or that the file's
// tables list as live), by address: a treap keyed by the gap's start whose nodes know the largest
// usable gap below them, so that the lowest gap that fits is found in O(log n). A gap's usable
// length stops where the tables in the file begin: data never goes over them.
class FreeSpace {
public:
    // Forgets every gap; `tableStart` and `tableEnd` are the tables in the file.
    void reset(uint64_t tableStart, uint64_t tableEnd);
    void add(uint64_t start, uint64_t end);              // merged with the gaps it touches
    bool takeFirst(uint64_t size, uint64_t& offset);     // the lowest fitting gap, shrunk from its front
    bool removeEndingAt(uint64_t end, uint64_t& start);  // the gap that ends at `end`

private:
    struct Node {
        uint64_t start, length, usable, best;   // best: the largest usable length in the subtree
        uint32_t priority;
        int32_t left, right;
    };
    int32_t make(uint64_t start, uint64_t length);
    void release(int32_t node);
    void update(int32_t node);
    uint64_t best(int32_t node) const { return node < 0 ? 0 : nodes_[node].best; }
    void split(int32_t node, uint64_t key, int32_t& less, int32_t& rest);   // less: starts below key
    int32_t merge(int32_t left, int32_t right);
    int32_t detachLast(int32_t& tree);    // removes and returns the gap with the highest start
    int32_t detachFirst(int32_t& tree);

    std::vector<Node> nodes_;
    std::vector<int32_t> spare_;
    int32_t root_ = -1;
    uint64_t tableStart_ = kHeaderBytes, tableEnd_ = kHeaderBytes;
    uint32_t seed_ = 0x9E3779B9u;
};

// The library's log (see setLogSink).
void logLine(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where a package's bytes are: a file, or a private memory image.
class PackImage {
public:
    virtual ~PackImage() = default;
    virtual uint64_t size() const = 0;
    virtual bool readAt(uint64_t offset, void* out, size_t length) = 0;   // false past the end
    virtual const uint8_t* view(uint64_t offset, size_t length) = 0;     // memory images only
    virtual bool writeAt(uint64_t offset, const void* bytes, size_t length) = 0;
    virtual bool sync() = 0;
};

class Package : public IPackage {
public:
    // Takes the image. `path` is the file (empty for a memory image).
    Package(PackImage* image, std::string path, bool readOnly, bool inMemory);
    ~Package() override;

    // Reads the header and the tables (restoring from the backup when the header says so).
    bool load(bool wantNames);

    bool readonly() const override { return readOnly_ || inMemory_; }
    const char* packageFilename() const override { return path_.c_str(); }
    bool hasFile(const char* filename) override;
    unsigned char* readFile(const char* filename, unsigned long* size, bool addTerminator) override;
    unsigned int getFileCount() override;
    bool getFileInfo(unsigned int index, char* nameBuffer, unsigned int nameBufferSize, unsigned int* originSize,
                     unsigned int* storedBytes, unsigned int* entryFlags, unsigned int* unused,
                     unsigned long long* contentDigest, unsigned int* stamp) override;
    bool getFileInfo(const char* filename, char* nameBuffer, unsigned int nameBufferSize, unsigned int* originSize,
                     unsigned int* storedBytes, unsigned int* entryFlags, unsigned int* unused,
                     unsigned long long* contentDigest, unsigned int* stamp) override;
    bool addFile(const char* filename, const char* path, unsigned int size, unsigned int flags,
                 unsigned int* storedBytes, unsigned int* finalFlags, unsigned int unused,
                 unsigned int stamp) override;
    bool removeFile(const char* filename) override;
    bool dirty() override;
    void flush() override;
    bool defrag(Callback, void*) override { return true; }
    unsigned int getFileUserDataSize() override;
    bool writeFileUserData(const char* filename, const unsigned char* data, unsigned int size) override;
    bool readFileUserData(const char* filename, unsigned char* data, unsigned int size) override;
    bool patch(IPackage* source, Callback callback, void* param, bool newerOnly) override;
    unsigned char* readPackData(const char* filename, unsigned long long* nameHash, unsigned int* originSize,
                                unsigned int* entryFlags, unsigned int* storedBytes) override;
    bool addPackData(const char* filename, unsigned long long nameHash, const unsigned char* data,
                     unsigned int originSize, unsigned int flags, unsigned int storedBytes, unsigned int stamp,
                     bool newerOnly) override;

private:
    // Opening.
    bool loadTablesFrom(const PackHeader& header, PackImage& tables, uint64_t entryAt, uint64_t nameAt,
                        bool wantNames);
    bool restoreFromBackup(bool wantNames);
    void adoptTables(const PackHeader& header);

    // Reading (mutex held).
    int find(const char* filename) const;
    bool readStored(const Row& row, std::vector<uint8_t>& out);
    bool inflateInto(const uint8_t* stored, uint32_t storedBytes, uint8_t* out, uint32_t originSize);
    void fillInfo(const Row& row, char* nameBuffer, unsigned int nameBufferSize, unsigned int* originSize,
                  unsigned int* storedBytes, unsigned int* entryFlags, unsigned long long* contentDigest,
                  unsigned int* stamp) const;

    // Changing (mutex held).
    bool writable() const;
    // What a merge changed, so that a failed one can be taken back.
    struct MergeJournal {
        std::vector<int32_t> added;      // rows the merge appended
        std::vector<int32_t> replaced;   // live rows it marked deleted
        bool wasDirty = false;
        uint64_t changesBefore = 0;
        uint64_t changes = 0;            // the merge's own
    };
    bool addPackDataLocked(const char* filename, const unsigned char* data, unsigned int originSize,
                           unsigned int flags, unsigned int storedBytes, unsigned int stamp, bool newerOnly,
                           MergeJournal* journal = nullptr);
    bool addPackDataChecked(const char* filename, unsigned long long nameHash, const unsigned char* data,
                            unsigned int originSize, unsigned int flags, unsigned int storedBytes, unsigned int stamp,
                            bool newerOnly, MergeJournal* journal);
    bool mergeEntry(IPackage& source, unsigned int number, Callback callback, void* param, bool newerOnly,
                    MergeJournal& journal);
    void undoMerge(const MergeJournal& journal);
    uint64_t placeData(uint32_t size);
    void releaseSpace(const Row& row);
    void insertRow(Row row);
    void deleteRow(int32_t number, bool freeSpace);
    const std::vector<int32_t>& ordered();
    void rebuildSpace();
    bool flushLocked();
    bool writeBackup(const std::string& backupPath);
    bool writeTables(PackHeader& header);
    uint64_t tablesPosition(uint64_t tableBytes) const;
    void markCommitted();
    void dropDeletedRows();

    mutable std::mutex mutex_;
    PackImage* image_;
    std::string path_;
    bool readOnly_;
    bool inMemory_;
    bool namesLoaded_ = false;
    bool dirty_ = false;
    PackHeader header_;
    std::vector<Row> rows_;                  // in the order they were added
    std::vector<int32_t> order_;             // row numbers by offset; rows after its end are not sorted in yet
    PackIndex index_;
    FreeSpace space_;
    uint64_t occupiedEnd_ = kHeaderBytes;    // the end of the last data that must stay where it is
    uint64_t changes_ = 0;                   // counts the changes, to tell a merge's own from others'
    uint64_t usedEnd_ = kHeaderBytes;        // the largest end of data or tables
    uint64_t committedEnd_ = kHeaderBytes;   // the largest end of data the file's tables list as live
    std::vector<uint8_t> storedBuffer_;      // work buffer for packed bytes
    // Entries are whole zlib streams of known size: libdeflate's one-shot decompressor unpacks them
    // two to three times faster than zlib's streaming inflate. Made on first use, kept.
    struct libdeflate_decompressor* inflater_ = nullptr;
};

// Test hook: called before, in the middle of and after every write the package makes to a file,
// and after the backup is removed. Tests end the process from it to simulate a crash.
using WriteProbe = void (*)();
void setWriteProbe(WriteProbe probe);
void callWriteProbe();

PackImage* openFileImage(const std::string& path, bool readOnly);   // null when it cannot be opened
PackImage* newMemoryImage(const unsigned char* data, size_t size);

}  // namespace zp
