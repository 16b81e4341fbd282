// Changing packages: adding and removing files, placing data, the crash-safe flush and merging.
#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>

#include "update/zpack/zpack_package.h"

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
        logLine(LogLevel::Error, "pack %s: cannot read %u bytes of %s", path_.c_str(), size, path ? path : "(null)");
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
    return addPackDataChecked(filename, nameHash, data, originSize, flags, storedBytes, stamp, newerOnly, nullptr);
}

bool Package::addPackDataChecked(const char* filename, unsigned long long nameHash, const unsigned char* data,
                                 unsigned int originSize, unsigned int flags, unsigned int storedBytes,
                                 unsigned int stamp, bool newerOnly, MergeJournal* journal) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Rows are keyed by the hash of their name, which is how readers will look them up; a source
    // that carries another hash for the name is stored under the name's own.
    if (filename && nameHash != stringHash(filename, 131)) {
        logLine(LogLevel::Warning, "pack %s: the hash given for %s is not its name's; the name's is used",
                path_.c_str(), filename);
    }
    return addPackDataLocked(filename, data, originSize, flags, storedBytes, stamp, newerOnly, journal);
}

// The data is written before any table changes, so a failed write changes nothing that readers or
// the next flush can see. Rows stay in the table (deleted) until the pack is closed, so a pack at
// the entry limit refuses even replacements: its tables could not be read back.
bool Package::addPackDataLocked(const char* filename, const unsigned char* data, unsigned int originSize,
                                unsigned int flags, unsigned int storedBytes, unsigned int stamp, bool newerOnly,
                                MergeJournal* journal) {
    if (!writable() || !storableName(filename) || (!data && storedBytes > 0)) return false;
    uint64_t hash = stringHash(filename, 131);
    int existing = findRow(rows_, index_, hash);
    if (existing >= 0 && newerOnly && stamp < rows_[existing].entry.stamp) return true;
    if (rows_.size() >= kMaxEntries) return false;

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
        logLine(LogLevel::Error, "pack %s: cannot write the data of %s", path_.c_str(), filename);
        releaseSpace(row);
        return false;
    }
    dirty_ = true;
    ++changes_;
    usedEnd_ = std::max(usedEnd_, row.end());
    if (existing >= 0) {
        // A merge keeps the space of what it replaces until it is flushed: undoing it brings the
        // replaced row back, and its bytes must still be there.
        deleteRow(existing, journal == nullptr);
        if (journal) journal->replaced.push_back(existing);
    }
    insertRow(std::move(row));
    if (journal) {
        journal->added.push_back(static_cast<int32_t>(rows_.size() - 1));
        ++journal->changes;
    }
    return true;
}

// The first gap that holds the data and stays clear of the tables in the file; else right after
// the last data that must stay when that is clear of them; else the end of the used area (the gap
// left before it joins the free space).
uint64_t Package::placeData(uint32_t size) {
    if (size == 0) return kHeaderBytes;
    uint64_t offset = 0;
    if (space_.takeFirst(size, offset)) return offset;
    const uint64_t tableStart = header_.entryTableOffset;
    const bool fitsBefore = !overlaps(occupiedEnd_, occupiedEnd_ + size, tableStart, header_.tablesEnd()) &&
                            (rows_.empty() || occupiedEnd_ + size <= tableStart);
    offset = fitsBefore ? occupiedEnd_ : usedEnd_;
    space_.add(occupiedEnd_, offset);
    occupiedEnd_ = offset + size;
    return offset;
}

// The space of a row that no table in the file lists becomes free again.
void Package::releaseSpace(const Row& row) {
    if (row.entry.storedBytes == 0) return;
    const uint64_t start = row.entry.dataOffset;
    if (row.end() != occupiedEnd_) {
        space_.add(start, row.end());
        return;
    }
    uint64_t gapStart = 0;
    occupiedEnd_ = space_.removeEndingAt(start, gapStart) ? gapStart : start;
}

void Package::deleteRow(int32_t number, bool freeSpace) {
    Row& row = rows_[number];
    row.entry.entryFlags |= kFileDeleted;
    if (freeSpace && !row.committed) releaseSpace(row);
}

