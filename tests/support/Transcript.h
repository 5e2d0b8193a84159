#pragma once

// Readers of a ta-sim transcript: the bytes of its "< " lines (what the adapter
// received) or of its "> " lines (what it sent), unescaped and joined in order. A line
// of any other form, or a broken escape, fails the running test.
#include <string>

std::string TranscriptReceived(const std::string& path);
std::string TranscriptSent(const std::string& path);
