/*
 * Follows a signature check from text to verdict: base64 is decoded, a public key and a DER
 * signature are read into fixed-size numbers, a message is hashed, and p256_signature_matches
 * judges the three together. The tables of malformed keys and signatures compare the exact failure
 * text, so an input refused for the wrong reason fails its test. The last two tests combine the
 * readers and the hasher, so they depend on the parts that the earlier tests check one by one.
 */
#include "platform/p256_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base64.h"
#include "result_matchers.h"

namespace quorl {
namespace {

using testing::Succeeded;

// Made with openssl: a P-256 key's public half (`openssl pkey -pubout -outform DER | base64
// -w0`), and the key's signatures (`openssl dgst -sha256 -sign`) of two messages.
constexpr const char* public_key =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEldrqVTl947Z8TO5Ljg5zqP9UnT5wyNIYH1KyX03O1DXVgXJOYnlcsk"
    "yJAlbktf1El+NpiN+AHuZP6URl+ztQjA==";
constexpr const char* signed_message = "the launcher jar";
// In DER, 30 44 opens a sequence of 0x44 = 68 bytes. It holds r and s, each written as 02, the
// length 0x20 and 32 bytes, and 2 + 32 + 2 + 32 = 68.
constexpr const char* signature_hex =
    "304402205912083db436f41825c57228cf834cf7525a55ed813b8076b2482a6096d164d302207552ab7df711"
    "4a0bfbc8cc2a4dcce876bd924f09a3e3c46e3d2f913551a7cb7f";
constexpr const char* other_message = "another jar";
// Its s needs a leading zero byte to stay positive.
constexpr const char* other_signature_hex =
    "3045022045af3e4a8613bc481e4c46f47ad120ca9e9b90e05e15029d8683db78e78e9254022100cf443a335d"
    "1579651b3ed5caa1f5d799a06ba9c07e09c5371d26fbc12d890fbe";

// Takes two digits at a time, so "3006" gives 0x30, 0x06. Comparing i + 1 with the size, rather
// than i with size - 1, keeps an empty text from wrapping round; an odd last digit would be
// dropped.
std::vector<std::byte> from_hex(std::string_view hex) {
    std::vector<std::byte> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::byte>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

Sha256Digest sha256_of(std::string_view text) {
    Sha256Hasher hasher = Sha256Hasher::create().value();
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value and
    // so fit only functions that return void.
    EXPECT_THAT(hasher.update(std::as_bytes(std::span(text.data(), text.size()))), Succeeded());
    return hasher.finish().value();
}

TEST(Base64, DecodesOnlyTheCanonicalSpelling) {
    // Two base64 digits carry 12 bits for one byte, which leaves 4 unused. "QQ==" is 010000
    // 010000, the byte 01000001 ("A") and four zeros; "QR==" ends in 0001 instead. A lenient
    // decoder would give "A" for both, so two texts would stand for the same bytes.
    const struct {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"+/+/", "\xfb\xff\xbf"},
        {"QR==", std::nullopt},  // unused bits set
        {"QUJ=", std::nullopt},  // unused bits set
        {"QQ", std::nullopt},    // padding left out
        {"QQ=", std::nullopt},
        {"Q===", std::nullopt},
        {"====", std::nullopt},
        {"QQ==QUJD", std::nullopt}, // padding inside
        {"QU JD", std::nullopt},
        {"QUJD\n", std::nullopt},
        {"QU-_", std::nullopt},  // the URL alphabet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decode_base64(c.text);
        // Stops here on a mismatch, so that c.bytes is known to hold a value when it is
        // dereferenced below.
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
        if (decoded) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
        }
    }
}

TEST(P256PublicKey, ReadsOpensslsSpellingAndSaysWhatElseIsWrong) {
    const Result<P256PublicKey> key = read_p256_public_key(public_key);
    ASSERT_THAT(key, Succeeded());
    // The first byte of x and the last byte of y together show that the point was split in the
    // right place.
    EXPECT_EQ(key->x[0], 0x95);
    EXPECT_EQ(key->y[31], 0x8c);

    // The cases fail at different stages: the base64, the outer structure, the kind of key, the
    // curve, the form of the point, and bytes left over at either level.
    const struct {
        const char* description;
        std::string text;
        const char* failure;
    } refused[] = {
        {"a P-384 key",
         "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEWWD4fDS56Z3qCERjE+x0cs+sJb0LGZGqmasSTlmlczhHOFH5gnCI1vq"
         "E5SpRV94XjcQ6lkiG4QAknNgfu8zyC1kJGgqlIZTh1chptSRsRD9YFTGr5gYSFR4I0+Vr94pH",
         "not a P-256 key"},
        {"an Ed25519 key", "MCowBQYDK2VwAyEAzt2B9kp/xFd7TNCIyBiiqSB6wh+Z8zUEgh4s14vEcI0=",
         "not an elliptic-curve key"},
        {"a compressed point",
         "MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgACldrqVTl947Z8TO5Ljg5zqP9UnT5wyNIYH1KyX03O1DU=",
         "the key is not an uncompressed P-256 point"},
        {"the PEM's armour", std::string("-----BEGIN PUBLIC KEY-----") + public_key,
         "the key is not base64"},
        {"no key", "", "expected key info"},
        {"the key's first 20 bytes", "MFkwEwYHKoZIzj0CAQYIKoZIzj0=", "key info cut short"},
        {"a byte after the key",
         "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEldrqVTl947Z8TO5Ljg5zqP9UnT5wyNIYH1KyX03O1DXVgXJOY"
         "nlcskyJAlbktf1El+NpiN+AHuZP6URl+ztQjAA=",
         "bytes after the key info"},
        {"a byte after the key bits, inside the key",
         "MFowEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEldrqVTl947Z8TO5Ljg5zqP9UnT5wyNIYH1KyX03O1DXVgXJOY"
         "nlcskyJAlbktf1El+NpiN+AHuZP6URl+ztQjAA=",
         "bytes after the key bits"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.description);
        const Result<P256PublicKey> read = read_p256_public_key(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(failure_text(read.error()), c.failure);
    }
}

TEST(P256Signature, ReadsDerAndRefusesEveryOtherSpelling) {
    const Result<P256Signature> signature = read_p256_signature(from_hex(other_signature_hex));
    ASSERT_THAT(signature, Succeeded());
    EXPECT_EQ(signature->r[0], 0x45);
    EXPECT_EQ(signature->s[0], 0xcf); // the sign byte dropped

    const std::string r = "02" "20" "5912083db436f41825c57228cf834cf7525a55ed813b8076b2482a6096d164d3";
    const std::string s = "02" "20" "7552ab7df7114a0bfbc8cc2a4dcce876bd924f09a3e3c46e3d2f913551a7cb7f";
    // Apart from the cases about lengths and missing data, the sequence length fits the content,
    // so that the reader gets as far as the fault meant. The third number makes 68 + 3 = 71 =
    // 0x47, and the 33-byte number makes 2 + 33 + 3 = 38 = 0x26. DER writes lengths below 128 in
    // one byte, which is why 81 44 is refused where 44 is read. In 020181 the top bit of 0x81 is
    // set, so the number is negative, whereas 0x7f is the largest single byte that is positive.
    const struct {
        const char* description;
        std::string hex;
        const char* failure; // nullptr: read
    } cases[] = {
        {"openssl's signature", "3044" + r + s, nullptr},
        {"short numbers, right-aligned", "3006" "020101" "02017f", nullptr},
        {"nothing", "", "expected signature"},
        {"a bare sequence", "30", "expected signature"},
        {"cut short", "3044" + r, "signature cut short"},
        {"a byte after it", "3044" + r + s + "00", "bytes after the signature"},
        {"a third number", "3047" + r + s + "020101", "bytes after the signature's numbers"},
        {"one number", "3022" + r, "expected s"},
        {"a long length for a short sequence", "308144" + r + s, "bad length of signature"},
        {"an indefinite length", "3080" + r + s + "0000", "bad length of signature"},
        {"a negative number", "3006" "020181" "020101", "r is not positive"},
        {"an empty number", "3005" "0200" "020101", "r is not positive"},
        {"zero", "3006" "020100" "020101", "r is zero"},
        {"a needless leading zero", "3007" "02020001" "020101", "r is not in its shortest form"},
        {"33 bytes of number", "3026" "0221" "01" + std::string(64, '1') + "020101",
         "r is longer than 32 bytes"},
        {"a string for a number", "3006" "040101" "020101", "expected r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const Result<P256Signature> read = read_p256_signature(from_hex(c.hex));
        // A read that succeeds has no error to look at, so these cases end here.
        if (!c.failure) {
            EXPECT_THAT(read, Succeeded());
            continue;
        }
        ASSERT_FALSE(read);
        EXPECT_EQ(failure_text(read.error()), c.failure);
    }
}

TEST(Sha256Hasher, GivesTheStandardDigestOfDataInPieces) {
    Sha256Hasher hasher = Sha256Hasher::create().value();
    // The pieces add up to "abc", whose SHA-256 digest is a well-known test value. The empty piece
    // in the middle must change nothing.
    for (const std::string_view piece : {"a", "", "bc"})
        ASSERT_THAT(hasher.update(std::as_bytes(std::span(piece.data(), piece.size()))), Succeeded());
    const Sha256Digest expected{0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    EXPECT_EQ(hasher.finish().value(), expected);
}

TEST(P256SignatureCheck, AcceptsTheKeysSignatureOfThatDigestOnly) {
    const P256PublicKey key = read_p256_public_key(public_key).value();
    const P256Signature signature = read_p256_signature(from_hex(signature_hex)).value();
    const P256Signature other = read_p256_signature(from_hex(other_signature_hex)).value();

    EXPECT_EQ(p256_signature_matches(key, sha256_of(signed_message), signature), true);
    EXPECT_EQ(p256_signature_matches(key, sha256_of(other_message), other), true);
    // From here on each call departs from a genuine set in one input: the message, a single letter
    // of it, the signature, and then the key.
    EXPECT_EQ(p256_signature_matches(key, sha256_of(other_message), signature), false);
    EXPECT_EQ(p256_signature_matches(key, sha256_of("the launcher jas"), signature), false);
    P256Signature changed = signature;
    // Turns the last byte of s from 0x7f into 0x7e. The number is still well formed, so only the
    // signature arithmetic can tell it apart.
    changed.s[31] ^= 1;
    EXPECT_EQ(p256_signature_matches(key, sha256_of(signed_message), changed), false);
    P256PublicKey another_key = read_p256_public_key(
        "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE4aIMwYDOv18OO8m6LZxd4AtTAL8EfGKvUdW6yARWGTecBRD5RW3"
        "jm18uU4t6xybB5Dn4MpfEEj/xHx23Xa5bsw==").value();
    EXPECT_EQ(p256_signature_matches(another_key, sha256_of(signed_message), signature), false);
}

TEST(P256SignatureCheck, AcceptsNothingUnderAKeyOffTheCurve) {
    P256PublicKey key = read_p256_public_key(public_key).value();
    // Turns the last byte of y from 0x8c into 0x8d while x stays the same, so the pair no longer
    // satisfies the curve's equation. This happens after the key was read, which leaves it to
    // p256_signature_matches to cope with such a point.
    key.y[31] ^= 1;
    const P256Signature signature = read_p256_signature(from_hex(signature_hex)).value();
    const Result<bool> verdict = p256_signature_matches(key, sha256_of(signed_message), signature);
    // OpenSSL refuses such a key when it reads it; Wine's BCrypt imports it, and then no
    // signature matches.
    if (verdict) {
        EXPECT_FALSE(*verdict);
    } else {
        // Only the beginning is compared, so more detail may follow it.
        EXPECT_TRUE(failure_text(verdict.error())
                        .starts_with("The signing key is no point of the P-256 curve"))
            << failure_text(verdict.error());
    }
}

} // namespace
} // namespace quorl
