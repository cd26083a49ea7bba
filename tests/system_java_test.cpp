/*
 * Tests how a java already on the machine is found and judged. A table feeds captured output
 * straight to java_home_from_probe_output. The fixture puts a fake java alone on PATH, so that
 * probe_system_java starts a child process, reads the home it prints and accepts it only if
 * lib/ext/jfxrt.jar is a file there. select_runtime_folder chooses between that home and our own
 * runtime, and runtime_java_answers asks the java inside a given runtime instead. Environment
 * variables steer the fake, so a test sets them, and writes the files they name, before the call.
 */
#include "jre/system_java.h"

#include <gtest/gtest.h>

#include <string>

#include "bootstrap/data_directory.h"
#include "platform/process.h"
#include "support/fake_java.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::install_fake_java;
using testing::ScopedVariable;
using testing::TempFolder;
using testing::utf8_of;
using testing::write_file;

struct ProbeOutputCase {
    const char* name;
    std::string_view standard_output;
    std::string_view standard_error;
    // No value means that no line qualified; an empty string means that one did and had nothing
    // after its =.
    std::optional<std::string> java_home;
};

// A line qualifies when it has both java.home, in small letters and anywhere in it, and an =. The
// first such line wins, and its value is what follows the first =, trimmed. So "x = java.home y"
// gives "java.home y", and "java.home = /a=b" gives "/a=b". Standard error counts only when
// standard output has no qualifying line.
const ProbeOutputCase probe_output_cases[] = {
    {"typical line", "Property settings:\n    java.home = /usr/lib/jvm/jre\n", "", "/usr/lib/jvm/jre"},
    {"carriage return and blanks", "    java.home = C:\\Java\\jre\r\n", "", "C:\\Java\\jre"},
    {"on standard error", "", "    java.home = /err\n", "/err"},
    {"standard output decides", "java.home = /out\n", "java.home = /err\n", "/out"},
    {"standard output is read to its last line first", "java.home\nno key = here", "java.home = /err",
     "/err"},
    {"candidate without = is passed over", "java.home\n  java.home = /second\n", "", "/second"},
    {"first candidate with = ends the scan", "java.home = /first\njava.home = /second\n", "",
     "/first"},
    {"key in capitals is not a candidate", "JAVA.HOME = /caps\n", "", std::nullopt},
    {"key inside a longer word", "sun.java.homes=/inside\n", "", "/inside"},
    {"key after the =", "x = java.home y\n", "", "java.home y"},
    {"later = belongs to the value", "java.home = /a=b\n", "", "/a=b"},
    {"empty value", "java.home =   \n", "", ""},
    {"unicode white space trimmed", "java.home =\u00A0\u3000/jre\u2009\t\u0085\n", "", "/jre"},
    {"last line without a line feed", "x\njava.home=/last\r", "", "/last"},
    {"invalid UTF-8 becomes U+FFFD", "java.home = /j\xFFre\xE2\x82\n", "",
     "/j\xEF\xBF\xBDre\xEF\xBF\xBD"},
    {"line feeds split lines, not carriage returns", "java.home\rx = /cr\n", "", "/cr"},
    {"nothing at all", "", "", std::nullopt},
    {"no candidate", "openjdk version \"17\"\n", "user.home = /home\n", std::nullopt},
};

TEST(JavaHomeFromProbeOutput, FollowsTheLineRules) {
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the printed name
    // tells which row it was.
    for (const auto& c : probe_output_cases)
        EXPECT_EQ(java_home_from_probe_output(c.standard_output, c.standard_error), c.java_home)
            << c.name;
}

// A fake java alone on PATH that records its start; each test says what it prints.
struct SystemJava : ::testing::Test {
    // Declared first because the members below build their values from it. Members are destroyed
    // in reverse, so the variables are restored before the folder goes.
    TempFolder folder;
    ScopedVariable own_path{"PATH", utf8_of(folder / "path")};
    ScopedVariable record{"FAKE_JAVA_RECORD", utf8_of(folder / "record")};
    // These four start out removed, so that values from the surrounding environment can't steer
    // the fake java. A test lays its own value over one, and the end of that object brings back
    // the removed state.
    ScopedVariable standard_output{"FAKE_JAVA_STDOUT_FILE", std::nullopt};
    ScopedVariable standard_error{"FAKE_JAVA_STDERR_FILE", std::nullopt};
    ScopedVariable flood{"FAKE_JAVA_FLOOD_BYTES", std::nullopt};
    ScopedVariable exit_code{"FAKE_JAVA_EXIT_CODE", std::nullopt};
    // Only a name so far: each test creates what it needs under it. The blank in it shows that a
    // home is not cut at white space.
    std::filesystem::path java_home = folder / "Java Home";

