// The pack library against the file format: what it writes byte for byte, what it reads from
// hand-made images (valid and damaged), placement, replacing, merging and the restore on open.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pack_test_support.h"
#include "update/zpack/zpack.h"

using namespace packtest;

namespace {

// ---- hand-made images ----

void putLE(std::string& bytes, size_t at, uint64_t value, int width) {
    // Byte i gets bits 8*i and up of the value, so the lowest byte comes first on any host: 262144
    // (0x40000) with width 4 becomes 00 00 04 00. Bits beyond the width are dropped. The string
    // must already reach to at + width, since indexing does not grow it.
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// One row of an image under construction. The stored bytes, the claimed original size and the
// flags are set independently of each other, so a case can make a record lie about its data.
struct MadeEntry {
    std::string name;
    std::string stored;
    uint32_t origin = 0;
    uint32_t flags = 0;
    uint64_t offsetOverride = 0;   // 0: where the data was put
};

// Header, data, raw entry table, raw name table: the layout the library writes, built by hand.
struct ImageBuilder {
    std::vector<MadeEntry> entries;
    // Runs last in build(), once the header is filled in. It may overwrite any field or resize the
    // image, and nothing is recomputed afterwards, so a damaged value stays as the case left it.
    std::function<void(std::string& image)> tamper;

    ImageBuilder& add(const std::string& name, const std::string& content) {
        entries.push_back({name, content, static_cast<uint32_t>(content.size()), 0, 0});
        return *this;
    }
    // The buffer starts at zlib's worst-case size and compress() puts the real length into
    // `length`. Without the resize the zero bytes left at the end would count as stored data.
    ImageBuilder& addCompressed(const std::string& name, const std::string& content) {
        std::string packed(compressBound(content.size()), '\0');
        uLongf length = packed.size();
        compress(reinterpret_cast<Bytef*>(&packed[0]), &length, reinterpret_cast<const Bytef*>(content.data()),
                 content.size());
        packed.resize(length);
        entries.push_back({name, packed, static_cast<uint32_t>(content.size()), zp::kFileCompressed, 0});
        return *this;
    }

    // Lays the parts out in file order and keeps the offsets on the way. For twoFiles() the
    // script's 13 bytes start at 128, the compressed XML starts at 141, and the entry table
    // follows directly after it with 2 * 48 = 96 bytes.
    std::string build() const {
        // The header's 128 bytes are reserved first and filled at the end, because the table
        // offsets are not known before the data is in. Fields that are not set below stay 0, among
        // them the updating flag at byte 56.
        std::string image(128, '\0');
        std::vector<uint64_t> offsets;
        for (const MadeEntry& entry : entries) {
            // An override changes the offset in the record but not where the data goes: the bytes
            // are still appended here, so the other entries keep their places. 0 can mean "no
            // override" because real data starts at 128 or later.
            offsets.push_back(entry.offsetOverride ? entry.offsetOverride : image.size());
            image += entry.stored;
        }
        uint64_t entryTable = image.size();
        for (size_t i = 0; i < entries.size(); ++i) {
            // Bytes 28 to 47 of the record stay zero. No stamp or digest is given to a hand-made
            // entry, and the read test expects both to come back as 0.
            std::string record(48, '\0');
            putLE(record, 0, offsets[i], 8);
            putLE(record, 8, zp::stringHash(entries[i].name.c_str()), 8);
            putLE(record, 16, entries[i].stored.size(), 4);
            putLE(record, 20, entries[i].origin, 4);
            putLE(record, 24, entries[i].flags, 4);
            image += record;
        }
        uint64_t nameTable = image.size();
        // Names stand in entry order, each ended by a newline, so the nth name belongs to the nth
        // record. An empty name is a lone newline.
        for (const MadeEntry& entry : entries) image += entry.name + "\n";
        std::memcpy(&image[0], "MV5P1001", 8);
        putLE(image, 8, 128, 4);
        putLE(image, 12, entries.size(), 4);
        putLE(image, 16, entryTable, 8);
        putLE(image, 24, nameTable, 8);
        putLE(image, 32, nameTable - entryTable, 4);
        // The same length goes into both name size fields because these names are stored raw. A
        // case that changes the length of the name table has to change both fields.
        putLE(image, 36, image.size() - nameTable, 4);
        putLE(image, 40, image.size() - nameTable, 4);
        putLE(image, 44, 262144, 4);
        putLE(image, 52, 48, 4);
        if (tamper) tamper(image);
        return image;
    }
};

// The pack copies the image, so passing the temporary result of build() is fine: the bytes may go
// away as soon as this returns.
zp::IPackage* openImage(const std::string& image, unsigned int flags = 0) {
    return zp::openStream(reinterpret_cast<const unsigned char*>(image.data()), static_cast<unsigned int>(image.size()),
                          flags);
}

// The common starting point of the read tests. The damage cases rely on its order: entry 0 is the
// plain script and entry 1 is the compressed XML of 4000 original bytes. Its name table is 17 + 12
// = 29 bytes.
ImageBuilder twoFiles() {
    ImageBuilder builder;
    builder.add("scripts/main.lua", "print('main')").addCompressed("ui/main.xml", repeatText("<ui/>", 4000));
    return builder;
}

}  // namespace

// ---- names ----

TEST(PackNameHash, FoldsCaseAndSlashesAndCountsHighBytesAsSigned) {
    // These values pin the formula: multiply by 131, then add the next byte, modulo 2^64. "ab" is
    // 97 * 131 + 98 = 12805. Entry records store this hash, so a changed formula would no longer
    // find the files in existing packs.
    EXPECT_EQ(zp::stringHash(""), 0u);
    EXPECT_EQ(zp::stringHash("a"), 97u);
    EXPECT_EQ(zp::stringHash("ab"), 97u * 131 + 98);
    EXPECT_EQ(zp::stringHash("\xff"), ~uint64_t(0));   // -1
    // 0x80 counts as -128, which gives 15720 - 128 = 15592. Read as unsigned it would be 15848, so
    // the function must not depend on whether plain char is signed on the platform.
    EXPECT_EQ(zp::stringHash("x\x80"), uint64_t(120) * 131 - 128);
    EXPECT_EQ(zp::stringHash("UI\\Main.xml"), zp::stringHash("ui/main.xml"));
    EXPECT_NE(zp::stringHash("ui/main.xml"), zp::stringHash("ui/main.xmm"));
}

TEST(PackNames, UpperCaseAndBackslashesFindTheSameEntry) {
    zp::IPackage* pack = openImage(twoFiles().build());
    ASSERT_NE(pack, nullptr);
    EXPECT_TRUE(pack->hasFile("UI\\Main.XML"));
    EXPECT_EQ(get(pack, "UI\\Main.xml"), repeatText("<ui/>", 4000));
    EXPECT_EQ(get(pack, "Scripts/MAIN.lua"), "print('main')");
    // One letter short of a real name must miss, so a match on the beginning of a name is not
    // enough.
    EXPECT_FALSE(pack->hasFile("ui/main.xm"));
    zp::close(pack);
}

// ---- reading hand-made images ----

TEST(PackRead, ReadsAHandMadeImageAndCopiesTheBytes) {
    std::string image = twoFiles().build();
    zp::IPackage* pack = openImage(image);
    // Writing the same number of bytes reuses the string's buffer, so a pack that merely pointed
    // into it would now read 'x' everywhere.
    image.assign(image.size(), 'x');   // the pack keeps its own copy
    ASSERT_NE(pack, nullptr);
    EXPECT_TRUE(pack->readonly());
    EXPECT_EQ(pack->getFileCount(), 2u);

    unsigned long size = 0;
    unsigned char* text = pack->readFile("scripts/main.lua", &size, true);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(size, 13u);
    // A zero byte follows the content but is not counted in the size. The string comparison below
    // depends on it.
    EXPECT_EQ(text[13], 0);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "print('main')");
    // The buffer belongs to the caller and is released with free, not delete.
    std::free(text);

