// Opening packages (with the restore from the backup) and reading them; the free functions.
#include <fcntl.h>
#include <unistd.h>

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>

#include "update/zpack/zpack_package.h"

namespace zp {
namespace {

constexpr unsigned int kMaxUserDataSize = 1u << 16;

// A table of zero bytes succeeds as long as the offset is not past the end of the image.
bool readTable(PackImage& image, uint64_t offset, uint32_t bytes, std::vector<uint8_t>& out) {
    out.resize(bytes);
    return image.readAt(offset, out.data(), bytes);
}

// A name that is too long is cut so that the terminator still fits: "abcdef" with a capacity of 4
// gives "abc". A null buffer or zero capacity writes nothing.
void copyName(const std::string& name, char* buffer, unsigned int capacity) {
    if (!buffer || capacity == 0) return;
    size_t length = std::min<size_t>(name.size(), capacity - 1);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
}

// The sum is made in 64 bits, so a size of 4294967295 plus the terminator does not wrap to 0. Zero
// bytes still request one, which leaves null to mean only that memory ran out. The block comes
// from malloc and must be released with free.
unsigned char* allocate(uint64_t bytes, bool addTerminator) {
    uint64_t total = bytes + (addTerminator ? 1 : 0);
    auto* out = static_cast<unsigned char*>(std::malloc(total > 0 ? total : 1));
    if (out && addTerminator) out[bytes] = 0;
    return out;
}

}  // namespace

// Nothing is read here: load must succeed before the package is used. The image belongs to the
// package from now on and is deleted by the destructor.
Package::Package(PackImage* image, std::string path, bool readOnly, bool inMemory)
    : image_(image), path_(std::move(path)), readOnly_(readOnly), inMemory_(inMemory) {}

// Closing: the rows of deleted entries are dropped (their names with them) and a changed pack is
// flushed before the file is closed.
Package::~Package() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropDeletedRows();
        if (dirty_) flushLocked();
        if (inflater_) libdeflate_free_decompressor(inflater_);
    }
    delete image_;
}

// ---- opening ----

bool Package::load(bool wantNames) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint8_t raw[kHeaderBytes];
    if (image_->size() < kHeaderBytes || !image_->readAt(0, raw, kHeaderBytes)) return false;
    PackHeader header = decodeHeader(raw);
    // Tables are read from the pack itself only while the updating flag is clear. If they are
    // damaged then, opening fails without trying the backup, which is meant for an interrupted
    // update.
    if (header.updatingFlag == 0 && headerValid(header, image_->size(), readOnly_) &&
        loadTablesFrom(header, *image_, header.entryTableOffset, header.nameTableOffset, wantNames)) {
        adoptTables(header);
        return true;
    }
    // A memory image has no path from which a backup name could be built, so an interrupted pack
    // given as a stream is refused.
    if (header.updatingFlag != 0 && !inMemory_) return restoreFromBackup(wantNames);
    return false;
}

// Everything is decoded into locals, and members change only after the last check has passed, so a
// failure leaves the package as it was. `tables` may be the pack or its backup, which is why the
// two positions are passed separately instead of being taken from the header.
bool Package::loadTablesFrom(const PackHeader& header, PackImage& tables, uint64_t entryAt, uint64_t nameAt,
                             bool wantNames) {
    std::vector<uint8_t> entryTable, nameTable;
    if (!readTable(tables, entryAt, header.entryTableBytes, entryTable)) return false;
    if (wantNames && !readTable(tables, nameAt, header.nameTableBytes, nameTable)) return false;
    std::vector<Row> rows;
    if (!decodeTables(header, entryTable, nameTable, wantNames, rows)) return false;
    // Placement relies on offset order; a table written out of order is put back in order.
    auto byOffset = [](const Row& a, const Row& b) { return a.entry.dataOffset < b.entry.dataOffset; };
    // Sorting comes before buildIndex because the index stores row numbers, which a later
    // reordering would make point to other rows. The stable sort keeps rows with equal offsets in
    // their stored sequence.
    if (!std::is_sorted(rows.begin(), rows.end(), byOffset)) std::stable_sort(rows.begin(), rows.end(), byOffset);
    PackIndex index;
    if (!buildIndex(rows, index)) return false;
    rows_.swap(rows);
    order_.resize(rows_.size());
    // The rows are now sorted by offset, so the order by offset is simply 0, 1, 2 and so on.
    std::iota(order_.begin(), order_.end(), 0);
    index_ = std::move(index);
    namesLoaded_ = wantNames;
    return true;
}

