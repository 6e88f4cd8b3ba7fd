// The expected SHA-256 that the application passes: exactly 64 hexadecimal digits.
#include "Checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const std::string Digits = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";

TEST(Checksum, ReadsDigitsOfEitherCase)
{
    const unsigned char expected[KORVEL_SHA256_SIZE] = {
        0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
        0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
    std::string upper = Digits;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& text : {Digits, upper}) {
        unsigned char digest[KORVEL_SHA256_SIZE] = {};
        ASSERT_TRUE(KorvelParseSha256(text.c_str(), digest)) << text;
        EXPECT_EQ(std::string(digest, digest + sizeof digest), std::string(expected, expected + sizeof expected));
    }
}

TEST(Checksum, RefusesEveryOtherText)
{
    const std::string refused[] = {
        "",
        Digits.substr(0, 63),
        Digits + "0",
        Digits.substr(0, 63) + "g",
        "0x" + Digits.substr(2),
        " " + Digits.substr(1),
        Digits.substr(0, 63) + "\n",
        Digits.substr(0, 32) + " " + Digits.substr(33),
    };
    for (const std::string& text : refused) {
        unsigned char digest[KORVEL_SHA256_SIZE];
        std::memset(digest, 0x5a, sizeof digest);
        EXPECT_FALSE(KorvelParseSha256(text.c_str(), digest)) << "\"" << text << "\"";
        EXPECT_EQ(std::string(digest, digest + sizeof digest), std::string(sizeof digest, '\x5a')) << "\"" << text << "\"";
    }
}

} // namespace
