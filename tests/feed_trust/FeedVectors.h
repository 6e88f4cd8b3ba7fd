// Fixed P-256 signatures, made once with another ECDSA implementation, that both of the library's
// back ends (OpenSSL on the host, CNG under Wine) must judge alike.
#pragma once

#include <string>
#include <vector>

namespace FeedVectors {

const std::string Point = "1f326e049f1134ac6069972fc459145e99c6d1093a0be15c61521b955a96c708"
                          "341a8154335520b43049b9b29a86f6a8c6dc9bf87c6ba4b68ee210814a52afda";
const std::string OffCurvePoint = Point.substr(0, 127) + "b";
const std::string Digest = "c5dd9b0ff48f4ccf21088190bb5d444e2312d8b3537777c2ddff4bd886f18ad8";
const std::string R = "ff16c6d04c5e2ffc6bb20215755ebbbaaefb69db8611ccec1a3317abef5ffa89";
const std::string S = "57cc7b94ff75cdb6d236dedc8f3bf129d19712138ec025ad5a56223348ce2b96";
const std::string HighS = "a833846a008a324a2dc9212370c40ed5eb4fe89a185778d79963a88fb394f9bb"; // n - S
const std::string Order = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
const std::string Zero(64, '0');
const std::string AllOnes(64, 'f');

struct SignatureCase {
    const char* why;
    std::string point, digest, signature;
    bool valid;
};

// A signature over Digest, judged with Point's key.
inline SignatureCase Signature(const char* why, const std::string& signature, bool valid)
{
    return {why, Point, Digest, signature, valid};
}

inline std::vector<SignatureCase> SignatureCases()
{
    std::string otherDigest = Digest;
    otherDigest[63] = '9';
    std::string flippedR = R;
    flippedR[10] = '0';
    std::string flippedS = S;
    flippedS[63] = '7';
    return {
        Signature("valid", R + S, true),
        Signature("the same with s as n - s", R + HighS, true),
        Signature("r changed", flippedR + S, false),
        Signature("s changed", R + flippedS, false),
        Signature("r and s swapped", S + R, false),
        Signature("r zero", Zero + S, false),
        Signature("s zero", R + Zero, false),
        Signature("r the order", Order + S, false),
        Signature("s the order", R + Order, false),
        Signature("r all ones", AllOnes + S, false),
        Signature("s all ones", R + AllOnes, false),
        {"another digest", Point, otherDigest, R + S, false},
        {"point off the curve", OffCurvePoint, Digest, R + S, false},
        {"point zero", Zero + Zero, Digest, R + S, false},
    };
}

// A feed signed by Point's key; its key id is the first 8 bytes of the point's SHA-256.
const std::string PublicKey = "korvel-p256:" + Point;
const std::string SignedFeed =
    "Korvel-Feed: 1\nProduct: Korvel 8\nChannel: stable\nVersion: 8.1.0.0\nFile: Korvel8-8.1.0.0.exe\n"
    "Size: 1234567\nSha256: 0f3a5c7e9b1d2f4068a0c2e4f6081a3c5e7092b4d6f8a0c2e4f6081a3c5e7092\n"
    "Published: 2026-12-12T10:00:00Z\nRollout-Hours: 48\nCritical: no\nExpires: 2027-03-12T00:00:00Z\n"
    "Notes: https://example.com/korvel/8.1\nSignature: 617fba34f1b7decf " +
    R + S + "\n";
const long long SignedFeedPublished = 1797069600;
const long long SignedFeedExpires = 1804809600;

inline std::vector<unsigned char> Bytes(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace FeedVectors
