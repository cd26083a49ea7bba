#include "bootstrap/progress_reporter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorl {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records everything the reporter asked of the console, in order, as short texts.
class RecordingConsole final : public StatusConsole {
public:
    explicit RecordingConsole(std::vector<std::string>& record) : record_(record) {}
    void write_status(std::string_view text) override {
        record_.push_back("status [" + std::string(text) + "]");
    }
    void show_title(std::string_view title) override {
        record_.push_back("title [" + std::string(title) + "]");
    }
    void restore_title() override { record_.push_back("title restored"); }
    void show_taskbar(TaskbarProgress state, unsigned percent) override {
        static const char* const names[] = {"none", "indeterminate", "normal", "error"};
        record_.push_back(std::string("taskbar ") + names[static_cast<int>(state)] + " " +
                          std::to_string(percent));
    }

private:
    std::vector<std::string>& record_;
};

class ProgressReporterTest : public ::testing::Test {
protected:
    // What the console was asked since the last call.
    std::vector<std::string> taken() { return std::exchange(record, {}); }

    std::vector<std::string> record;
    std::chrono::steady_clock::time_point now{};
    ProgressReporter reporter{std::make_unique<RecordingConsole>(record), [this] { return now; }};
};

TEST_F(ProgressReporterTest, ShowsTheFirstFigureOfAStepAtOnceAndRewritesItInPlace) {
    reporter.before_line("Download JRE\n");
    EXPECT_THAT(taken(), IsEmpty());

    reporter.on_bytes(0, 2'000'000);
    EXPECT_THAT(taken(), ElementsAre("status [\r  0 B of 2.0 MB  0%]", "title [0% Download JRE]",
                                     "taskbar normal 0"));

    now += 1s;
    reporter.on_bytes(1'000'000, 2'000'000);
    EXPECT_THAT(taken(),
                ElementsAre("status [\r  1.0 MB of 2.0 MB  50%  1.0 MB/s  1 s left]",
                            "title [50% Download JRE]", "taskbar normal 50"));
}

TEST_F(ProgressReporterTest, ShowsAtMostTenFiguresASecond) {
    reporter.before_line("Download JRE\n");
    reporter.on_bytes(0, std::nullopt);
    taken();

    now += 99ms;
    reporter.on_bytes(500, std::nullopt);
    EXPECT_THAT(taken(), IsEmpty()) << "too soon after the last figure";

    now += 1ms;
    reporter.on_bytes(1000, std::nullopt);
    EXPECT_THAT(taken(), ElementsAre("status [\r  1.0 kB  10.0 kB/s]"));

    now += 50ms;
    reporter.on_bytes(1500, std::nullopt);
    now += 49ms;
    reporter.on_items(1, 2);
    EXPECT_THAT(taken(), IsEmpty()) << "the interval counts from the last figure shown";
}

TEST_F(ProgressReporterTest, WritesOnlyWhatChanged) {
    reporter.before_line("Extract JRE\n");
    reporter.on_items(1, 300);
    taken();

    now += 200ms;
    reporter.on_items(2, 300); // same percentage, new count
    EXPECT_THAT(taken(), ElementsAre("status [\r  2 of 300 entries  0%]"));

    now += 200ms;
    reporter.on_items(2, 300);
    EXPECT_THAT(taken(), IsEmpty());

    now += 200ms;
    reporter.on_items(3, 300);
    EXPECT_THAT(taken(), ElementsAre("status [\r  3 of 300 entries  1%]",
                                     "title [1% Extract JRE]", "taskbar normal 1"));
}

