// The CAPI 1.1 layouts, byte for byte: each row is a message as CAPI 1.1 lays it
// out, written by hand, and what the table reads from it. Reading the bytes must
// give the text, and writing what was read must give the bytes back.
#include "capi11/MessageTable.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    std::istringstream in(hex);
    for (std::string byte; in >> byte;)
        bytes.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return bytes;
}

std::string Text(const capi11_message& message)
{
    char name[48];
    capi11_message_name(message.command, message.subcommand, name, sizeof name);
    char parameters[512];
    capi11_format_parameters(&message, parameters, sizeof parameters);
    return std::string(name) + ": " + parameters;
}

struct Row {
    const char* bytes; // the header's length, app 1 and number 0x0005 (0x8005 from the controller) included
    const char* text;
};

// Header: length, app id 0x0001, command, subcommand, number.
const Row kRows[] = {
    {"11 00 01 00 05 00 05 00  00  3f 00 00 00  02 00  86 00",
     "LISTEN_REQ: controller 0x00 info_mask 0x0000003F eaz_mask 0x0002 si_mask 0x0086"},
    {"0b 00 01 00 05 01 05 00  00  00 00", "LISTEN_CONF: controller 0x00 info 0x0000"},
    {"16 00 01 00 02 00 05 00  00  83  3f 00 00 00  07  00  31  04 81 31 30 30",
     "CONNECT_REQ: controller 0x00 b_channel 0x83 info_mask 0x0000003F service 0x07 add_info 0x00 eaz 0x31 "
     "called_party 81 31 30 30"},
    {"0c 00 01 00 02 01 05 00  01 00  00 00", "CONNECT_CONF: plci 0x0001 info 0x0000"},
    {"13 00 01 00 02 02 05 80  02 00  00  07  00  30  04 81 35 35 35",
     "CONNECT_IND: plci 0x0002 controller 0x00 service 0x07 add_info 0x00 eaz 0x30 calling_party 81 35 35 35"},
    {"0b 00 01 00 02 03 05 80  02 00  00", "CONNECT_RESP: plci 0x0002 reject 0x00"},
    {"0f 00 01 00 03 02 05 80  01 00  04 81 31 30 30", "CONNECT_ACTIVE_IND: plci 0x0001 connected_party 81 31 30 30"},
    {"0a 00 01 00 03 03 05 80  01 00", "CONNECT_ACTIVE_RESP: plci 0x0001"},
    {"0c 00 01 00 40 00 05 00  01 00  02  00", "SELECT_B2_PROTOCOL_REQ: plci 0x0001 b2_protocol 0x02 dlpd -"},
    {"0c 00 01 00 40 01 05 00  01 00  07 32", "SELECT_B2_PROTOCOL_CONF: plci 0x0001 info 0x3207"},
    {"0e 00 01 00 80 00 05 00  01 00  04  02 00 08", "SELECT_B3_PROTOCOL_REQ: plci 0x0001 b3_protocol 0x04 ncpd 00 08"},
    {"0c 00 01 00 80 01 05 00  01 00  00 00", "SELECT_B3_PROTOCOL_CONF: plci 0x0001 info 0x0000"},
    {"0a 00 01 00 81 00 05 00  01 00", "LISTEN_B3_REQ: plci 0x0001"},
    {"0c 00 01 00 81 01 05 00  01 00  02 20", "LISTEN_B3_CONF: plci 0x0001 info 0x2002"},
    {"0b 00 01 00 82 00 05 00  01 00  00", "CONNECT_B3_REQ: plci 0x0001 ncpi -"},
    {"0e 00 01 00 82 01 05 00  01 00  01 01  00 00", "CONNECT_B3_CONF: plci 0x0001 ncci 0x0101 info 0x0000"},
    {"0d 00 01 00 82 02 05 80  02 02  02 00  00", "CONNECT_B3_IND: ncci 0x0202 plci 0x0002 ncpi -"},
    {"0c 00 01 00 82 03 05 80  02 02  00  00", "CONNECT_B3_RESP: ncci 0x0202 reject 0x00 ncpi -"},
    {"0b 00 01 00 83 02 05 80  01 01  00", "CONNECT_B3_ACTIVE_IND: ncci 0x0101 ncpi -"},
    {"0a 00 01 00 83 03 05 80  01 01", "CONNECT_B3_ACTIVE_RESP: ncci 0x0101"},
    {"13 00 01 00 86 00 05 00  01 01  00 08  13 00 00 00  07  00 00",
     "DATA_B3_REQ: ncci 0x0101 data_length 0x0800 data 0x00000013 block_number 0x07 flags 0x0000"},
    {"0d 00 01 00 86 01 05 00  01 01  07  00 00", "DATA_B3_CONF: ncci 0x0101 block_number 0x07 info 0x0000"},
    {"13 00 01 00 86 02 05 80  01 01  01 00  13 00 00 00  00  00 00",
     "DATA_B3_IND: ncci 0x0101 data_length 0x0001 data 0x00000013 block_number 0x00 flags 0x0000"},
    {"0b 00 01 00 86 03 05 80  01 01  00", "DATA_B3_RESP: ncci 0x0101 block_number 0x00"},
    {"0b 00 01 00 84 00 05 00  01 01  00", "DISCONNECT_B3_REQ: ncci 0x0101 ncpi -"},
    {"0c 00 01 00 84 01 05 00  01 01  00 00", "DISCONNECT_B3_CONF: ncci 0x0101 info 0x0000"},
    {"0d 00 01 00 84 02 05 80  01 01  00 00  00", "DISCONNECT_B3_IND: ncci 0x0101 info 0x0000 ncpi -"},
    {"0a 00 01 00 84 03 05 80  01 01", "DISCONNECT_B3_RESP: ncci 0x0101"},
    {"0b 00 01 00 04 00 05 00  01 00  00", "DISCONNECT_REQ: plci 0x0001 cause 0x00"},
    {"0c 00 01 00 04 01 05 00  01 00  00 00", "DISCONNECT_CONF: plci 0x0001 info 0x0000"},
    {"0c 00 01 00 04 02 05 80  01 00  91 34", "DISCONNECT_IND: plci 0x0001 info 0x3491"},
    {"0a 00 01 00 04 03 05 80  01 00", "DISCONNECT_RESP: plci 0x0001"},
    {"0e 00 01 00 07 00 05 00  01 00  3f 00 00 00", "INFO_REQ: plci 0x0001 info_mask 0x0000003F"},
    {"0c 00 01 00 07 01 05 00  01 00  00 00", "INFO_CONF: plci 0x0001 info 0x0000"},
    {"0f 00 01 00 07 02 05 80  01 00  08 00  02 80 91", "INFO_IND: plci 0x0001 info_number 0x0008 info_element 80 91"},
    {"0a 00 01 00 07 03 05 80  01 00", "INFO_RESP: plci 0x0001"},
    {"0a 00 01 00 ff 00 05 00  01 00", "MANUFACTURER_REQ: function 0x0001"},
};