// The tables were being rewritten when the process ended: the backup holds the old header and
// tables, and the data they describe is still in place.
bool Package::restoreFromBackup(bool wantNames) {
    std::string backupPath = path_ + ".bak";
    std::unique_ptr<PackImage> backup(openFileImage(backupPath, true));
    uint8_t raw[kHeaderBytes];
    if (!backup || !backup->readAt(0, raw, kHeaderBytes)) return false;
    PackHeader header = decodeHeader(raw);
    // The flag is cleared in the decoded copy, so the header that is adopted describes a finished
    // update.
    header.updatingFlag = 0;
    // The data is still in the pack, so the header is checked against the pack's size, not the
    // backup's. In the backup the tables follow the header directly: with an entry table of 480
    // bytes, the names start at 128 + 480 = 608.
    if (!headerValid(header, image_->size(), readOnly_) ||
        !loadTablesFrom(header, *backup, kHeaderBytes, uint64_t(kHeaderBytes) + header.entryTableBytes, wantNames)) {
        return false;
    }
    adoptTables(header);
    if (readOnly_) return true;   // restored in memory; the file is fixed by a writable open
    uint8_t restored[kHeaderBytes];
    encodeHeader(header_, restored);
    if (!image_->writeAt(0, restored, kHeaderBytes) || !image_->sync()) return false;
    backup.reset();
    unlink(backupPath.c_str());
    callWriteProbe();
    logLine(LogLevel::Warning, "pack %s: restored the tables of the last finished update", path_.c_str());
    return true;
}

// A row whose data lies outside the image can never be read: it is treated as deleted, so that
// it is missing for readers and a writable pack does not place data or tables after it.
void Package::adoptTables(const PackHeader& header) {
    header_ = header;
    header_.updatingFlag = 0;
    // Both table ends are considered, so it does not matter which table lies last in the file.
    usedEnd_ = std::max<uint64_t>(header_.tablesEnd(), header_.entryTableOffset + header_.entryTableBytes);
    committedEnd_ = kHeaderBytes;
    for (Row& row : rows_) {
        if (row.end() > image_->size()) {
            row.entry.entryFlags |= kFileDeleted;
            row.committed = false;
            continue;
        }
        // Deleted rows inside the image still raise usedEnd_, but not committedEnd_. With tables
        // ending at 5600, a live row ending at 5000 and a deleted one at 5200, usedEnd_ is 5600
        // and committedEnd_ is 5000.
        usedEnd_ = std::max(usedEnd_, row.end());
        if (row.live()) committedEnd_ = std::max(committedEnd_, row.end());
    }
    // This comes last because the gaps depend on which rows are live or committed, and the loop
    // above may have changed both.
    rebuildSpace();
}

// ---- reading ----

int Package::find(const char* filename) const {
    if (!filename) return -1;
    return findRow(rows_, index_, stringHash(filename, 131));
}

bool Package::readStored(const Row& row, std::vector<uint8_t>& out) {
    out.resize(row.entry.storedBytes);
    return image_->readAt(row.entry.dataOffset, out.data(), row.entry.storedBytes);
}

bool Package::hasFile(const char* filename) {
    std::lock_guard<std::mutex> lock(mutex_);
    return find(filename) >= 0;
}

