#pragma once

// A record of every byte the adapter received and sent, in order, one line per read
// chunk or per answer written:
//
//   < AT\r            what the adapter received
//   > AT\r\r\nOK\r\n  what it sent
//
// Bytes from 0x20 to 0x7E stand as themselves except the backslash; the rest are
// written \r, \n, \\ or \xHH (two upper-case hex digits). Each line goes out with a
// single write, so a reader never sees half a line from a live adapter.
#include <string>
#include <string_view>

class Transcript {
public:
    Transcript() = default;
    ~Transcript();
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    // Creates or truncates the file. Until then every call below does nothing.
    bool Open(const std::string& path, std::string& error);

    void Received(std::string_view bytes) { WriteLine('<', bytes); }
    void Sent(std::string_view bytes) { WriteLine('>', bytes); }

    static std::string Escape(std::string_view bytes);

private:
    void WriteLine(char direction, std::string_view bytes);

    int m_fd = -1;
    bool m_warned = false;
};
