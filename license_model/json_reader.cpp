/*
 * Parses one JSON text into a JsonValue tree by recursive descent and reports the first problem
 * with its line and byte column. JsonParser moves a single position through the text. document
 * skips a byte-order mark and requires only blanks after the root. value dispatches on the first
 * character, and containers recurse into value with a depth one higher. Every failure goes through
 * fail, which keeps only the first message, and each method returns false so callers unwind at
 * once. jsonInt32 narrows a parsed number literal to a 32-bit integer.
 */
#include "license_model/json_reader.h"

#include "license_model/utf8_text.h"

#include "license_model/value_text.h"
#include <charconv>

namespace {

// Containers at depths 0 to 63 are read; one level more fails, which bounds the recursion through
// value, object and array.
constexpr int maxDepth = 64;

class JsonParser {
public:
    explicit JsonParser(std::string_view text) : m_text(text) {}

    std::variant<JsonValue, JsonError> document()
    {
        // m_lineStart stays 0, so columns on the first line count the mark's three bytes.
        if (m_text.starts_with("\xEF\xBB\xBF"))
            m_pos = 3;
        JsonValue root;
        skipBlanks();
        if (!value(root, 0))
            return m_error;
        skipBlanks();
        if (m_pos != m_text.size()) {
            fail("unexpected text after the JSON value");
            return m_error;
        }
        return root;
    }

private:
    // Only the first failure is kept. The column is the byte offset from the start of the current
    // line plus one, so the first byte of a line is column 1. Returning false lets callers write
    // return fail(...).
    bool fail(const std::string &message)
    {
        if (m_error.message.empty())
            m_error = {m_line, static_cast<int>(m_pos - m_lineStart) + 1, message};
        return false;
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Yields '\0' at the end, so the character tests below fail there without a separate bounds
    // check.
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    // Lines are counted only here, which is enough because a text may not hold a raw newline.
    void skipBlanks()
    {
        while (!atEnd()) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_line;
                m_lineStart = m_pos + 1;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++m_pos;
        }
    }

    bool literal(std::string_view word)
    {
        // substr stops at the end of the text, so a cut-off word such as "tru" compares unequal
        // and fails.
        if (m_text.substr(m_pos, word.size()) != word)
            return fail("unexpected character '" + std::string(1, peek()) + "'");
        m_pos += word.size();
        return true;
    }

    bool value(JsonValue &out, int depth)
    {
        // Set before parsing, so a container records the line it opens on.
        out.line = m_line;
        if (atEnd())
            return fail("unexpected end of input");
        switch (peek()) {
        case '{':
            return object(out, depth);
        case '[':
            return array(out, depth);
        case '"':
            out.type = JsonValue::Type::String;
            return string(out.text);
        case 't':
            out.type = JsonValue::Type::Boolean;
            out.boolean = true;
            return literal("true");
        case 'f':
            out.type = JsonValue::Type::Boolean;
            return literal("false");
        case 'n':
            out.type = JsonValue::Type::Null;
            return literal("null");
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                out.type = JsonValue::Type::Number;
                return number(out.text);
            }
            return fail(peek() == '\'' ? "texts take double quotes, not '"
                                       : "unexpected character '" + std::string(1, peek()) + "'");
        }
    }

    bool object(JsonValue &out, int depth)
    {
        // The check comes before the opening bracket is consumed, so the error column points at
        // it.
        if (depth == maxDepth)
            return fail("nested deeper than 64 levels");
        out.type = JsonValue::Type::Object;
        ++m_pos;
        skipBlanks();
        if (peek() == '}') {
            ++m_pos;
            return true;
        }
        for (;;) {
            // Reached for the first member and after each comma, so a trailing comma as in {"a":
            // 1,} fails here.
            if (peek() != '"')
                return fail(atEnd() ? "unexpected end of input, expected a member name"
                                    : "expected a member name in double quotes");
            std::string name;
            if (!string(name))
                return false;
            skipBlanks();
            if (peek() != ':')
                return fail("expected ':' after the member name");
            ++m_pos;
            skipBlanks();
            JsonValue member;
            if (!value(member, depth + 1))
                return false;
            out.members.push_back({std::move(name), std::move(member)});
            skipBlanks();
            if (peek() == ',') {
                ++m_pos;
                skipBlanks();
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                return true;
            }
            return fail(atEnd() ? "unexpected end of input, expected ',' or '}'" : "expected ',' or '}'");
        }
    }

    bool array(JsonValue &out, int depth)
    {
        if (depth == maxDepth)
            return fail("nested deeper than 64 levels");
        out.type = JsonValue::Type::Array;
        ++m_pos;
        skipBlanks();
        if (peek() == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            JsonValue item;
            if (!value(item, depth + 1))
                return false;
            out.items.push_back(std::move(item));
            skipBlanks();
            if (peek() == ',') {
                ++m_pos;
                skipBlanks();
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return true;
            }
            return fail(atEnd() ? "unexpected end of input, expected ',' or ']'" : "expected ',' or ']'");
        }
    }