TEST_F(ProgressReporterTest, BlanksWhatALongerFigureLeftBehind) {
    reporter.before_line("Download Launcher\n");
    reporter.on_bytes(0, std::nullopt);
    now += 1s;
    reporter.on_bytes(12'345, std::nullopt); // "  12.3 kB  12.3 kB/s"
    now += 1s;
    taken();
    reporter.on_bytes(12'345, std::nullopt); // "  12.3 kB  6.2 kB/s"
    EXPECT_THAT(taken(), ElementsAre("status [\r  12.3 kB  6.2 kB/s ]"));
}

TEST_F(ProgressReporterTest, ErasesTheStatusBeforeTheNextLineAndStartsTheStepAfresh) {
    reporter.before_line("Check Download Archive\n");
    reporter.on_bytes(100, 1000);
    taken();

    now += 10ms;
    reporter.before_line("Extract JRE\n");
    EXPECT_THAT(taken(), ElementsAre("status [\r" + std::string(22, ' ') + "\r]"));

    reporter.on_items(0, 4); // at once, though the last figure is only 10 ms old
    EXPECT_THAT(taken(), ElementsAre("status [\r  0 of 4 entries  0%]", "title [0% Extract JRE]",
                                     "taskbar normal 0"));

    reporter.before_line("Download Launcher\n");
    taken();
    reporter.before_line("Run Launcher\n");
    EXPECT_THAT(taken(), IsEmpty()) << "nothing left to erase";
}

TEST_F(ProgressReporterTest, MeasuresTheRateFromTheStepsFirstFigure) {
    reporter.before_line("Download JRE\n");
    reporter.on_bytes(0, std::nullopt);
    now += 2s;
    reporter.on_bytes(4000, std::nullopt);
    reporter.before_line("Download Launcher\n");
    now += 1s;
    reporter.on_bytes(1000, std::nullopt);
    now += 1s;
    taken();
    reporter.on_bytes(1500, std::nullopt);
    EXPECT_THAT(taken(), ElementsAre("status [\r  1.5 kB  500 B/s]"));
}

TEST_F(ProgressReporterTest, AResumedDownloadSaysFromWhereAndCountsTheRateFromThere) {
    reporter.before_line("Download JRE\n");
    reporter.on_bytes(0, 100'000'000);
    now += 10s;
    reporter.on_bytes(61'200'000, 100'000'000);
    taken();

    now += 10ms; // at once, though the last figure is only 10 ms old
    reporter.on_resume(61'200'000, 100'000'000);
    EXPECT_THAT(taken(), ElementsAre("status [\r  Resuming at 61.2 MB of 100.0 MB" +
                                     std::string(13, ' ') + "]"));

    now += 100ms;
    reporter.on_bytes(61'200'000, 100'000'000);
    EXPECT_THAT(taken(), ElementsAre("status [\r  61.2 MB of 100.0 MB  61%" +
                                     std::string(7, ' ') + "]"));
    now += 1s;
    reporter.on_bytes(62'200'000, 100'000'000);
    EXPECT_THAT(taken(), ElementsAre("status [\r  62.2 MB of 100.0 MB  62%  1.0 MB/s  38 s left]",
                                     "title [62% Download JRE]", "taskbar normal 62"));
}

TEST_F(ProgressReporterTest, AWaitingCopySaysSo) {
    reporter.show_waiting_for_other_copy();
    EXPECT_THAT(taken(),
                ElementsAre("status [\rWaiting for another copy of the launcher to finish\u2026]",
                            "title [Waiting for another copy of the launcher to finish\u2026]",
                            "taskbar indeterminate 0"));
    reporter.before_line("Download JRE\n");
    EXPECT_THAT(taken(), ElementsAre("status [\r" + std::string(51, ' ') + "\r]"));
}

TEST_F(ProgressReporterTest, AMessageTakesThePlaceOfTheStepsFigureUntilTheNextLine) {
    reporter.before_line("Download JRE\n");
    reporter.on_bytes(5, 10);
    taken();
    reporter.show_message("Runtime update postponed");
    EXPECT_THAT(taken(), ElementsAre("status [\rRuntime update postponed]", "title [Download JRE]",
                                     "taskbar indeterminate 0"));
    reporter.before_line("Verify Launcher\n");
    EXPECT_THAT(taken(), ElementsAre("status [\r" + std::string(24, ' ') + "\r]"));
}

TEST_F(ProgressReporterTest, FinishingLeavesNothingOfTheStatus) {
    reporter.before_line("Download Launcher\n");
    reporter.on_bytes(5, 10);
    taken();
    reporter.finish();
    EXPECT_THAT(taken(), ElementsAre("status [\r" + std::string(18, ' ') + "\r]", "title restored",
                                     "taskbar none 0"));
}

TEST_F(ProgressReporterTest, AFailureShowsOnTheTaskbar) {
    reporter.before_line("Download JRE\n");
    reporter.on_bytes(5, std::nullopt);
    taken();
    reporter.fail();
    EXPECT_THAT(taken(), ElementsAre("status [\r" + std::string(5, ' ') + "\r]", "title restored",
                                     "taskbar error 100"));
}

TEST(ProgressReporterWithoutConsole, NeitherReadsTheClockNorFails) {
    int clock_reads = 0;
    ProgressReporter reporter(nullptr, [&] {
        ++clock_reads;
        return std::chrono::steady_clock::time_point{};
    });
    reporter.before_line("Download JRE\n");
    reporter.on_bytes(1, 2);
    reporter.on_items(1, 2);
    reporter.show_waiting_for_other_copy();
    reporter.show_message("Runtime update postponed");
    reporter.finish();
    reporter.fail();
    EXPECT_EQ(clock_reads, 0);
}

} // namespace
} // namespace quorl
