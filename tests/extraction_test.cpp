#include "jre/extraction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "jre/runtime_record.h"
#include "jre_fixtures.h"
#include "platform/files.h"
#include "recorded_events.h"
#include "recording_progress.h"
#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FailedWith;
using testing::failure_chain;
using testing::files_below;
using testing::printed_by;
using testing::read_file;
using testing::RecordedEvents;
using testing::runtime_bytes;
using testing::set_aside_beside;
using testing::Succeeded;
using testing::test_zip;
using testing::write_file;

class RuntimeArchive : public testing::DataDirectoryTest {};

constexpr std::string_view test_version = "8u232+10";
// Written by a finished extraction beside what the archive holds.
const std::string record_file = "data/launcher-jre/quorl-runtime-version";
const std::string manifest_file = "data/launcher-jre/quorl-runtime-manifest";

const std::set<std::string> runtime_files = {
    "bin/java",
    "release",
    "lib/rt/deep/data.bin",
    "lib/zip64.bin",
    "lib/\u015dablono.txt",       // named in UTF-8, with the language-encoding flag
    "lib/\u00e4\u00f6\u00fc.txt", // named in code page 437
    "lib/\u251c\u00f1.txt",       // in code page 437 too, though its bytes are valid UTF-8
};

TEST_F(RuntimeArchive, ExtractionWritesEveryEntryBelowTheTopFolderAndDeletesTheArchive) {
    place_archive("runtime.zip");

    Result<void> outcome;
    EXPECT_EQ(printed_by([&] { outcome = extract_jre(archive, runtime, test_version); }),
              "Extract JRE\n");
    ASSERT_THAT(outcome, Succeeded());

    std::set<std::string> expected = {record_file, manifest_file};
    for (const std::string& file : runtime_files)
        expected.insert("data/launcher-jre/" + file);
    EXPECT_EQ(files_below(sandbox.path()), expected);
    EXPECT_EQ(read_file(runtime / "quorl-runtime-version"), "jre_version: 8u232+10\n");
    EXPECT_EQ(read_file(runtime / "bin" / "java"), "#!/bin/sh\necho java\n");
    EXPECT_EQ(read_file(runtime / "release"), "JAVA_VERSION=\"1.8.0_232\"\n");
    EXPECT_EQ(read_file(runtime / "lib" / "rt" / "deep" / "data.bin"), runtime_bytes(300'000));
    EXPECT_EQ(read_file(runtime / "lib" / "zip64.bin"), runtime_bytes(70'000));
    EXPECT_EQ(read_file(runtime / "lib" / path_from_utf8("\u00e4\u00f6\u00fc.txt")),
              "cp437 name\n");
}

#ifndef _WIN32
TEST_F(RuntimeArchive, ExtractedFilesKeepTheOwnerExecuteBitThatUnixEntriesRecord) {
    place_archive("runtime.zip");

    ASSERT_THAT(extract_jre(archive, runtime, test_version), Succeeded());

    const auto owner_exec = [](const fs::path& file) {
        return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
    };
    EXPECT_TRUE(owner_exec(runtime / "bin" / "java"));
    EXPECT_FALSE(owner_exec(runtime / "release"));
}
#endif

TEST_F(RuntimeArchive, ExtractionReadsZip64ArchivesOfInfoZip) {
    place_archive("info-zip64.zip");

    ASSERT_THAT(extract_jre(archive, runtime, test_version), Succeeded());

    EXPECT_EQ(files_below(sandbox.path()),
              (std::set<std::string>{"data/launcher-jre/bin/tool", "data/launcher-jre/readme",
                                     record_file, manifest_file}));
    EXPECT_EQ(read_file(runtime / "bin" / "tool"), runtime_bytes(20'000));
}

TEST_F(RuntimeArchive, EntriesOfPlacesApartAreExtractedOnTwoThreadsAndTheRestOneByOne) {
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: extraction keeps to one thread";
    {
        place_archive("info-zip64.zip");
        RecordedEvents recorded;
        ASSERT_THAT(extract_jre(archive, runtime, test_version), Succeeded());
        EXPECT_TRUE(recorded.saw("jre: extracting on two threads"));
        EXPECT_EQ(read_file(runtime / "bin" / "tool"), runtime_bytes(20'000));
    }
    // Names beyond ASCII, whose case only the volume's own table folds, and an entry that
    // replaces an earlier one keep the one-by-one order.
    for (const std::string_view name : {"runtime.zip", "replaced.zip"}) {
        SCOPED_TRACE(name);
        ASSERT_THAT(remove_folder_tree(runtime), Succeeded());
        place_archive(std::string(name));
        RecordedEvents recorded;
        ASSERT_THAT(extract_jre(archive, runtime, test_version), Succeeded());
        EXPECT_FALSE(recorded.saw("jre: extracting on two threads"));
        // The extraction's own lines were heard, so the line above was not missed by accident.
        EXPECT_FALSE(recorded.events.empty());
    }
}

TEST_F(RuntimeArchive, ExtractionListsEveryFileItWroteWithSizeAndCrcInTheManifest) {
    for (const std::string_view name : {"runtime.zip", "replaced.zip", "info-zip64.zip"}) {
        SCOPED_TRACE(name);
        if (file_kind(runtime) == FileKind::folder) {
            ASSERT_THAT(remove_folder_tree(runtime), Succeeded());
        }
        place_archive(std::string(name));
        ASSERT_THAT(extract_jre(archive, runtime, test_version), Succeeded());

        // What lies in the folder is what the manifest says, the records aside.
        std::vector<ManifestFile> on_disk;
        for (const std::string& path : files_below(runtime)) {
            if (path.starts_with("quorl-runtime-"))
                continue;
            const std::string content = read_file(runtime / path_from_utf8(path));
            on_disk.push_back({path, content.size(),
                               static_cast<std::uint32_t>(crc32(
                                   0, reinterpret_cast<const Bytef*>(content.data()),
                                   static_cast<uInt>(content.size())))});
        }
        EXPECT_EQ(read_runtime_manifest(runtime), on_disk);
    }
}

TEST_F(RuntimeArchive, AnArchiveWithoutEntriesGivesAnEmptyRuntimeFolder) {
    place_archive("empty.zip");

    ASSERT_THAT(extract_jre(archive, runtime, test_version), Succeeded());

    EXPECT_EQ(file_kind(runtime), FileKind::folder);
    EXPECT_EQ(files_below(sandbox.path()), (std::set<std::string>{record_file, manifest_file}));
}

TEST_F(RuntimeArchive, ALaterEntryReplacesAnEarlierOneWithTheSameTarget) {
    place_archive("replaced.zip");

    ASSERT_THAT(extract_jre(archive, runtime, test_version), Succeeded());

    EXPECT_EQ(read_file(runtime / "conf" / "settings"), "later\n");
}

TEST_F(RuntimeArchive, ExtractionWithoutAnArchiveFails) {
    EXPECT_THAT(extract_jre(archive, runtime, test_version), FailedWith("Can't extract jre"));
}

// An archive that extraction takes whole, with what it leaves in the runtime folder.
struct AcceptedArchive {
    std::string archive;
    std::set<std::string> files;
    std::set<std::string> empty_folders;
};

const AcceptedArchive accepted_archives[] = {
    // An end record in the comment, even one that would end the file, is not the archive's.
    {"fake-end-in-comment.zip", {"bin/java", "release"}, {}},
    {"info-zip64-fake-end-in-comment.zip", {"bin/tool", "readme"}, {}},
    // Folder entries that end in a backslash are folders, not files named like them.
    {"backslash-folders.zip", {"bin/java.exe"}, {"empty"}},
    // libzip names the entry from its Unicode path field; the directory reader must agree.
    {"unicode-path-field.zip", {"\u0444\u0430\u0439\u043b.txt"}, {}},
};

TEST(AcceptedRuntimeArchive, ExtractionWritesItAndTheCheckFindsItWhole) {
    for (const AcceptedArchive& example : accepted_archives) {
        SCOPED_TRACE(example.archive);
        const testing::SandboxedDataDirectory folder;
        folder.place_archive(example.archive);

        ASSERT_THAT(extract_jre(folder.archive, folder.runtime, test_version), Succeeded());

        // The archive's files, and the records of the version they are and of what they are.
        std::set<std::string> expected_files = example.files;
        expected_files.insert("quorl-runtime-version");
        expected_files.insert("quorl-runtime-manifest");
        EXPECT_EQ(files_below(folder.runtime), expected_files);
        std::set<std::string> empty_folders;
        for (const auto& item : fs::recursive_directory_iterator(folder.runtime))
            if (item.is_directory() && fs::is_empty(item.path()))
                empty_folders.insert(item.path().filename().string());
        EXPECT_EQ(empty_folders, example.empty_folders);
        EXPECT_EQ(file_kind(folder.archive), FileKind::absent);

        folder.place_archive(example.archive); // as if the run had stopped before its last act
        EXPECT_THAT(check_extracted_jre(folder.archive, folder.runtime,
                                        set_aside_beside(folder.runtime), test_version),
                    Succeeded());
        EXPECT_EQ(file_kind(folder.archive), FileKind::absent);
        ASSERT_EQ(file_kind(folder.runtime), FileKind::folder);
        EXPECT_EQ(files_below(folder.runtime), expected_files);
    }
}

// An archive that extraction refuses part-way, with the files it leaves behind.
struct RefusedArchive {
    std::string archive;
    std::optional<std::string> reason; // checked when the reader's own text is not enough
    std::set<std::string> left_in_runtime;
};

const RefusedArchive refused_archives[] = {
    // The stored data was altered after its CRC-32 was recorded; the file is written whole
    // before the end of the data shows the mismatch.
    {"corrupt-crc.zip", std::nullopt, {"good.txt", "bad.txt"}},
    {"encrypted.zip", std::nullopt, {}},
    {"lzma.zip", "unsupported compression method 14 of top/lzma.txt", {}},
    // A few bytes of bzip2 data behind a small recorded size would otherwise be written out
    // whole, however large they expand.
    {"understated-size.zip", "read entry top/big.bin: more data than recorded", {"big.bin"}},
    {"hostile-absolute.zip", "Invalid file path", {"ok.txt"}},
    {"hostile-drive.zip", "Invalid file path", {"ok.txt"}},
    {"hostile-parent.zip", "Invalid file path", {"ok.txt"}},
    {"hostile-climbing.zip", "Invalid file path", {"ok.txt"}},
    {"hostile-top-parent.zip", "Invalid file path", {"ok.txt"}},
    {"hostile-backslash-parent.zip", "Invalid file path", {"ok.txt"}},
    {"hostile-nul.zip", "Invalid file path", {"ok.txt"}},
    // The real end record comes first and names the NUL; the decoy in its comment does not
    // hide it.
    {"hidden-nul-in-comment.zip", "Invalid file path", {"ok.txt"}},
    // libzip keeps the first record it can read, though bytes follow it; only the appended
    // decoy ends the file. The two readings differ, so neither is trusted.
    {"hidden-nul-after-end.zip", "open archive: inconsistent central directory", {}},
    // Records that don't fit what they name are no end records.
    {"directory-past-its-end.zip", "read central directory: no end record", {}},
    {"info-zip64-record-apart.zip", "read central directory: no end record", {}},
    {"directory-short.zip", "read central directory: entry beyond the directory", {}},
    // A lone file name maps to the runtime folder itself, which can't be made a file.
    {"hostile-single-file.zip", std::nullopt, {"ok.txt"}},
#ifdef _WIN32
    {"hostile-device.zip", "Invalid file path", {"ok.txt"}},
    {"hostile-stream.zip", "Invalid file path", {"ok.txt"}},
    {"hostile-trailing-dot.zip", "Invalid file path", {"ok.txt"}},
    {"hostile-device-superscript.zip", "Invalid file path", {"ok.txt"}},
    {"hostile-device-superscript-utf8.zip", "Invalid file path", {"ok.txt"}},
#endif
};

TEST(RefusedRuntimeArchive, ExtractionStopsAndLeavesArchiveAndPartialFolder) {
    for (const RefusedArchive& example : refused_archives) {
        SCOPED_TRACE(example.archive);
        const testing::SandboxedDataDirectory folder;
        folder.place_archive(example.archive);

        const Result<void> outcome = extract_jre(folder.archive, folder.runtime, test_version);

        ASSERT_THAT(outcome, FailedWith("Can't extract jre"));
        const std::vector<std::string> chain = failure_chain(outcome.error());
        ASSERT_EQ(chain.size(), 2u);
        if (example.reason) {
            EXPECT_EQ(chain[1], *example.reason);
        }
        // Nothing lands outside the runtime folder, and nothing written is taken back.
        std::set<std::string> expected = {"data/launcher-jre.zip"};
        for (const std::string& file : example.left_in_runtime)
            expected.insert("data/launcher-jre/" + file);
        EXPECT_EQ(files_below(folder.sandbox.path()), expected);
    }
}

TEST(RefusedRuntimeArchive, CheckingThePartialFolderRemovesItAndKeepsTheArchive) {
    for (const RefusedArchive& example : refused_archives) {
        SCOPED_TRACE(example.archive);
        const testing::SandboxedDataDirectory folder;
        folder.place_archive(example.archive);
        ASSERT_FALSE(extract_jre(folder.archive, folder.runtime, test_version));

        EXPECT_THAT(check_extracted_jre(folder.archive, folder.runtime,
                                        set_aside_beside(folder.runtime), test_version),
                    Succeeded());

        // Even where every file that was written matches, an archive that extraction refused
        // never becomes the accepted runtime: the next attempt refuses it again.
        EXPECT_EQ(file_kind(folder.runtime), FileKind::absent);
        EXPECT_EQ(file_kind(folder.archive), FileKind::regular);
    }
}

TEST_F(RuntimeArchive, CheckOfACompleteFolderFinishesTheExtractionByDeletingTheArchive) {
    place_archive("runtime.zip");
    ASSERT_THAT(extract_jre(archive, runtime, test_version), Succeeded());
    place_archive("runtime.zip"); // as if the run had stopped before its last act

    Result<void> outcome;
    EXPECT_EQ(printed_by([&] {
                  outcome = check_extracted_jre(archive, runtime, set_aside_beside(runtime),
                                                test_version);
              }),
              "Check Extracted JRE\n");
    EXPECT_THAT(outcome, Succeeded());

    EXPECT_EQ(file_kind(archive), FileKind::absent);
    EXPECT_EQ(read_file(runtime / "lib" / "zip64.bin"), runtime_bytes(70'000));
}

// A run stopped after the last file but before the manifest: the check completes the
// extraction with what its end writes, so that repairs and upgrades work for the runtime.
TEST_F(RuntimeArchive, CheckOfACompleteFolderWritesTheManifestAndTheRecordOfItsVersion) {
    struct Row {
        const char* what;
        std::string_view configured;
        bool recorded;
    };
    const Row rows[] = {
        {"its release file names the configured version", test_version, true},
        // An archive an earlier build left: judged by its release file, upgraded next.
        {"another version configured", "8u242+7", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        place_archive("runtime.zip");
        ASSERT_THAT(extract_jre(archive, runtime, test_version), Succeeded());
        const std::optional<std::vector<ManifestFile>> manifest = read_runtime_manifest(runtime);
        ASSERT_TRUE(manifest);
        place_archive("runtime.zip");
        fs::remove(runtime_record_path(runtime));
        fs::remove(runtime_manifest_path(runtime));

        ASSERT_THAT(
            check_extracted_jre(archive, runtime, set_aside_beside(runtime), row.configured),
            Succeeded());

        EXPECT_EQ(file_kind(archive), FileKind::absent);
        EXPECT_EQ(read_runtime_manifest(runtime), manifest);
        EXPECT_EQ(runtime_folder_recorded_as(runtime, row.configured), row.recorded);
        EXPECT_EQ(file_kind(runtime_record_path(runtime)),
                  row.recorded ? FileKind::regular : FileKind::absent);
        fs::remove_all(runtime);
    }
}

TEST_F(RuntimeArchive, ANewRuntimeCountsAsExtractedOnlyWithTheRecordOfItsVersion) {
    struct Row {
        const char* what;
        std::optional<std::string> recorded; // the version its record names, or no record
        bool kept;
    };
    const Row rows[] = {
        {"recorded: only the archive's deletion was left", std::string(test_version), true},
        // Every file whole, but the run stopped before the record, or its archive is another
        // build's: nothing vouches for it.
        {"no record", std::nullopt, false},
        {"the record of another version", "8u242+7", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        place_archive("runtime.zip");
        ASSERT_THAT(extract_jre(archive, runtime, test_version), Succeeded());
        place_archive("runtime.zip");
        if (row.recorded)
            write_file(runtime / "quorl-runtime-version", "jre_version: " + *row.recorded + "\n");
        else
            fs::remove(runtime / "quorl-runtime-version");

        Result<void> outcome;
        EXPECT_EQ(printed_by([&] {
                      outcome = check_extracted_new_jre(archive, runtime, set_aside_beside(runtime),
                                                        test_version);
                  }),
                  "Check Extracted JRE\n");
        EXPECT_THAT(outcome, Succeeded());
        EXPECT_EQ(file_kind(runtime), row.kept ? FileKind::folder : FileKind::absent);
        EXPECT_EQ(file_kind(archive), row.kept ? FileKind::absent : FileKind::regular);
        std::error_code ignored;
        fs::remove_all(runtime, ignored);
    }
}

TEST_F(RuntimeArchive, AnUnfinishedExtractionIsRemovedThenExtractedAnew) {
    place_archive("runtime.zip");
    ASSERT_THAT(extract_jre(archive, runtime, test_version), Succeeded());
    place_archive("runtime.zip");
    // A run stopped while writing: the last file is short, the ones after it missing.
    write_file(runtime / "lib" / "zip64.bin", runtime_bytes(8'192));
    fs::remove(runtime / "lib" / path_from_utf8("\u015dablono.txt"));

    ASSERT_THAT(check_extracted_jre(archive, runtime, set_aside_beside(runtime), test_version),
                Succeeded());
    EXPECT_EQ(file_kind(runtime), FileKind::absent);
    // Moved aside whole, then deleted there: nothing of it stays.
    EXPECT_EQ(file_kind(set_aside_beside(runtime)), FileKind::absent);
    EXPECT_EQ(file_kind(archive), FileKind::regular);

    ASSERT_THAT(extract_jre(archive, runtime, test_version), Succeeded());
    EXPECT_EQ(read_file(runtime / "lib" / "zip64.bin"), runtime_bytes(70'000));
    EXPECT_EQ(file_kind(archive), FileKind::absent);
}

TEST_F(RuntimeArchive, CheckFindsAFileWhoseContentDiffersFromItsEntry) {
    place_archive("runtime.zip");
    ASSERT_THAT(extract_jre(archive, runtime, test_version), Succeeded());
    place_archive("runtime.zip");
    write_file(runtime / "release", "JAVA_VERSION=\"1.8.0_233\"\n");

    EXPECT_THAT(check_extracted_jre(archive, runtime, set_aside_beside(runtime), test_version),
                Succeeded());

    EXPECT_EQ(file_kind(runtime), FileKind::absent);
    EXPECT_EQ(file_kind(archive), FileKind::regular);
}

TEST_F(RuntimeArchive, CheckAgainstAnUnreadableArchiveRemovesTheFolder) {
    fs::create_directories(runtime);
    write_file(archive, "<html>Service unavailable</html>");
    write_file(runtime / "bin" / "java", "x");

    EXPECT_THAT(check_extracted_jre(archive, runtime, set_aside_beside(runtime), test_version),
                Succeeded());

    EXPECT_EQ(file_kind(runtime), FileKind::absent);
}

TEST_F(RuntimeArchive, CheckFailsWhenSomethingElseThanAFolderCantBeRemoved) {
    place_archive("runtime.zip");
    write_file(runtime, "not a folder");

    const Result<void> outcome =
        check_extracted_jre(archive, runtime, set_aside_beside(runtime), test_version);

    EXPECT_THAT(outcome, FailedWith("Can't delete file"));
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().cause(), nullptr);
    EXPECT_EQ(file_kind(runtime), FileKind::regular);
    EXPECT_EQ(file_kind(archive), FileKind::regular);
}

TEST_F(RuntimeArchive, ExtractionAndItsCheckReportEachEntryOfAll) {
    place_archive("runtime.zip");
    testing::RecordingProgress extracting;
    ASSERT_THAT(extract_jre(archive, runtime, test_version, extracting), Succeeded());
    ASSERT_FALSE(extracting.items.empty());
    const std::uint64_t count = extracting.items.back().second;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> every_entry;
    for (std::uint64_t done = 1; done <= count; ++done)
        every_entry.emplace_back(done, count);
    EXPECT_EQ(extracting.items, every_entry);
    EXPECT_GE(count, runtime_files.size());

    place_archive("runtime.zip");
    testing::RecordingProgress checking;
    ASSERT_THAT(
        check_extracted_jre(archive, runtime, set_aside_beside(runtime), test_version, checking),
        Succeeded());
    ASSERT_EQ(checking.items.size(), count);
    EXPECT_EQ(checking.items.back(), std::pair(count - 1, count));
}

// Holds the extracting thread at its first figure until the other thread has written every
// file, so that the other one extracts the last entries.
class ProgressHeldUntilAllWritten final : public ProgressSink {
public:
    ProgressHeldUntilAllWritten(fs::path runtime, std::size_t files)
        : runtime_(std::move(runtime)), files_(files) {}
    void on_bytes(std::uint64_t, std::optional<std::uint64_t>) override {}
    void on_resume(std::uint64_t, std::uint64_t) override {}
    void on_items(std::uint64_t done, std::uint64_t total) override {
        if (recorded.items.empty()) {
            // Nothing in the extraction signals a written file, so its folder is looked at.
            for (int tries = 0; tries < 30'000 && !all_written(); ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        recorded.on_items(done, total);
    }
    testing::RecordingProgress recorded;

private:
    bool all_written() const {
        std::error_code error;
        std::size_t written = 0;
        for (const auto& item : fs::recursive_directory_iterator(runtime_, error))
            written += item.is_regular_file(error) && item.file_size(error) == 1;
        return written == files_;
    }
    fs::path runtime_;
    std::size_t files_;
};

TEST_F(RuntimeArchive, TheLastFiguresOfATwoThreadExtractionAreShown) {
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: extraction keeps to one thread";
    place_archive("apart.zip");
    constexpr std::uint64_t count = 48;
    ProgressHeldUntilAllWritten progress(runtime, count);
    RecordedEvents events;

    ASSERT_THAT(extract_jre(archive, runtime, test_version, progress), Succeeded());

    ASSERT_TRUE(events.saw("jre: extracting on two threads"));
    ASSERT_FALSE(progress.recorded.items.empty());
    EXPECT_EQ(progress.recorded.items.back(), std::pair(count, count));
    EXPECT_EQ(progress.recorded.items.size(), count);
}

} // namespace
} // namespace quorl
