#pragma once

// The lock that tells a running instance: a file that names its holder (the process
// id, the program's name and the host's name, one a line, as QLockFile writes them,
// so that either sees the other) and is locked with flock while the holder lives. A
// holder that died leaves its file, but not its flock: the next one takes it over.
#include <string>

class InstanceLock {
public:
    enum class Result {
        Taken,
        HeldByAnother,
        // The file cannot be made or locked: nothing is known of another instance.
        Failed,
    };

    explicit InstanceLock(std::string path);
    // A lock taken goes with its file.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Result TryLock();
    // After HeldByAnother: the process named in the file, 0 when it names none.
    long long Holder() const { return m_holder; }

private:
    std::string m_path;
    int m_fd = -1;
    long long m_holder = 0;
};
