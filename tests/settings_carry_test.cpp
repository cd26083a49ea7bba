/*
 * Checks what becomes of settings changed in an existing runtime when a new one is laid out beside
 * it. The `settings` table drives it all: `lay_out` writes the archive's copies into `fresh`, the
 * changed ones into `own`, and manifests describing the archive's state. A test then runs the
 * carrying step and compares `fresh` and the logged message with the table. Each test has to call
 * `lay_out` first, as the fixture starts with an empty folder.
 */
#include "jre/settings_carry.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "jre/runtime_record.h"
#include "platform/files.h"
#include "recorded_events.h"
#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::read_file;
using testing::RecordedEvents;
using testing::Succeeded;
using testing::TempFolder;
using testing::write_file;

// A file of the runtime archive, and what the player's runtime holds there now.
struct Setting {
    // Relative to the runtime's root: it is joined to both folders and also serves as the
    // manifest's path.
    const char* path;
    const char* archive_copy;
    const char* on_disk; // nullptr: gone
    // True for a setting that is still there and differs from the archive's copy; such a row must
    // have an `on_disk` text, since the repair test compares with it. In the upgrade test nothing
    // is carried, and the flag just marks the changed ones.
    bool carried;
};

// Both layouts' settings, and code beside them, changed or not.
const Setting settings[] = {
    {"lib/net.properties", "http.proxyHost=\n", "http.proxyHost=proxy.example\n", true},
    {"conf/net.properties", "http.proxyHost=\n", "http.proxyHost=proxy.example\n", true},
    // Of the same size: told apart by content.
    {"lib/security/cacerts", "certificates-A", "certificates-B", true},
    {"lib/amd64/jvm.cfg", "-server KNOWN\n", "-client KNOWN\n", true},
    {"conf/logging.properties", "level=INFO\n", "level=INFO\n", false},
    {"lib/management/management.properties", "x=1\n", nullptr, false},
    // The runtime's code is the archive's, whatever it has become.
    {"lib/rt.jar", "classes", "classes, cut", false},
    {"lib/ext/meta.properties", "a=1\n", "a=2\n", false},
};

// zlib's CRC-32, started from 0. Its result type can be wider than 32 bits, but the value never
// is, so the cast loses nothing.
std::uint32_t crc_of(std::string_view text) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

class SettingsCarry : public ::testing::Test {
protected:
    // Must stay ahead of `own` and `fresh`, whose initialisers use it: members are initialised in
    // the order of their declaration.
    TempFolder data;
    Path own = data / "launcher-jre";
    Path fresh = data / "launcher-jre.new";

    // The player's runtime, made by `version`'s archive and changed since, and a new one fresh
    // from the archive of the configured version; both with their manifests.
    void lay_out(const char* own_version, bool own_manifest = true) {
        std::vector<ManifestFile> manifest;
        for (const Setting& setting : settings) {
            // Size and checksum come from the archive's copy, never from `on_disk`; that is what
            // makes a changed file stand out against the manifest.
            manifest.push_back({setting.path, std::string_view(setting.archive_copy).size(),
                                crc_of(setting.archive_copy)});
            write_file(fresh / setting.path, setting.archive_copy);
            // A deleted file is left out of `own` while the manifest still lists it.
            if (setting.on_disk)
                write_file(own / setting.path, setting.on_disk);
        }
        // The table has lib/net.properties before conf/net.properties; sorted by path, the
        // manifest has the order in which the expected messages name the files.
        std::ranges::sort(manifest, {}, &ManifestFile::path);
        ASSERT_THAT(write_runtime_record(own, own_version), Succeeded());
        if (own_manifest) {
            ASSERT_THAT(write_runtime_manifest(own, manifest), Succeeded());
        }
        // The new runtime is always 8u242+7, the version the tests pass as configured. So
        // `own_version` alone decides whether a test is a repair or an upgrade.
        ASSERT_THAT(write_runtime_record(fresh, "8u242+7"), Succeeded());
        ASSERT_THAT(write_runtime_manifest(fresh, manifest), Succeeded());
    }

    // In the table's order, which isn't sorted.
    std::vector<std::string> changed_ones() const {
        std::vector<std::string> changed;
        for (const Setting& setting : settings)
            if (setting.carried)
                changed.push_back(setting.path);
        return changed;
    }
};

TEST_F(SettingsCarry, ARepairTakesTheSettingsThePlayerChangedAndNothingElse) {
    for (const bool own_manifest : {true, false}) {
        SCOPED_TRACE(own_manifest ? "the own runtime's manifest"
                                  : "a runtime made before the manifest: the new one's");
        // Both rounds share one folder. Without the wipe, settings carried in the first round, or
        // its manifest, could let the second pass.
        std::filesystem::remove_all(data.path());
        std::filesystem::create_directories(data.path());
        lay_out("8u242+7", own_manifest);
        RecordedEvents events;

        ASSERT_THAT(carry_changed_settings(own, fresh, "8u242+7"), Succeeded());

        // The rows not carried must show the archive's copy: the deleted management.properties is
        // back with "x=1", and rt.jar holds "classes" rather than the cut text.
        for (const Setting& setting : settings)
            EXPECT_EQ(read_file(fresh / setting.path),
                      setting.carried ? setting.on_disk : setting.archive_copy)
                << setting.path;
        EXPECT_FALSE(std::filesystem::exists(temporary_of(fresh / "lib/net.properties")));
        EXPECT_TRUE(events.saw(
            "jre: settings changed from the archive's, carried into the repaired runtime: "
            "conf/net.properties, lib/amd64/jvm.cfg, lib/net.properties, lib/security/cacerts"))
            << ::testing::PrintToString(events.events);
    }
}

TEST_F(SettingsCarry, AnUpgradeStartsFromItsOwnSettingsAndNamesThoseLeftBehind) {
    // The old runtime is 8u232+10 and the configured one 8u242+7, so this is an upgrade.
    lay_out("8u232+10");
    RecordedEvents events;

    ASSERT_THAT(carry_changed_settings(own, fresh, "8u242+7"), Succeeded());

    // No exception for rows marked `carried`: even the changed proxy setting has the archive's
    // empty value.
    for (const Setting& setting : settings)
        EXPECT_EQ(read_file(fresh / setting.path), setting.archive_copy) << setting.path;
    // Names the same four files as the repair does; the deleted setting and the changed code files
    // are not reported.
    EXPECT_TRUE(events.saw("jre: settings changed from the archive's and not carried into "
                           "version 8u242+7: conf/net.properties, lib/amd64/jvm.cfg, "
                           "lib/net.properties, lib/security/cacerts"))
        << ::testing::PrintToString(events.events);
}

TEST_F(SettingsCarry, ChangedSettingsAreTheSettingsThatDifferFromTheArchivesCopy) {
    lay_out("8u242+7");
    // Read back from the disk, so the comparison runs on the stored form of the manifest and not
    // on the vector that `lay_out` built.
    const std::optional<std::vector<ManifestFile>> manifest = read_runtime_manifest(own);
    ASSERT_TRUE(manifest);
    const Result<std::vector<std::string>> changed = changed_settings(own, *manifest);
    ASSERT_THAT(changed, Succeeded());
    std::vector<std::string> expected = changed_ones();
    // The result is expected in path order, with conf/net.properties first, whereas the table
    // begins with lib/net.properties.
    std::ranges::sort(expected);
    EXPECT_EQ(*changed, expected);
}

} // namespace
} // namespace quorl
