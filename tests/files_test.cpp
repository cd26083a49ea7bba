/*
 * Checks the basic file operations against real temporary folders: telling kinds, removing files
 * and trees, replacing and reading small files, cutting a file back and writing on, and creating
 * folders and files. Most tests look at the disk after the call as well, so a refused operation
 * must also leave things as they were. The Windows tests time deletions, because a denial that
 * passes is waited out while a lasting one must fail quickly.
 */
#include "platform/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::Succeeded;
using testing::TempFolder;
using testing::write_file;

TEST(Files, KindsFollowTheMetadata) {
    TempFolder folder;
    write_file(folder / "file", "x");
    EXPECT_EQ(file_kind(folder / "file"), FileKind::regular);
    EXPECT_EQ(file_kind(folder.path()), FileKind::folder);
    EXPECT_EQ(file_kind(folder / "missing"), FileKind::absent);
    // Asking below a regular file gives absent as well, though the system reports that case
    // differently from a plain missing name.
    EXPECT_EQ(file_kind(folder / "file" / "below-a-file"), FileKind::absent);
}

TEST(Files, RemovingATreeRemovesLinksButNotWhatTheyPointAt) {
    TempFolder outside, folder;
    write_file(outside / "keep" / "precious", "data");
    write_file(folder / "runtime" / "bin" / "java", "x");
    std::error_code no_links;
    // Making links can be forbidden, for example to a Windows account without that right. The
    // error code form lets the test skip itself then instead of throwing.
    std::filesystem::create_directory_symlink(outside / "keep", folder / "runtime" / "link", no_links);
    if (no_links)
        GTEST_SKIP() << "folder links can't be made here: " << no_links.message();

    EXPECT_THAT(remove_folder_tree(folder / "runtime"), Succeeded());
    EXPECT_EQ(file_kind(folder / "runtime"), FileKind::absent);
    // The link sat inside the removed tree, so a removal that walked through it would have deleted
    // this file.
    EXPECT_EQ(testing::read_file(outside / "keep" / "precious"), "data");
}

TEST(Files, ASmallFileIsReplacedWholeAndReadBackWithinItsBound) {
    TempFolder folder;
    write_file(folder / "record", "old\n");
    EXPECT_THAT(write_small_file(folder / "record", "new: 1\n"), Succeeded());
    // The bound is inclusive: the record is 7 bytes with its newline, so a limit of 7 reads it
    // whole, while a limit of 6 gives nothing rather than the first 6 bytes.
    EXPECT_EQ(read_small_file(folder / "record", 7), "new: 1\n");
    EXPECT_EQ(read_small_file(folder / "record", 6), std::nullopt);
    EXPECT_EQ(read_small_file(folder / "missing", 64), std::nullopt);
    // The new content goes through a temporary beside the record, which has to be gone once the
    // write has succeeded.
    EXPECT_EQ(file_kind(temporary_of(folder / "record")), FileKind::absent);
}

TEST(Files, AFailedSmallFileWriteLeavesNoTemporary) {
    TempFolder folder;
    // A folder where the record belongs refuses the rename, after the temporary was written.
    std::filesystem::create_directories(folder / "record" / "inside");
    EXPECT_FALSE(write_small_file(folder / "record", "new: 1\n"));
    EXPECT_EQ(file_kind(temporary_of(folder / "record")), FileKind::absent);
    // The folder in the way survives the failed write.
    EXPECT_EQ(file_kind(folder / "record"), FileKind::folder);
}

// A path that names a file is refused and the file stays, so a caller can't delete a single file
// through the tree removal by mistake.
TEST(Files, RemovingATreeRefusesAFile) {
    TempFolder folder;
    write_file(folder / "runtime", "x");
    EXPECT_FALSE(remove_folder_tree(folder / "runtime"));
    EXPECT_EQ(file_kind(folder / "runtime"), FileKind::regular);
}

TEST(Files, AnOpenFileCanBeDeleted) {
    TempFolder folder;
    write_file(folder / "archive", "zip");
    auto file = open_for_reading(folder / "archive");
    ASSERT_TRUE(file);
    EXPECT_THAT(delete_file(folder / "archive"), Succeeded());
    std::byte buffer[8];
    // The handle opened before the deletion still reads all 3 bytes of the content. Windows allows
    // this only if the file was opened with sharing for deletion.
    EXPECT_EQ((*file)->read(buffer).value(), 3u);
}