    // Runs after the members are set up; PATH may name the folder before it exists, as no java is
    // started until a test does so.
    SystemJava() { install_fake_java(folder / "path"); }
};

TEST_F(SystemJava, AcceptsAHomeThatCarriesJavaFx) {
    write_file(java_home / "lib" / "ext" / "jfxrt.jar", "");
    ScopedVariable printed("FAKE_JAVA_STDOUT_FILE", utf8_of(folder / "properties"));
    // The carriage return has to be trimmed off, or the home would name a folder that doesn't
    // exist.
    write_file(folder / "properties", "    java.home = " + utf8_of(java_home) + "\r\n");

    EXPECT_EQ(probe_system_java(), java_home);
    auto invocation = testing::read_invocation(folder / "record");
    // Skips argv[0], which depends on where the fake was installed.
    EXPECT_EQ(std::vector(invocation.argv.begin() + 1, invocation.argv.end()),
              (std::vector<std::string>{"-XshowSettings:properties", "-version"}));
}

// Standard output stays empty here, so the scan moves on to standard error; the exit code 1
// doesn't spoil a home that was printed.
TEST_F(SystemJava, AcceptsPropertiesOnStandardErrorAndAFailingExit) {
    write_file(java_home / "lib" / "ext" / "jfxrt.jar", "");
    ScopedVariable printed("FAKE_JAVA_STDERR_FILE", utf8_of(folder / "properties"));
    ScopedVariable status("FAKE_JAVA_EXIT_CODE", "1");
    write_file(folder / "properties", "java.home = " + utf8_of(java_home) + "\n");

    EXPECT_EQ(probe_system_java(), java_home);
}

// The properties come first; what follows them, far past the capture's bound, is dropped.
TEST_F(SystemJava, AcceptsAJavaThatSaysFarTooMuchAfterItsProperties) {
    write_file(java_home / "lib" / "ext" / "jfxrt.jar", "");
    ScopedVariable printed("FAKE_JAVA_STDOUT_FILE", utf8_of(folder / "properties"));
    // Derived from the limit itself, so that the flood stays past the bound if the limit changes.
    ScopedVariable flooded("FAKE_JAVA_FLOOD_BYTES", std::to_string(3 * captured_stream_limit));
    write_file(folder / "properties", "java.home = " + utf8_of(java_home) + "\n");

    EXPECT_EQ(probe_system_java(), java_home);
}

TEST_F(SystemJava, RejectsAHomeWithoutJavaFxFile) {
    ScopedVariable printed("FAKE_JAVA_STDOUT_FILE", utf8_of(folder / "properties"));
    const auto other_home = folder / "other";
    write_file(other_home / "lib" / "ext" / "jfxrt.jar", "");
    // A folder in the marker's place: the path exists, but it is not a file, so the home must
    // still be refused.
    std::filesystem::create_directories(java_home / "lib" / "ext" / "jfxrt.jar");
    // Only the first home counts, even though the second carries JavaFX.
    write_file(folder / "properties", "java.home = " + utf8_of(java_home) + "\n" +
                                          "java.home = " + utf8_of(other_home) + "\n");
    EXPECT_EQ(probe_system_java(), std::nullopt);

    // The second round has nothing at all at the marker's path; the folder is empty, so a plain
    // remove is enough.
    std::filesystem::remove(java_home / "lib" / "ext" / "jfxrt.jar");
    EXPECT_EQ(probe_system_java(), std::nullopt);
}

// An empty value leaves the marker relative to the current folder.
TEST_F(SystemJava, AnEmptyHomeIsTheCurrentFolder) {
    write_file(folder / "current" / "lib" / "ext" / "jfxrt.jar", "");
    // Destroyed before the fixture's folder, so the process has left that folder by the time it is
    // removed; Windows won't remove a process's current folder.
    testing::ScopedCurrentFolder current(folder / "current");
    ScopedVariable printed("FAKE_JAVA_STDOUT_FILE", utf8_of(folder / "properties"));
    write_file(folder / "properties", "java.home = \n");

    // An accepted home with an empty path, which is not the same as std::nullopt, a refusal.
    EXPECT_EQ(probe_system_java(), std::filesystem::path());
}

