// The pack file format: the header, the two tables, the name hash and the index.
#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "update/zpack/zpack_package.h"

namespace zp {
namespace {

constexpr int kTableCompressionLevel = 6;

// Writes the low byte first by shifting, so the file comes out the same whatever the host's byte
// order: 0x0102 is stored as 02 01 00 00.
void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void put64(uint8_t* at, uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Starts at the highest byte and shifts it up, which undoes put32 and puts no alignment demand on
// `at`.
uint32_t get32(const uint8_t* at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

uint64_t get64(const uint8_t* at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

// `offset` + `bytes` fits in an image of `size` bytes (without overflowing).
bool fits(uint64_t offset, uint64_t bytes, uint64_t size) { return offset <= size && bytes <= size - offset; }

// The tables are whole zlib streams of known size, unpacked and packed with libdeflate's one-shot
// coder: the tables of a large pack are megabytes, rewritten on every flush, and zlib's streaming
// coder spent most of a merge's time on them. The streams are plain zlib streams either way.
bool unpack(const std::vector<uint8_t>& stored, uint64_t rawBytes, std::vector<uint8_t>& raw) {
    // This test comes before the allocation because rawBytes derives from header fields, and a
    // damaged header could ask for a huge buffer.
    if (!inflatablePlausible(stored.size(), rawBytes)) return false;
    raw.assign(static_cast<size_t>(rawBytes), 0);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater) return false;
    size_t length = 0;
    libdeflate_result status = libdeflate_zlib_decompress(inflater, stored.data(), stored.size(), raw.data(),
                                                          raw.size(), &length);
    libdeflate_free_decompressor(inflater);
    // A stream that unpacks without error but to fewer bytes than expected is refused too, since
    // the header's counts would not match it.
    return status == LIBDEFLATE_SUCCESS && length == rawBytes;
}

// The stored form of a table: compressed when that succeeds and is smaller.
void pack(const std::vector<uint8_t>& raw, std::vector<uint8_t>& stored) {
    // The raw copy stands unless compression wins, so a failed allocation or a compressor that
    // returns 0 still leaves a usable table.
    stored = raw;
    if (raw.empty()) return;
    libdeflate_compressor* deflater = libdeflate_alloc_compressor(kTableCompressionLevel);
    if (!deflater) return;
    std::vector<uint8_t> packed(libdeflate_zlib_compress_bound(deflater, raw.size()));
    size_t length = libdeflate_zlib_compress(deflater, raw.data(), raw.size(), packed.data(), packed.size());
    libdeflate_free_compressor(deflater);
    // Equal length is no gain: decodeTables takes a table whose stored length equals its raw
    // length as uncompressed, so a zlib stream of exactly that length would be misread.
    if (length > 0 && length < raw.size()) {
        packed.resize(length);
        stored.swap(packed);
    }
}

// The byte positions must mirror encodeEntry. They cover the fixed 48 bytes; user data behind them
// is copied by decodeTables and encodeTables.
void decodeEntry(const uint8_t* at, FileEntry& entry) {
    entry.dataOffset = get64(at);
    entry.nameHash = get64(at + 8);
    entry.storedBytes = get32(at + 16);
    entry.originSize = get32(at + 20);
    entry.entryFlags = get32(at + 24);
    entry.reserved28 = get32(at + 28);
    entry.contentDigest = get64(at + 32);
    entry.stamp = get32(at + 40);
    entry.reserved44 = get32(at + 44);
}

void encodeEntry(const FileEntry& entry, uint8_t* at) {
    put64(at, entry.dataOffset);
    put64(at + 8, entry.nameHash);
    put32(at + 16, entry.storedBytes);
    put32(at + 20, entry.originSize);
    put32(at + 24, entry.entryFlags);
    put32(at + 28, entry.reserved28);
    put64(at + 32, entry.contentDigest);
    put32(at + 40, entry.stamp);
    put32(at + 44, entry.reserved44);
}

// Hands out names by position, so name i belongs to record i. The last name may lack its line
// feed, but running out early fails: "a\nb" serves two rows, and a third finds `at` = 4 past the 3
// bytes.
bool splitNames(const std::vector<uint8_t>& table, std::vector<Row>& rows) {
    size_t at = 0;
    for (Row& row : rows) {
        if (at >= table.size()) return false;
        const uint8_t* start = table.data() + at;
        const void* newline = std::memchr(start, '\n', table.size() - at);
        size_t length = newline ? static_cast<const uint8_t*>(newline) - start : table.size() - at;
        row.name.assign(reinterpret_cast<const char*>(start), length);
        at += length + 1;
    }
    return true;
}

}  // namespace

// The result is stored in packs as the entry's key, so any change here makes existing files
// unfindable. "A\b" hashes as "a/b": 97, then 97 * 131 + 47 = 12754, then 12754 * 131 + 98 =
// 1670872.
uint64_t stringHash(const char* name, unsigned int seed) {
    uint64_t hash = 0;
    for (const char* c = name; *c; ++c) {
        char byte = *c;
        if (byte == '\\') {
            byte = '/';
        } else if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<char>(byte - 'A' + 'a');
        }
        // The sign extension is part of the format: byte 0xFF adds 2^64 - 1, which wraps to
        // subtracting 1. Going through int8_t gives this on platforms where plain char is unsigned
        // as well.
        hash = hash * seed + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(byte)));
    }
    return hash;
}

