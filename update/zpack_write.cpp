// Changing packages: adding and removing files, placing data, the crash-safe flush and merging.
#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/base/log.h"
#include "update/zpack_package.h"

namespace zp {
namespace {

bool overlaps(uint64_t start, uint64_t end, uint64_t otherStart, uint64_t otherEnd) {
    return start < otherEnd && otherStart < end;
}

// A name the name table can hold: not empty, within the limit, no line feed (it would split the
// name in two when the table is read back).
bool storableName(const char* name) {
    if (!name || !*name) return false;
    size_t length = strnlen(name, kMaxNameBytes + 1);
    return length <= kMaxNameBytes && std::memchr(name, '\n', length) == nullptr;
}

bool readSource(const char* path, unsigned int size, std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    bytes.resize(size);
    bool ok = std::fread(bytes.data(), 1, size, file) == size;
    std::fclose(file);
    return ok;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    callWriteProbe();
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    callWriteProbe();
    return ok;
}

}  // namespace

bool Package::writable() const { return !readOnly_ && !inMemory_ && namesLoaded_; }

bool Package::dirty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dirty_;
}

// ---- adding ----

bool Package::addFile(const char* filename, const char* path, unsigned int size, unsigned int flags,
                      unsigned int* storedBytes, unsigned int* finalFlags, unsigned int, unsigned int stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!writable()) return false;
    if (size == 0) return true;
    std::vector<uint8_t> bytes;
    if (!path || !readSource(path, size, bytes)) {
        GXLOGE("pack %s: cannot read %u bytes of %s", path_.c_str(), size, path ? path : "(null)");
        return false;
    }
    const uint8_t* stored = bytes.data();
    uLongf storedLength = size;
    std::vector<uint8_t> packed;
    if (flags & kFileCompressed) {
        packed.resize(compressBound(size));
        uLongf length = packed.size();
        // Compressed only when that saves at least a tenth: below that, unpacking costs more than it saves.
        if (compress(packed.data(), &length, bytes.data(), size) == Z_OK &&
            static_cast<uint64_t>(length) * 10 < static_cast<uint64_t>(size) * 9) {
            stored = packed.data();
            storedLength = length;
        } else {
            flags &= ~kFileCompressed;
        }
    }
    unsigned int length32 = static_cast<unsigned int>(storedLength);
    if (!addPackDataLocked(filename, stored, size, flags, length32, stamp, false)) return false;
    if (storedBytes) *storedBytes = length32;
    if (finalFlags) *finalFlags = flags;
    return true;
}

bool Package::addPackData(const char* filename, unsigned long long nameHash, const unsigned char* data,
                          unsigned int originSize, unsigned int flags, unsigned int storedBytes, unsigned int stamp,
                          bool newerOnly) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Rows are keyed by the hash of their name, which is how readers will look them up; a source
    // that carries another hash for the name is stored under the name's own.
    if (filename && nameHash != stringHash(filename, 131)) {
        GXLOGW("pack %s: the hash given for %s is not its name's; the name's is used", path_.c_str(), filename);
    }
    return addPackDataLocked(filename, data, originSize, flags, storedBytes, stamp, newerOnly);
}

// The data is written before any table changes, so a failed write changes nothing that readers or
// the next flush can see.
bool Package::addPackDataLocked(const char* filename, const unsigned char* data, unsigned int originSize,
                                unsigned int flags, unsigned int storedBytes, unsigned int stamp, bool newerOnly) {
    if (!writable() || !storableName(filename) || (!data && storedBytes > 0)) return false;
    uint64_t hash = stringHash(filename, 131);
    int existing = findRow(rows_, index_, hash);
    if (existing >= 0 && newerOnly && stamp < rows_[existing].entry.stamp) return true;
    if (existing < 0 && rows_.size() >= kMaxEntries) return false;

    Row row;
    row.name = filename;
    row.userData.assign(header_.fileEntrySize - kEntryRecordBytes, 0);
    row.entry.dataOffset = placeData(storedBytes);
    row.entry.nameHash = hash;
    row.entry.storedBytes = storedBytes;
    row.entry.originSize = originSize;
    row.entry.entryFlags = flags & ~kFileDeleted;
    row.entry.stamp = stamp;
    if (storedBytes > 0 && !image_->writeAt(row.entry.dataOffset, data, storedBytes)) {
        GXLOGE("pack %s: cannot write the data of %s", path_.c_str(), filename);
        return false;
    }
    dirty_ = true;
    usedEnd_ = std::max(usedEnd_, row.end());
    if (existing >= 0) rows_[existing].entry.entryFlags |= kFileDeleted;
    insertRow(std::move(row));
    return true;
}