// Returns a malloc block that the caller must free, or null on failure, in which case `size` is
// left alone. The terminator is not counted in `size`: a stored entry of 100 bytes gets a block of
// 101 and reports 100. An entry with no stored bytes gives null, just like a missing one.
unsigned char* Package::readFile(const char* filename, unsigned long* size, bool addTerminator) {
    std::lock_guard<std::mutex> lock(mutex_);
    int number = find(filename);
    if (number < 0 || rows_[number].entry.storedBytes == 0) return nullptr;
    const FileEntry& entry = rows_[number].entry;
    if ((entry.entryFlags & kFileCompressed) == 0) {
        unsigned char* out = allocate(entry.storedBytes, addTerminator);
        if (!out) return nullptr;
        if (!image_->readAt(entry.dataOffset, out, entry.storedBytes)) {
            logLine(LogLevel::Error, "read %s fail, its data is outside the pack! return null", filename);
            std::free(out);
            return nullptr;
        }
        if (size) *size = entry.storedBytes;
        return out;
    }
    // A memory image hands out its bytes directly, which saves a copy. For a file they are read
    // into storedBuffer_, which all calls share and the mutex protects.
    const uint8_t* stored = image_->view(entry.dataOffset, entry.storedBytes);
    if (!stored && readStored(rows_[number], storedBuffer_)) stored = storedBuffer_.data();
    unsigned char* out = nullptr;
    // The claimed size is checked before memory is requested: 10 stored bytes may claim at most 10
    // * 1032 + 258 = 10578.
    if (stored && inflatablePlausible(entry.storedBytes, entry.originSize)) {
        out = allocate(entry.originSize, addTerminator);
    }
    // A non-null `out` implies a non-null `stored`, because the block is allocated only after that
    // test. Freeing a null `out` below is harmless.
    if (!out || !inflateInto(stored, entry.storedBytes, out, entry.originSize)) {
        logLine(LogLevel::Error, "read %s fail, dstlen != entry.originSize! return null", filename);
        std::free(out);
        return nullptr;
    }
    if (size) *size = entry.originSize;
    return out;
}

// One whole zlib stream into exactly `originSize` bytes.
bool Package::inflateInto(const uint8_t* stored, uint32_t storedBytes, uint8_t* out, uint32_t originSize) {
    if (!inflater_) inflater_ = libdeflate_alloc_decompressor();
    // Passing null for the actual output size makes libdeflate report an error when the stream
    // yields fewer bytes than expected, not only when it yields more.
    return inflater_ &&
           libdeflate_zlib_decompress(inflater_, stored, storedBytes, out, originSize, nullptr) == LIBDEFLATE_SUCCESS;
}

// Rows marked deleted are counted until they are dropped, so this can exceed the number of files
// that can be found.
unsigned int Package::getFileCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<unsigned int>(rows_.size());
}

void Package::fillInfo(const Row& row, char* nameBuffer, unsigned int nameBufferSize, unsigned int* originSize,
                       unsigned int* storedBytes, unsigned int* entryFlags, unsigned long long* contentDigest,
                       unsigned int* stamp) const {
    copyName(row.name, nameBuffer, nameBufferSize);
    if (originSize) *originSize = row.entry.originSize;
    if (storedBytes) *storedBytes = row.entry.storedBytes;
    if (entryFlags) *entryFlags = row.entry.entryFlags;
    if (contentDigest) *contentDigest = row.entry.contentDigest;
    if (stamp) *stamp = row.entry.stamp;
}

// The index follows the order of data offsets, not the order in which files were added, so changes
// to the pack can shift it. Deleted rows keep a place here; the caller can tell them by
// kFileDeleted in the entry flags.
bool Package::getFileInfo(unsigned int index, char* nameBuffer, unsigned int nameBufferSize, unsigned int* originSize,
                          unsigned int* storedBytes, unsigned int* entryFlags, unsigned int*,
                          unsigned long long* contentDigest, unsigned int* stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= rows_.size()) return false;
    fillInfo(rows_[ordered()[index]], nameBuffer, nameBufferSize, originSize, storedBytes, entryFlags, contentDigest, stamp);
    return true;
}

bool Package::getFileInfo(const char* filename, char* nameBuffer, unsigned int nameBufferSize,
                          unsigned int* originSize, unsigned int* storedBytes, unsigned int* entryFlags,
                          unsigned int*, unsigned long long* contentDigest, unsigned int* stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    int number = find(filename);
    if (number < 0) return false;
    fillInfo(rows_[number], nameBuffer, nameBufferSize, originSize, storedBytes, entryFlags, contentDigest, stamp);
    // Without loaded names row.name is empty, and fillInfo has just written an empty string; the
    // name the caller asked for takes its place.
    if (!namesLoaded_) copyName(filename, nameBuffer, nameBufferSize);
    return true;
}