TEST(Files, CuttingBackDropsTheTailAndWritesOnFromThereButNeverGrowsAFile) {
    TempFolder folder;
    const Path path = folder / "launcher-jre.zip.part";
    // The length is given explicitly because the text holds zero bytes: 4 bytes to keep and 4 to
    // drop.
    write_file(path, std::string("kept\0\0\0\0", 8)); // a tail of zeros, as after a power cut
    auto file = open_cut_back_to(path, 4);
    ASSERT_THAT(file, Succeeded());
    ASSERT_THAT((*file)->write_all(std::as_bytes(std::span(std::string_view(" more")))),
                Succeeded());
    ASSERT_THAT((*file)->close(), Succeeded());
    EXPECT_EQ(testing::read_file(path), "kept more");

    // The file now has 4 + 5 = 9 bytes, so cutting back to 10 would mean growing it and is
    // refused.
    EXPECT_THAT(open_cut_back_to(path, 10), ::testing::Not(Succeeded()));
    EXPECT_EQ(testing::read_file(path), "kept more") << "a refused file stays as it was";
    // Even a length of 0 doesn't create the file: cutting back works only on one that already
    // exists.
    EXPECT_THAT(open_cut_back_to(folder / "absent", 0), ::testing::Not(Succeeded()));
    EXPECT_FALSE(std::filesystem::exists(folder / "absent"));
}

TEST(Files, CreatesMissingAncestorsAndTruncates) {
    TempFolder folder;
    Path deep = folder / "a" / "b" / "c";
    ASSERT_THAT(create_folders(deep), Succeeded());
    // A second call finds the folders in place and must still succeed, so callers needn't check
    // first.
    EXPECT_THAT(create_folders(deep), Succeeded());
    write_file(deep / "f", "long content");
    auto file = create_for_writing(deep / "f");
    ASSERT_TRUE(file);
    const std::byte data[] = {std::byte{'h'}, std::byte{'i'}};
    EXPECT_THAT((*file)->write_all(data), Succeeded());
    EXPECT_THAT((*file)->close(), Succeeded());
    // The 12 bytes written before are gone; without truncation the file would read "hing content".
    EXPECT_EQ(testing::read_file(deep / "f"), "hi");
    EXPECT_EQ(size_of_file(deep / "f").value(), 2u);
}

#ifdef _WIN32
// Another program's handle without delete sharing goes away in a moment, so the deletion
// waits for it; a read-only file stays read-only, so waiting would only delay the failure.
TEST(FilesOnWindows, ADeletionWaitsOutAnotherHandle) {
    TempFolder folder;
    write_file(folder / "held", "x");
    // Held through a pointer so that the thread can close the file by destroying the stream while
    // this thread is inside delete_file.
    auto holder = std::make_unique<std::ifstream>(folder / "held"); // shares no deletion
    ASSERT_TRUE(holder->is_open());
    std::thread lets_go([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.reset();
    });
    Result<void> deleted = delete_file(folder / "held");
    // Joined before the checks, since the thread uses holder by reference and a thread still
    // joinable at its destruction ends the program.
    lets_go.join();
    EXPECT_THAT(deleted, Succeeded());
    EXPECT_EQ(file_kind(folder / "held"), FileKind::absent);
}

TEST(FilesOnWindows, ALastingDenialFailsAtOnce) {
    using std::filesystem::perms;
    struct Case {
        const char* what;
        std::function<Result<void>(const TempFolder&)> call;
    };
    const Case cases[] = {
        {"delete", [](const TempFolder& f) { return delete_file(f / "runtime" / "read-only"); }},
        {"remove tree", [](const TempFolder& f) { return remove_folder_tree(f / "runtime"); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        write_file(folder / "runtime" / "read-only", "x");
        // Without write permission the file carries the read-only attribute on Windows, which no
        // amount of waiting lifts.
        std::filesystem::permissions(folder / "runtime" / "read-only", perms::owner_read);

        auto start = std::chrono::steady_clock::now();
        Result<void> outcome = c.call(folder);
        auto spent = std::chrono::steady_clock::now() - start;

        EXPECT_FALSE(outcome);
        // The limit leaves room for a slow machine and still catches a deletion that keeps
        // retrying.
        EXPECT_LT(spent, std::chrono::seconds(2)) << "a lasting denial was waited for";
        EXPECT_EQ(testing::read_file(folder / "runtime" / "read-only"), "x");
        // Write permission is given back before the folder goes out of scope, because the
        // attribute would stand in the way of deleting the file.
        std::filesystem::permissions(folder / "runtime" / "read-only", perms::owner_all);
    }
}
#endif

} // namespace
} // namespace quorl