// The first gap before a row that holds the data and stays clear of the tables in the file;
// else right after the last row when that is clear of them; else the end of the used area. Rows
// that are live, or that the file's tables still list as live, occupy their space.
uint64_t Package::placeData(uint32_t size) const {
    const uint64_t tableStart = header_.entryTableOffset;
    const uint64_t tableEnd = header_.tablesEnd();
    uint64_t previousEnd = kHeaderBytes;
    for (const Row& row : rows_) {
        if (!row.live() && !row.committed) continue;
        uint64_t offset = row.entry.dataOffset;
        if (offset >= previousEnd && offset - previousEnd >= size &&
            !overlaps(previousEnd, previousEnd + size, tableStart, tableEnd)) {
            return previousEnd;
        }
        previousEnd = std::max(previousEnd, row.end());
    }
    if (!overlaps(previousEnd, previousEnd + size, tableStart, tableEnd) &&
        (rows_.empty() || previousEnd + size <= tableStart)) {
        return previousEnd;
    }
    return usedEnd_;
}

// Keeps the rows in offset order; index slots of the rows after the new one move up by one.
void Package::insertRow(Row row) {
    auto at = std::upper_bound(rows_.begin(), rows_.end(), row.entry.dataOffset,
                               [](uint64_t offset, const Row& other) { return offset < other.entry.dataOffset; });
    const int32_t position = static_cast<int32_t>(at - rows_.begin());
    const bool appended = at == rows_.end();
    rows_.insert(at, std::move(row));
    if (4 * rows_.size() > index_.slots.size()) {
        buildIndex(rows_, index_);   // cannot fail: the row count is checked and hashes are unique
        return;
    }
    if (!appended) {
        for (int32_t& slot : index_.slots) {
            if (slot >= position) ++slot;
        }
    }
    uint32_t slot = static_cast<uint32_t>(rows_[position].entry.nameHash) & index_.mask;
    while (index_.slots[slot] != -1) slot = (slot + 1) & index_.mask;
    index_.slots[slot] = position;
}

bool Package::removeFile(const char* filename) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!writable()) return false;
    int number = find(filename);
    if (number < 0) return false;
    rows_[number].entry.entryFlags |= kFileDeleted;
    dirty_ = true;
    return true;
}

bool Package::writeFileUserData(const char* filename, const unsigned char* data, unsigned int size) {
    std::lock_guard<std::mutex> lock(mutex_);
    int number = find(filename);
    if (!writable() || number < 0 || !data) return false;
    std::vector<uint8_t>& user = rows_[number].userData;
    std::memcpy(user.data(), data, std::min<size_t>(size, user.size()));
    dirty_ = true;
    return true;
}

// ---- writing the tables ----

void Package::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    flushLocked();
}

// 1. backup of the header and tables in the file; 2. the header marked as updating; 3. the new
// tables, clear of the old ones; 4. the new state in memory; 5. the new header; 6. no backup.
// Until step 5 has landed, an open restores the old tables from the backup.
bool Package::flushLocked() {
    if (!writable() || !dirty_) return true;
    const std::string backupPath = path_ + ".bak";
    if (!writeBackup(backupPath)) {
        GXLOGE("pack %s: cannot write the backup %s", path_.c_str(), backupPath.c_str());
        return false;
    }
    PackHeader marked = header_;
    marked.updatingFlag = 1;
    uint8_t raw[kHeaderBytes];
    encodeHeader(marked, raw);
    PackHeader updated = header_;
    if (!image_->writeAt(0, raw, kHeaderBytes) || !image_->sync() || !writeTables(updated)) {
        GXLOGE("pack %s: cannot write the tables", path_.c_str());
        encodeHeader(header_, raw);   // the old tables are intact: point back at them
        if (image_->writeAt(0, raw, kHeaderBytes) && image_->sync()) unlink(backupPath.c_str());
        return false;
    }
    header_ = updated;
    if (!buildIndex(rows_, index_)) GXLOGE("pack %s: the index could not be rebuilt", path_.c_str());
    usedEnd_ = std::max(usedEnd_, header_.tablesEnd());
    dirty_ = false;
    markCommitted();
    encodeHeader(header_, raw);
    if (!image_->writeAt(0, raw, kHeaderBytes) || !image_->sync()) {
        // The file still points at the backup, which stays; the next open restores from it.
        GXLOGE("pack %s: cannot write the header", path_.c_str());
        return false;
    }
    unlink(backupPath.c_str());
    callWriteProbe();
    return true;
}