    bool digits()
    {
        const std::size_t start = m_pos;
        while (peek() >= '0' && peek() <= '9')
            ++m_pos;
        return m_pos > start;
    }

    // Follows the JSON grammar: optional minus, a single 0 or other digits, optional fraction,
    // optional exponent. The literal is stored as written and converted later, e.g. by jsonInt32.
    bool number(std::string &out)
    {
        const std::size_t start = m_pos;
        if (peek() == '-')
            ++m_pos;
        if (peek() == '0') {
            ++m_pos;
        } else if (!digits()) {
            return fail("a number needs digits");
        }
        if (peek() == '.') {
            ++m_pos;
            if (!digits())
                return fail("a number needs digits after '.'");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            if (!digits())
                return fail("a number needs digits in its exponent");
        }
        // Every digit run was consumed above except after a lone leading 0, so a digit here means
        // a form like 012 or -05.
        if (peek() >= '0' && peek() <= '9')
            return fail("a number may not start with 0");
        out.assign(m_text.substr(start, m_pos - start));
        return true;
    }

    bool hex4(uint32_t &unit)
    {
        unit = 0;
        // Reads exactly four hex digits, most significant first, moving past each accepted one; at
        // the end of input peek gives '\0', which fails. "00e9" yields 0xE9.
        for (int i = 0; i < 4; ++i, ++m_pos) {
            const char c = peek();
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return fail("\\u needs four hexadecimal digits");
        }
        return true;
    }

    static void appendUtf8(std::string &out, uint32_t code)
    {
        // Encodes by code point range: 0xE9 becomes the two bytes 0xC3 0xA9. Surrogate halves
        // never arrive here because string refuses or combines them first.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool string(std::string &out)
    {
        ++m_pos; // the opening quote
        for (;;) {
            if (atEnd())
                return fail("a text is not closed by '\"'");
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            // Raw control bytes are refused; a raw newline gets a message saying the text was left
            // open.
            if (c < 0x20)
                return fail(c == '\n' ? "a text is not closed by '\"' before the end of the line"
                                      : "a control character inside a text must be written as \\u00XX");
            if (c >= 0x80) {
                const std::size_t length = utf8SequenceLength(m_text, m_pos);
                if (length == 0)
                    return fail("a text holds bytes that are not UTF-8");
                out.append(m_text.substr(m_pos, length));
                m_pos += length;
                continue;
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                ++m_pos;
                continue;
            }
            // The backslash and the escape letter are both consumed first; at end of input the
            // letter is '\0' and the default branch handles it.
            ++m_pos;
            const char escape = peek();
            ++m_pos;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out += escape;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t unit;
                if (!hex4(unit))
                    return false;
                // A lone low surrogate is refused; m_pos is past the four digits, so m_pos - 4
                // quotes them.
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    return fail("\\u" + std::string(m_text.substr(m_pos - 4, 4)) + " is half of a surrogate pair");
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    uint32_t low;
                    if (m_text.substr(m_pos, 2) != "\\u")
                        return fail("a high surrogate must be followed by \\u and a low one");
                    m_pos += 2;
                    if (!hex4(low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return fail("a high surrogate must be followed by a low one");
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, unit);
                break;
            }
            default:
                // Steps back onto the escape letter so the column points at it; '\0' with the
                // position at the end means the input stopped right after the backslash.
                --m_pos;
                return fail(escape == '\0' && atEnd() ? "a text is not closed by '\"'" : "unknown escape in a text");
            }
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
    std::size_t m_lineStart = 0;
    JsonError m_error;
};

} // namespace

std::variant<JsonValue, JsonError> readJson(std::string_view text)
{
    return JsonParser(text).document();
}

const char *jsonTypeName(JsonValue::Type type)
{
    switch (type) {
    case JsonValue::Type::Null:
        return "null";
    case JsonValue::Type::Boolean:
        return "true/false";
    case JsonValue::Type::Number:
        return "number";
    case JsonValue::Type::String:
        return "text";
    case JsonValue::Type::Array:
        return "list";
    case JsonValue::Type::Object:
        return "object";
    }
    return "value";
}

bool jsonInt32(const JsonValue &value, int32_t &number, std::string &problem)
{
    if (value.type != JsonValue::Type::Number) {
        problem = std::string("expected a number, not a ") + jsonTypeName(value.type);
        return false;
    }
    const std::string &text = value.text;
    // A fraction or exponent marks the literal as not whole even when its value is, so 1.0 and 1e2
    // are refused.
    if (text.find_first_of(".eE") != std::string::npos) {
        problem = "expected a whole number, not " + text;
        return false;
    }
    // What is left of a number literal is an optional minus and digits: only its range can fail.
    const auto parsed = parseDecimal(text);
    if (!parsed) {
        problem = "the number " + text + " is out of range (-2147483648 to 2147483647)";
        return false;
    }
    number = *parsed;
    return true;
}