TEST(MessageTable, ReadsAndWritesEveryLayoutByteForByte)
{
    std::set<std::string> tested;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.text);
        const std::vector<uint8_t> bytes = Bytes(row.bytes);
        capi11_message message;
        ASSERT_EQ(capi11_decode(bytes.data(), bytes.size(), &message), CAPI11_DECODED);
        EXPECT_EQ(message.app_id, 1);
        EXPECT_EQ(message.number & 0x7FFF, 5);
        EXPECT_EQ(Text(message), row.text);

        std::vector<uint8_t> written(CAPI11_MAX_LENGTH);
        const size_t length = capi11_encode(&message, written.data(), written.size());
        written.resize(length);
        EXPECT_EQ(written, bytes);
        tested.insert(message.layout->name);
    }
    size_t count = 0;
    const capi11_layout* layouts = capi11_layouts(&count);
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(tested.count(layouts[i].name)) << layouts[i].name << " has no row";
}

TEST(MessageTable, BuildsAMessageFromNamedValues)
{
    capi11_message message;
    capi11_init(&message, 3, CAPI11_CONNECT_B3, CAPI11_CONF, 0x0102);
    EXPECT_EQ(capi11_set(&message, "plci", 1), 1);
    EXPECT_EQ(capi11_set(&message, "ncci", 0x0101), 1);
    EXPECT_EQ(capi11_set(&message, "info", CAPI11_INFO_WRONG_PLCI), 1);
    EXPECT_EQ(capi11_set(&message, "cause", 1), 0);
    uint8_t out[CAPI11_MAX_LENGTH];
    ASSERT_EQ(capi11_encode(&message, out, sizeof out), 14u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 14), Bytes("0e 00 03 00 82 01 02 01 01 00 01 01 02 20"));
    EXPECT_EQ(message.length, 14);

    const uint8_t digits[] = {0x81, '1', '0', '0'};
    capi11_init(&message, 3, CAPI11_CONNECT, CAPI11_REQ, 1);
    EXPECT_EQ(capi11_set_struct(&message, "called_party", digits, sizeof digits), 1);
    EXPECT_EQ(capi11_set_struct(&message, "eaz", digits, sizeof digits), 0) << "a byte is not a struct";
    ASSERT_EQ(capi11_encode(&message, out, sizeof out), 22u);
    capi11_message back;
    ASSERT_EQ(capi11_decode(out, 22, &back), CAPI11_DECODED);
    const int index = capi11_field_index(back.layout, "called_party");
    ASSERT_GE(index, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.values[index].bytes), back.values[index].size),
              "\x81" "100");
}

