#include "capi20/MessageLayout.h"

#include <string.h>

uint16_t capi_get_word(const uint8_t *bytes)
{
    return (uint16_t)(bytes[0] | (bytes[1] << 8));
}

uint32_t capi_get_dword(const uint8_t *bytes)
{
    return (uint32_t)capi_get_word(bytes) | ((uint32_t)capi_get_word(bytes + 2) << 16);
}

uint64_t capi_get_qword(const uint8_t *bytes)
{
    return (uint64_t)capi_get_dword(bytes) | ((uint64_t)capi_get_dword(bytes + 4) << 32);
}

void capi_put_word(uint8_t *bytes, uint16_t value)
{
    bytes[0] = (uint8_t)(value & 0xFF);
    bytes[1] = (uint8_t)(value >> 8);
}

void capi_put_dword(uint8_t *bytes, uint32_t value)
{
    capi_put_word(bytes, (uint16_t)(value & 0xFFFF));
    capi_put_word(bytes + 2, (uint16_t)(value >> 16));
}

void capi_put_qword(uint8_t *bytes, uint64_t value)
{
    capi_put_dword(bytes, (uint32_t)(value & 0xFFFFFFFFu));
    capi_put_dword(bytes + 4, (uint32_t)(value >> 32));
}

struct capi_header capi_read_header(const uint8_t *message)
{
    struct capi_header header;
    header.length = capi_get_word(message);
    header.app_id = capi_get_word(message + 2);
    header.command = message[4];
    header.subcommand = message[5];
    header.number = capi_get_word(message + 6);
    return header;
}

static size_t number_width(char letter)
{
    switch (letter) {
    case 'b': return 1;
    case 'w': return 2;
    case 'd': return 4;
    case 'q': return 8;
    default: return 0;
    }
}

static uint64_t read_number(const uint8_t *at, size_t width)
{
    switch (width) {
    case 1: return at[0];
    case 2: return capi_get_word(at);
    case 4: return capi_get_dword(at);
    default: return capi_get_qword(at);
    }
}

static void write_number(uint8_t *at, size_t width, uint64_t value)
{
    switch (width) {
    case 1: at[0] = (uint8_t)value; break;
    case 2: capi_put_word(at, (uint16_t)value); break;
    case 4: capi_put_dword(at, (uint32_t)value); break;
    default: capi_put_qword(at, value); break;
    }
}

/* A struct at `at` with `left` bytes of message left: its contents' offset and
 * length, or -1 when it does not fit. */
static int read_struct(const uint8_t *at, size_t left, size_t *skip, uint16_t *length)
{
    if (left < 1)
        return -1;
    if (at[0] != 0xFF) {
        *skip = 1;
        *length = at[0];
    } else {
        if (left < 3)
            return -1;
        *skip = 3;
        *length = capi_get_word(at + 1);
    }
    return *skip + *length <= left ? 0 : -1;
}

/* Reads the parameters of `layout` from `at` on. */
static int walk(const uint8_t *bytes, size_t size, size_t at, const struct capi_layout *layout,
                struct capi_fields *out)
{
    const size_t count = strlen(layout->params);
    if (count > CAPI_LAYOUT_FIELDS_MAX)
        return -1;
    out->count = count;
    for (size_t i = 0; i < count; ++i) {
        struct capi_field *field = &out->field[i];
        if (at == size && i >= layout->optional_from)
            return 0;
        const char letter = layout->params[i];
        if (letter == 's') {
            size_t skip = 0;
            if (read_struct(bytes + at, size - at, &skip, &field->length) != 0)
                return -1;
            field->bytes = bytes + at + skip;
            at += skip + field->length;
        } else {
            const size_t width = number_width(letter);
            if (width == 0 || size - at < width)
                return -1;
            field->value = read_number(bytes + at, width);
            at += width;
        }
        field->present = 1;
    }
    return 0;
}

int capi_decode(const uint8_t *message, size_t size, const struct capi_layout *layout,
                struct capi_fields *out)
{
    memset(out, 0, sizeof *out);
    if (size < CAPI_HEADER_SIZE)
        return -1;
    out->header = capi_read_header(message);
    if (out->header.length != size)
        return -1;
    return walk(message, size, CAPI_HEADER_SIZE, layout, out);
}

int capi_decode_struct(const uint8_t *bytes, size_t size, const struct capi_layout *layout,
                       struct capi_fields *out)
{
    memset(out, 0, sizeof *out);
    return walk(bytes, size, 0, layout, out);
}

size_t capi_encode(uint8_t *buffer, size_t room, const struct capi_layout *layout,
                   const struct capi_fields *in)
{
    if (room < CAPI_HEADER_SIZE)
        return 0;
    size_t at = CAPI_HEADER_SIZE;
    const size_t count = strlen(layout->params);
    for (size_t i = 0; i < count && i < in->count; ++i) {
        const struct capi_field *field = &in->field[i];
        if (!field->present && i >= layout->optional_from)
            break;
        const char letter = layout->params[i];
        if (letter == 's') {
            const size_t head = field->length < 0xFF ? 1 : 3;
            if (room - at < head + field->length)
                return 0;
            if (head == 1) {
                buffer[at] = (uint8_t)field->length;
            } else {
                buffer[at] = 0xFF;
                capi_put_word(buffer + at + 1, field->length);
            }
            if (field->length > 0)
                memcpy(buffer + at + head, field->bytes, field->length);
            at += head + field->length;
        } else {
            const size_t width = number_width(letter);
            if (width == 0 || room - at < width)
                return 0;
            write_number(buffer + at, width, field->value);
            at += width;
        }
    }
    if (in->count < count && in->count < layout->optional_from) {
        /* Parameters the caller gave no value for are written empty. */
        for (size_t i = in->count; i < layout->optional_from; ++i) {
            const size_t width = layout->params[i] == 's' ? 1 : number_width(layout->params[i]);
            if (width == 0 || room - at < width)
                return 0;
            memset(buffer + at, 0, width);
            at += width;
        }
    }
    if (at > 0xFFFF)
        return 0;
    capi_put_word(buffer, (uint16_t)at);
    capi_put_word(buffer + 2, in->header.app_id);
    buffer[4] = in->header.command;
    buffer[5] = in->header.subcommand;
    capi_put_word(buffer + 6, in->header.number);
    return at;
}

const struct capi_layout *capi_layout_find(const struct capi_layout *table, size_t count,
                                           uint8_t command, uint8_t subcommand)
{
    for (size_t i = 0; i < count; ++i)
        if (table[i].command == command && table[i].subcommand == subcommand)
            return &table[i];
    return NULL;
}
