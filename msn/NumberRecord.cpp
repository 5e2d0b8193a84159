#include "msn/NumberRecord.h"

#include "platform/Directories.h"
#include "platform/FileReplace.h"
#include "platform/TerminalText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr const char* kFirstLine = "vemtix number record 1";
// Far more than kRecordedAdapterMax adapters of ten long numbers take.
constexpr std::size_t kRecordSizeMax = 64 * 1024;

struct Adapter {
    std::string device;
    KnownNumbers numbers;
};
// Oldest first.
using Record = std::vector<Adapter>;

// What this run recorded but could not write, by device.
std::map<std::string, KnownNumbers>& unwritten()
{
    static std::map<std::string, KnownNumbers> numbers;
    return numbers;
}

bool isRecordable(const std::string& number)
{
    return number.size() <= kRecordedNumberMax && IsSendableNumber(number);
}

bool isDevice(const std::string& device)
{
    if (device.empty() || device[0] != '/')
        return false;
    for (const char c : device) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// The record's adapters, or nullopt with the reason when the text is no record.
std::optional<Record> parse(const std::string& text, std::string& why)
{
    Record record;
    std::size_t at = 0;
    int lineNumber = 0;
    const auto refuse = [&](const std::string& what) {
        why = "line " + std::to_string(lineNumber) + " " + what;
        return std::nullopt;
    };
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        ++lineNumber;
        if (end == std::string::npos)
            return refuse("does not end");
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (lineNumber == 1) {
            if (line != kFirstLine)
                return refuse("is not \"" + std::string(kFirstLine) + "\"");
            continue;
        }
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string device = line.substr(1, line.size() - 2);
            if (!isDevice(device))
                return refuse("names no device path");
            for (const Adapter& adapter : record)
                if (adapter.device == device)
                    return refuse("names a device a second time");
            record.push_back({device, {}});
            continue;
        }
        if (line.size() < 2 || line[0] < '0' || line[0] > '9' || line[1] != '=')
            return refuse("is neither [device] nor n=number");
        if (record.empty())
            return refuse("has a number before any device");
        const auto n = static_cast<std::size_t>(line[0] - '0');
        KnownNumbers& numbers = record.back().numbers;
        if (numbers.known[n])
            return refuse("gives number " + std::to_string(n) + " a second time");
        numbers.numbers[n] = line.substr(2);
        if (!isRecordable(numbers.numbers[n]))
            return refuse("holds a number no adapter takes");
        numbers.known[n] = true;
    }
    if (lineNumber == 0)
        return refuse("is missing: the file is empty");
    return record;
}

std::string textOf(const Record& record)
{
    std::string text = std::string(kFirstLine) + "\n";
    for (const Adapter& adapter : record) {
        text += "[" + adapter.device + "]\n";
        for (int n = 0; n < kMsnCount; ++n)
            if (adapter.numbers.known[n])
                text += std::to_string(n) + "=" + adapter.numbers.numbers[n] + "\n";
    }
    return text;
}

// Untrusted: a file of ours, though too large to be a record or open to others'
// writes.
enum class FileState { Missing, Read, Untrusted, Foreign, Failed };

// The file's text when it is one the program may trust: a regular file of the
// user's own that no other user may write, not reached through a link (another
// user's link could show any file as ours). `why` says what else it is.
FileState readOwnFile(const std::string& path, std::string& text, std::string& why)
{
    // Only a regular file is opened: opening a device raises its modem lines, and
    // a FIFO may wait for a writer.
    struct stat found {};
    if (lstat(path.c_str(), &found) != 0) {
        if (errno == ENOENT)
            return FileState::Missing;
        why = std::strerror(errno);
        return FileState::Failed;
    }
    if (S_ISLNK(found.st_mode)) {
        why = "it is a symbolic link";
        return FileState::Foreign;
    }
    if (!S_ISREG(found.st_mode)) {
        why = "it is not a regular file";
        return FileState::Foreign;
    }
    // The flags guard against a swap between the look and the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return FileState::Missing;
        why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return errno == ELOOP ? FileState::Foreign : FileState::Failed;
    }
    struct stat info {};
    FileState state = FileState::Read;
    if (fstat(fd, &info) != 0) {
        why = std::strerror(errno);
        state = FileState::Failed;
    } else if (!S_ISREG(info.st_mode)) {
        why = "it is not a regular file";
        state = FileState::Foreign;
    } else if (info.st_uid != geteuid()) {
        why = "it belongs to another user (" + std::to_string(info.st_uid) + ")";
        state = FileState::Foreign;
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = "other users may write it";
        state = FileState::Untrusted;
    }
    char chunk[4096];
    while (state == FileState::Read) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0 && text.size() + static_cast<std::size_t>(got) > kRecordSizeMax) {
            why = "it is larger than a record can be";
            state = FileState::Untrusted;
        } else if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            why = std::strerror(errno);
            state = FileState::Failed;
        }
    }
    close(fd);
    return state;
}

