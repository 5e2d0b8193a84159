// A profile file of any contents: a key read into a buffer of any size, a key set
// and read back, as text and through the file.
#include "fuzz/FuzzHome.h"
#include "platform/Directories.h"
#include "platform/ProfileFile.h"
#include "platform/ProfileText.h"
#include "tests/support/TempDir.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kFile = "fuzz.ini";

void check(bool holds)
{
    if (!holds)
        std::abort();
}

// A key read into a buffer of exactly `size` bytes stays inside it, NUL included.
std::string readKey(const std::string& section, const std::string& key, int size)
{
    std::vector<char> buffer(static_cast<std::size_t>(size), 'x');
    const int copied = GetPrivateProfileString(section.c_str(), key.c_str(), "2", buffer.data(), size, kFile);
    if (size == 0) {
        check(copied == 0);
        return {};
    }
    check(copied >= 0 && copied < size && buffer[copied] == '\0' && std::strlen(buffer.data()) == std::size_t(copied));
    return buffer.data();
}

// What a value reads back as: one line, without the blanks around it.
std::string asReadBack(std::string value)
{
    for (char& c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    const std::size_t first = value.find_first_not_of(" \t\r\v\f");
    if (first == std::string::npos)
        return {};
    return value.substr(first, value.find_last_not_of(" \t\r\v\f") - first + 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpFuzzHome();
    MakeDirectories(GetWindowsDirectory());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(40);
    const std::string key = input.ConsumeRandomLengthString(40);
    const std::string value = input.ConsumeRandomLengthString(80);
    const int bufferSize = input.ConsumeIntegralInRange(0, 64);
    const std::string contents = input.ConsumeRemainingBytesAsString();

    ProfileText text(contents);
    text.Get(section, key);
    if (text.Set(section, key, value))
        check(ProfileText(text.Text()).Get(section, key) == asReadBack(value));

    WriteFileText(GetWindowsDirectory() + "/" + kFile, contents);
    readKey(section, key, bufferSize);
    const std::string cSection = section.c_str();
    const std::string cKey = key.c_str();
    if (WritePrivateProfileString(cSection.c_str(), cKey.c_str(), value.c_str(), kFile))
        check(readKey(cSection, cKey, 256) == asReadBack(value.c_str()).substr(0, 255));
    return 0;
}