void encodeHeader(const PackHeader& header, uint8_t (&out)[kHeaderBytes]) {
    std::memset(out, 0, sizeof(out));
    put32(out, header.magic);
    put32(out + 4, header.version);
    put32(out + 8, header.headerBytes);
    put32(out + 12, header.entryCount);
    put64(out + 16, header.entryTableOffset);
    put64(out + 24, header.nameTableOffset);
    put32(out + 32, header.entryTableBytes);
    put32(out + 36, header.nameTableBytes);
    put32(out + 40, header.nameTableRawBytes);
    put32(out + 44, header.blockSize);
    put32(out + 48, header.reserved48);
    put32(out + 52, header.fileEntrySize);
    out[56] = header.updatingFlag;
    std::memcpy(out + 57, header.reserved57, sizeof(header.reserved57));
}

// Decodes without judging; the offsets and sizes can be relied on only after headerValid has
// accepted them.
PackHeader decodeHeader(const uint8_t* bytes) {
    PackHeader header;
    header.magic = get32(bytes);
    header.version = get32(bytes + 4);
    header.headerBytes = get32(bytes + 8);
    header.entryCount = get32(bytes + 12);
    header.entryTableOffset = get64(bytes + 16);
    header.nameTableOffset = get64(bytes + 24);
    header.entryTableBytes = get32(bytes + 32);
    header.nameTableBytes = get32(bytes + 36);
    header.nameTableRawBytes = get32(bytes + 40);
    header.blockSize = get32(bytes + 44);
    header.reserved48 = get32(bytes + 48);
    header.fileEntrySize = get32(bytes + 52);
    // A record size of 0 is read as the plain record without user data; otherwise headerValid
    // would reject the pack for too small a record.
    if (header.fileEntrySize == 0) header.fileEntrySize = kEntryRecordBytes;
    header.updatingFlag = bytes[56];
    std::memcpy(header.reserved57, bytes + 57, sizeof(header.reserved57));
    return header;
}

// Requires header, entry table and name table to lie in that order without overlap and inside the
// image. The first fits() also keeps the following sum of offset and length from overflowing. A
// pack of another version passes only for reading.
bool headerValid(const PackHeader& header, uint64_t imageSize, bool readOnly) {
    return header.magic == kPackMagic && header.headerBytes == kHeaderBytes &&
           header.headerBytes <= header.entryTableOffset &&
           fits(header.entryTableOffset, header.entryTableBytes, imageSize) &&
           header.entryTableOffset + header.entryTableBytes <= header.nameTableOffset &&
           fits(header.nameTableOffset, header.nameTableBytes, imageSize) && header.blockSize >= kMinBlockSize &&
           (header.version == kPackVersion || readOnly) && header.fileEntrySize >= kEntryRecordBytes &&
           header.entryCount <= kMaxEntries;
}

