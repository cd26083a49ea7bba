#include "jre/entry_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl {
namespace {

struct NameCase {
    std::string name;
    bool enclosed;
};

TEST(EnclosedName, KeepsSafeNamesUnchangedAndRefusesTheRest) {
    for (const NameCase& example : {
             NameCase{"top/bin/java.exe", true},
             NameCase{"top/", true},
             NameCase{"top\\bin\\java.exe", true},
             NameCase{"top//bin/./java", true},
             NameCase{"./top/x", true},
             // A ".." that an earlier component balances stays in the name.
             NameCase{"a/../b", true},
             NameCase{"top/..", true},
             NameCase{"/etc/x", false},
             NameCase{"\\etc\\x", false},
             NameCase{"C:/x", false},
             NameCase{"c:x", false},
             NameCase{"\\\\server\\share\\x", false},
             NameCase{"//server/share/x", false},
             NameCase{"\\\\?\\C:\\x", false},
             NameCase{"\\\\.\\device", false},
             NameCase{"../x", false},
             NameCase{"..", false},
             NameCase{"a/../../x", false},
             NameCase{"a\\..\\..\\x", false},
             // "." is no step down, so the ".." after it climbs out.
             NameCase{"./../x", false},
             NameCase{std::string("top/a\0b", 7), false},
         }) {
        const std::optional<std::string> enclosed = enclosed_name(example.name);
        if (example.enclosed)
            EXPECT_EQ(enclosed, example.name);
        else
            EXPECT_EQ(enclosed, std::nullopt) << example.name;
    }
}

TEST(IsFolderEntry, ANameEndingInEitherSeparatorIsAFolder) {
    for (const std::string_view name : {"top/", "top/bin/", "top\\", "top\\bin\\", "top/bin\\", "/"})
        EXPECT_TRUE(is_folder_entry(name)) << name;
    for (const std::string_view name : {"", "top", "top/bin", "top\\bin", "top/bin/.", "top/ "})
        EXPECT_FALSE(is_folder_entry(name)) << name;
}

constexpr bool on_windows = Path::preferred_separator == '\\';

// Expected targets are written with "/" under a runtime folder named "rt".
struct TargetCase {
    std::string enclosed_name;
    std::optional<std::string> target;
};

TEST(EntryTargetPath, DropsTheTopFolderAndStaysInsideTheRuntimeFolder) {
    for (const TargetCase& example : {
             TargetCase{"top/bin/java.exe", "rt/bin/java.exe"},
             TargetCase{"top\\bin\\java.exe", "rt/bin/java.exe"},
             TargetCase{"top//lib/./rt.jar", "rt/lib/rt.jar"},
             // The top folder's own entry, and a lone file, are the runtime folder itself.
             TargetCase{"top/", "rt/"},
             TargetCase{"top", "rt/"},
             // Only the "." goes, so the real top folder stays.
             TargetCase{"./top/bin/java", "rt/top/bin/java"},
             // Any top folder will do: two archives' tops land on the same file.
             TargetCase{"other/bin/java.exe", "rt/bin/java.exe"},
             TargetCase{"top/a/../b", "rt/a/../b"},
             // A drive-like component further in never replaces the runtime folder; Windows
             // would read it as a stream name, so there it has no target at all.
             TargetCase{"top/C:/x", on_windows ? std::nullopt : std::optional("rt/C:/x")},
             TargetCase{"top/bin/CON", on_windows ? std::nullopt : std::optional("rt/bin/CON")},
             TargetCase{"top/x:y", on_windows ? std::nullopt : std::optional("rt/x:y")},
             TargetCase{"top/name.", on_windows ? std::nullopt : std::optional("rt/name.")},
             TargetCase{"top/lpt1.txt/x", on_windows ? std::nullopt : std::optional("rt/lpt1.txt/x")},
             TargetCase{"top/bin/COM\u00b2", on_windows ? std::nullopt : std::optional("rt/bin/COM\u00b2")},
             TargetCase{"a/../x", std::nullopt},
             TargetCase{"top/../x", std::nullopt},
             TargetCase{"top\\..\\x", std::nullopt},
             TargetCase{"top/a/../../x", std::nullopt},
             // Windows trims trailing dots and blanks, which could turn these into "." or "..".
             TargetCase{"top/.../x", std::nullopt},
             TargetCase{"top/.. /x", std::nullopt},
         }) {
        SCOPED_TRACE(example.enclosed_name);
        const std::optional<Path> target = entry_target_path(Path("rt"), example.enclosed_name);
        if (!example.target) {
            EXPECT_FALSE(target.has_value());
            continue;
        }
        ASSERT_TRUE(target.has_value());
        // Compared as text: a trailing separator matters, and so does that nothing was dropped.
        EXPECT_EQ(target->native(), Path(*example.target).make_preferred().native());
    }
}

TEST(ReinterpretedByWindows, DevicesStreamsAndTrimmedEndsButNotPlainNames) {
    for (const std::string_view component :
         {"CON", "con", "Nul", "AUX.txt", "prn.tar.gz", "CON .txt", "COM1", "com9.log", "LPT1",
          "Lpt9", "x:y", ":", "name.", "name ", "...", ".. ",
          // Windows reads the superscript digits one to three as port numbers too.
          "COM\u00b9", "com\u00b2", "COM\u00b3", "LPT\u00b9", "lpt\u00b2", "LPT\u00b3",
          "COM\u00b2.txt", "LPT\u00b9 .log", "Com\u00b3.tar.gz"}) {
        EXPECT_TRUE(reinterpreted_by_windows(component)) << component;
    }
    for (const std::string_view component :
         {"java.exe", "CONSOLE", "NULL", "AUXI", "COM", "COM0", "COM10", "LPT", "xCON", "a.CON",
          ".hidden", "..", ".", "lib",
          // Other superscripts and look-alikes are plain names.
          "COM\u2074", "LPT\u2070", "COM\u00b0", "COM\u00bd", "COM\u00b2\u00b2", "COM\u00b21",
          "COM1\u00b2", "COM\u00b2x.txt", "xLPT\u00b9", "COM\xc2"}) {
        EXPECT_FALSE(reinterpreted_by_windows(component)) << component;
    }
}

struct PlacesCase {
    std::vector<std::string> names;
    bool apart;
};

TEST(EntriesLandApart, OnlyWhenNoTwoEntriesShareAPlaceAsNtfsComparesThem) {
    for (const auto& example : {
             PlacesCase{{}, true},
             PlacesCase{{"top/", "top/bin/", "top/bin/java", "top/lib/modules", "top/release"},
                        true},
             // Folders named again, or implied by files below them, share nothing.
             PlacesCase{{"top/lib/a", "top/lib/", "top/lib/b", "top/lib/"}, true},
             PlacesCase{{"top/bin/java", "top\\bin\\javaw"}, true},
             // The same file twice: the later one must win, as it does one by one.
             PlacesCase{{"top/a", "top/b", "top/a"}, false},
             PlacesCase{{"top/a", "other/a"}, false},
             PlacesCase{{"top/lib/x", "top//lib/./x"}, false},
             PlacesCase{{"top/Lib/X", "top/lib/x"}, false},
             // A file where another entry needs a folder.
             PlacesCase{{"top/lib", "top/lib/x"}, false},
             PlacesCase{{"top/lib/x", "top/LIB"}, false},
             PlacesCase{{"top/lib/", "top/lib"}, false},
             PlacesCase{{"top"}, false},
             // Names that a place can't be told for, or that extraction refuses.
             PlacesCase{{"top/a/../b"}, false},
             PlacesCase{{"top/PROGRA~1/x"}, false},
             PlacesCase{{"top/caf\u00e9", "top/CAF\u00c9"}, false},
             PlacesCase{{"top/ok", "../x"}, false},
             PlacesCase{{"top/ok", "top/..."}, false},
         }) {
        SCOPED_TRACE(testing::PrintToString(example.names));
        EXPECT_EQ(entries_land_apart(example.names), example.apart);
    }
}

} // namespace
} // namespace quorl