    char name[8];
    // The outputs start with values other than 0 to tell "set to 0" from "not touched": the digest
    // and the stamp must become 0, while `unused` must keep its 77.
    unsigned int origin = 0, stored = 0, flags = 0, unused = 77, stamp = 9;
    unsigned long long digest = 5;
    ASSERT_TRUE(pack->getFileInfo(1u, name, sizeof(name), &origin, &stored, &flags, &unused, &digest, &stamp));
    EXPECT_STREQ(name, "ui/main");   // cut to the buffer, terminated
    EXPECT_EQ(origin, 4000u);
    EXPECT_LT(stored, origin);
    EXPECT_EQ(flags, zp::kFileCompressed);
    EXPECT_EQ(unused, 77u);
    EXPECT_EQ(digest, 0u);
    EXPECT_EQ(stamp, 0u);
    // With two entries the valid indexes are 0 and 1. Further down, a null name buffer of size 0
    // is accepted, which turns the call into a plain check that the entry exists.
    EXPECT_FALSE(pack->getFileInfo(2u, name, sizeof(name)));
    EXPECT_FALSE(pack->getFileInfo("missing", name, sizeof(name)));
    EXPECT_TRUE(pack->getFileInfo("UI/MAIN.XML", nullptr, 0));
    zp::close(pack);
}

// Lookups still work here because each record carries the hash of its name. The name buffer starts
// as "junk" to show that the call writes an empty string and does not leave the buffer alone.
TEST(PackRead, WithoutNamesFilesAreFoundByHashAndNamesAreEmpty) {
    zp::IPackage* pack = openImage(twoFiles().build(), zp::kOpenNoNames);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(get(pack, "scripts/main.lua"), "print('main')");
    char name[64] = "junk";
    ASSERT_TRUE(pack->getFileInfo(0u, name, sizeof(name)));
    EXPECT_STREQ(name, "");
    zp::close(pack);
}

