#pragma once

// A CAPI 1.1 message as vemtix-capi prints it: its command and subcommand by
// their names, its header fields and its parameters by the message table's
// layout (in hex where it has none that fits), as one line of text or one JSON
// object. B3 data after the message is counted, not shown.
#include <string>

// "LISTEN_CONF app 1 number 0x0102 length 11: controller 0x00 info 0x0000"; a
// message without a layout shows its parameters as bytes, "... length 10: 00 00",
// and a pair without a name shows as "command 0x42 subcommand 0x07".
std::string MessageLine(const std::string& message);
// {"name":"LISTEN_CONF","command":"0x05","subcommand":"0x01","app_id":1,
//  "number":"0x0102","length":11,"parameters":"000000",
//  "fields":{"controller":0,"info":0}}, without the closing brace so that the
// caller may add fields; "fields" only where the layout fits, "data_bytes" when
// B3 data follows.
std::string MessageJsonFields(const std::string& message);
// "0x1006 queue empty".
std::string InfoText(unsigned info);
// A JSON string, quotes included, of text that may hold anything.
std::string JsonString(const std::string& text);
