#pragma once

// The adapter's side of a recorded session, played back: each command (the bytes
// up to a CR) is answered with the bytes that the real adapter sent after it, the
// echo included. The recording is a serial transcript:
//
//   # a comment
//   1234 COM3 < AT&Z?\r        bytes that went to the adapter
//   1340 COM3 > \r\nOK\r\n     bytes that came from it
//
// where the time and the port may be left out and the bytes are written as the
// transcript writes them (\r, \n, \\, \xHH). The messages of vemtix-msn, which
// --verbose writes in between, are skipped.
#include <string>
#include <vector>

struct ReplayExchange {
    std::string command; // without its CR
    std::string answer;  // every byte sent after the command, up to the next one
};

// false, with the reason and the line in `error`, when the file cannot be read or a
// line is not of the transcript's form.
bool LoadReplay(const std::string& path, std::vector<ReplayExchange>& exchanges, std::string& error);
// The same from the transcript's text.
bool ParseReplay(const std::string& text, std::vector<ReplayExchange>& exchanges, std::string& error);

class ReplaySession {
public:
    explicit ReplaySession(std::vector<ReplayExchange> exchanges) : m_exchanges(std::move(exchanges)) {}

    // Takes one received byte; true when a command has just ended, `out` then
    // holding its answer: the next recorded one for that command, or ERROR for a
    // command the recording does not hold after the last one answered.
    bool Feed(char byte, std::string& out);

private:
    std::vector<ReplayExchange> m_exchanges;
    std::size_t m_next = 0;
    std::string m_line;
};
