/*
 * Exercises a log that appends one line per event and moves to a new file when a size limit would
 * be passed. The table test writes numbered events, then compares the current file and its
 * numbered predecessors with the expected contents. Two further tests cover a log opened on a file
 * that already has content, and a path that cannot be opened.
 */
#include "engine/telemetry/EventLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "TestRuntime.h"

namespace {

using engine::EventLog;
using Lines = std::vector<std::string>;

Lines ReadLines(const std::filesystem::path& file) {
    Lines lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A higher index means an older file: 0 is the file being written, 1 gives "events.jsonl.1", the
// one rotated out last.
std::filesystem::path Rotated(const std::filesystem::path& file, int index) {
    return index == 0 ? file : std::filesystem::path(file.string() + "." + std::to_string(index));
}

// Every event line is "event-N" and a line feed: 8 bytes.
std::string Event(int n) {
    return "event-" + std::to_string(n);
}

struct RotationCase {
    const char* name;
    std::uintmax_t max_bytes;
    int kept;
    int events;
    std::vector<Lines> files;  // the current file first, then .1, .2, ...
};

TEST(EventLogTest, RotatesAtTheLimitAndKeepsTheNewestFiles) {
    // With a limit of 16, two 8-byte lines fill a file exactly. Event 2 would make 24, so it
    // starts a new file, and so does event 4: five events end as {4}, {2, 3}, {0, 1}. With one
    // file kept, {0, 1} is dropped.
    const RotationCase cases[] = {
        {"under the limit", 100, 3, 5, {{Event(0), Event(1), Event(2), Event(3), Event(4)}}},
        {"a file exactly at the limit is not rotated yet", 16, 3, 2, {{Event(0), Event(1)}}},
        {"rotates when the next line would pass the limit",
         16,
         3,
         5,
         {{Event(4)}, {Event(2), Event(3)}, {Event(0), Event(1)}}},
        {"the oldest beyond the kept files goes", 16, 1, 5, {{Event(4)}, {Event(2), Event(3)}}},
        {"none kept", 16, 0, 5, {{Event(4)}}},
        {"a line longer than the limit stands alone",
         4,
         2,
         3,
         {{Event(2)}, {Event(1)}, {Event(0)}}},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder folder;
        const auto file = folder / "events.jsonl";
        {
            EventLog log({file, c.max_bytes, c.kept});
            for (int i = 0; i < c.events; ++i)
                EXPECT_TRUE(log.Append(Event(i)));
        }
        for (size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(ReadLines(Rotated(file, static_cast<int>(i))), c.files[i]) << "file " << i;
        // The index after the last expected file must be absent, which catches a rotation that
        // keeps one file too many.
        EXPECT_FALSE(std::filesystem::exists(Rotated(file, static_cast<int>(c.files.size()))));
    }
}

TEST(EventLogTest, AFileOpenedAgainCountsWhatItHolds) {
    testing_support::TempFolder folder;
    const auto file = folder / "events.jsonl";
    { EventLog({file, 16, 2}).Append(Event(0)); }
    // The file already holds 8 bytes, so event 1 reaches 16 and event 2 rotates. A count starting
    // at zero would leave all three lines in one file.
    EventLog log({file, 16, 2});
    log.Append(Event(1));
    log.Append(Event(2));
    EXPECT_EQ(ReadLines(file), Lines{Event(2)});
    EXPECT_EQ(ReadLines(Rotated(file, 1)), (Lines{Event(0), Event(1)}));
}

TEST(EventLogTest, AnUnwritableFileLosesTheEventsWithOneWarning) {
    testing_support::LogCapture log;
    testing_support::TempFolder folder;
    // The capture already exists here, so a warning from the constructor would be counted as well
    // as one from the appends.
    EventLog events({folder / "no-such-folder" / "events.jsonl"});
    EXPECT_FALSE(events.Append(Event(0)));
    EXPECT_FALSE(events.Append(Event(1)));
    int warnings = 0;
    for (const auto& [level, text] : log.lines())
        warnings +=
            level == engine::LogLevel::Warning && text.find("no-such-folder") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

}  // namespace
