// The four programs speak alike on the command line: -h and --help, --version in
// the form of GNU programs with the same licence lines, help within 80 columns, and
// an unknown option or a missing value told in one form.
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

namespace {

struct ProgramCase {
    const char* name;
    const char* path;
    // An option that takes a value, given last with none.
    const char* valueOption;
};

void PrintTo(const ProgramCase& row, std::ostream* out) { *out << row.name; }

class ProgramCommandLine : public testing::TestWithParam<ProgramCase> {
protected:
    // No display: vemtix answers these before it needs one.
    ChildRun Run(const std::vector<std::string>& args) const
    {
        return RunChild(GetParam().path, args, {"DISPLAY=", "WAYLAND_DISPLAY="});
    }
};

} // namespace

TEST_P(ProgramCommandLine, HelpVersionAndRefusalsHaveTheCommonForm)
{
    const std::string name = GetParam().name;
    const ChildRun shortHelp = Run({"-h"});
    const ChildRun help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(shortHelp.out, help.out);
    EXPECT_EQ(help.out.rfind("Usage: " + name + " ", 0), 0u) << help.out;
    std::size_t start = 0;
    for (std::size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << help.out.substr(start, end - start);
    EXPECT_EQ(start, help.out.size()) << "the help does not end with a line feed";

    const ChildRun version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, name + " " PROJECT_VERSION "\n"
                                  "License MIT: <https://opensource.org/licenses/MIT>.\n"
                                  "Copyright (c) 2024 the vemtix developers.\n"
                                  "This is free software: you are free to change and redistribute it.\n"
                                  "There is NO WARRANTY, to the extent permitted by law.\n");

    const ChildRun unknown = Run({"--x=1"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, name + ": unknown option '--x' (try --help)\n");

    const ChildRun missing = Run({GetParam().valueOption});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err, name + ": missing value after '" + GetParam().valueOption + "' (try --help)\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCommandLine, testing::Values(
    ProgramCase{"vemtix", VEMTIX_PATH, "--driver"},
    ProgramCase{"vemtix-msn", VEMTIX_MSN_PATH, "--com"},
    ProgramCase{"ta-sim", TA_SIM_PATH, "--state"},
    ProgramCase{"vemtix-capi", VEMTIX_CAPI_PATH, "--register"}),
    CaseName());
