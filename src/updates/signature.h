// signature.h — checking a release against the update key: Ed25519
// signatures in minisign's key and signature format, checked with libsodium.
//
// The key is minisign's public key line (its Base64 text, optionally under its
// "untrusted comment:" line). A signature file has four lines: an untrusted
// comment, the Base64 signature of the file, "trusted comment: " with its text,
// and the Base64 signature of the file's signature followed by that text. Only
// prehashed signatures ("ED": BLAKE2b-512 of the file) are taken, so a file of
// any size is checked as it is read.
#pragma once

#include "platform/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace updates {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> file_signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> comment_signature{};
};

Result<PublicKey> read_public_key(std::string_view text);
Result<Signature> read_signature(std::string_view text);

// Checks the whole file open on `fd` (read from its start; left at its end)
// against the signature and the key, the trusted comment included. Fails when
// the key ids differ, the file or the comment does not match, or reading fails.
Result<void> verify_file(int fd, const Signature& signature, const PublicKey& key);

// The version of a trusted comment that is exactly "version:" and one word, as
// scripts/release-sign writes it ("version:0.5.3"); empty for any other comment
// ("version:0.5.3 extra", "timestamp:1 version:0.5.3"). The version is signed
// with the file, so a release cannot be offered under another version than the
// one it was signed for.
std::string signed_version(std::string_view trusted_comment);

}  // namespace updates
