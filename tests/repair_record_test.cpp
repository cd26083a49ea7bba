/*
 * Checks that the record of a runtime repair comes back from disk as it was written, and that a
 * missing or malformed file reads as no record instead of an error or a partial one. A second
 * table covers the decision built on that record: whether present damage is a return of what the
 * last repair was for.
 */
#include "jre/repair_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::Succeeded;
using testing::TempFolder;
using testing::write_file;

TEST(RepairRecord, IsReadBackAsWrittenAndGarbageIsIgnored) {
    TempFolder data;
    const Path path = data / "launcher-jre.repaired";
    const RepairRecord record{"8u232+10", {"bin/java", "lib/rt.jar"}};
    ASSERT_THAT(write_repair_record(path, record), Succeeded());
    EXPECT_EQ(read_repair_record(path), record);
    EXPECT_EQ(read_repair_record(data / "none"), std::nullopt);

    // A sound record is this head, one line for each file and a closing count that ends in a
    // newline. One file line followed by `files: 2` must void the whole record, not yield the
    // single path.
    const std::string head = "quorl-runtime-repair: 1\njre_version: 8u232+10\n";
    const std::string garbage[] = {
        "",
        head + "file: bin/java\n",                          // no count
        head + "file: bin/java\nfiles: 2\n",                 // a count that differs
        head + "file: bin/java\nfiles: 1",                   // cut short
        head + "files: 0\nfile: bin/java\n",                 // a line after the count
        head + "name: bin/java\nfiles: 1\n",                 // an unknown line
        "quorl-runtime-repair: 2\njre_version: 8u232+10\nfiles: 0\n", // another format
        "quorl-runtime-repair: 1\njre_version: \nfiles: 0\n", // no version
        head + "file: \nfiles: 1\n",                         // an empty path
    };
    for (const std::string& text : garbage) {
        write_file(path, text);
        EXPECT_EQ(read_repair_record(path), std::nullopt) << text;
    }
}

// The rule is a subset test within one version: {lib/rt.jar} lies within the repaired {bin/java,
// lib/rt.jar} and counts, but lib/jce.jar beside it turns the answer to false. An empty damage
// list is a subset of any list, so it needs the row of its own that expects false.
TEST(RepairRecord, DamageCameBackWhenEveryFileIsOneTheLastRepairOfThisVersionWasFor) {
    const std::optional<RepairRecord> last{{"8u232+10", {"bin/java", "lib/rt.jar"}}};
    struct Row {
        const char* what;
        std::optional<RepairRecord> last;
        std::vector<std::string> damage;
        std::string_view version;
        bool came_back;
    };
    const Row rows[] = {
        {"the same files", last, {"bin/java", "lib/rt.jar"}, "8u232+10", true},
        {"some of them", last, {"lib/rt.jar"}, "8u232+10", true},
        {"one more file", last, {"lib/rt.jar", "lib/jce.jar"}, "8u232+10", false},
        {"another file", last, {"lib/jce.jar"}, "8u232+10", false},
        {"another version configured", last, {"lib/rt.jar"}, "8u242+7", false},
        {"no repair before", std::nullopt, {"lib/rt.jar"}, "8u232+10", false},
        {"no damage", last, {}, "8u232+10", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(damage_came_back(row.last, row.damage, row.version), row.came_back) << row.what;
}

} // namespace
} // namespace quorl