TEST_F(SystemJava, FindsNothingWithoutAJava) {
    // Covers the fixture's PATH with a folder that is never created, so the search finds no java
    // to start.
    ScopedVariable empty_path("PATH", utf8_of(folder / "nowhere"));
    EXPECT_EQ(probe_system_java(), std::nullopt);
}

TEST_F(SystemJava, RuntimeFolderIsTheAcceptedSystemJavaOnlyWhenAsked) {
    write_file(java_home / "lib" / "ext" / "jfxrt.jar", "");
    ScopedVariable printed("FAKE_JAVA_STDOUT_FILE", utf8_of(folder / "properties"));
    write_file(folder / "properties", "java.home = " + utf8_of(java_home) + "\n");
    const auto data_directory = folder / "data";

    EXPECT_EQ(select_runtime_folder(false, own_runtime_folder(data_directory)), own_runtime_folder(data_directory));
    // Must come before the call below, which does start the java and so leaves a record.
    EXPECT_FALSE(std::filesystem::exists(folder / "record")) << "a java was started";

    EXPECT_EQ(select_runtime_folder(true, own_runtime_folder(data_directory)), java_home);
}

TEST_F(SystemJava, RuntimeFolderFallsBackToOurOwn) {
    ScopedVariable printed("FAKE_JAVA_STDOUT_FILE", utf8_of(folder / "properties"));
    // The home is printed but never given a jfxrt.jar, so the probe refuses it. The record then
    // shows that the fallback came after asking, not instead of it.
    write_file(folder / "properties", "java.home = " + utf8_of(java_home) + "\n");
    const auto data_directory = folder / "data";
    EXPECT_EQ(select_runtime_folder(true, own_runtime_folder(data_directory)), own_runtime_folder(data_directory));
    EXPECT_TRUE(std::filesystem::exists(folder / "record")) << "the system java was not asked";
}

// The own runtime's java is run by its path, whatever PATH's java says, and starts when it
// names a home: the fake one, as a real one, can't without the core library of a runtime as
// vendors ship it (one with a `release` file).
TEST_F(SystemJava, ARuntimesJavaStartsWhenItNamesItsHome) {
    const auto runtime = folder / "runtime";
    install_fake_java(runtime / "bin");
    // Without a release file the fake doesn't ask for a core library, so bin alone is enough here.
    EXPECT_TRUE(runtime_java_answers(runtime));

    write_file(runtime / "release", "JAVA_VERSION=\"1.8.0_242\"\n");
    EXPECT_FALSE(runtime_java_answers(runtime));
    // One cut short lacks the ZIP end record a VM reads first; a whole one ends with it.
    write_file(runtime / "lib" / "rt.jar", "classes");
    EXPECT_FALSE(runtime_java_answers(runtime));
    // The 4 signature bytes and 18 zero bytes make 22, the size of a ZIP end record without a
    // comment.
    write_file(runtime / "lib" / "rt.jar", "classes" + std::string("PK\x05\x06", 4) +
                                               std::string(18, '\0'));
    EXPECT_TRUE(runtime_java_answers(runtime));

    {
        // The block ends this override before the last check, so that only the missing executable
        // can make that one fail.
        ScopedVariable printed("FAKE_JAVA_STDOUT_FILE", utf8_of(folder / "properties"));
        write_file(folder / "properties", "no home here\n");
        EXPECT_FALSE(runtime_java_answers(runtime));
    }
    std::filesystem::remove(java_executable(runtime));
    EXPECT_FALSE(runtime_java_answers(runtime));
}

// The home is taken as it is, blank included, with no quoting; only the executable's name differs
// by platform.
TEST(JavaExecutable, LiesInTheBinFolder) {
#ifdef _WIN32
    EXPECT_EQ(java_executable(LR"(C:\Java Home)"), LR"(C:\Java Home\bin\java.exe)");
#else
    EXPECT_EQ(java_executable("/opt/java home"), "/opt/java home/bin/java");
#endif
}

} // namespace
} // namespace quorl