// Damaged images fail to open, or read the damaged entry as missing; never a read outside the image
// or an allocation the image cannot justify (both would be caught by the sanitizers).
TEST(PackRead, DamagedImagesFailToOpenOrReadTheEntryAsMissing) {
    // `change` edits a fresh twoFiles() builder. `opens` tells whether the image opens at all,
    // `mainReadable` whether the script can then be read, and `unpackFails` marks the cases where
    // the failed read must also log its message exactly once.
    struct Case {
        const char* what;
        std::function<void(ImageBuilder&)> change;
        bool opens;
        bool mainReadable;
        bool unpackFails = false;
    };
    // Turns an edit of the finished image into a change of the builder. The edit is captured by
    // value and stored; it does not run until build() has written the header.
    auto tamper = [](std::function<void(std::string&)> f) { return [f](ImageBuilder& b) { b.tamper = f; }; };
    // Apart from the intact one, the cases start from a valid image and bend it in one respect.
    // The wrapping offset is chosen to defeat a simple end check: 2^64 - 11 plus the 96 table
    // bytes wraps round to 85, which looks as if it lay inside the image.
    const Case cases[] = {
        {"intact", [](ImageBuilder&) {}, true, true},
        {"shorter than a header", tamper([](std::string& i) { i.resize(100); }), false, false},
        {"wrong magic", tamper([](std::string& i) { i[0] = 'X'; }), false, false},
        {"header size not 128", tamper([](std::string& i) { putLE(i, 8, 64, 4); }), false, false},
        {"entry table past the end", tamper([](std::string& i) { putLE(i, 16, i.size() + 8, 8); }), false, false},
        {"entry table offset wraps", tamper([](std::string& i) { putLE(i, 16, ~uint64_t(0) - 10, 8); }), false, false},
        {"entry table before the header", tamper([](std::string& i) { putLE(i, 16, 64, 8); }), false, false},
        {"name table past the end", tamper([](std::string& i) { putLE(i, 36, 1u << 30, 4); }), false, false},
        {"block size below 4096", tamper([](std::string& i) { putLE(i, 44, 1024, 4); }), false, false},
        {"entry record size below 48", tamper([](std::string& i) { putLE(i, 52, 40, 4); }), false, false},
        {"entry record size 0 is 48", tamper([](std::string& i) { putLE(i, 52, 0, 4); }), true, true},
        {"updating flag without a backup", tamper([](std::string& i) { i[56] = 1; }), false, false},
        {"count does not match the table", tamper([](std::string& i) { putLE(i, 12, 1000, 4); }), false, false},
        {"count beyond the index limit", tamper([](std::string& i) { putLE(i, 12, 300000, 4); }), false, false},
        {"fewer names than entries",
         [](ImageBuilder& b) {
             b.tamper = [](std::string& i) {
                 // The last name is cut off and both size fields drop from 29 to 17, so the sizes
                 // agree with the image again. What remains wrong is one name for two entries.
                 i.resize(i.size() - 12);   // "ui/main.xml\n"
                 putLE(i, 36, 17, 4);
                 putLE(i, 40, 17, 4);
             };
         },
         false, false},
        {"data past the end", [](ImageBuilder& b) { b.entries[0].offsetOverride = 1u << 20; }, true, false},
        {"origin size beyond any inflate",
         [](ImageBuilder& b) {
             // A valid stream is copied over the script's row, and the name is put back so that
             // the two rows do not clash. Deflate expands by about 1032 to 1 at most, so a claim
             // of nearly 4 GiB has to be refused before memory is reserved for it.
             b.entries[0] = b.entries[1];
             b.entries[0].name = "scripts/main.lua";
             b.entries[0].origin = 0xFFFFFFF0u;
         },
         true, false, true},
        {"stream that does not unpack",
         [](ImageBuilder& b) {
             // The 13 bytes of script text are not a zlib stream, so marking them as compressed
             // must make the read fail, not return the raw text.
             b.entries[0].flags = zp::kFileCompressed;
             b.entries[0].origin = 100;
         },
         true, false, true},
        {"origin size smaller than the stream", [](ImageBuilder& b) {
             // Here the stream is valid but unpacks to 4000 bytes while the record promises 100.
             // Output has to stop at the promised size, and the read has to fail.
             b.entries[0] = b.entries[1];
             b.entries[0].name = "scripts/main.lua";
             b.entries[0].origin = 100;
         }, true, false, true},
        {"two live entries with one name", [](ImageBuilder& b) { b.entries[1].name = b.entries[0].name; }, false, false},
        {"a deleted duplicate is fine",
         [](ImageBuilder& b) {
             // The copy goes in front and is the one marked deleted, so the live row comes second.
             // A loader that let the first row claim the name would lose the script.
             b.entries.insert(b.entries.begin(), b.entries[0]);
             b.entries[0].flags = zp::kFileDeleted;
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageBuilder builder = twoFiles();
        c.change(builder);
        // A new capture for each case, started before the open, so the count of 1 checked below
        // cannot include messages from an earlier case.
        PackLogCapture log;
        zp::IPackage* pack = openImage(builder.build());
        EXPECT_EQ(pack != nullptr, c.opens);
        if (!pack) continue;
        EXPECT_EQ(get(pack, "scripts/main.lua") != "<missing>", c.mainReadable);
        EXPECT_EQ(get(pack, "ui/main.xml"), repeatText("<ui/>", 4000));   // the other entry is unaffected
        if (!c.mainReadable && c.unpackFails) {
            EXPECT_EQ(log.count("read scripts/main.lua fail, dstlen != entry.originSize! return null"), 1);
        }
        zp::close(pack);
    }
}

// Bytes 4 to 7 of the magic hold the version. The explicit flag is what counts: a pack opened from
// memory reports itself as read-only in any case, yet without kOpenReadOnly this version is
// refused.
TEST(PackRead, OtherVersionsOpenOnlyReadOnly) {
    ImageBuilder builder = twoFiles();
    builder.tamper = [](std::string& image) { std::memcpy(&image[4], "1002", 4); };
    std::string image = builder.build();
    EXPECT_EQ(openImage(image, 0), nullptr);
    zp::IPackage* pack = openImage(image, zp::kOpenReadOnly);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(get(pack, "scripts/main.lua"), "print('main')");
    zp::close(pack);
}

// Both name sizes are set to 0 while two entries remain. That is an error when names are wanted,
// but kOpenNoNames does without them and finds the files by hash.
TEST(PackRead, NoNameTableFailsUnlessNamesAreNotWanted) {
    ImageBuilder builder = twoFiles();
    builder.tamper = [](std::string& image) {
        putLE(image, 36, 0, 4);
        putLE(image, 40, 0, 4);
    };
    std::string image = builder.build();
    EXPECT_EQ(openImage(image), nullptr);
    zp::IPackage* pack = openImage(image, zp::kOpenNoNames);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(get(pack, "scripts/main.lua"), "print('main')");
    zp::close(pack);
}

// ---- what the library writes ----

TEST(PackWrite, CreatedPackHasTheExactHeader) {
    TempDir dir;
    std::string path = dir.file("new.data");
    zp::IPackage* pack = zp::create(path.c_str(), 262144, 0);
    ASSERT_NE(pack, nullptr);
    EXPECT_FALSE(pack->readonly());
    EXPECT_STREQ(pack->packageFilename(), path.c_str());
    zp::close(pack);

    std::string expected(128, '\0');
    std::memcpy(&expected[0], "MV5P1001", 8);
    // Just the fields that are not 0 are set. The count and the table sizes stay 0, both tables
    // start at 128 right behind the header, and the whole file is those 128 bytes.
    putLE(expected, 8, 128, 4);
    putLE(expected, 16, 128, 8);
    putLE(expected, 24, 128, 8);
    putLE(expected, 44, 262144, 4);
    putLE(expected, 52, 48, 4);
    EXPECT_EQ(readAll(path), expected);
    // A block size of 1024 is below the 4096 that the reader demands as well, so create cannot
    // make a pack that open would then reject.
    EXPECT_EQ(zp::create(dir.file("small.data").c_str(), 1024, 0), nullptr);   // refused, nothing written
    EXPECT_FALSE(std::ifstream(dir.file("small.data")).good());
}

// The data takes bytes 128 to 132, so the entry table starts at 133. The start of the name table
// is checked against the entry table's recorded length and not against a fixed number.
TEST(PackWrite, OneFileIsLaidOutByteForByte) {
    TempDir dir;
    std::string path = dir.file("one.data");
    zp::IPackage* pack = zp::create(path.c_str());
    ASSERT_NE(pack, nullptr);
    ASSERT_TRUE(put(pack, "dir/a.txt", "hello", 7));
    EXPECT_TRUE(pack->dirty());
    pack->flush();
    EXPECT_FALSE(pack->dirty());
    zp::close(pack);

    std::string image = readAll(path);
    ParsedPack parsed = parsePack(image);
    EXPECT_EQ(image.substr(0, 8), "MV5P1001");
    EXPECT_EQ(parsed.count, 1u);
    EXPECT_EQ(image.substr(128, 5), "hello");
    EXPECT_EQ(parsed.entryOffset, 133u);   // right after the data
    EXPECT_EQ(parsed.nameOffset, parsed.entryOffset + parsed.entryBytes);
    EXPECT_EQ(parsed.nameRawBytes, 10u);
    EXPECT_EQ(parsed.nameBytes, 10u);   // "dir/a.txt\n" does not get smaller: stored as is
    EXPECT_EQ(image.substr(parsed.nameOffset), "dir/a.txt\n");
    EXPECT_EQ(image.size(), parsed.nameOffset + 10);
    EXPECT_EQ(parsed.updating, 0);
    // 57 + 71 = 128, so this covers the rest of the header: whatever follows the updating flag
    // must be written as zeros.
    EXPECT_EQ(image.substr(57, 71), std::string(71, '\0'));
    ASSERT_EQ(parsed.entries.size(), 1u);
    const ParsedEntry& entry = parsed.entries[0];
    EXPECT_EQ(entry.offset, 128u);
    EXPECT_EQ(entry.hash, zp::stringHash("dir/a.txt"));
    EXPECT_EQ(entry.stored, 5u);
    EXPECT_EQ(entry.origin, 5u);
    EXPECT_EQ(entry.flags, 0u);
    EXPECT_EQ(entry.stamp, 7u);
}

TEST(PackWrite, AnEmptyFlushedPackHasBothTablesAt128AndReopensEmpty) {
    TempDir dir;
    std::string path = dir.file("empty.data");
    zp::IPackage* pack = zp::create(path.c_str());
    // The file is added and flushed first, so the pack on disk really lists it. Removing it then
    // has to bring both tables back to 128, where its data used to start.
    ASSERT_TRUE(put(pack, "gone.txt", "soon gone"));
    pack->flush();
    ASSERT_TRUE(pack->removeFile("gone.txt"));
    zp::close(pack);   // drops the deleted row and flushes the empty tables

    ParsedPack parsed = parsePack(readAll(path));
    EXPECT_EQ(parsed.count, 0u);
    EXPECT_EQ(parsed.entryOffset, 128u);
    EXPECT_EQ(parsed.nameOffset, 128u);
    EXPECT_EQ(parsed.entryBytes + parsed.nameBytes + parsed.nameRawBytes, 0u);
    pack = zp::open(path.c_str(), 0);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->getFileCount(), 0u);
    EXPECT_FALSE(pack->hasFile("gone.txt"));
    zp::close(pack);
}

TEST(PackWrite, CompressionIsKeptOnlyWhenItSavesATenth) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        bool compressed;
    };
    // All contents are 10000 bytes, and the limit lies at 9000 stored bytes. The noise hardly
    // shrinks and the zeros nearly vanish, so the mixed cases land near 8500 (kept compressed) and
    // 9500 (stored raw).
    const Case cases[] = {
        {"text", repeatText("the same words ", 10000), true},
        {"eighty-five percent", noise(8500, 1) + std::string(1500, '\0'), true},
        {"ninety-five percent", noise(9500, 2) + std::string(500, '\0'), false},
        {"noise", noise(10000, 3), false},
    };
    zp::IPackage* pack = zp::create(dir.file("z.data").c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = dir.write(c.name, c.content);
        unsigned int stored = 0, flags = 0;
        ASSERT_TRUE(pack->addFile(c.name, source.c_str(), static_cast<unsigned int>(c.content.size()),
                                  zp::kFileCompressed, &stored, &flags, 0, 0));
        EXPECT_EQ((flags & zp::kFileCompressed) != 0, c.compressed);
        if (c.compressed) {
            // Compares stored / size with 9/10 in whole numbers; the 64-bit products cannot
            // overflow for 32-bit sizes.
            EXPECT_LT(uint64_t(stored) * 10, uint64_t(c.content.size()) * 9);
        } else {
            EXPECT_EQ(stored, c.content.size());
        }
        EXPECT_EQ(get(pack, c.name), c.content);
    }
    zp::close(pack);
}

