// The pre-flight check and the run held to agree, for the tests that run the built
// program on both hosts: what the check printed, and where the run then stopped.
// Outputs are compared with their line ends as "\n" (a Windows program's text streams
// write "\r\n").
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/hostile_targets.h"

namespace checkagreement {

namespace fs = std::filesystem;

// A program's run: its exit status and what it wrote to standard output and error.
struct Ran {
    int status = -1;
    std::string out, err;
};

inline std::string WithoutCr(std::string text) {
    std::erase(text, '\r');
    return text;
}

// A row's description as the name of its test: its words joined, each begun with a
// capital ("another user's file" is "AnotherUsersFile").
inline std::string RowTestName(const std::string& description) {
    std::string name;
    bool capital = true;
    for (const char c : description) {
        if (c == '\'') continue;
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            capital = true;
            continue;
        }
        name += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        capital = false;
    }
    return name;
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every line of an output.
inline std::vector<std::string> Lines(const std::string& output) {
    const std::string text = WithoutCr(output);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline bool HasLine(const std::string& output, const std::string& line) {
    for (const std::string& each : Lines(output))
        if (each == line) return true;
    return false;
}

// The installation's component folders on the host: System's, Manager's.
struct Bases {
    fs::path system, manager;
};

// The host file of a check line's subject, "<COMPONENT> file <target>" or "<COMPONENT>
// procedure file sql\<name>"; empty for any other line.
inline fs::path ReportedFile(const Bases& bases, const std::string& subject) {
    static const std::regex row(R"((SYSTEM|MANAGER) (?:procedure )?file (.*))");
    std::smatch m;
    if (!std::regex_match(subject, m, row)) return {};
    std::string relative = m[2];
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return ((m[1] == "SYSTEM" ? bases.system : bases.manager) / relative).lexically_normal();
}

// A row that the check judged ok, with what was at its names before the run.
struct ReportedRow {
    std::string line;
    fs::path target;
    std::string backupPlan;  // ".bak made", ".bak kept" or "no .bak"
    std::uintmax_t bytes;
    testsupport::NameState targetBefore, backupBefore;
};

inline std::vector<ReportedRow> RowsJudgedOk(const Bases& bases, const std::string& out) {
    static const std::regex row(
        R"((.*): target (?:exists|missing), (\.bak made|\.bak kept|no \.bak), (\d+) bytes, ok)");
    std::vector<ReportedRow> rows;
    for (const std::string& line : Lines(out)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        const fs::path target = ReportedFile(bases, m[1]);
        if (target.empty()) continue;
        const fs::path backup = target.string() + ".bak";
        rows.push_back({line, target, m[2], std::stoull(m[3]), testsupport::StateOf(target),
                        testsupport::StateOf(backup)});
    }
    return rows;
}

// What the run did to each row is what the check said it would: the target holds a
// file of the size reported, its .bak was made of the version in place or kept as it
// was, and nothing is left at the new content's name.
inline void ExpectRowsAsReported(const std::vector<ReportedRow>& rows) {
    for (const ReportedRow& row : rows) {
        SCOPED_TRACE(row.line);
        const testsupport::NameState target = testsupport::StateOf(row.target);
        EXPECT_EQ(target.kind, testsupport::NameState::File);
        EXPECT_EQ(target.content.size(), row.bytes);
        const testsupport::NameState backup = testsupport::StateOf(row.target.string() + ".bak");
        if (row.backupPlan == ".bak made") {
            EXPECT_EQ(backup.kind, row.targetBefore.kind);
            EXPECT_EQ(backup.content, row.targetBefore.content);
        } else {
            EXPECT_EQ(backup, row.backupBefore);
        }
        EXPECT_EQ(testsupport::StateOf(row.target.string() + ".~new").kind,
                  testsupport::NameState::None);
    }
}

// The first problem the check names in the order in which the run meets things. The
// Reports folder's line stands for the rows in it, which name their own.
inline std::string FirstProblem(const std::string& out) {
    for (const std::string& line : Lines(out))
        if (Contains(line, "FAILS") && !line.starts_with("reports folder: ") &&
            !line.starts_with("result: "))
            return line;
    return {};
}

// The run ends as the check foresaw: it completes where the check found nothing in the
// way, and otherwise stops at the first problem that the check named, for that reason.
inline void ExpectTheRunAgrees(const Ran& check, const Ran& ran) {
    const std::string out = WithoutCr(ran.out), err = WithoutCr(ran.err);
    if (check.status == 0) {
        EXPECT_EQ(ran.status, 0) << out << err;
        EXPECT_TRUE(
            out.ends_with("UPDATE PROCESS COMPLETED SUCCESSFULLY\n"
                          "*************************************\n"))
            << out;
        return;
    }
    EXPECT_EQ(ran.status, 1) << "the check and the run disagree\n" << out << err;
    const std::string problem = FirstProblem(check.out);
    std::smatch m;
    if (problem.empty()) {
        // Refused before anything was looked at (the log file): the run refuses alike.
        EXPECT_EQ(check.out, "");
        EXPECT_EQ(err, WithoutCr(check.err));
        EXPECT_EQ(out, "");
    } else if (problem.starts_with("update lock: ")) {
        const std::string why = problem.substr(problem.find("FAILS: cannot be taken: ") + 24);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(Contains(err, " cannot be taken: " + why + ".")) << err;
    } else if (std::regex_match(problem, m, std::regex(R"((SYSTEM|MANAGER) settings: .*)"))) {
        EXPECT_TRUE(out.ends_with("\n\n\nError Opening password File\n\n\nFAILED TO UPDATE " +
                                  m[1].str() + " DATABASE\n"))
            << out;
    } else if (std::regex_match(problem, m, std::regex(R"((SYSTEM|MANAGER) login: FAILS: .*)"))) {
        EXPECT_TRUE(out.ends_with("\n\n\nError Opening Database\n\n\nFAILED TO UPDATE " +
                                  m[1].str() + " DATABASE\n"))
            << out;
    } else if (std::regex_match(
                   problem, m, std::regex(R"((SYSTEM|MANAGER) procedure file sql\\([^:]*): .*)"))) {
        const std::string last = out.substr(out.rfind("\nProcedure: ") + 1);
        EXPECT_TRUE(last.starts_with("Procedure: " + m[2].str() + " Location ")) << out;
        EXPECT_TRUE(
            last.ends_with("\n\n\nFATAL ERRORL: Can't open file for the stored procedure.... "
                           "\n\n\nFAILED TO UPDATE " +
                           m[1].str() + " DATABASE\n"))
            << out;
    } else if (std::regex_match(problem, m, std::regex(R"((SYSTEM|MANAGER) file ([^:]*): .*)"))) {
        const std::string last = out.substr(out.rfind("\nF  (") + 1);
        EXPECT_TRUE(last.starts_with("F  (" + m[2].str() + ")(")) << out;
        EXPECT_TRUE(
            last.ends_with("\n\n\nFATAL ERRORL: Can't open the file for writing \n\n\n"
                           "FAILED TO UPDATE " +
                           m[1].str() + " FILES\n"))
            << out;
    } else if (problem.starts_with("disk ")) {
        // Whichever file the disk cannot take first, a procedure text or a file: short of
        // room, its bytes cannot be written; short of inodes, its new name cannot be made.
        const bool room = Contains(problem, "not enough free space");
        const bool inodes = Contains(problem, "inodes");
        const bool written = Contains(out, "\n\n\nFATAL ERROR: Can't write the file ");
        const bool made =
            Contains(out, "\n\n\nFATAL ERRORL: Can't open file for the stored procedure") ||
            Contains(out, "\n\n\nFATAL ERRORL: Can't open the file for writing ");
        EXPECT_TRUE((room && written) || (inodes && made)) << problem << "\n" << out;
    } else {
        ADD_FAILURE() << "no rule for where the run stops at " << problem;
    }
}

}  // namespace checkagreement
