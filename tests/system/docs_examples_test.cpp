// The examples of README.md and tools/README.md, run as they stand against one gateway: every
// ```console block, in document order, with the built gateway and tools on the path. A block's
// lines after "$ " are its commands, the other lines what they print, "…" standing for any text
// (a line of "…" alone for any number of lines). A block whose one command starts a program that
// runs until stopped (the gateway, the provider) is left running and its lines are waited for in
// order among what it prints (the gateway's block ends with the line after which a PDU sent is
// taken); every other block runs in one shell, and each of its commands must print exactly what is
// shown and exit with 0, within 10 s (the longest waits 3 s).
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gateway_process.h"
#include "tests/common/polling.h"
#include "tests/common/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using system_test::GatewayProcess;

const std::string kEllipsis = "\xE2\x80\xA6";  // …

struct Command {
    std::string text;
    std::vector<std::string> expected;
};

struct Block {
    std::string document;
    int line;  // of its opening fence
    std::vector<Command> commands;
};

std::vector<Block> ConsoleBlocks(const std::string& document) {
    std::ifstream in(std::string(TSRO_SOURCE_DIR) + "/" + document);
    std::vector<Block> blocks;
    std::string line;
    int number = 0;
    bool inside = false;
    while (std::getline(in, line)) {
        ++number;
        if (!inside && line == "```console") {
            inside = true;
            blocks.push_back({document, number, {}});
        } else if (inside && line == "```") {
            inside = false;
        } else if (inside && line.rfind("$ ", 0) == 0) {
            blocks.back().commands.push_back({line.substr(2), {}});
        } else if (inside && !blocks.back().commands.empty()) {
            blocks.back().commands.back().expected.push_back(line);
        }
    }
    return blocks;
}

bool RunsUntilStopped(const Block& block) {
    if (block.commands.size() != 1) return false;
    const std::string& text = block.commands[0].text;
    for (const std::string program : {"tsro-gateway", "tsro-someip-provider"}) {
        if (text == program || text.rfind(program + " ", 0) == 0) return true;
    }
    return false;
}