// A missing source and one with 3 of the promised 10 bytes both fail. A size of 0 succeeds even
// though its source does not exist either. None of the three may leave a row behind or mark the
// pack dirty.
TEST(PackWrite, AddFileReportsMissingSourcesAndSkipsEmptyOnes) {
    TempDir dir;
    zp::IPackage* pack = zp::create(dir.file("p.data").c_str());
    PackLogCapture log;
    EXPECT_FALSE(pack->addFile("a", dir.file("missing").c_str(), 10, 0));
    EXPECT_FALSE(pack->addFile("b", dir.write("short", "abc").c_str(), 10, 0));   // fewer bytes than said
    EXPECT_TRUE(pack->addFile("c", dir.file("missing").c_str(), 0, 0));         // size 0: nothing stored
    EXPECT_EQ(pack->getFileCount(), 0u);
    EXPECT_FALSE(pack->dirty());
    zp::close(pack);
}

// A newline ends a name in the name table, so a name containing one would read back as two. The
// longest accepted name has 1023 bytes, and reopening shows that it also survives the trip through
// the file.
TEST(PackWrite, NamesTheNameTableCannotHoldAreRefused) {
    TempDir dir;
    zp::IPackage* pack = zp::create(dir.file("p.data").c_str());
    EXPECT_FALSE(put(pack, "", "x"));
    EXPECT_FALSE(put(pack, "two\nlines", "x"));
    EXPECT_FALSE(put(pack, std::string(1024, 'n'), "x"));
    EXPECT_TRUE(put(pack, std::string(1023, 'n'), "x"));
    zp::close(pack);
    pack = zp::open(dir.file("p.data").c_str());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(get(pack, std::string(1023, 'n')), "x");
    zp::close(pack);
}

