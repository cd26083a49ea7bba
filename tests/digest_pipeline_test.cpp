/*
 * Checks that DigestPipeline passes a download's bytes on to another DownloadObserver, block by
 * block from a thread, without losing or reordering them. RecordingDigests takes the place of the
 * real digests and records what reaches it; feed hands over the output of file_bytes in chosen
 * piece sizes, and accept_whole then asks for the verdict. Restarts, failures, refusals and a
 * pipeline destroyed early are covered too. The digests are created before the pipeline that uses
 * them, and so outlive it.
 */
#include "net/digest_pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "result_matchers.h"

namespace quorl {
namespace {

using testing::FailedWith;
using testing::Succeeded;

// Keeps what it is fed since its last restart and counts its calls; fails its `fail_at`-th
// call of `bytes` (counted from 1 since the last restart), or its `accept_whole`, when told.
class RecordingDigests final : public DownloadObserver {
public:
    void restart() override {
        seen.clear();
        // Makes fail_at count from the restart; restarts and accepts keep counting for the
        // object's whole life.
        calls = 0;
        ++restarts;
    }
    Result<void> bytes(std::span<const std::byte> data) override {
        // calls is at least 1 here, so a fail_at of 0 never matches and means no failure. The
        // refused bytes are not added to seen.
        if (++calls == fail_at)
            return fail_with("Can't hash");
        seen.append(reinterpret_cast<const char*>(data.data()), data.size());
        return {};
    }
    WholeFileVerdict accept_whole() override {
        ++accepts;
        if (refuse)
            return rejected_file(Error("Refused"));
        return {};
    }
    // No lock guards these fields. Once a pipeline is running, the tests touch them only after
    // accept_whole has answered, a failure has been reported or the pipeline is gone.
    std::string seen;
    int calls = 0;
    int fail_at = 0;
    int restarts = 0;
    int accepts = 0;
    bool refuse = false;
};

// The verdict's reason, as the download reports it.
Result<void> verdict_of(WholeFileVerdict verdict) {
    if (verdict)
        return {};
    return std::unexpected(std::move(verdict.error().reason));
}

// Bytes that show any piece out of place, dropped or fed twice.
std::string file_bytes(std::size_t size, unsigned salt = 0) {
    std::string bytes(size, '\0');
    // 31 and 251 share no factor, so the pattern repeats only after 251 bytes: byte 0 is 0, but
    // byte 64, where a second block of 64 starts, is 64 * 31 % 251 = 227. Another salt shifts the
    // values, which tells bytes from before a restart from those after it.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + salt) % 251);
    return bytes;
}

std::span<const std::byte> as_bytes_of(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Hands `bytes` over in pieces of the given sizes, in turn, until all are given or one is
// refused.
Result<void> feed(DigestPipeline& pipeline, const std::string& bytes,
                  const std::vector<std::size_t>& pieces) {
    std::size_t offset = 0;
    for (std::size_t turn = 0; offset < bytes.size(); ++turn) {
        // pieces needs at least one size above 0, or the loop would divide by zero or never end. A
        // 0 among others hands over an empty piece: 1, 7, 3, 0, 13 moves on by 24 bytes a round.
        const std::size_t size = std::min(pieces[turn % pieces.size()], bytes.size() - offset);
        TRY(pipeline.bytes(as_bytes_of(bytes).subspan(offset, size)));
        offset += size;
    }
    return {};
}

struct Feeding {
    const char* name;
    PipelineShape shape;
    std::size_t size;
    std::vector<std::size_t> pieces;
};

// A shape is the block size, then the number of blocks. A piece of 10'000 bytes overruns all of
// {64, 4}, which holds 256, and 9'999 bytes in blocks of 100 leave a last one of 99.
const std::vector<Feeding> feedings = {
    {"many small pieces", {64, 4}, 20'000, {1, 7, 3, 0, 13}},
    {"a few big pieces", {64, 4}, 30'000, {10'000}},
    {"pieces of exactly a block", {256, 3}, 256 * 40, {256}},
    {"one block only", {100, 1}, 9'999, {37, 250}},
    {"the download's own shape", {}, 1'000'000, {16'384, 65'536, 400'000}},
    {"less than a block", {}, 1'000, {1'000}},
    {"nothing", {64, 4}, 0, {1}},
};

TEST(DigestPipeline, FeedsEveryByteInOrderBeforeTheDigestsAreAsked) {
    for (const Feeding& feeding : feedings) {
        SCOPED_TRACE(feeding.name);
        RecordingDigests digests;
        const std::string bytes = file_bytes(feeding.size);
        {
            DigestPipeline pipeline(digests, feeding.shape);
            ASSERT_THAT(feed(pipeline, bytes, feeding.pieces), Succeeded());
            EXPECT_THAT(verdict_of(pipeline.accept_whole()), Succeeded());
            EXPECT_EQ(digests.accepts, 1);
            // Read while the pipeline still lives, so accept_whole must not answer before the last
            // block has been fed.
            EXPECT_TRUE(digests.seen == bytes) << "fed " << digests.seen.size() << " bytes";
        }
        EXPECT_EQ(digests.restarts, 0);
    }
}

TEST(DigestPipeline, ARestartVoidsEverythingBeforeIt) {
    struct Case {
        const char* name;
        std::size_t before; // bytes given before the restart
        std::size_t after;
    };
    for (const Case& example : {Case{"nothing before", 0, 5'000},
                                Case{"less than a block before", 50, 5'000},
                                Case{"all blocks full before", 64 * 4 + 10, 5'000},
                                Case{"far more before", 40'000, 300},
                                Case{"nothing after", 40'000, 0}}) {
        SCOPED_TRACE(example.name);
        RecordingDigests digests;
        DigestPipeline pipeline(digests, {64, 4});
        ASSERT_THAT(feed(pipeline, file_bytes(example.before, 1), {1, 100}), Succeeded());
        pipeline.restart();
        const std::string bytes = file_bytes(example.after, 2);
        ASSERT_THAT(feed(pipeline, bytes, {1, 100}), Succeeded());
        EXPECT_THAT(verdict_of(pipeline.accept_whole()), Succeeded());
        EXPECT_EQ(digests.restarts, 1);
        EXPECT_TRUE(digests.seen == bytes) << "fed " << digests.seen.size() << " bytes";
    }
}

TEST(DigestPipeline, TheDigestsFailureEndsTheFeedingAndIsReportedOnce) {
    struct Case {
        const char* name;
        int fail_at; // which block the digests refuse
        std::size_t size;
    };
    // With blocks of 64, 64 * 2 + 5 = 133 bytes make two full blocks and one of 5, which is the
    // third call.
    for (const Case& example : {Case{"the first block", 1, 10'000},
                                Case{"a middle block", 20, 10'000},
                                Case{"the last, partly filled block", 3, 64 * 2 + 5}}) {
        SCOPED_TRACE(example.name);
        RecordingDigests digests;
        digests.fail_at = example.fail_at;
        DigestPipeline pipeline(digests, {64, 4});
        // As the download does: the first failure ends it, however far it had got.
        Result<void> outcome = feed(pipeline, file_bytes(example.size), {10});
        // The thread may reach the refused block only after the last piece was taken; accept_whole
        // then has to report the failure.
        if (outcome)
            outcome = verdict_of(pipeline.accept_whole());
        EXPECT_THAT(outcome, FailedWith("Can't hash"));
        EXPECT_EQ(digests.accepts, 0);
        EXPECT_EQ(digests.calls, example.fail_at) << "blocks were fed after the failure";
        // Those who ask again are not told it was fine.
        EXPECT_THAT(verdict_of(pipeline.accept_whole()), FailedWith("The file's digests failed earlier"));
    }
}

TEST(DigestPipeline, ARestartAfterAFailureStartsAfresh) {
    RecordingDigests digests;
    digests.fail_at = 2;
    DigestPipeline pipeline(digests, {64, 2});
    Result<void> outcome = feed(pipeline, file_bytes(1'000), {64});
    if (outcome)
        outcome = verdict_of(pipeline.accept_whole());
    ASSERT_THAT(outcome, FailedWith("Can't hash"));
    // Left at 2, it would refuse the new file's second block too, since the restart sets calls
    // back to 0.
    digests.fail_at = 0;
    pipeline.restart();
    const std::string bytes = file_bytes(1'000, 3);
    ASSERT_THAT(feed(pipeline, bytes, {64}), Succeeded());
    EXPECT_THAT(verdict_of(pipeline.accept_whole()), Succeeded());
    EXPECT_TRUE(digests.seen == bytes) << "fed " << digests.seen.size() << " bytes";
}

TEST(DigestPipeline, TheDigestsRefusalComesAfterEveryByte) {
    RecordingDigests digests;
    digests.refuse = true;
    DigestPipeline pipeline(digests, {64, 4});
    // Makes 15 blocks of 64 and 41 bytes over; that remainder must be fed before the digests are
    // asked.
    const std::string bytes = file_bytes(1'001);
    ASSERT_THAT(feed(pipeline, bytes, {10}), Succeeded());
    EXPECT_THAT(verdict_of(pipeline.accept_whole()), FailedWith("Refused"));
    EXPECT_TRUE(digests.seen == bytes) << "fed " << digests.seen.size() << " bytes";
}

TEST(DigestPipeline, ADownloadThatEndsEarlyLeavesNothingRunningAndNothingFedOutOfOrder) {
    for (const Feeding& feeding : feedings) {
        SCOPED_TRACE(feeding.name);
        RecordingDigests digests;
        const std::string bytes = file_bytes(feeding.size);
        {
            // The inner scope destroys the pipeline without accept_whole; its thread has to be
            // finished by then, as seen is read right after.
            DigestPipeline pipeline(digests, feeding.shape);
            ASSERT_THAT(feed(pipeline, bytes, feeding.pieces), Succeeded());
        }
        // Whatever the thread had got to when the pipeline ended, what it fed is the file's
        // start, and what it had not is no more than the blocks hold.
        const std::string fed = digests.seen;
        EXPECT_EQ(digests.accepts, 0);
        EXPECT_TRUE(bytes.starts_with(fed)) << "fed " << fed.size() << " other bytes";
        // With {64, 4} at most 256 bytes may be missing, so at least 19'744 of 20'000 were fed.
        // Had more been fed than given, the unsigned difference would wrap to a huge number and
        // fail as well.
        EXPECT_LE(bytes.size() - fed.size(), feeding.shape.block_size * feeding.shape.blocks);
    }
}

} // namespace
} // namespace quorl