TEST(MessageTable, RefusesWhatDoesNotFit)
{
    uint8_t out[CAPI11_MAX_LENGTH];
    capi11_message message;
    capi11_init(&message, 1, CAPI11_DISCONNECT, CAPI11_REQ, 1);
    capi11_set(&message, "cause", 0x100);
    EXPECT_EQ(capi11_encode(&message, out, sizeof out), 0u) << "a cause wider than its byte";
    capi11_set(&message, "cause", 0x10);
    EXPECT_EQ(capi11_encode(&message, out, 10), 0u) << "room for less than the message";
    EXPECT_EQ(capi11_encode(&message, out, 11), 11u);

    capi11_init(&message, 1, CAPI11_GET_PARAMS, CAPI11_REQ, 1);
    EXPECT_EQ(message.layout, nullptr);
    EXPECT_EQ(capi11_encode(&message, out, sizeof out), 0u);

    // A struct may hold 255 bytes, a message no more than 180.
    const std::vector<uint8_t> big(80, 0x30);
    capi11_init(&message, 1, CAPI11_CONNECT, CAPI11_REQ, 1);
    capi11_set_struct(&message, "called_party", big.data(), 80);
    EXPECT_EQ(capi11_encode(&message, out, sizeof out), 98u);
    const std::vector<uint8_t> bigger(170, 0x30);
    capi11_set_struct(&message, "called_party", bigger.data(), 170);
    EXPECT_EQ(capi11_encode(&message, out, sizeof out), 0u);
}

