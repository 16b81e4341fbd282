#include "foundation/string_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/cry_stack_string.h"

using namespace gx;

namespace {

// A plain, separate reading of the hash: the crypt table built at run time, one word at a
// time, and the text folded with an explicit letter test.
class ReferenceHash {
public:
    ReferenceHash() : table_(0x500) {
        uint32_t seed = 0x00100001;
        for (uint32_t index1 = 0; index1 < 0x100; index1++) {
            uint32_t index2 = index1;
            for (int i = 0; i < 5; i++, index2 += 0x100) {
                seed = (seed * 125 + 3) % 0x2AAAAB;
                uint32_t temp1 = (seed & 0xFFFF) << 0x10;
                seed = (seed * 125 + 3) % 0x2AAAAB;
                uint32_t temp2 = seed & 0xFFFF;
                table_[index2] = temp1 | temp2;
            }
        }
    }

    uint32_t word(size_t i) const { return table_[i]; }

    uint32_t hash(const std::string& text, unsigned type) const {
        uint32_t seed1 = 0x7FED7FED;
        uint32_t seed2 = 0xEEEEEEEE;
        for (size_t i = 0; i < text.size(); i++) {
            uint32_t ch = static_cast<uint8_t>(text[i]);
            if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
            seed1 = table_[(type << 8) + ch] ^ (seed1 + seed2);
            seed2 = ch + seed1 + seed2 + (seed2 << 5) + 3;
        }
        return seed1;
    }

private:
    std::vector<uint32_t> table_;
};

const ReferenceHash& reference() {
    static const ReferenceHash r;
    return r;
}

TEST(StringHash, EmptyAndNullTexts) {
    EXPECT_EQ(hashString("", 0), 0x7FED7FEDu);
    EXPECT_EQ(hashString(nullptr, 0), 0x7FED7FEDu);
    EXPECT_EQ(hashString("", 3), 0x7FED7FEDu);
}

TEST(StringHash, ReferenceTableStartsWithTheKnownWords) {
    // Guards the reference itself: the first words of the MPQ crypt table.
    EXPECT_EQ(reference().word(0), 0x55C636E2u);
    EXPECT_EQ(reference().word(1), 0x02BE0170u);
}

TEST(StringHash, MatchesTheReferenceOnNames) {
    const std::string names[] = {
        "a",
        "Name",
        "ui/login/btn_ok.png",
        "effects/Fire_Ball_02.xml",
        "NPC_Guard_1023",
        "\xE5\x90\x8D\xE5\xAD\x97",  // UTF-8 bytes above 0x7F
        "\x7F\x80\xFF",
        std::string(300, 'Q'),
    };
    for (const std::string& name : names) {
        for (unsigned type = 0; type < kHashTypeCount; ++type) {
            SCOPED_TRACE(testing::Message() << name << " type " << type);
            EXPECT_EQ(hashString(name.c_str(), type), reference().hash(name, type));
        }
    }
}

TEST(StringHash, EveryByteOfEveryType) {
    // Single bytes reach every table word that a folded byte can select.
    for (unsigned type = 0; type < kHashTypeCount; ++type) {
        for (int b = 1; b < 256; ++b) {
            const std::string text(1, static_cast<char>(b));
            ASSERT_EQ(hashString(text.c_str(), type), reference().hash(text, type))
                << "type " << type << " byte " << b;
        }
    }
}

TEST(StringHash, FoldsAsciiLettersOnly) {
    EXPECT_EQ(hashString("Name", 0), hashString("name", 0));
    EXPECT_EQ(hashString("NAME_01", 0), hashString("name_01", 0));
    EXPECT_NE(hashString("name", 0), hashString("name", 1));
    EXPECT_NE(hashString("\xC4", 0), hashString("\xE4", 0));  // Latin-1 letters are not folded
    EXPECT_NE(hashString("[", 0), hashString("{", 0));        // neighbours of the letter ranges
    EXPECT_NE(hashString("@", 0), hashString("`", 0));
}

TEST(StringHash, StrKeyHashKeysTablesByName) {
    const CryStackString64 name("Hero");
    EXPECT_EQ(StrKeyHash()(name), hashString("Hero", 0));
    EXPECT_EQ(StrKeyHash()("Hero"), hashString("Hero", 0));
    EXPECT_EQ(StrKeyHash()(CryStackString256("x")), hashString("x", 0));

    // Equal hashes, distinct keys: the table still tells Hero from hero.
    std::unordered_map<const char*, int, StrKeyHash, StrKeyEqual> byName;
    byName["Hero"] = 1;
    byName["hero"] = 2;
    EXPECT_EQ(byName.size(), 2u);
    std::string key = "Hero";
    EXPECT_EQ(byName.at(key.c_str()), 1);

    std::unordered_map<CryStackString64, int, StrKeyHash> byFixedName;
    byFixedName[name] = 3;
    byFixedName["hero"] = 4;
    EXPECT_EQ(byFixedName.size(), 2u);
    EXPECT_EQ(byFixedName.at("Hero"), 3);
}

}  // namespace
