// The P-256 key and signature in their DER forms, read without the platform's crypto, so that
// a configuration is judged at start and every byte from outside is read by code the fuzzer
// covers.
#include <algorithm>

#include "platform/base64.h"
#include "platform/p256_signature.h"

namespace quorl {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t sequence_tag = 0x30;
constexpr std::uint8_t integer_tag = 0x02;
constexpr std::uint8_t bit_string_tag = 0x03;
constexpr std::uint8_t object_id_tag = 0x06;

// 1.2.840.10045.2.1 (id-ecPublicKey) and 1.2.840.10045.3.1.7 (prime256v1), as DER contents.
constexpr std::uint8_t ec_public_key_id[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
constexpr std::uint8_t p256_curve_id[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};

constexpr std::uint8_t uncompressed_point = 0x04;

bool equal(Bytes bytes, Bytes expected) { return std::ranges::equal(bytes, expected); }

// Takes one element after another off the front of DER bytes.
class DerReader {
public:
    explicit DerReader(Bytes bytes) : rest_(bytes) {}

    [[nodiscard]] bool at_end() const { return rest_.empty(); }

    // The contents of the next element, which must carry `tag` and have its length in the
    // shortest form (lengths here are below 256).
    [[nodiscard]] Result<Bytes> take(std::uint8_t tag, const char* what) {
        if (rest_.size() < 2 || rest_[0] != tag)
            return fail_with(std::string("expected ") + what);
        std::size_t length = rest_[1];
        std::size_t head = 2;
        if (length == 0x81) {
            if (rest_.size() < 3 || rest_[2] < 0x80)
                return fail_with(std::string("bad length of ") + what);
            length = rest_[2];
            head = 3;
        } else if (length > 0x7f) {
            return fail_with(std::string("bad length of ") + what);
        }
        if (rest_.size() - head < length)
            return fail_with(std::string(what) + " cut short");
        const Bytes contents = rest_.subspan(head, length);
        rest_ = rest_.subspan(head + length);
        return contents;
    }

private:
    Bytes rest_;
};

// One whole element of `bytes` and nothing after it.
Result<Bytes> only_element(Bytes bytes, std::uint8_t tag, const char* what) {
    DerReader reader(bytes);
    const Bytes contents = TRY(reader.take(tag, what));
    if (!reader.at_end())
        return fail_with(std::string("bytes after the ") + what);
    return contents;
}

Result<void> read_p256_algorithm(Bytes algorithm) {
    DerReader reader(algorithm);
    const Bytes key_type = TRY(reader.take(object_id_tag, "key type"));
    if (!equal(key_type, ec_public_key_id))
        return fail_with("not an elliptic-curve key");
    const Bytes curve = TRY(reader.take(object_id_tag, "curve"));
    if (!equal(curve, p256_curve_id))
        return fail_with("not a P-256 key");
    if (!reader.at_end())
        return fail_with("bytes after the curve");
    return {};
}

Result<P256PublicKey> read_p256_point(Bytes bit_string) {
    // No unused bits, then the point: 0x04 and the two coordinates. A compressed point would
    // need the curve's arithmetic to unfold; `openssl pkey` never writes one.
    if (bit_string.size() != 2 + 64 || bit_string[0] != 0 || bit_string[1] != uncompressed_point)
        return fail_with("the key is not an uncompressed P-256 point");
    P256PublicKey key;
    std::ranges::copy(bit_string.subspan(2, 32), key.x.begin());
    std::ranges::copy(bit_string.subspan(34, 32), key.y.begin());
    return key;
}

// A positive integer of at most 32 bytes in its shortest DER spelling, right-aligned.
Result<std::array<std::uint8_t, 32>> read_signature_number(DerReader& reader, const char* name) {
    Bytes number = TRY(reader.take(integer_tag, name));
    if (number.empty() || (number[0] & 0x80))
        return fail_with(std::string(name) + " is not positive");
    if (number.size() > 1 && number[0] == 0) {
        // A leading zero only to keep the next byte's high bit from reading as a sign.
        if (!(number[1] & 0x80))
            return fail_with(std::string(name) + " is not in its shortest form");
        number = number.subspan(1);
    }
    if (number.size() > 32)
        return fail_with(std::string(name) + " is longer than 32 bytes");
    if (std::ranges::all_of(number, [](std::uint8_t byte) { return byte == 0; }))
        return fail_with(std::string(name) + " is zero");
    std::array<std::uint8_t, 32> value{};
    std::ranges::copy(number, value.end() - number.size());
    return value;
}

} // namespace

Result<P256PublicKey> read_p256_public_key(std::string_view base64_text) {
    const auto der = decode_base64(base64_text);
    if (!der)
        return fail_with("the key is not base64");
    DerReader key_info(TRY(only_element(*der, sequence_tag, "key info")));
    const Bytes algorithm = TRY(key_info.take(sequence_tag, "key algorithm"));
    TRY(read_p256_algorithm(algorithm));
    const Bytes point = TRY(key_info.take(bit_string_tag, "key bits"));
    const P256PublicKey key = TRY(read_p256_point(point));
    if (!key_info.at_end())
        return fail_with("bytes after the key bits");
    return key;
}

Result<P256Signature> read_p256_signature(std::span<const std::byte> der) {
    const Bytes bytes(reinterpret_cast<const std::uint8_t*>(der.data()), der.size());
    DerReader numbers(TRY(only_element(bytes, sequence_tag, "signature")));
    P256Signature signature;
    signature.r = TRY(read_signature_number(numbers, "r"));
    signature.s = TRY(read_signature_number(numbers, "s"));
    if (!numbers.at_end())
        return fail_with("bytes after the signature's numbers");
    return signature;
}

} // namespace quorl