TEST(MessageTable, TellsWhyBytesAreNoMessage)
{
    const struct {
        const char* bytes;
        capi11_result result;
    } cases[] = {
        {"0a 00 01 00 04", CAPI11_TOO_SHORT},
        {"0c 00 01 00 04 01 05 00 01 00 00", CAPI11_TOO_SHORT},     // one byte short of its length
        {"07 00 01 00 04 01 05 00", CAPI11_BAD_LENGTH},
        {"b5 00 01 00 04 01 05 00", CAPI11_BAD_LENGTH},
        {"0a 00 01 00 06 00 05 00 01 00", CAPI11_UNKNOWN},           // GET_PARAMS_REQ
        {"0a 00 01 00 04 07 05 00 01 00", CAPI11_UNKNOWN},           // no such subcommand
        {"0b 00 01 00 04 01 05 00 01 00 00", CAPI11_BAD_PARAMETERS}, // the info word cut
        {"0d 00 01 00 04 01 05 00 01 00 00 00 00", CAPI11_BAD_PARAMETERS}, // a byte too many
        {"0d 00 01 00 82 00 05 00 01 00 05 01 02", CAPI11_BAD_PARAMETERS}, // a struct beyond the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<uint8_t> bytes = Bytes(c.bytes);
        capi11_message message;
        EXPECT_EQ(capi11_decode(bytes.data(), bytes.size(), &message), c.result);
    }
    // The header is read even when the rest is not.
    const std::vector<uint8_t> unknown = Bytes("0a 00 07 00 06 00 34 12 01 00");
    capi11_message message;
    capi11_decode(unknown.data(), unknown.size(), &message);
    EXPECT_EQ(message.app_id, 7);
    EXPECT_EQ(message.number, 0x1234);
    EXPECT_EQ(message.command, CAPI11_GET_PARAMS);
}

// A sender may leave trailing empty structs out: a CONNECT_B3_RESP that rejects
// often ends after its reject byte. Written again, the struct is there, empty.
TEST(MessageTable, AStructLeftOutAtTheEndReadsAsEmpty)
{
    const std::vector<uint8_t> bytes = Bytes("0b 00 01 00 82 03 05 80  02 02  01");
    capi11_message message;
    ASSERT_EQ(capi11_decode(bytes.data(), bytes.size(), &message), CAPI11_DECODED);
    EXPECT_EQ(Text(message), "CONNECT_B3_RESP: ncci 0x0202 reject 0x01 ncpi -");
    uint8_t out[CAPI11_MAX_LENGTH];
    ASSERT_EQ(capi11_encode(&message, out, sizeof out), 12u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 12), Bytes("0c 00 01 00 82 03 05 80  02 02  01  00"));
}

TEST(MessageTable, CountsTheDataThatFollowsADataMessage)
{
    const struct {
        const char* bytes;
        uint16_t data;
    } cases[] = {
        {"13 00 01 00 86 00 05 00  01 01  00 08  13 00 00 00  07  00 00", 0x0800},
        {"13 00 01 00 86 02 05 80  01 01  01 00  13 00 00 00  00  00 00", 1},
        {"0d 00 01 00 86 01 05 00  01 01  07  00 00", 0},            // a confirmation carries none
        {"0c 00 01 00 82 01 05 00  01 00  05 00", 0},                // nor another command
        {"0b 00 01 00 86 00 05 00  01 01  00", 0},                   // too short to say
        {"0a 00 01 00 86 00 05 00  01 01  ff ff", 0},                // its length ends before the word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<uint8_t> bytes = Bytes(c.bytes);
        EXPECT_EQ(capi11_data_length(bytes.data(), bytes.size()), c.data);
    }
}

TEST(MessageTable, NamesAndCutsText)
{
    char name[48];
    capi11_message_name(CAPI11_DATA_B3, CAPI11_IND, name, sizeof name);
    EXPECT_STREQ(name, "DATA_B3_IND");
    capi11_message_name(0x42, 0x07, name, sizeof name);
    EXPECT_STREQ(name, "command 0x42 subcommand 0x07");
    EXPECT_EQ(capi11_command_name(0x42), nullptr);

    const std::vector<uint8_t> bytes = Bytes("0e 00 01 00 82 01 05 00 01 00 01 01 00 00");
    capi11_message message;
    ASSERT_EQ(capi11_decode(bytes.data(), bytes.size(), &message), CAPI11_DECODED);
    char cut[10];
    const size_t need = capi11_format_parameters(&message, cut, sizeof cut);
    EXPECT_EQ(need, std::string("plci 0x0001 ncci 0x0101 info 0x0000").size());
    EXPECT_STREQ(cut, "plci 0x00");
}

} // namespace
