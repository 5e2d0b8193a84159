#pragma once

// The adapter's side of the serial line as plain code: bytes in, bytes out. The
// program around it moves the bytes over the pseudo-terminal.
//
// In command mode each byte is echoed as it arrives (while echo is on), LF is ignored,
// and CR ends a command; the answer follows the echo of the CR. In CAPI mode the bytes
// go to a CapiSession, which frames the messages for the controller and hands back
// control on "ATCM0\r".
#include "adapter/CapiSession.h"
#include "adapter/TableLayout.h"

#include <string>
#include <vector>

class NumberStore;

struct InterpreterSettings {
    std::string ident = "ta-sim ISDN TA V1.0";
    bool echo = true;
    // Answered ERROR, compared in any case; one that ends in "*" stands for every
    // command that begins with what comes before it.
    std::vector<std::string> errorCommands;
    // Layouts of the answers that real adapters have:
    bool extraLine = false; // one more information line before the table of numbers
    bool lfOnly = false;    // lines end with LF alone, not CR LF
    bool longTable = false; // the ten entries on one line, each in 24 columns
    TableLayout table;
    // Lines sent after every answer to a command: an extra OK, RING.
    std::vector<std::string> trailers;
};

struct Options;

// The settings that ta-sim's command line gives.
InterpreterSettings InterpreterSettingsFor(const Options& options);

class CommandInterpreter {
public:
    // Longer command lines are cut there and answered ERROR.
    static constexpr std::size_t kMaxLineLength = 255;

    CommandInterpreter(NumberStore& numbers, InterpreterSettings settings);

    enum class Reply { None, Answer, Message };

    // Takes one received byte and appends to `out` what the adapter sends for it.
    // Answer: a command has just been answered, which is where an answer ends.
    // Message: a whole CAPI message has come, CapiMessage() until the next byte.
    Reply Feed(char byte, std::string& out);

    const std::string& CapiMessage() const { return m_capi.Message(); }
    // B3 data in CAPI mode, taken in one go where Feed would only store it byte by
    // byte (CapiSession::DataBytesAhead); 0 in command mode.
    std::size_t CapiDataBytesAhead() const { return m_capiMode ? m_capi.DataBytesAhead() : 0; }
    void TakeCapiData(std::string_view bytes) { m_capi.TakeData(bytes); }
    // Back to command mode without a word, as when DTR drops.
    void LeaveCapiMode();

    bool EchoOn() const { return m_echo; }
    bool InCapiMode() const { return m_capiMode; }

private:
    Reply FeedCommandMode(char byte, std::string& out);
    Reply FeedCapiMode(char byte, std::string& out);
    std::string Answer(const std::string& line);
    std::string AnswerAtCommand(const std::string& line);
    std::string AnswerNumberCommand(const std::string& line);
    std::string NumberTable() const;
    std::string TableRows() const;
    std::string LineEnds(std::string text) const;
    bool IsErrorCommand(const std::string& line) const;

    NumberStore& m_numbers;
    InterpreterSettings m_settings;
    bool m_echo;
    bool m_capiMode = false;
    std::string m_line;
    bool m_lineTooLong = false;
    CapiSession m_capi;
};
