/* New keys and signatures by Windows CNG (bcrypt.dll). */
#include "FeedSign.h"

#include <windows.h>
#include <bcrypt.h>

#include <string.h>

#define COORDINATE_SIZE 32u

/* BCRYPT_ECCPRIVATE_BLOB: the header, then X, Y and the secret scalar, each big-endian. */
typedef struct PrivateBlob {
    BCRYPT_ECCKEY_BLOB header;
    unsigned char x[COORDINATE_SIZE], y[COORDINATE_SIZE], d[COORDINATE_SIZE];
} PrivateBlob;

static BCRYPT_ALG_HANDLE OpenP256(void)
{
    BCRYPT_ALG_HANDLE algorithm = NULL;
    return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, NULL, 0))
               ? algorithm
               : NULL;
}

int KorvelNewP256Key(unsigned char secret[KORVEL_P256_SECRET_SIZE], unsigned char point[64])
{
    BCRYPT_ALG_HANDLE algorithm = OpenP256();
    BCRYPT_KEY_HANDLE key = NULL;
    PrivateBlob blob;
    ULONG exported = 0;
    int made = algorithm != NULL && BCRYPT_SUCCESS(BCryptGenerateKeyPair(algorithm, &key, 256, 0)) &&
               BCRYPT_SUCCESS(BCryptFinalizeKeyPair(key, 0)) &&
               BCRYPT_SUCCESS(BCryptExportKey(key, NULL, BCRYPT_ECCPRIVATE_BLOB, (PUCHAR)&blob, sizeof blob,
                                              &exported, 0)) &&
               exported == sizeof blob && blob.header.dwMagic == BCRYPT_ECDSA_PRIVATE_P256_MAGIC &&
               blob.header.cbKey == COORDINATE_SIZE;
    if (made) {
        memcpy(secret, blob.d, COORDINATE_SIZE);
        memcpy(point, blob.x, COORDINATE_SIZE);
        memcpy(point + COORDINATE_SIZE, blob.y, COORDINATE_SIZE);
    }
    SecureZeroMemory(&blob, sizeof blob);
    if (key)
        BCryptDestroyKey(key);
    if (algorithm)
        BCryptCloseAlgorithmProvider(algorithm, 0);
    return made;
}

int KorvelSignP256(const unsigned char secret[KORVEL_P256_SECRET_SIZE], const unsigned char point[64],
                   const unsigned char digest[32], unsigned char signature[64])
{
    BCRYPT_ALG_HANDLE algorithm = OpenP256();
    BCRYPT_KEY_HANDLE key = NULL;
    PrivateBlob blob;
    ULONG written = 0;
    int signedDigest;
    blob.header.dwMagic = BCRYPT_ECDSA_PRIVATE_P256_MAGIC;
    blob.header.cbKey = COORDINATE_SIZE;
    memcpy(blob.x, point, COORDINATE_SIZE);
    memcpy(blob.y, point + COORDINATE_SIZE, COORDINATE_SIZE);
    memcpy(blob.d, secret, COORDINATE_SIZE);
    signedDigest = algorithm != NULL &&
                   BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm, NULL, BCRYPT_ECCPRIVATE_BLOB, &key, (PUCHAR)&blob,
                                                      sizeof blob, 0)) &&
                   BCRYPT_SUCCESS(BCryptSignHash(key, NULL, (PUCHAR)digest, 32, signature, 64, &written, 0)) &&
                   written == 64;
    SecureZeroMemory(&blob, sizeof blob);
    if (key)
        BCryptDestroyKey(key);
    if (algorithm)
        BCryptCloseAlgorithmProvider(algorithm, 0);
    return signedDigest;
}
