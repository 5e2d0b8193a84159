#include "adapter/SimulatedNetwork.h"

#include <algorithm>
#include <cctype>
#include <charconv>

SimulatedNetwork::SimulatedNetwork()
{
    m_numbers["100"] = {FarEnd::Echo, 0};
    m_numbers["101"] = {FarEnd::Busy, kUserBusy};
    m_numbers["102"] = {FarEnd::Ring, 0};
    m_numbers["103"] = {FarEnd::Reject, kCallRejected};
}

bool SimulatedNetwork::IsNumber(const std::string& text)
{
    return !text.empty() && text.size() <= kMaxDigits &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool SimulatedNetwork::Set(const std::string& rule, std::string& error)
{
    const auto equals = rule.find('=');
    const std::string number = rule.substr(0, equals);
    const std::string kind = equals == std::string::npos ? "" : rule.substr(equals + 1);
    if (!IsNumber(number)) {
        error = "--number needs NUMBER=KIND with up to 20 digits, not '" + rule + "'";
        return false;
    }
    FarEndRule far;
    if (kind == "echo") {
        far = {FarEnd::Echo, 0};
    } else if (kind == "busy") {
        far = {FarEnd::Busy, kUserBusy};
    } else if (kind == "ring") {
        far = {FarEnd::Ring, 0};
    } else if (kind == "reject") {
        far = {FarEnd::Reject, kCallRejected};
    } else if (kind.rfind("reject:", 0) == 0) {
        const std::string text = kind.substr(7);
        unsigned cause = 0;
        const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), cause);
        if (text.empty() || fault != std::errc() || end != text.data() + text.size() || cause < 1 || cause > 127) {
            error = "--number " + number + ": a cause is a number from 1 to 127, not '" + text + "'";
            return false;
        }
        far = {FarEnd::Reject, static_cast<std::uint8_t>(cause)};
    } else {
        error = "--number " + number + ": the far end is echo, busy, ring or reject[:CAUSE], not '" + kind + "'";
        return false;
    }
    m_numbers[number] = far;
    return true;
}

std::optional<FarEndRule> SimulatedNetwork::Find(const std::string& number) const
{
    const auto found = m_numbers.find(number);
    if (found == m_numbers.end())
        return std::nullopt;
    return found->second;
}
