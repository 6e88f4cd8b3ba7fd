/* The feed's cryptography by Windows CNG. bcrypt.dll is a system DLL, imported by name, so nothing is
 * loaded from the application's folder. */
#include "FeedVerify.h"
#include "FileHash.h"

#include <string.h>

struct Bytes {
    const unsigned char* data;
    size_t size;
};

/* In parts that a ULONG counts. */
static int HashBytes(BCRYPT_HASH_HANDLE hash, void* source)
{
    const struct Bytes* bytes = (const struct Bytes*)source;
    const unsigned char* data = bytes->data;
    size_t size = bytes->size;
    while (size > 0) {
        const ULONG part = size > 0x40000000u ? 0x40000000u : (ULONG)size;
        if (!BCRYPT_SUCCESS(BCryptHashData(hash, (PUCHAR)data, part, 0)))
            return 0;
        data += part;
        size -= part;
    }
    return 1;
}

int KorvelSha256(const void* data, size_t size, unsigned char digest[32])
{
    struct Bytes bytes;
    bytes.data = (const unsigned char*)data;
    bytes.size = size;
    return KorvelSha256Of(HashBytes, &bytes, digest);
}

/* The point as CNG's public key, or NULL when CNG refuses it. */
static BCRYPT_KEY_HANDLE ImportPoint(BCRYPT_ALG_HANDLE algorithm, const unsigned char point[64])
{
    struct {
        BCRYPT_ECCKEY_BLOB header;
        unsigned char xy[64];
    } blob;
    BCRYPT_KEY_HANDLE key = NULL;
    blob.header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    blob.header.cbKey = 32;
    memcpy(blob.xy, point, 64);
    if (!BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm, NULL, BCRYPT_ECCPUBLIC_BLOB, &key, (PUCHAR)&blob,
                                            sizeof blob, 0)))
        return NULL;
    return key;
}

int KorvelIsP256Point(const unsigned char point[64])
{
    BCRYPT_ALG_HANDLE algorithm = NULL;
    BCRYPT_KEY_HANDLE key;
    int valid;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, NULL, 0)))
        return 0;
    key = ImportPoint(algorithm, point);
    valid = key != NULL;
    if (key)
        BCryptDestroyKey(key);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return valid;
}

int KorvelVerifyP256(const unsigned char point[64], const unsigned char digest[32],
                     const unsigned char signature[64])
{
    BCRYPT_ALG_HANDLE algorithm = NULL;
    BCRYPT_KEY_HANDLE key;
    int valid = 0;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, NULL, 0)))
        return 0;
    key = ImportPoint(algorithm, point);
    if (key) {
        valid = BCRYPT_SUCCESS(BCryptVerifySignature(key, NULL, (PUCHAR)digest, 32, (PUCHAR)signature, 64, 0));
        BCryptDestroyKey(key);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return valid;
}