TEST(PackWrite, ReadOnlyInMemoryAndNamelessPacksRefuseChanges) {
    TempDir dir;
    std::string path = dir.file("p.data");
    zp::IPackage* pack = zp::create(path.c_str());
    ASSERT_TRUE(put(pack, "a", "1"));
    zp::close(pack);
    std::string image = readAll(path);
    // Three ways to get a pack that cannot be changed. The second is opened from a file without
    // the read-only flag; going without names is enough to refuse changes.
    zp::IPackage* packs[] = {zp::open(path.c_str(), zp::kOpenReadOnly), zp::open(path.c_str(), zp::kOpenNoNames),
                             openImage(image)};
    std::string other = dir.write("src", "data");
    for (zp::IPackage* p : packs) {
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(put(p, "b", "2"));
        EXPECT_FALSE(p->addFile("b", other.c_str(), 4, 0));
        EXPECT_FALSE(p->removeFile("a"));
        EXPECT_EQ(get(p, "a"), "1");
        zp::close(p);
    }
    // Compared after all three packs are closed, so a flush on close that rewrote anything would
    // show up here.
    EXPECT_EQ(readAll(path), image);
}

TEST(PackWrite, ReplacingMarksTheOldEntryDeletedUntilClose) {
    TempDir dir;
    std::string path = dir.file("p.data");
    zp::IPackage* pack = zp::create(path.c_str());
    ASSERT_TRUE(put(pack, "a.txt", "first"));
    ASSERT_TRUE(put(pack, "b.txt", "other"));
    pack->flush();
    // The name differs in case alone, so it has the same hash and replaces "a.txt". The count of 3
    // is the deleted first version, "b.txt" and the new version.
    ASSERT_TRUE(put(pack, "A.TXT", "second, longer"));
    EXPECT_EQ(pack->getFileCount(), 3u);
    EXPECT_EQ(get(pack, "a.txt"), "second, longer");
    pack->flush();
    EXPECT_EQ(pack->getFileCount(), 3u);   // the deleted row stays until the pack is closed
    zp::close(pack);

    pack = zp::open(path.c_str());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->getFileCount(), 2u);
    EXPECT_EQ(get(pack, "a.txt"), "second, longer");
    EXPECT_EQ(get(pack, "b.txt"), "other");
    zp::close(pack);
}

TEST(PackWrite, DataListedInTheFileIsNotReusedBeforeTheNextFlush) {
    TempDir dir;
    std::string path = dir.file("p.data");
    zp::IPackage* pack = zp::create(path.c_str());
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(put(pack, name, std::string(100, name[0])));
    pack->flush();
    // The flushed layout is a at 128, b at 228, c at 328 and the tables from 428. Until the next
    // flush the file's header still points at those tables and they still list a and b, so after a
    // crash their old bytes must be readable.
    ASSERT_TRUE(pack->removeFile("b"));
    ASSERT_TRUE(put(pack, "d", std::string(50, 'd')));
    ASSERT_TRUE(put(pack, "a", std::string(60, 'A')));   // replaced: its old space stays too
    pack->flush();
    ParsedPack parsed = parsePack(readAll(path));
    ASSERT_NE(findEntry(parsed, "d"), nullptr);
    EXPECT_EQ(findEntry(parsed, "c")->offset, 328u);
    // Strictly greater, because offset 428 itself holds the tables that are still in use. New data
    // must avoid those as well as the old entries.
    EXPECT_GT(findEntry(parsed, "d")->offset, 428u);   // not in b's space (228)
    EXPECT_GT(findEntry(parsed, "a")->offset, 428u);   // not in a's old space (128)

    // The second flush left two neighbouring gaps, 128 to 228 and 228 to 328. "e" and "f" are 100
    // bytes each, so first fit fills the one and then the other exactly.
    ASSERT_TRUE(put(pack, "e", std::string(100, 'e')));   // after that flush, the gaps are free
    ASSERT_TRUE(put(pack, "f", std::string(100, 'f')));
    pack->flush();
    parsed = parsePack(readAll(path));
    EXPECT_EQ(findEntry(parsed, "e")->offset, 128u);
    EXPECT_EQ(findEntry(parsed, "f")->offset, 228u);
    std::map<std::string, std::string> expected = {{"a", std::string(60, 'A')}, {"c", std::string(100, 'c')},
                                                   {"d", std::string(50, 'd')}, {"e", std::string(100, 'e')},
                                                   {"f", std::string(100, 'f')}};
    EXPECT_EQ(contents(pack), expected);
    zp::close(pack);
    pack = zp::open(path.c_str());
    EXPECT_EQ(contents(pack), expected);
    zp::close(pack);
}

