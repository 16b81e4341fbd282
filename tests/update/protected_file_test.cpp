// Protected files (both layers, the markers and their near misses, damage), the key setting, the
// MD5 helpers and the one-shot inflate.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <sstream>
#include <string>

#include "engine/base/log.h"
#include "foundation/md5.h"
#include "update/zpack/data_deflate.h"
#include "update/protected_file.h"

namespace {

gx::Data bytesOf(const std::string& text) { return gx::Data(text.begin(), text.end()); }
std::string textOf(const gx::Data& data) { return std::string(data.begin(), data.end()); }
// Takes `a` by value and grows that copy, so the caller's data is left as it was.
gx::Data concat(gx::Data a, const gx::Data& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

gx::Data protect(const std::string& text, bool scramble, bool compress) {
    gx::Data out;
    // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT macros.
    EXPECT_TRUE(gx::protectFileData(reinterpret_cast<const unsigned char*>(text.data()), text.size(), scramble,
                                    compress, &out));
    return out;
}

bool restore(const gx::Data& in, std::string& text) {
    gx::Data out;
    // On false `text` is left untouched, so a caller must look at the result before the text.
    if (!gx::getRealFileData(in.data(), static_cast<long>(in.size()), &out)) return false;
    text = textOf(out);
    return true;
}

// Restores the build's key after a test that changes it.
struct KeyGuard {
    // Saves the key when the guard is made, so it must be declared before the test sets another.
    // The destructor also runs when an ASSERT leaves the test early.
    std::string saved = gx::getProtectedFileKey();
    ~KeyGuard() { gx::setProtectedFileKey(saved); }
};

// 338 bytes: 36 of text, a run of 300 that compresses well, and two bytes that are not printable,
// to show that protection is not limited to text. The damage test depends on the length having
// three digits.
const std::string kContent = "return { level = 3, name = 'hero' }\n" + std::string(300, 'x') + "\x01\xff";

}  // namespace

TEST(ProtectedFile, EveryLayerCombinationRestores) {
    for (bool scramble : {false, true}) {
        for (bool compress : {false, true}) {
            if (!scramble && !compress) continue;
            SCOPED_TRACE(std::string(scramble ? "scramble " : "") + (compress ? "compress" : ""));
            gx::Data file = protect(kContent, scramble, compress);
            // With both layers only the scramble marker is visible, since the compressed layer
            // with its own marker lies inside it.
            EXPECT_EQ(std::memcmp(file.data(), scramble ? "mv#vk" : "mv2018#vkpr&", scramble ? 5 : 12), 0);
            std::string restored;
            ASSERT_TRUE(restore(file, restored));
            EXPECT_EQ(restored, kContent);
        }
    }
}

TEST(ProtectedFile, TheScrambleKeyAdvancesByTheBytePosition) {
    KeyGuard guard;
    ASSERT_TRUE(gx::setProtectedFileKey("ABCDE"));
    // The key index grows by the byte position, modulo the five key characters: the sums 0, 0, 1,
    // 3, 6, 10, 15, 21 give 0, 0, 1, 3, 1, 0, 0, 1. Another step rule would leave files made
    // earlier unreadable.
    gx::Data file = protect(std::string(8, '\0'), true, false);
    // Zero bytes scramble to the key bytes at positions 0, 0, 1, 3, 1, 0, 0, 1.
    EXPECT_EQ(textOf(file), "mv#vkAABDBAAB");
}

TEST(ProtectedFile, UnprotectedAndNearMissesAreUsedAsTheyAre) {
    // Covers no bytes at all, both markers cut short, and both with one wrong character. None may
    // be taken for a protected file.
    const char* texts[] = {"", "mv", "mv#v", "mv#vx", "mv2018#vkp", "mv2018#vkpq&1&x", "plain text file"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string restored;
        EXPECT_FALSE(restore(bytesOf(text), restored));
    }
}

TEST(ProtectedFile, ADamagedCompressedLayerIsLoggedAndLeftProtected) {
    gx::Data good = protect(kContent, false, true);
    struct Case {
        const char* what;
        gx::Data file;
    };
    gx::Data cut(good.begin(), good.end() - 10);
    gx::Data garbage = good;
    // Two neighbouring bytes in the middle change, so the marker and the declared size stay intact
    // and the fault lies in the compressed stream alone.
    garbage[garbage.size() / 2] ^= 0x55;
    garbage[garbage.size() / 2 + 1] ^= 0x55;
    // The offset 16 drops the old header: 12 marker characters, the digits 338 and an ampersand.
    // What is left is a good stream behind a declared size of 3.
    const Case cases[] = {
        {"cut stream", cut},
        {"flipped bytes", garbage},
        {"declared size too small", concat(bytesOf("mv2018#vkpr&3&"), gx::Data(good.begin() + 16, good.end()))},
        {"no second ampersand", bytesOf("mv2018#vkpr&12")},
        {"size that is not a number", bytesOf("mv2018#vkpr&1x&abc")},
        {"declared size beyond any inflate", bytesOf("mv2018#vkpr&4000000000&xx")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so the count below must be exactly one line from this file
        // and nothing carried over.
        gx::LogCapture log;
        std::string restored;
        EXPECT_FALSE(restore(c.file, restored));
        EXPECT_EQ(log.count("UnZipFunc err! : "), 1);
    }
}

TEST(ProtectedFile, AScrambleOnlyFileRestoresDescrambled) {
    std::string restored;
    // Nothing inside the scrambled layer carries the compression marker, so the descrambled bytes
    // are already the result.
    ASSERT_TRUE(restore(protect("just scrambled", true, false), restored));
    EXPECT_EQ(restored, "just scrambled");
}

TEST(ProtectedFile, TheKeyIsASettingOfFivePrintableCharacters) {
    KeyGuard guard;
    EXPECT_EQ(gx::getProtectedFileKey().size(), 5u);
    gx::Data withBuildKey = protect(kContent, true, true);
    EXPECT_FALSE(gx::setProtectedFileKey("four"));
    EXPECT_FALSE(gx::setProtectedFileKey("sixsix"));
    // The explicit length 5 is needed: as a C string the text would end at the zero byte and fail
    // for its length, not for the character.
    EXPECT_FALSE(gx::setProtectedFileKey(std::string("ab\0cd", 5)));
    // The literal is split because c and d are hex digits and would otherwise be read as part of
    // the escape.
    EXPECT_FALSE(gx::setProtectedFileKey("ab\xe9" "cd"));
    // A refused key must leave the one in use unchanged.
    EXPECT_EQ(gx::getProtectedFileKey(), guard.saved);
    ASSERT_TRUE(gx::setProtectedFileKey("Z9z9Z"));
    std::string restored;
    // Either outcome is accepted: restoring may fail, or it may succeed with other bytes, since
    // the wrong key turns the inner marker into something else.
    EXPECT_FALSE(restore(withBuildKey, restored) && restored == kContent);   // another key, another file
    gx::Data withNewKey = protect(kContent, true, true);
    ASSERT_TRUE(restore(withNewKey, restored));
    EXPECT_EQ(restored, kContent);
}

TEST(ProtectedFile, TheReadFilterReplacesOnlyProtectedBytes) {
    gx::Data data = protect(kContent, true, true);
    EXPECT_TRUE(gx::restoreProtectedFile(data));
    EXPECT_EQ(textOf(data), kContent);
    // The data was replaced in place by the first call, so the second finds no marker, reports
    // false and changes nothing. Running the filter twice is therefore harmless.
    EXPECT_FALSE(gx::restoreProtectedFile(data));
    EXPECT_EQ(textOf(data), kContent);
}

// ---- MD5 ----

TEST(Md5, KnownDigestsInEveryForm) {
    struct Case {
        std::string text;
        const char* hex;
    };
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"The quick brown fox jumps over the lazy dog", "9E107D9D372BB6826BD81D3542A419D6"},
        {std::string(100000, 'a'), "1AF6D6F2F682F76F80E606AEAAEE1680"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        unsigned char digest[16];
        // 32 hex digits and the terminator.
        char text[33] = {};
        ASSERT_TRUE(gx::MD5_buffer(digest, c.text.data(), c.text.size()));
        gx::MD52String(text, digest);
        EXPECT_STREQ(text, c.hex);

        std::istringstream stream(c.text);
        ASSERT_TRUE(gx::MD5_stream(digest, stream));
        char fromStream[33] = {};
        gx::MD52String(fromStream, digest);
        EXPECT_STREQ(fromStream, c.hex);

        gx::MD5Context context;
        ASSERT_TRUE(gx::MD5Init(&context));
        // Pieces of 7 do not line up with MD5's 64-byte blocks, so the context has to carry
        // partial blocks from call to call. For the empty text the loop does not run and Final
        // follows Init directly.
        for (size_t at = 0; at < c.text.size(); at += 7) {
            ASSERT_TRUE(gx::MD5Update(&context, c.text.data() + at, std::min<size_t>(7, c.text.size() - at)));
        }
        ASSERT_TRUE(gx::MD5Final(digest, &context));
        char incremental[33] = {};
        gx::MD52String(incremental, digest);
        EXPECT_STREQ(incremental, c.hex);
    }
}

// ---- DataDeflate ----

TEST(DataDeflate, InflatesWholeStreamsAndReportsEveryError) {
    std::string content = "slice " + std::string(5000, 's');
    // compressBound gives the worst-case room; compress then puts the real length into `length`,
    // and the string is cut to it.
    std::string packed(compressBound(content.size()), '\0');
    uLongf length = packed.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&packed[0]), &length,
                       reinterpret_cast<const Bytef*>(content.data()), content.size()),
              Z_OK);
    packed.resize(length);
    // Ten bytes more than needed, so the check can tell the inflated length, 5006, from the size
    // of the buffer.
    std::string out(content.size() + 10, '\0');
    EXPECT_EQ(gx::DataDeflate::Inflate(&packed[0], packed.size(), &out[0], out.size()), int(content.size()));
    EXPECT_EQ(out.substr(0, content.size()), content);
    EXPECT_EQ(gx::DataDeflate::Inflate(&packed[0], packed.size(), &out[0], content.size() - 1), -1);   // too small
    // The last 4 bytes of a zlib stream are its checksum, so all the content is there and the
    // stream must still be refused for having no proper end.
    EXPECT_EQ(gx::DataDeflate::Inflate(&packed[0], packed.size() - 4, &out[0], out.size()), -1);       // cut
    std::string junk = "not a zlib stream";
    EXPECT_EQ(gx::DataDeflate::Inflate(&junk[0], junk.size(), &out[0], out.size()), -1);
}
