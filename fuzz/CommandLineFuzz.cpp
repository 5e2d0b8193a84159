// The program's command line: arguments separated by NUL bytes.
#include "app/CommandLine.h"
#include "platform/Comm.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    // The program takes the port options into its port map.
    for (const std::string& port : ParseCommandLine(arguments).ports)
        TakeCommPortOption(port);
    return 0;
}