TEST(PackWrite, ManyEntriesGrowTheIndex) {
    TempDir dir;
    std::string path = dir.file("many.data");
    zp::IPackage* pack = zp::create(path.c_str());
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(put(pack, "f/" + std::to_string(i), std::to_string(i * 7)));
    // Replacing every third file leaves 1000 deleted rows, so the open pack carries 4000 rows.
    // After closing and reopening, 3000 remain.
    for (int i = 0; i < 3000; i += 3) ASSERT_TRUE(put(pack, "f/" + std::to_string(i), "r" + std::to_string(i)));
    for (int i = 0; i < 3000; i += 97) EXPECT_EQ(get(pack, "F/" + std::to_string(i)), i % 3 ? std::to_string(i * 7) : "r" + std::to_string(i));
    zp::close(pack);
    pack = zp::open(path.c_str(), zp::kOpenNoNames);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->getFileCount(), 3000u);
    // Steps of 97 and 101 are not multiples of 3, so both loops sample replaced and untouched
    // files. This one finds them in a pack opened without names, by hash alone.
    for (int i = 1; i < 3000; i += 101) EXPECT_EQ(get(pack, "f/" + std::to_string(i)), i % 3 ? std::to_string(i * 7) : "r" + std::to_string(i));
    zp::close(pack);
}

TEST(PackWrite, UserDataRecordsAreKept) {
    TempDir dir;
    std::string path = dir.file("u.data");
    zp::IPackage* pack = zp::create(path.c_str(), 4096, 8);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->getFileUserDataSize(), 8u);
    ASSERT_TRUE(put(pack, "a", "alpha"));
    const unsigned char tag[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(pack->writeFileUserData("a", tag, 8));
    zp::close(pack);
    // A record is its 48 fixed bytes plus the 8 bytes of user data asked for at creation, 56 in
    // all. Readers have to step by this size and not by 48.
    EXPECT_EQ(parsePack(readAll(path)).entrySize, 56u);
    pack = zp::open(path.c_str());
    ASSERT_NE(pack, nullptr);
    unsigned char back[8] = {};
    ASSERT_TRUE(pack->readFileUserData("a", back, 8));
    EXPECT_EQ(std::memcmp(back, tag, 8), 0);
    EXPECT_EQ(get(pack, "a"), "alpha");
    zp::close(pack);
}

// ---- merging ----

namespace {

// `param` must point to a vector of strings, as the merge hands it through untyped. Each call adds
// one "name:stored size" line, so the test can check order, names and sizes together.
void reportName(const char* name, unsigned int stored, void* param) {
    static_cast<std::vector<std::string>*>(param)->push_back(std::string(name) + ":" + std::to_string(stored));
}

}  // namespace

TEST(PackMerge, NewerOnlySkipsLowerStampsAndStillSucceeds) {
    TempDir dir;
    zp::IPackage* target = zp::create(dir.file("target.data").c_str());
    ASSERT_TRUE(put(target, "a", "target a", 5));
    ASSERT_TRUE(put(target, "b", "target b", 1));
    target->flush();
    zp::IPackage* patch = zp::create(dir.file("patch.data").c_str());
    // Stamps decide here: "a" has 3 against 5 and is skipped, "b" has 2 against 1 and replaces,
    // and "c" has no counterpart, so even stamp 0 gets in. The deleted "gone" must be neither
    // merged nor reported, in spite of its high stamp.
    ASSERT_TRUE(put(patch, "a", "patch a", 3));
    ASSERT_TRUE(put(patch, "b", "patch b", 2));
    ASSERT_TRUE(put(patch, "c", "patch c", 0));
    ASSERT_TRUE(put(patch, "gone", "x", 9));
    ASSERT_TRUE(patch->removeFile("gone"));

    std::vector<std::string> progress;
    EXPECT_TRUE(target->patch(patch, &reportName, &progress, true));
    // Progress counts the skipped "a" too. Its 7 is the size of "patch a"; the target's own
    // "target a" would give 8.
    EXPECT_EQ(progress, (std::vector<std::string>{"a:7", "b:7", "c:7"}));
    EXPECT_FALSE(target->dirty());   // merged and flushed
    EXPECT_EQ(contents(target),
              (std::map<std::string, std::string>{{"a", "target a"}, {"b", "patch b"}, {"c", "patch c"}}));

    // Without the newer-only rule the older "a" overwrites the newer one and brings its own stamp
    // 3 along, so the target's stamp can go down.
    EXPECT_TRUE(target->patch(patch, nullptr, nullptr, false));
    EXPECT_EQ(get(target, "a"), "patch a");
    unsigned int stamp = 0;
    target->getFileInfo("a", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &stamp);
    EXPECT_EQ(stamp, 3u);
    // A pack cannot be its own patch: the merge would change the rows it is reading from.
    EXPECT_FALSE(target->patch(target, nullptr, nullptr, false));
    zp::close(patch);
    zp::close(target);
}

