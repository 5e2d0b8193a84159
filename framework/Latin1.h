#pragma once

// The program's strings are 8-bit text of one byte per character; Qt's are
// Unicode. Every crossing converts as Latin-1, so each byte survives the round
// trip; characters beyond Latin-1 coming back from Qt become '?'.
#include <QString>

#include <string>

QString ToQString(const std::string& text);
std::string FromQString(const QString& text);
