/* New keys and signatures by OpenSSL's libcrypto. */
#include "FeedSign.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <string.h>

static const char curveName[] = "prime256v1";

int KorvelNewP256Key(unsigned char secret[KORVEL_P256_SECRET_SIZE], unsigned char point[64])
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(NULL, NULL, "EC", curveName);
    BIGNUM* scalar = NULL;
    unsigned char encoded[65];
    size_t encodedLength = 0;
    int made = key != NULL && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &scalar) == 1 &&
               BN_bn2binpad(scalar, secret, KORVEL_P256_SECRET_SIZE) == KORVEL_P256_SECRET_SIZE &&
               EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded,
                                               &encodedLength) == 1 &&
               encodedLength == sizeof encoded && encoded[0] == 0x04; /* uncompressed: X then Y */
    if (made)
        memcpy(point, encoded + 1, 64);
    BN_clear_free(scalar);
    EVP_PKEY_free(key);
    return made;
}

/* The key pair of secret and point; importing checks that the point is on the curve. */
static EVP_PKEY* ImportKeyPair(const unsigned char secret[KORVEL_P256_SECRET_SIZE], const unsigned char point[64])
{
    unsigned char encoded[65];
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = NULL;
    BIGNUM* scalar = BN_secure_new();
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(NULL, "EC", NULL);
    EVP_PKEY* key = NULL;
    encoded[0] = 0x04;
    memcpy(encoded + 1, point, 64);
    if (builder && scalar && context && BN_bin2bn(secret, KORVEL_P256_SECRET_SIZE, scalar) &&
        OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, curveName, 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded) == 1 &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, scalar) == 1 &&
        (params = OSSL_PARAM_BLD_to_param(builder)) != NULL && EVP_PKEY_fromdata_init(context) == 1)
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_KEYPAIR, params);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_clear_free(scalar);
    EVP_PKEY_CTX_free(context);
    return key;
}

/* r and s of a DER-encoded ECDSA signature. */
static int DecodeSignature(const unsigned char* der, size_t length, unsigned char signature[64])
{
    const unsigned char* at = der;
    ECDSA_SIG* value = d2i_ECDSA_SIG(NULL, &at, (long)length);
    const int decoded = value != NULL && BN_bn2binpad(ECDSA_SIG_get0_r(value), signature, 32) == 32 &&
                        BN_bn2binpad(ECDSA_SIG_get0_s(value), signature + 32, 32) == 32;
    ECDSA_SIG_free(value);
    return decoded;
}

int KorvelSignP256(const unsigned char secret[KORVEL_P256_SECRET_SIZE], const unsigned char point[64],
                   const unsigned char digest[32], unsigned char signature[64])
{
    EVP_PKEY* key = ImportKeyPair(secret, point);
    EVP_PKEY_CTX* context = key ? EVP_PKEY_CTX_new_from_pkey(NULL, key, NULL) : NULL;
    unsigned char der[80];
    size_t length = sizeof der;
    const int signedDigest = context && EVP_PKEY_sign_init(context) == 1 &&
                             EVP_PKEY_sign(context, der, &length, digest, 32) == 1 &&
                             DecodeSignature(der, length, signature);
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    return signedDigest;
}