bool Package::writeBackup(const std::string& backupPath) {
    uint8_t raw[kHeaderBytes];
    encodeHeader(header_, raw);
    std::vector<uint8_t> bytes(raw, raw + kHeaderBytes);
    bytes.resize(kHeaderBytes + uint64_t(header_.entryTableBytes) + header_.nameTableBytes);
    uint8_t* tables = bytes.data() + kHeaderBytes;
    if (!image_->readAt(header_.entryTableOffset, tables, header_.entryTableBytes) ||
        !image_->readAt(header_.nameTableOffset, tables + header_.entryTableBytes, header_.nameTableBytes)) {
        return false;
    }
    return writeWholeFile(backupPath, bytes);
}

// Fills the table fields of `header` and writes the tables where tablesPosition says.
bool Package::writeTables(PackHeader& header) {
    header.entryCount = static_cast<uint32_t>(rows_.size());
    if (rows_.empty()) {
        header.entryTableOffset = header.nameTableOffset = kHeaderBytes;
        header.entryTableBytes = header.nameTableBytes = header.nameTableRawBytes = 0;
        return true;
    }
    std::vector<uint8_t> entryTable, nameTable;
    uint32_t entryRaw = 0;
    encodeTables(rows_, header.fileEntrySize, entryTable, entryRaw, nameTable, header.nameTableRawBytes);
    uint64_t offset = tablesPosition(entryTable.size() + nameTable.size());
    header.entryTableOffset = offset;
    header.entryTableBytes = static_cast<uint32_t>(entryTable.size());
    header.nameTableOffset = offset + entryTable.size();
    header.nameTableBytes = static_cast<uint32_t>(nameTable.size());
    return image_->writeAt(header.entryTableOffset, entryTable.data(), entryTable.size()) &&
           image_->writeAt(header.nameTableOffset, nameTable.data(), nameTable.size()) && image_->sync();
}

// After the data of the last row and of everything the file's tables list as live; after the
// current tables when it would overlap them, so that they stay intact until the header switches.
uint64_t Package::tablesPosition(uint64_t tableBytes) const {
    uint64_t offset = committedEnd_;
    for (const Row& row : rows_) offset = std::max(offset, row.end());
    if (overlaps(offset, offset + tableBytes, header_.entryTableOffset, header_.tablesEnd())) {
        offset = header_.tablesEnd();
    }
    return offset;
}

void Package::markCommitted() {
    committedEnd_ = kHeaderBytes;
    for (Row& row : rows_) {
        row.committed = row.live();
        if (row.committed) committedEnd_ = std::max(committedEnd_, row.end());
    }
}

// On a writable pack the shorter tables are then flushed, so a reopened pack has only live rows.
void Package::dropDeletedRows() {
    size_t before = rows_.size();
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [](const Row& row) { return !row.live(); }), rows_.end());
    if (rows_.size() == before) return;
    buildIndex(rows_, index_);
    if (writable()) dirty_ = true;
}

// ---- merging ----

bool Package::patch(IPackage* source, Callback callback, void* param, bool newerOnly) {
    if (!source || source == this || readonly()) return false;
    char name[kMaxNameBytes + 1];
    const unsigned int count = source->getFileCount();
    for (unsigned int i = 0; i < count; ++i) {
        unsigned int originSize = 0, storedBytes = 0, flags = 0, stamp = 0;
        if (!source->getFileInfo(i, name, sizeof(name), &originSize, &storedBytes, &flags, nullptr, nullptr, &stamp)) {
            return false;
        }
        if ((flags & kFileDeleted) || storedBytes == 0) continue;
        if (callback) callback(name, storedBytes, param);
        unsigned long long hash = 0;
        unsigned char* data = source->readPackData(name, &hash, &originSize, &flags, &storedBytes);
        bool ok = data && addPackData(name, hash, data, originSize, flags, storedBytes, stamp, newerOnly);
        std::free(data);
        if (!ok) return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    bool flushed = flushLocked();
    std::vector<uint8_t>().swap(storedBuffer_);
    return flushed;
}

}  // namespace zp