// Rows are appended; the index takes the new row's number and no other slot changes.
void Package::insertRow(Row row) {
    rows_.push_back(std::move(row));
    if (4 * rows_.size() > index_.slots.size()) {
        buildIndex(rows_, index_);   // cannot fail: the row count is checked and hashes are unique
        return;
    }
    const int32_t number = static_cast<int32_t>(rows_.size() - 1);
    uint32_t slot = static_cast<uint32_t>(rows_[number].entry.nameHash) & index_.mask;
    while (index_.slots[slot] != -1) slot = (slot + 1) & index_.mask;
    index_.slots[slot] = number;
}

// Row numbers by data offset (rows of equal offset in the order they were added): the rows added
// since the last call are sorted and merged in.
const std::vector<int32_t>& Package::ordered() {
    const size_t sorted = order_.size();
    if (sorted == rows_.size()) return order_;
    for (size_t number = sorted; number < rows_.size(); ++number) order_.push_back(static_cast<int32_t>(number));
    auto byOffset = [this](int32_t a, int32_t b) {
        uint64_t offsetA = rows_[a].entry.dataOffset, offsetB = rows_[b].entry.dataOffset;
        return offsetA != offsetB ? offsetA < offsetB : a < b;
    };
    std::sort(order_.begin() + sorted, order_.end(), byOffset);
    std::inplace_merge(order_.begin(), order_.begin() + sorted, order_.end(), byOffset);
    return order_;
}

// The gaps between the data that must stay where it is: rows that are live or listed as live by
// the file's tables.
void Package::rebuildSpace() {
    space_.reset(header_.entryTableOffset, header_.tablesEnd());
    uint64_t end = kHeaderBytes;
    for (int32_t number : ordered()) {
        const Row& row = rows_[number];
        if ((!row.live() && !row.committed) || row.entry.storedBytes == 0) continue;
        if (row.entry.dataOffset > end) space_.add(end, row.entry.dataOffset);
        end = std::max(end, row.end());
    }
    occupiedEnd_ = end;
}

bool Package::removeFile(const char* filename) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!writable()) return false;
    int number = find(filename);
    if (number < 0) return false;
    deleteRow(number, true);
    dirty_ = true;
    ++changes_;
    return true;
}

bool Package::writeFileUserData(const char* filename, const unsigned char* data, unsigned int size) {
    std::lock_guard<std::mutex> lock(mutex_);
    int number = find(filename);
    if (!writable() || number < 0 || !data) return false;
    std::vector<uint8_t>& user = rows_[number].userData;
    std::memcpy(user.data(), data, std::min<size_t>(size, user.size()));
    dirty_ = true;
    ++changes_;
    return true;
}

// ---- writing the tables ----

void Package::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    flushLocked();
}

// 1. backup of the header and tables in the file; 2. the header marked as updating; 3. the new
// tables, clear of the old ones; 4. the new header; 5. no backup. Until step 4 has landed, an open
// restores the old tables from the backup. The state in memory changes only once the new header
// is in the file, so a flush that fails leaves the package as it was (still dirty).
bool Package::flushLocked() {
    if (!writable() || !dirty_) return true;
    const std::string backupPath = path_ + ".bak";
    if (!writeBackup(backupPath)) {
        logLine(LogLevel::Error, "pack %s: cannot write the backup %s", path_.c_str(), backupPath.c_str());
        return false;
    }
    PackHeader marked = header_;
    marked.updatingFlag = 1;
    uint8_t raw[kHeaderBytes];
    encodeHeader(marked, raw);
    PackHeader updated = header_;
    if (!image_->writeAt(0, raw, kHeaderBytes) || !image_->sync() || !writeTables(updated)) {
        logLine(LogLevel::Error, "pack %s: cannot write the tables", path_.c_str());
        encodeHeader(header_, raw);   // the old tables are intact: point back at them
        if (image_->writeAt(0, raw, kHeaderBytes) && image_->sync()) unlink(backupPath.c_str());
        return false;
    }
    encodeHeader(updated, raw);
    if (!image_->writeAt(0, raw, kHeaderBytes) || !image_->sync()) {
        // The file still points at the backup, which stays; the next open restores from it.
        logLine(LogLevel::Error, "pack %s: cannot write the header", path_.c_str());
        return false;
    }
    header_ = updated;
    usedEnd_ = std::max(usedEnd_, header_.tablesEnd());
    dirty_ = false;
    markCommitted();
    rebuildSpace();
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
    encodeTables(rows_, ordered(), header.fileEntrySize, entryTable, entryRaw, nameTable, header.nameTableRawBytes);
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
    const size_t liveRows = std::count_if(rows_.begin(), rows_.end(), [](const Row& row) { return row.live(); });
    if (liveRows == rows_.size()) return;
    std::vector<Row> kept;
    kept.reserve(liveRows);
    for (int32_t number : ordered()) {
        if (rows_[number].live()) kept.push_back(std::move(rows_[number]));
    }
    rows_.swap(kept);
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0);
    buildIndex(rows_, index_);
    rebuildSpace();
    if (writable()) dirty_ = true;
}

