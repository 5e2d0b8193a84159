#pragma once

// A CAPI 1.1 message as vemtix-capi prints it: its command and subcommand by
// their names, its header fields and its parameters in hex, as one line of text
// or one JSON object.
#include <string>

// "LISTEN_CONF app 1 number 0x0102 length 10: 00 00"; a pair without a name
// shows as "command 0x42 subcommand 0x07".
std::string MessageLine(const std::string& message);
// {"name":"LISTEN_CONF","command":"0x05","subcommand":"0x01","app_id":1,
//  "number":"0x0102","length":10,"parameters":"0000"}, without the closing brace
// so that the caller may add fields.
std::string MessageJsonFields(const std::string& message);
// "0x1006 queue empty".
std::string InfoText(unsigned info);
// A JSON string, quotes included, of text that may hold anything.
std::string JsonString(const std::string& text);