TEST(PackMerge, CompressedEntriesAreCopiedAsStored) {
    TempDir dir;
    zp::IPackage* patch = openImage(twoFiles().build());
    zp::IPackage* target = zp::create(dir.file("t.data").c_str());
    ASSERT_TRUE(target->patch(patch, nullptr, nullptr, false));
    unsigned int flags = 0, stored = 0;
    // Flag and stored size must arrive unchanged, since the merge copies the packed bytes. If the
    // flag were lost, a later read would return the raw zlib stream as content.
    ASSERT_TRUE(target->getFileInfo("ui/main.xml", nullptr, 0, nullptr, &stored, &flags));
    EXPECT_EQ(flags, zp::kFileCompressed);
    EXPECT_LT(stored, 4000u);
    zp::close(target);
    target = zp::open(dir.file("t.data").c_str());
    EXPECT_EQ(contents(target), contents(patch));
    zp::close(target);
    zp::close(patch);
}

// A merge is all or nothing. The target starts changed since its last flush ("b" replaced, "c"
// added, both into freed space); the patch replaces "b" again, adds "d" of the size of the
// unflushed "b" (first fit would put it into that row's space) and then holds an entry that
// cannot be merged.
TEST(PackMerge, AnEntryThatCannotBeMergedUndoesTheWholeMerge) {
    struct Case {
        const char* what;
        std::string badName;
    };
    const Case cases[] = {
        {"an empty name", ""},
        {"a name longer than a name may be", std::string(zp::kMaxNameBytes + 40, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("target.data");
        zp::IPackage* target = zp::create(path.c_str());
        ASSERT_TRUE(put(target, "a", "flushed a"));
        ASSERT_TRUE(put(target, "gap", std::string(200, 'g')));
        ASSERT_TRUE(put(target, "b", "flushed b"));
        target->flush();
        ASSERT_TRUE(target->removeFile("gap"));
        target->flush();   // the space of "gap" is free from now on: "b" and "c" go there
        // "gap" held 137 to 337, so this row goes to 137 with 11 bytes, and "patched d!!" is 11
        // bytes as well. If the merge gave that space away after replacing "b", undoing it would
        // bring back a row that points at d's bytes.
        ASSERT_TRUE(put(target, "b", "unflushed b"));
        ASSERT_TRUE(put(target, "c", "unflushed c"));
        const std::map<std::string, std::string> before = contents(target);

        // The patch has to be built by hand because the library refuses to add such names itself.
        // The bad entry comes third, so two entries have already been merged when it is reached.
        ImageBuilder patchImage;
        patchImage.add("b", "patched b").add("d", "patched d!!").add(c.badName, "never merged").add("e", "e");
        zp::IPackage* patch = openImage(patchImage.build());
        ASSERT_NE(patch, nullptr);
        PackLogCapture log;
        EXPECT_FALSE(target->patch(patch, nullptr, nullptr, false));
        EXPECT_EQ(log.count("the merge is undone"), 1);
        EXPECT_EQ(contents(target), before);
        EXPECT_FALSE(target->hasFile("d"));
        EXPECT_TRUE(target->dirty());   // the changes from before the merge are still to be flushed
        // The rows of "patched b" and "d" must be taken out again, not just marked deleted;
        // otherwise the count would be 7.
        EXPECT_EQ(target->getFileCount(), 5u);   // a, b, c, and "gap" and the flushed b until closed
        zp::close(target);
        zp::close(patch);

        target = zp::open(path.c_str());
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(contents(target), before);
        zp::close(target);
    }
}

// A merge whose flush fails (here: the file may not grow past its data, as on a full disk) is
// undone too, and the file keeps the tables of its last flush.
TEST(PackMerge, AFailedFlushUndoesTheMerge) {
    TempDir dir;
    const std::string path = dir.file("target.data");
    zp::IPackage* target = zp::create(path.c_str());
    ASSERT_TRUE(put(target, "a", noise(1000, 1)));
    ASSERT_TRUE(put(target, "b", "flushed b"));
    zp::close(target);
    const size_t flushedSize = readAll(path).size();
    zp::IPackage* patch = zp::create(dir.file("patch.data").c_str());
    ASSERT_TRUE(put(patch, "b", noise(2000, 2)));
    ASSERT_TRUE(put(patch, "c", noise(2000, 3)));

    target = zp::open(path.c_str());
    const std::map<std::string, std::string> before = contents(target);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limit = saved;
    // The two new entries of 2000 bytes do not fit into freed space and go behind the old file,
    // ending at flushedSize + 4000. That leaves 8 bytes for the tables, so the failure comes in
    // the flush and not while data is copied.
    limit.rlim_cur = flushedSize + 4000 + 8;   // the merged data fits, its tables do not
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write just fails, and the pack library gets to handle the error.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    PackLogCapture log;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool merged = target->patch(patch, nullptr, nullptr, false);
    // The limit applies to the whole process, so it is lifted before any check runs or another
    // file is written.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(merged);
    EXPECT_TRUE(log.contains("cannot write the tables"));
    EXPECT_EQ(contents(target), before);
    // Clean here, unlike after the undone merge above, because this target had no unflushed
    // changes when the merge began.
    EXPECT_FALSE(target->dirty());
    zp::close(target);
    zp::close(patch);
    EXPECT_FALSE(std::ifstream(path + ".bak").good());
    target = zp::open(path.c_str());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(contents(target), before);
    zp::close(target);
}

// Placement against a plain model of the free space: a random run of adds, replacements,
// removals and flushes never puts data over other data that must stay, nor over the tables in
// the file, reuses freed space, and every file reads back after reopening.
TEST(PackWrite, RandomChangesKeepEveryFileAndNeverOverlap) {
    TempDir dir;
    const std::string path = dir.file("random.data");
    zp::IPackage* pack = zp::create(path.c_str());
    std::map<std::string, std::string> model;
    // A fixed seed makes each run take the same steps, so a failure can be repeated. Of ten
    // actions, on average six add or replace, three remove and one flushes.
    std::mt19937 rng(5);
    for (int step = 0; step < 3000; ++step) {
        const std::string name = "f" + std::to_string(rng() % 200);
        const unsigned action = rng() % 10;
        if (action < 6) {
            std::string content(1 + rng() % 700, static_cast<char>('a' + step % 26));
            ASSERT_TRUE(put(pack, name, content));
            model[name] = content;
        } else if (action < 9) {
            EXPECT_EQ(pack->removeFile(name.c_str()), model.erase(name) == 1);
        } else {
            pack->flush();
        }
        // Six times in the run the pack is closed and its raw file parsed. Closing comes first
        // because it writes the tables and drops the deleted rows, leaving live entries to
        // compare.
        if (step % 500 == 499) {
            zp::close(pack);
            const ParsedPack parsed = parsePack(readAll(path));
            std::vector<std::pair<uint64_t, uint64_t>> spans;
            for (const ParsedEntry& entry : parsed.entries) spans.push_back({entry.offset, entry.offset + entry.stored});
            // Both tables count as one span, from the start of the entry table to the end of the
            // names. After sorting by start, each span may touch the next one but not run into it.
            spans.push_back({parsed.entryOffset, parsed.nameOffset + parsed.nameBytes});
            std::sort(spans.begin(), spans.end());
            for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first);
            pack = zp::open(path.c_str());
            ASSERT_NE(pack, nullptr);
            EXPECT_EQ(contents(pack), model);
        }
    }
    zp::close(pack);
    // 200 names of at most 700 bytes: freed space is reused, so the file stays near the live data.
    EXPECT_LT(readAll(path).size(), 200u * 700 * 3);
}

// ---- the restore on open ----

namespace {

// The header and tables of a closed pack, as flush's backup holds them.
std::string backupOf(const std::string& image) {
    // The parts follow each other without padding. The header in front still has the updating flag
    // at 0 and records where the two tables belong in the pack.
    ParsedPack parsed = parsePack(image);
    return image.substr(0, 128) + image.substr(parsed.entryOffset, parsed.entryBytes) +
           image.substr(parsed.nameOffset, parsed.nameBytes);
}

}  // namespace

TEST(PackRestore, AFlaggedHeaderWithABackupRestoresTheOldTables) {
    TempDir dir;
    std::string path = dir.file("p.data");
    zp::IPackage* pack = zp::create(path.c_str());
    ASSERT_TRUE(put(pack, "old", "old content"));
    zp::close(pack);
    std::string before = readAll(path);
    std::string backup = backupOf(before);

    // A later update rewrote the tables, but the process died before the header switched: the
    // file still has the old header, marked as updating.
    pack = zp::open(path.c_str());
    ASSERT_TRUE(put(pack, "new", "new content"));
    zp::close(pack);
    std::string after = readAll(path);
    // Rolling back the header alone leaves old offsets and sizes over a file whose tables were
    // written by the later update. The old tables have to come from the backup.
    after.replace(0, 128, before.substr(0, 128));
    after[56] = 1;
    writeAll(path, after);
    writeAll(path + ".bak", backup);

    PackLogCapture log;
    pack = zp::open(path.c_str());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(contents(pack), (std::map<std::string, std::string>{{"old", "old content"}}));
    // The restore also reaches the file: the flag is cleared and the backup removed, so the next
    // open is an ordinary one.
    EXPECT_EQ(readAll(path)[56], 0);
    EXPECT_FALSE(std::ifstream(path + ".bak").good());
    EXPECT_TRUE(log.contains("restored"));
    zp::close(pack);
}

TEST(PackRestore, AFlaggedHeaderWithoutAUsableBackupDoesNotOpen) {
    TempDir dir;
    std::string path = dir.file("p.data");
    zp::IPackage* pack = zp::create(path.c_str());
    ASSERT_TRUE(put(pack, "old", "old content"));
    zp::close(pack);
    std::string image = readAll(path);
    std::string backup = backupOf(image);
    // Nothing but the flag is changed, and the tables in this file are in fact whole. The flag
    // alone must be enough to refuse the pack when no complete backup is there to replace them.
    image[56] = 1;
    writeAll(path, image);
    EXPECT_EQ(zp::open(path.c_str()), nullptr);   // no backup
    // Three bytes short, so the backup no longer holds all that its own header announces. The
    // refused open must not restore a part of it.
    writeAll(path + ".bak", backup.substr(0, backup.size() - 3));
    EXPECT_EQ(zp::open(path.c_str()), nullptr);   // a cut backup
    writeAll(path + ".bak", backup);
    pack = zp::open(path.c_str(), zp::kOpenReadOnly);   // restored in memory, the file is left alone
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(get(pack, "old"), "old content");
    zp::close(pack);
    EXPECT_EQ(readAll(path)[56], 1);
}

TEST(PackWrite, AnEntryOutsideTheFileIsMissingAndDoesNotMoveNewData) {
    TempDir dir;
    std::string path = dir.file("far.data");
    ImageBuilder builder = twoFiles();
    // The record now points 1 TiB into a file of a few hundred bytes. The entry must count as
    // missing, and new data must not be placed behind that offset, which would make the file
    // enormous; the size check after closing catches that.
    builder.entries[1].offsetOverride = uint64_t(1) << 40;
    writeAll(path, builder.build());
    zp::IPackage* pack = zp::open(path.c_str());
    ASSERT_NE(pack, nullptr);
    EXPECT_FALSE(pack->hasFile("ui/main.xml"));
    ASSERT_TRUE(put(pack, "new.txt", "new"));
    zp::close(pack);
    EXPECT_LT(readAll(path).size(), 4096u);
    pack = zp::open(path.c_str());
    ASSERT_NE(pack, nullptr);
    // The unreachable row is not listed after reopening, while the script and the new file both
    // read back whole.
    EXPECT_EQ(contents(pack), (std::map<std::string, std::string>{{"new.txt", "new"}, {"scripts/main.lua", "print('main')"}}));
    zp::close(pack);
}
