#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct JsonMember;

// A JSON value as read, with the line it starts on, so that a problem with a value can name its line.
struct JsonValue {
    enum class Type { Null, Boolean, Number, String, Array, Object };

    Type type = Type::Null;
    int line = 0;
    bool boolean = false;
    std::string text;                // String: the decoded UTF-8; Number: the literal
    std::vector<JsonValue> items;    // Array
    std::vector<JsonMember> members; // Object, in input order, duplicates kept
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

struct JsonError {
    int line = 0;
    int column = 0; // 1-based, in bytes
    std::string message;
};

// Reads one JSON document (RFC 8259; a UTF-8 byte-order mark is skipped). Strings must be UTF-8;
// nesting deeper than 64 levels is refused rather than risking the stack.
std::variant<JsonValue, JsonError> readJson(std::string_view text);

// "string", "number", "object"... for messages.
const char *jsonTypeName(JsonValue::Type type);

// The number as a signed 32-bit integer. False with a reason ("not a whole number",
// "out of range") when it is not one.
bool jsonInt32(const JsonValue &value, int32_t &number, std::string &problem);