// A shown line as a pattern: literal text, "…" any text.
std::regex LinePattern(const std::string& shown) {
    std::string pattern;
    for (std::size_t i = 0; i < shown.size();) {
        if (shown.compare(i, kEllipsis.size(), kEllipsis) == 0) {
            pattern += ".*";
            i += kEllipsis.size();
            continue;
        }
        const char c = shown[i++];
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return std::regex(pattern);
}

// Whether `actual` is what `shown` shows, "…" lines taking any number of lines.
bool Matches(const std::vector<std::string>& shown, std::size_t s, const std::vector<std::string>& actual,
             std::size_t a) {
    if (s == shown.size()) return a == actual.size();
    if (shown[s] == kEllipsis) {
        for (std::size_t k = a; k <= actual.size(); ++k) {
            if (Matches(shown, s + 1, actual, k)) return true;
        }
        return false;
    }
    return a < actual.size() && std::regex_match(actual[a], LinePattern(shown[s])) &&
           Matches(shown, s + 1, actual, a + 1);
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += "    " + l + "\n";
    return text;
}

class DocsExamples : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = std::string(TSRO_GATEWAY_DIR) + ":" + TSRO_TOOLS_DIR + ":" + std::getenv("PATH");
        ASSERT_EQ(setenv("PATH", path.c_str(), 1), 0);
        ASSERT_EQ(chdir(m_Folder.Path().c_str()), 0);
    }

    void TearDown() override {
        // Stopped as a user stops them, the last started first; each ends cleanly.
        for (auto it = m_Running.rbegin(); it != m_Running.rend(); ++it) {
            (*it)->Signal(SIGINT);
            const auto status = (*it)->WaitForExit(15s);
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "a program that runs until "
                                                                                      "stopped did not end with 0";
            EXPECT_TRUE((*it)->SanitizerReports().empty()) << Joined((*it)->SanitizerReports());
        }
    }

    void Start(const Block& block) {
        const Command& command = block.commands[0];
        m_Running.push_back(
            std::make_unique<GatewayProcess>("/bin/bash", std::vector<std::string>{"-c", "exec " + command.text}));
        GatewayProcess& process = *m_Running.back();
        std::size_t from = 0;
        for (const auto& shown : command.expected) {
            if (shown == kEllipsis) continue;
            const auto pattern = LinePattern(shown);
            const bool seen = test_common::Eventually(
                [&] {
                    const auto lines = process.Lines();
                    for (std::size_t i = from; i < lines.size(); ++i) {
                        if (std::regex_match(lines[i], pattern)) {
                            from = i + 1;
                            return true;
                        }
                    }
                    return false;
                },
                20s);
            ASSERT_TRUE(seen) << block.document << ":" << block.line << ": $ " << command.text << "\nno line\n    "
                              << shown << "\namong\n"
                              << Joined(process.Lines());
        }
    }

    // The block's commands in one shell, each behind a marker line that separates its output and
    // gives the time it started.
    void Run(const Block& block) {
        std::string script = "exec 2>&1\n";
        const std::string mark = "printf '\\n@@%s %s@@\\n' \"$EPOCHREALTIME\" \"$?\"\n";
        for (std::size_t i = 0; i < block.commands.size(); ++i) {
            script += mark + block.commands[i].text + "\n";
        }
        script += mark;
        GatewayProcess shell("/bin/bash", {"-c", script});
        const auto status = shell.WaitForExit(30s);
        ASSERT_TRUE(status.has_value()) << block.document << ":" << block.line << ": did not end within 30 s\n"
                                        << Joined(shell.Lines());
        EXPECT_TRUE(shell.SanitizerReports().empty()) << Joined(shell.SanitizerReports());
        std::vector<std::vector<std::string>> outputs;
        std::vector<double> starts;
        std::vector<int> statuses;  // of the command before each marker
        const std::regex marker("@@([0-9]+\\.[0-9]+) ([0-9]+)@@");
        for (const auto& line : shell.Lines()) {
            std::smatch time;
            if (std::regex_match(line, time, marker)) {
                starts.push_back(std::stod(time[1].str()));
                statuses.push_back(std::stoi(time[2].str()));
                if (!outputs.empty() && !outputs.back().empty() && outputs.back().back().empty()) {
                    outputs.back().pop_back();  // the marker's own line break
                }
                outputs.emplace_back();
            } else if (!outputs.empty()) {
                outputs.back().push_back(line);
            }
        }
        ASSERT_EQ(outputs.size(), block.commands.size() + 1) << Joined(shell.Lines());
        for (std::size_t i = 0; i < block.commands.size(); ++i) {
            const Command& command = block.commands[i];
            EXPECT_LT(starts[i + 1] - starts[i], 10.0) << block.document << ":" << block.line << ": $ " << command.text;
            EXPECT_EQ(statuses[i + 1], 0)  // a command shown refused prints its status with echo
                << block.document << ":" << block.line << ": $ " << command.text << "\nexits with " << statuses[i + 1]
                << " after printing\n"
                << Joined(outputs[i]);
            EXPECT_TRUE(Matches(command.expected, 0, outputs[i], 0))
                << block.document << ":" << block.line << ": $ " << command.text << "\nshows\n"
                << Joined(command.expected) << "prints\n"
                << Joined(outputs[i]);
        }
    }

    test_common::TempFolder m_Folder{"tsro-docs"};
    std::vector<std::unique_ptr<GatewayProcess>> m_Running;
};

TEST_F(DocsExamples, TheConsoleBlocksOfBothReadmesPrintWhatTheyShow) {
    const auto readme = ConsoleBlocks("README.md");
    const auto tools = ConsoleBlocks("tools/README.md");
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(tools.empty());
    ASSERT_TRUE(RunsUntilStopped(readme.front()) && readme.front().commands[0].text == "tsro-gateway")
        << "README.md's first console block starts the gateway the others use";
    for (const auto* blocks : {&readme, &tools}) {
        for (const Block& block : *blocks) {
            SCOPED_TRACE(block.document + ":" + std::to_string(block.line));
            if (RunsUntilStopped(block)) {
                Start(block);
            } else {
                Run(block);
            }
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