// What the file holds: a record (empty when the file is missing), a file of ours
// that is none or cannot be trusted to be (Garbage), something not the program's to replace (Foreign), or nothing
// that could be read (Failed); `reason` says why for the last three.
enum class RecordState { Usable, Garbage, Foreign, Failed };

RecordState readRecord(const std::string& path, Record& record, std::string& reason)
{
    std::string text;
    const FileState state = readOwnFile(path, text, reason);
    record.clear();
    if (state == FileState::Missing)
        return RecordState::Usable;
    if (state == FileState::Foreign)
        return RecordState::Foreign;
    if (state == FileState::Failed)
        return RecordState::Failed;
    if (state == FileState::Untrusted)
        return RecordState::Garbage;
    std::optional<Record> parsed = parse(text, reason);
    if (!parsed)
        return RecordState::Garbage;
    record = std::move(*parsed);
    return RecordState::Usable;
}

std::string ignoredText(const std::string& path, const std::string& reason)
{
    return "the number record " + TerminalText(path) + " is ignored: " + TerminalText(reason);
}

} // namespace

std::string NumberRecordPath()
{
    const std::string folder = GetWindowsDirectory();
    return folder.empty() ? std::string() : folder + "/" + kNumberRecordName;
}

KnownNumbers RecordedNumbers(const std::string& device, std::string& warning)
{
    warning.clear();
    const auto remembered = unwritten().find(device);
    if (remembered != unwritten().end())
        return remembered->second;
    const std::string path = NumberRecordPath();
    if (device.empty() || path.empty())
        return {};
    Record record;
    std::string reason;
    if (readRecord(path, record, reason) != RecordState::Usable)
        warning = ignoredText(path, reason);
    for (const Adapter& adapter : record)
        if (adapter.device == device)
            return adapter.numbers;
    return {};
}

bool RecordNumbers(const std::string& device, const KnownNumbers& numbers, std::string& why)
{
    why.clear();
    if (device.empty())
        return true;
    KnownNumbers kept = numbers;
    for (int n = 0; n < kMsnCount; ++n)
        if (!isRecordable(kept.numbers[n]) || !kept.known[n]) {
            kept.known[n] = false;
            kept.numbers[n].clear();
        }
    // Until the file holds them, the run knows them.
    unwritten()[device] = kept;
    const std::string path = NumberRecordPath();
    if (path.empty()) {
        why = "there is no home folder to keep the number record in";
        return false;
    }
    if (!isDevice(device)) {
        why = "the device " + TerminalText(device) + " is no path the record can keep";
        return false;
    }
    if (!MakeDirectories(GetWindowsDirectory())) {
        why = "cannot make the folder " + TerminalText(GetWindowsDirectory()) + ": " + std::strerror(errno);
        return false;
    }
    Record record;
    std::string reason;
    const RecordState state = readRecord(path, record, reason);
    if (state == RecordState::Foreign || state == RecordState::Failed) {
        why = "the numbers are not recorded: " + TerminalText(path) + " is left alone, as " + TerminalText(reason);
        return false;
    }
    // A file of ours that is no record holds nothing to keep.
    const std::string replaced = state == RecordState::Garbage ? ignoredText(path, reason) + "; it is replaced" : "";
    for (auto adapter = record.begin(); adapter != record.end(); ++adapter)
        if (adapter->device == device) {
            record.erase(adapter);
            break;
        }
    record.push_back({device, kept});
    if (record.size() > kRecordedAdapterMax)
        record.erase(record.begin(), record.end() - kRecordedAdapterMax);
    const int error = ReplaceFileContents(path, textOf(record), FileKeep{});
    if (error != 0) {
        why = "cannot write " + TerminalText(path) + ": " + std::strerror(error);
        return false;
    }
    unwritten().erase(device);
    why = replaced;
    return true;
}

KnownNumbers AfterWrites(const KnownNumbers& before, const MsnNumbers& written, const MsnWrites& writes)
{
    KnownNumbers after = before;
    for (int n = 0; n < kMsnCount; ++n) {
        if (writes[n] == MsnWrite::Stored) {
            after.numbers[n] = written[n];
            after.known[n] = true;
        } else if (writes[n] == MsnWrite::Unanswered || writes[n] == MsnWrite::Waiting) {
            after.numbers[n].clear();
            after.known[n] = false;
        }
    }
    return after;
}

void ForgetRememberedNumbers()
{
    unwritten().clear();
}
