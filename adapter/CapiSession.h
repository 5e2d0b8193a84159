#pragma once

// What the adapter speaks in CAPI mode, after "ATCM2". For now it takes every byte in
// and sends nothing; it only watches the stream for "ATCM0\r", the way back to
// command mode, which may turn up anywhere, even inside other bytes.
#include <string>
#include <string_view>

class CapiSession {
public:
    static constexpr std::string_view kEscape = "ATCM0\r";

    // Takes one received byte; appends to `out` what the adapter answers. true when
    // the bytes so far end in kEscape.
    bool Feed(char byte, std::string& out);

    void Reset() { m_tail.clear(); }

private:
    std::string m_tail; // the last bytes received, at most the length of kEscape
};
