// The feed's trust through Windows CNG, in the library as an application links it, with keys that
// CNG makes at test time; the same cases and fixed signatures as the OpenSSL back end's.
#include "FeedTrustTests.h"

#include <windows.h>

#include <bcrypt.h>

#include <memory>
#include <stdexcept>

namespace {

struct AlgorithmCloser {
    void operator()(void* algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct KeyDestroyer {
    void operator()(void* key) const { BCryptDestroyKey(key); }
};

// A P-256 key pair made by CNG for the test.
class CngKey {
public:
    CngKey()
    {
        BCRYPT_ALG_HANDLE algorithm = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)))
            throw std::runtime_error("no ECDSA P-256 provider");
        algorithm_.reset(algorithm);
        BCRYPT_KEY_HANDLE key = nullptr;
        if (!BCRYPT_SUCCESS(BCryptGenerateKeyPair(algorithm, &key, 256, 0)))
            throw std::runtime_error("no key pair");
        key_.reset(key);
        if (!BCRYPT_SUCCESS(BCryptFinalizeKeyPair(key, 0)))
            throw std::runtime_error("key pair not finished");
        struct {
            BCRYPT_ECCKEY_BLOB header;
            unsigned char xy[64];
        } blob;
        ULONG length = 0;
        if (!BCRYPT_SUCCESS(BCryptExportKey(key, nullptr, BCRYPT_ECCPUBLIC_BLOB, reinterpret_cast<PUCHAR>(&blob),
                                            sizeof blob, &length, 0)) ||
            length != sizeof blob || blob.header.cbKey != 32)
            throw std::runtime_error("public key not exported");
        publicKey_ = "korvel-p256:" + FeedTrustCases::Hex(blob.xy, 64);
    }

    std::string PublicKey() const { return publicKey_; }

    std::string Sign(const std::string& body) const
    {
        unsigned char digest[32], signature[64];
        ULONG length = 0;
        if (!KorvelSha256(body.data(), body.size(), digest) ||
            !BCRYPT_SUCCESS(BCryptSignHash(key_.get(), nullptr, digest, sizeof digest, signature, sizeof signature,
                                           &length, 0)) ||
            length != sizeof signature)
            throw std::runtime_error("signing failed");
        return FeedTrustCases::Hex(signature, sizeof signature);
    }

private:
    std::unique_ptr<void, AlgorithmCloser> algorithm_;
    std::unique_ptr<void, KeyDestroyer> key_;
    std::string publicKey_;
};

} // namespace

namespace FeedTrustCases {
INSTANTIATE_TYPED_TEST_SUITE_P(Cng, FeedTrust, CngKey);
INSTANTIATE_TYPED_TEST_SUITE_P(Cng, FeedVectorsOf, CngKey);
} // namespace FeedTrustCases
