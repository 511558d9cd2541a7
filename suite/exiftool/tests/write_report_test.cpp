/*
 * Checks how the text ExifTool prints after a write becomes counts and then a verdict, without
 * running any program. Literal outputs are first parsed alone, then paired with exit codes and
 * file counts and judged from a table. The last test follows a printed warning through the outcome
 * to the reason shown for a failure.
 */
#include "suite/exiftool/write_report.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WriteReport, ReadsEverySummaryLineAndTheFilesNamedInErrors)
{
    // The lines are indented and the first ends in CR LF, so a match needs both trimmed away.
    const auto report = suite::parse_write_report(
        "    3 image files updated\r\n    1 image files unchanged\n    2 files weren't updated due to errors\n",
        "Warning: minor - /p/a.jpg\nError: File not found - /p/b.jpg\nError: Not a valid JPG - /p/c d.jpg\n");
    EXPECT_EQ(report.updated, 3U);
    EXPECT_EQ(report.unchanged, 1U);
    EXPECT_EQ(report.failed, 2U);
    EXPECT_EQ(report.written(), 4U);
    EXPECT_TRUE(report.has_summary);
    // The file named by the warning is not in this list, and a blank inside a path does not cut it
    // short.
    EXPECT_EQ(report.error_files, (std::vector<std::string>{"/p/b.jpg", "/p/c d.jpg"}));
    // The line has no leading number, so it is no summary line.
    EXPECT_FALSE(suite::parse_write_report("Nothing to do.\n").has_summary);
    EXPECT_EQ(suite::parse_write_report("    1 image file updated\n").updated, 1U);
}

TEST(WriteReport, JudgesRunsByTheirSummaryAndExitCode)
{
    struct Case {
        const char* name;
        suite::ExiftoolRun run;
        // The number of files the run was asked to write, which caps the written count.
        std::size_t files;
        bool conditional;
        std::size_t written;
        bool all_written;
    };
    // Each run is given as exit code, output and error output. In the last case 1 updated and 2
    // unchanged files make 3, the one warned file takes away min(2, 1) = 1, and 2 remain written.
    // With "more counted than asked", 4 is cut to 2, so that the failed count cannot go below
    // zero.
    const std::vector<Case> cases{
        {"updated", {0, "    1 image files updated\n", ""}, 1, false, 1, true},
        {"unchanged counts as written", {0, "    0 image files updated\n    1 image files unchanged\n", ""}, 1,
         false, 1, true},
        {"zero updated with errors", {1, "    0 image files updated\n    1 files weren't updated due to errors\n",
                                      "Error: x - /a.jpg\n"}, 1, false, 0, false},
        {"output without a summary", {0, "Nothing to do.\n", ""}, 1, false, 0, false},
        {"empty output", {0, "", ""}, 1, false, 0, false},
        {"partial batch", {1, "    3 image files updated\n    2 files weren't updated due to errors\n", ""}, 5, false, 3,
         false},
        {"condition failed by all files", {2, "    2 image files updated\n", ""}, 2, true, 2, true},
        {"exit 2 without a condition", {2, "    1 image files updated\n", ""}, 1, false, 1, false},
        {"more counted than asked", {0, "    4 image files updated\n", ""}, 2, false, 2, true},
        {"unchanged with a warning was refused",
         {0, "    0 image files updated\n    1 image files unchanged\n",
          "Warning: [minor] Fixed incorrect URI for xmlns:photoshop - /a.jpg\n"}, 1, false, 0, false},
        {"unchanged with an error line was refused",
         {0, "    0 image files updated\n    1 image files unchanged\n", "Error: [minor] Bad IFD0 - /a.jpg\n"}, 1,
         false, 0, false},
        {"a batch loses only the warned unchanged file",
         {0, "    1 image files updated\n    2 image files unchanged\n", "Warning: [minor] x - /b.jpg\n"}, 3, false, 2,
         false},
    };
    for (const auto& c : cases) {
        const auto outcome = suite::judge_write(c.run, c.files, c.conditional);
        EXPECT_EQ(outcome.written, c.written) << c.name;
        // Files the summary does not mention count as failed: the case without a summary has 1 - 0
        // = 1.
        EXPECT_EQ(outcome.failed, c.files - c.written) << c.name;
        EXPECT_EQ(outcome.all_written, c.all_written) << c.name;
    }
}

TEST(WriteReport, TheReasonIsExifToolsLine)
{
    const suite::ExiftoolRun refused{0, "    0 image files updated\n    1 image files unchanged\n",
                                     "Warning: [minor] Fixed incorrect URI for xmlns:photoshop - /a.jpg\n"};
    const auto outcome = suite::judge_write(refused, 1, false);
    // The whole line is kept, with its "Warning: " and file name but without the line end.
    EXPECT_EQ(outcome.reason, "Warning: [minor] Fixed incorrect URI for xmlns:photoshop - /a.jpg");
    EXPECT_EQ(suite::failure_reason(outcome, "counts"), outcome.reason);
    // Nothing was printed as a warning or error here, so the reason is empty and the caller's text
    // is used.
    EXPECT_EQ(suite::failure_reason(suite::judge_write({1, "    0 image files updated\n", ""}, 1, false), "counts"),
              "counts");
}

} // namespace
