#include "msn/NumberWriter.h"

#include "msn/ResponseReader.h"
#include "platform/Clock.h"
#include "serial/BusyWait.h"
#include "serial/Identification.h"

#include <algorithm>

namespace {

constexpr DWORD kSettleMs = 100;
constexpr BYTE kCr = 0x0D;
constexpr BYTE kLf = 0x0A;

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

bool AllStored(const MsnWrites& writes)
{
    return std::all_of(writes.begin(), writes.end(),
                       [](MsnWrite write) { return write == MsnWrite::Left || write == MsnWrite::Stored; });
}

NumberWriter::NumberWriter(std::int16_t id, ByteSource& source, bool echoes)
    : m_nId(id), m_source(source), m_bEchoes(echoes)
{
}

bool NumberWriter::Write(int n, const std::string& number)
{
    TakeArrived();
    const std::string command = MsnWriteCommand(n, number);
    if (!WriteAdapterCommand(m_nId, command)) {
        m_results[n] = MsnWrite::NotWritten;
        BusyWait(kSettleMs);
        return false;
    }
    m_echoes[n] = command.substr(0, command.size() - 1);
    m_order[m_nWritten++] = n;
    m_results[n] = MsnWrite::Waiting;
    BusyWait(kSettleMs);
    return true;
}

bool NumberWriter::WaitFor(int n)
{
    const DWORD start = GetTickCount();
    for (;;) {
        TakeArrived();
        if (m_results[n] != MsnWrite::Waiting)
            return m_results[n] == MsnWrite::Stored || m_results[n] == MsnWrite::Refused;
        if (static_cast<DWORD>(GetTickCount() - start) >= kResultWaitMs) {
            // The time is up: a result without its line end counts all the same.
            if (!m_partial.empty()) {
                Take(m_partial);
                m_partial.clear();
                continue;
            }
            m_results[n] = MsnWrite::Unanswered;
            return false;
        }
        m_source.WaitForByte(start, kResultWaitMs);
    }
}

void NumberWriter::GiveUp()
{
    for (MsnWrite& result : m_results) {
        if (result == MsnWrite::Waiting)
            result = MsnWrite::Unanswered;
    }
}

void NumberWriter::TakeArrived()
{
    BYTE byte = 0;
    while (m_source.ReadByte(byte)) {
        if (byte != kCr && byte != kLf) {
            // An adapter that sends without end fills no more than a line's room.
            if (m_partial.size() < kWholeLineSize)
                m_partial += static_cast<char>(byte);
            continue;
        }
        if (!m_partial.empty())
            Take(m_partial);
        m_partial.clear();
    }
}

void NumberWriter::Take(const std::string& line)
{
    for (int i = m_nWritten - 1; i >= 0; --i) {
        if (endsWith(line, m_echoes[m_order[i]])) {
            m_nLastEchoed = m_order[i];
            m_bEchoes = true;
            return;
        }
    }
    const LineResult result = ResultOf(line);
    const int target = result == LineResult::None ? -1 : AnswerTarget();
    if (target >= 0)
        m_results[target] = result == LineResult::Ok ? MsnWrite::Stored : MsnWrite::Refused;
}

int NumberWriter::AnswerTarget() const
{
    if (m_bEchoes)
        return m_nLastEchoed >= 0 && m_results[m_nLastEchoed] == MsnWrite::Waiting ? m_nLastEchoed : -1;
    for (int i = 0; i < m_nWritten; ++i) {
        if (m_results[m_order[i]] == MsnWrite::Waiting)
            return m_order[i];
    }
    return -1;
}
