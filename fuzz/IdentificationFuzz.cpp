// The adapter's answer to "ATI1\r" as the bring-up reads it (at most 80 bytes, any
// of them), made into the status bar's identification text.
#include "serial/Identification.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the bytes read, so that a read past them is caught.
    const std::vector<BYTE> answer(data, data + size);
    const std::string text = IdentificationText(answer.data(), static_cast<int>(answer.size()));
    if (text.size() > kIdentificationMax || text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        std::abort();
    return 0;
}
