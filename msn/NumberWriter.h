#pragma once

// The writes of the numbers, each matched to its own answer. An adapter may send
// more than the answers: a late answer to an earlier command, an extra OK, RING.
// When it echoes, an answer counts for the command whose echo came last and only
// once; without an echo, answers go to the oldest command still waiting, and what
// has arrived before a write is taken first, so that a leftover is not taken for
// the write's answer.
#include "msn/NumberTable.h"
#include "platform/Types.h"

#include <array>
#include <cstdint>
#include <string>

class ByteSource;

// What became of one number.
enum class MsnWrite {
    Left,       // not to be written
    NotWritten, // the write failed
    Waiting,    // written, no answer yet
    Unanswered, // written, no answer in time
    Refused,    // answered ERROR
    Stored,     // answered OK
};
using MsnWrites = std::array<MsnWrite, kMsnCount>;
// Which numbers to write.
using MsnWriteSet = std::array<bool, kMsnCount>;

// Whether every number to be written was stored.
bool AllStored(const MsnWrites& writes);

class NumberWriter {
public:
    // `echoes`: the adapter echoed the command before; an echo seen later counts too.
    NumberWriter(std::int16_t id, ByteSource& source, bool echoes);

    // Takes what has arrived, writes the command of number n and waits 100 ms. false
    // when the write failed.
    bool Write(int n, const std::string& number);
    // Waits up to 2000 ms for the answer to number n's write; false when none came,
    // number n then being Unanswered.
    bool WaitFor(int n);
    const MsnWrites& Results() const { return m_results; }
    // Marks every number still waiting as unanswered.
    void GiveUp();

private:
    // Takes the lines that have arrived whole, without waiting.
    void TakeArrived();
    void Take(const std::string& line);
    // The written command that an answer arriving now belongs to, or -1.
    int AnswerTarget() const;

    std::int16_t m_nId;
    ByteSource& m_source;
    bool m_bEchoes;
    std::array<std::string, kMsnCount> m_echoes{};
    // Order of the writes: the numbers in the order they went out.
    std::array<int, kMsnCount> m_order{};
    int m_nWritten = 0;
    int m_nLastEchoed = -1;
    std::string m_partial;
    MsnWrites m_results{};
};
