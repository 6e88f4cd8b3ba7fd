// The feed's trust through OpenSSL, with keys that OpenSSL makes at test time.
#include "FeedTrustTests.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// A P-256 key pair made by OpenSSL for the test.
class TestKey {
public:
    TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free)
    {
        unsigned char encoded[65];
        size_t length = 0;
        if (!key_ || EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded,
                                                     &length) != 1 ||
            length != 65 || encoded[0] != 0x04)
            throw std::runtime_error("no test key");
        std::memcpy(point_, encoded + 1, 64);
    }

    std::string PublicKey() const { return "korvel-p256:" + FeedTrustCases::Hex(point_, 64); }

    std::string Sign(const std::string& body) const
    {
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char der[80];
        size_t length = sizeof der;
        if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), der, &length, reinterpret_cast<const unsigned char*>(body.data()),
                           body.size()) != 1)
            throw std::runtime_error("signing failed");
        const unsigned char* at = der;
        std::unique_ptr<ECDSA_SIG, void (*)(ECDSA_SIG*)> signature(d2i_ECDSA_SIG(nullptr, &at, long(length)),
                                                                   ECDSA_SIG_free);
        unsigned char rs[64];
        BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), rs, 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), rs + 32, 32);
        return FeedTrustCases::Hex(rs, 64);
    }

private:
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_;
    unsigned char point_[64];
};

} // namespace

namespace FeedTrustCases {
INSTANTIATE_TYPED_TEST_SUITE_P(OpenSsl, FeedTrust, TestKey);
INSTANTIATE_TYPED_TEST_SUITE_P(OpenSsl, FeedVectorsOf, TestKey);
} // namespace FeedTrustCases
