// signature.cpp — minisign's formats read, and checked with libsodium.
#include "updates/signature.h"

#include "platform/text.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace updates {
namespace {

// The trusted prefix includes its space, so what follows it is the comment itself.
constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool sodium_ready() {
    // sodium_init runs once, on the first call even when several threads call, and its result
    // serves every later call.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The text's lines without their line ends; a last empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    // "a\r\nb\n" gives "a" and "b"; "a\n\nb" gives "a", "" and "b"; empty text gives no lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Exactly `size` bytes of standard Base64, or nothing.
std::optional<std::vector<std::uint8_t>> base64(std::string_view text, std::size_t size) {
    // The buffer has three spare bytes. The whole input must be consumed and must decode to
    // exactly `size` bytes, so trailing text or a wrong length fails.
    std::vector<std::uint8_t> bytes(size + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view text) {
    if (!sodium_ready()) return Failure::say("the signature library could not start");
    std::string_view line;
    // The last trimmed line that is neither empty nor an untrusted comment is taken as the key; if
    // there is none, the empty line fails to decode.
    for (std::string_view l : lines_of(text)) {
        l = platform::text::trim(l);
        if (!l.empty() && !l.starts_with(untrusted_prefix)) line = l;
    }
    // 42 bytes: two algorithm bytes that must read "Ed", an 8-byte key id, then the 32-byte key.
    const auto bytes = base64(line, 42);
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return Failure::say("the update key is not a minisign public key");
    PublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

Result<Signature> read_signature(std::string_view text) {
    if (!sodium_ready()) return Failure::say("the signature library could not start");
    const auto lines = lines_of(text);
    // Exactly four lines: untrusted comment, file signature, trusted comment, comment signature.
    // One trailing newline is fine because lines_of drops a last empty line, but two give a fifth
    // line and fail.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return Failure::say("the signature is not a minisign signature");
    // 74 bytes: two algorithm bytes, the 8-byte key id and the 64-byte signature; the comment
    // signature is 64 bytes with no header.
    const auto file_part = base64(lines[1], 74);
    const auto comment_part = base64(lines[3], 64);
    if (!file_part || !comment_part) return Failure::say("the signature is not a minisign signature");
    // Only "ED", which by its failure text marks a prehashed file, is accepted, so an "Ed"
    // signature is refused.
    if ((*file_part)[0] != 'E' || (*file_part)[1] != 'D')
        return Failure::say("the signature is not of a prehashed file");
    Signature s;
    std::copy_n(file_part->begin() + 2, 8, s.key_id.begin());
    std::copy_n(file_part->begin() + 10, 64, s.file_signature.begin());
    s.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::copy_n(comment_part->begin(), 64, s.comment_signature.begin());
    return s;
}

Result<void> verify_file(int fd, const Signature& signature, const PublicKey& key) {
    if (!sodium_ready()) return Failure::say("the signature library could not start");
    // A key id mismatch fails before any of the file is read.
    if (signature.key_id != key.key_id) return Failure::say("the release was signed with another key");

    crypto_generichash_state state;
    // Unkeyed BLAKE2b with its 64-byte maximum output, fed from the descriptor's current position
    // to its end.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // Interrupted reads are retried; any other read error fails.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure::say(std::string("could not read the release: ") + std::strerror(errno));
        if (n == 0) break;
        crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    // The Ed25519 signature is checked over the 64-byte digest, not over the file bytes.
    if (crypto_sign_verify_detached(signature.file_signature.data(), digest.data(), digest.size(), key.key.data()) != 0)
        return Failure::say("the release does not match its signature");

    // The comment signature covers the file signature followed by the comment text, which ties the
    // comment to this file signature.
    std::vector<std::uint8_t> signed_comment(signature.file_signature.begin(), signature.file_signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.comment_signature.data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0)
        return Failure::say("the signature's trusted comment does not match");
    return {};
}

std::string signed_version(std::string_view trusted_comment) {
    constexpr std::string_view word = "version:";
    // Only a comment that starts exactly with "version:" counts.
    if (!trusted_comment.starts_with(word)) return {};
    const std::string_view version = trusted_comment.substr(word.size());
    // The rest must contain no space, control character or DEL: "version:abc" gives "abc", while
    // "version: abc" or "version:abc def" give the empty string. An empty rest also gives the
    // empty string.
    const bool one_word = std::none_of(version.begin(), version.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
    });
    return one_word ? std::string(version) : std::string();
}

}  // namespace updates