bool decodeTables(const PackHeader& header, const std::vector<uint8_t>& entryTable,
                  const std::vector<uint8_t>& nameTable, bool wantNames, std::vector<Row>& rows) {
    const uint64_t recordBytes = header.fileEntrySize;
    const uint64_t rawBytes = recordBytes * header.entryCount;
    std::vector<uint8_t> unpacked;
    const std::vector<uint8_t>* records = &entryTable;
    // No flag tells whether the table is compressed; its length does. With 10 records of 48 bytes,
    // a table of 480 bytes is raw and any other length must be a zlib stream that unpacks to 480.
    if (header.entryTableBytes != rawBytes) {
        if (!unpack(entryTable, rawBytes, unpacked)) return false;
        records = &unpacked;
    }
    rows.assign(header.entryCount, Row());
    for (uint32_t i = 0; i < header.entryCount; ++i) {
        const uint8_t* at = records->data() + i * recordBytes;
        Row& row = rows[i];
        decodeEntry(at, row.entry);
        // An offset this large cannot be part of a real file; keeping it out avoids overflow later.
        if (row.entry.dataOffset > (uint64_t(1) << 62)) return false;
        // Whatever a record holds beyond the fixed part is user data. The range would run
        // backwards if fileEntrySize were below kEntryRecordBytes, which headerValid rules out.
        row.userData.assign(at + kEntryRecordBytes, at + recordBytes);
        row.committed = row.live();
    }
    // Without names the rows are complete except for an empty `name`; findRow still works, as it
    // compares hashes only.
    if (!wantNames) return true;
    if (header.entryCount == 0) return true;
    // Even an empty name takes up a line feed, so a pack with entries cannot have an empty name
    // table.
    if (header.nameTableBytes == 0) return false;
    if (header.nameTableBytes == header.nameTableRawBytes) return splitNames(nameTable, rows);
    std::vector<uint8_t> names;
    return unpack(nameTable, header.nameTableRawBytes, names) && splitNames(names, rows);
}

// Writes records and names in the sequence given by `order`, keeping the pairing splitNames relies
// on. `order` should list each row once: the record buffer is sized by `rows`, so a missing row
// would leave a zeroed record without a name. User data must fit in fileEntrySize minus the fixed
// part.
void encodeTables(const std::vector<Row>& rows, const std::vector<int32_t>& order, uint32_t fileEntrySize,
                  std::vector<uint8_t>& entryTable, uint32_t& entryRawBytes, std::vector<uint8_t>& nameTable,
                  uint32_t& nameRawBytes) {
    std::vector<uint8_t> records(rows.size() * fileEntrySize, 0);
    size_t nameBytes = 0;
    for (const Row& row : rows) nameBytes += row.name.size() + 1;
    std::vector<uint8_t> names;
    names.reserve(nameBytes);
    for (size_t i = 0; i < order.size(); ++i) {
        const Row& row = rows[order[i]];
        uint8_t* at = records.data() + i * fileEntrySize;
        encodeEntry(row.entry, at);
        std::copy(row.userData.begin(), row.userData.end(), at + kEntryRecordBytes);
        names.insert(names.end(), row.name.begin(), row.name.end());
        names.push_back('\n');
    }
    entryRawBytes = static_cast<uint32_t>(records.size());
    nameRawBytes = static_cast<uint32_t>(names.size());
    pack(records, entryTable);
    pack(names, nameTable);
}

// Builds an open-addressing table of row numbers, with -1 for a free slot. At least four slots per
// row keep probe chains short and guarantee free slots: 1000 rows need 4000 or more. Masking
// replaces a modulo, so the slot count must be a power of two.
bool buildIndex(const std::vector<Row>& rows, PackIndex& index) {
    uint64_t slots = kFirstIndexSlots;
    while (slots < 4 * static_cast<uint64_t>(rows.size())) {
        slots *= 2;
        if (slots > kMaxIndexSlots) return false;
    }
    index.slots.assign(slots, -1);
    index.mask = static_cast<uint32_t>(slots - 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        const FileEntry& entry = rows[i].entry;
        uint32_t slot = static_cast<uint32_t>(entry.nameHash) & index.mask;
        while (index.slots[slot] != -1) {
            const Row& other = rows[index.slots[slot]];
            // Two live rows with one hash could not be told apart by findRow, so the index is
            // refused. A deleted row may share its hash with a live one, as happens after a file
            // is replaced.
            if (other.entry.nameHash == entry.nameHash && other.live() && rows[i].live()) return false;
            slot = (slot + 1) & index.mask;
        }
        index.slots[slot] = static_cast<int32_t>(i);
    }
    return true;
}

// Probes from the hash's home slot exactly as buildIndex does; the free slots left there end the
// loop for an unknown hash. The index holds row numbers, so it is valid only while the rows keep
// their positions.
int findRow(const std::vector<Row>& rows, const PackIndex& index, uint64_t hash) {
    if (index.slots.empty()) return -1;
    uint32_t slot = static_cast<uint32_t>(hash) & index.mask;
    for (;;) {
        int32_t number = index.slots[slot];
        if (number == -1) return -1;
        const Row& row = rows[number];
        // A deleted row with the right hash is stepped over instead of ending the search, because
        // the live row of that name may sit further along the chain.
        if (row.entry.nameHash == hash && row.live()) return number;
        slot = (slot + 1) & index.mask;
    }
}

}  // namespace zp
