/* The feed's cryptography by OpenSSL's libcrypto. */
#include "FeedVerify.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <string.h>

int KorvelSha256(const void* data, size_t size, unsigned char digest[32])
{
    unsigned int length = 0;
    return EVP_Digest(data, size, digest, &length, EVP_sha256(), NULL) == 1 && length == 32;
}

/* The public key of point, or NULL when it is none on the curve (importing checks that). */
static EVP_PKEY* ImportPoint(const unsigned char point[64])
{
    unsigned char encoded[65];
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = NULL;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(NULL, "EC", NULL);
    EVP_PKEY* key = NULL;
    encoded[0] = 0x04; /* uncompressed: X then Y */
    memcpy(encoded + 1, point, 64);
    if (builder && context &&
        OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded) == 1 &&
        (params = OSSL_PARAM_BLD_to_param(builder)) != NULL && EVP_PKEY_fromdata_init(context) == 1)
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    EVP_PKEY_CTX_free(context);
    return key;
}

int KorvelIsP256Point(const unsigned char point[64])
{
    EVP_PKEY* key = ImportPoint(point);
    const int valid = key != NULL;
    EVP_PKEY_free(key);
    return valid;
}

/* The signature's DER encoding, which OpenSSL verifies; its length, or 0. */
static int EncodeSignature(const unsigned char signature[64], unsigned char** der)
{
    ECDSA_SIG* value = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(signature, 32, NULL);
    BIGNUM* s = BN_bin2bn(signature + 32, 32, NULL);
    int length = 0;
    if (value && r && s && ECDSA_SIG_set0(value, r, s) == 1) {
        r = s = NULL; /* now value's */
        length = i2d_ECDSA_SIG(value, der);
    }
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(value);
    return length > 0 ? length : 0;
}

int KorvelVerifyP256(const unsigned char point[64], const unsigned char digest[32],
                     const unsigned char signature[64])
{
    EVP_PKEY* key = ImportPoint(point);
    EVP_PKEY_CTX* context = key ? EVP_PKEY_CTX_new_from_pkey(NULL, key, NULL) : NULL;
    unsigned char* der = NULL;
    const int length = EncodeSignature(signature, &der);
    const int valid = context && length > 0 && EVP_PKEY_verify_init(context) == 1 &&
                      EVP_PKEY_verify(context, der, (size_t)length, digest, 32) == 1;
    OPENSSL_free(der);
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    return valid;
}