// Hands out the bytes as they are stored, without unpacking; a compressed entry stays compressed,
// and entryFlags and originSize tell the caller how to treat it. The block must be freed by the
// caller. The outputs are filled only after the read has succeeded.
unsigned char* Package::readPackData(const char* filename, unsigned long long* nameHash, unsigned int* originSize,
                                     unsigned int* entryFlags, unsigned int* storedBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    int number = find(filename);
    if (number < 0 || rows_[number].entry.storedBytes == 0) return nullptr;
    const FileEntry& entry = rows_[number].entry;
    unsigned char* out = allocate(entry.storedBytes, false);
    if (!out || !image_->readAt(entry.dataOffset, out, entry.storedBytes)) {
        std::free(out);
        return nullptr;
    }
    if (nameHash) *nameHash = entry.nameHash;
    if (originSize) *originSize = entry.originSize;
    if (entryFlags) *entryFlags = entry.entryFlags;
    if (storedBytes) *storedBytes = entry.storedBytes;
    return out;
}

unsigned int Package::getFileUserDataSize() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The user data is whatever an entry record holds beyond its fixed 48 bytes: a record size of
    // 64 leaves 16.
    return header_.fileEntrySize - kEntryRecordBytes;
}

bool Package::readFileUserData(const char* filename, unsigned char* data, unsigned int size) {
    std::lock_guard<std::mutex> lock(mutex_);
    int number = find(filename);
    if (number < 0 || !data) return false;
    const std::vector<uint8_t>& user = rows_[number].userData;
    // Copies the smaller of the two sizes. If the row has 16 bytes and the caller passes 32, the
    // last 16 bytes of the buffer keep their contents and the result is still true.
    std::memcpy(data, user.data(), std::min<size_t>(size, user.size()));
    return true;
}

// ---- the free functions ----

IPackage* open(const char* filename, unsigned int flags) {
    if (!filename) return nullptr;
    bool readOnly = (flags & kOpenReadOnly) != 0;
    PackImage* image = openFileImage(filename, readOnly);
    if (!image) return nullptr;
    // The package owns the image from here on, so deleting the package after a failed load also
    // closes the file.
    auto* package = new Package(image, filename, readOnly, false);
    if (!package->load((flags & kOpenNoNames) == 0)) {
        delete package;
        return nullptr;
    }
    return package;
}

IPackage* openStream(const unsigned char* data, unsigned int size, unsigned int flags) {
    // Null with size 0 passes this test but fails in load, because an empty image is smaller than
    // a header.
    if (!data && size > 0) return nullptr;
    // The image copies the bytes, so the caller may release its buffer after this call. Being in
    // memory makes the package report itself as read-only, whatever the flags say.
    auto* package = new Package(newMemoryImage(data, size), std::string(), (flags & kOpenReadOnly) != 0, true);
    if (!package->load((flags & kOpenNoNames) == 0)) {
        delete package;
        return nullptr;
    }
    return package;
}

// A block size the format does not allow is refused before the file is touched.
IPackage* create(const char* filename, unsigned int blockSize, unsigned int userDataSize) {
    // These checks must precede the open, because O_TRUNC empties an existing file at once.
    if (!filename || blockSize < kMinBlockSize || userDataSize > kMaxUserDataSize) return nullptr;
    int fd = ::open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    // The other defaults describe an empty pack: no entries, and both tables with zero bytes at
    // offset 128, right behind the header. The new file is therefore exactly 128 bytes long.
    PackHeader header;
    header.blockSize = blockSize;
    header.fileEntrySize = kEntryRecordBytes + userDataSize;
    uint8_t raw[kHeaderBytes];
    encodeHeader(header, raw);
    bool ok = write(fd, raw, kHeaderBytes) == static_cast<ssize_t>(kHeaderBytes) && fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even when the write
    // or the fsync failed.
    ok = ::close(fd) == 0 && ok;
    return ok ? open(filename, 0) : nullptr;
}

// Deleting runs the destructor, which flushes pending changes; a failure of that flush is not
// reported to the caller. Null is accepted.
void close(IPackage* package) { delete package; }

}  // namespace zp