// ---- merging ----

// Entries are merged one at a time, each under the mutex, so that readers go on meanwhile.
bool Package::patch(IPackage* source, Callback callback, void* param, bool newerOnly) {
    if (!source || source == this || readonly()) return false;
    MergeJournal journal;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        journal.wasDirty = dirty_;
        journal.changesBefore = changes_;
    }
    const unsigned int count = source->getFileCount();
    bool ok = true;
    for (unsigned int i = 0; ok && i < count; ++i) ok = mergeEntry(*source, i, callback, param, newerOnly, journal);
    std::lock_guard<std::mutex> lock(mutex_);
    ok = ok && flushLocked();
    if (!ok) undoMerge(journal);
    std::vector<uint8_t>().swap(storedBuffer_);
    return ok;
}

bool Package::mergeEntry(IPackage& source, unsigned int number, Callback callback, void* param, bool newerOnly,
                         MergeJournal& journal) {
    char name[kMaxNameBytes + 1];
    unsigned int originSize = 0, storedBytes = 0, flags = 0, stamp = 0;
    if (!source.getFileInfo(number, name, sizeof(name), &originSize, &storedBytes, &flags, nullptr, nullptr, &stamp)) {
        return false;
    }
    if ((flags & kFileDeleted) || storedBytes == 0) return true;
    if (callback) callback(name, storedBytes, param);
    unsigned long long hash = 0;
    unsigned char* data = source.readPackData(name, &hash, &originSize, &flags, &storedBytes);
    bool ok = data && addPackDataChecked(name, hash, data, originSize, flags, storedBytes, stamp, newerOnly, &journal);
    std::free(data);
    if (!ok) logLine(LogLevel::Error, "pack %s: the merge is undone, %s could not be merged", path_.c_str(), name);
    return ok;
}

// Drops the rows the merge added and brings back the ones it replaced. Their data lies in space
// that no table in the file lists, so the file needs no change; the state in memory is that of
// before the merge (with any change another thread made meanwhile).
void Package::undoMerge(const MergeJournal& journal) {
    std::vector<bool> added(rows_.size(), false);
    for (int32_t number : journal.added) added[number] = true;
    for (int32_t number : journal.replaced) {
        if (!added[number]) rows_[number].entry.entryFlags &= ~kFileDeleted;
    }
    std::vector<int32_t> renumbered(rows_.size(), -1);
    size_t kept = 0;
    for (size_t number = 0; number < rows_.size(); ++number) {
        if (added[number]) continue;
        renumbered[number] = static_cast<int32_t>(kept);
        if (kept != number) rows_[kept] = std::move(rows_[number]);
        ++kept;
    }
    rows_.resize(kept);
    // Renumbering keeps the order of the rows, so the sorted list stays sorted.
    std::vector<int32_t> order;
    order.reserve(order_.size());
    for (int32_t number : order_) {
        if (renumbered[number] >= 0) order.push_back(renumbered[number]);
    }
    order_.swap(order);
    buildIndex(rows_, index_);
    rebuildSpace();
    usedEnd_ = std::max<uint64_t>(header_.tablesEnd(), header_.entryTableOffset + header_.entryTableBytes);
    for (const Row& row : rows_) usedEnd_ = std::max(usedEnd_, row.end());
    dirty_ = journal.wasDirty || changes_ != journal.changesBefore + journal.changes;
}

}  // namespace zp
