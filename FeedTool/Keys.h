#pragma once

#include "Files.h"
#include "KorvelUpdate.h"
#include "crypto/FeedSign.h"

#include <string>

namespace feedtool {

// A secret key as its file holds it: one line, "korvel-p256-secret:", the 64 hexadecimal digits of
// the secret scalar and the 128 of the public point (X then Y), all big-endian, lower case.
struct SecretKey {
    unsigned char secret[KORVEL_P256_SECRET_SIZE];
    unsigned char point[64];

    SecretKey();
    ~SecretKey();
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
};

std::string SecretKeyText(const SecretKey& key);
// The key in a secret key file; a Failure that says why when the file holds none.
void LoadSecretKey(const std::string& path, SecretKey& key);

// "korvel-p256:" and the 128 hexadecimal digits of the point.
std::string PublicKeyText(const unsigned char point[64]);
// A public key's text as the application gets it; a usage error when it is none.
void ParsePublicKeyOption(const std::string& text, unsigned char point[64]);

// The 16 hexadecimal digits of a key's id.
std::string KeyIdText(const unsigned char point[64]);

// What the update library says of feed at the time now, asked for channel and trusting only the
// key of point.
KorvelStatus LibraryVerdict(const std::string& feed, const char* channel, const unsigned char point[64],
                            long long now);

} // namespace feedtool
