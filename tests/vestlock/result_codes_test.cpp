// Every result code against vl_errstr: each has a text of its own, told apart from every other
// code's and from the text unknown codes get, and the library knows no code the table lacks. The
// table is checked against the header's list of codes, so a code added there without a text, or
// a text added without the code, fails here.
#include <vestlock.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

struct Code {
    const char *name;
    int32_t value;
};

#define CODE(name)                                                                                                     \
    {                                                                                                                  \
#name, name                                                                                                    \
    }
const Code kCodes[] = {
    CODE(VL_OK),
    CODE(VL_ERR_HANDLE),
    CODE(VL_ERR_ARGUMENT),
    CODE(VL_ERR_VARIABLE),
    CODE(VL_ERR_TOO_LONG),
    CODE(VL_ERR_READ_ONLY),
    CODE(VL_ERR_POSITION),
    CODE(VL_ERR_NOT_FOUND),
    CODE(VL_ERR_OPEN),
    CODE(VL_ERR_NOT_LICENSE),
    CODE(VL_ERR_NEWER_FORMAT),
    CODE(VL_ERR_PASSWORD),
    CODE(VL_ERR_DAMAGED),
    CODE(VL_ERR_KDF_PARAMS),
    CODE(VL_ERR_NO_MEMORY),
    CODE(VL_ERR_WRITE),
    CODE(VL_ERR_CHANGED),
    CODE(VL_ERR_EXISTS),
    CODE(VL_ERR_CRYPTO),
    CODE(VL_ERR_TOO_MANY),
    CODE(VL_ERR_LOCK),
    CODE(VL_ERR_TRANSACTION),
    CODE(VL_ERR_NO_TRANSACTION),
    CODE(VL_ERR_DISK_FULL),
    CODE(VL_ERR_PERMISSION),
    CODE(VL_ERR_READ_ONLY_FS),
    CODE(VL_ERR_WRITE_PROTECTED),
    CODE(VL_ERR_NOT_DURABLE),
    CODE(VL_ERR_REKEYED),
    CODE(VL_ERR_NOT_SIGNED),
    CODE(VL_ERR_OTHER_KEY),
    CODE(VL_ERR_CHANGED_AFTER_SIGNING),
    CODE(VL_ERR_ISSUER_FIELD),
    CODE(VL_ERR_MALFORMED_KEY),
    CODE(VL_ERR_KEY_PASSPHRASE),
    CODE(VL_ERR_NOT_KEY_FILE),
    CODE(VL_ERR_NO_KEY),
    CODE(VL_ERR_NO_MACHINE_ID),
    CODE(VL_ERR_OTHER_PRODUCT),
    CODE(VL_ERR_EARLIER_VERSION),
    CODE(VL_ERR_RESIGN),
    CODE(VL_ERR_WEAK_PASSPHRASE),
    CODE(VL_ERR_MALFORMED_CODE),
    CODE(VL_ERR_OTHER_COMPUTER),
    CODE(VL_ERR_NO_COMPUTER_CODE),
};
#undef CODE

// A code no version of the library gives; the codes stop well before it.
constexpr int32_t kUnknown = -98;

TEST(ResultCodes, EachHasATextOfItsOwn)
{
    const std::string unknown = vl_errstr(kUnknown);
    std::map<std::string, const char *> texts; // text -> the code that has it
    std::set<int32_t> values;
    for (const Code &code : kCodes) {
        SCOPED_TRACE(code.name);
        EXPECT_TRUE(values.insert(code.value).second) << "the value " << code.value << " twice";
        // Success is 1; failures are negative and fit "Error # -NN" (-1 .. -99); none is 0.
        if (code.value != VL_OK) {
            EXPECT_LE(code.value, -1);
            EXPECT_GE(code.value, -99);
        }
        const char *text = vl_errstr(code.value);
        ASSERT_NE(text, nullptr);
        EXPECT_STRNE(text, "");
        EXPECT_NE(text, unknown) << "the generic text of unknown codes";
        const auto [where, added] = texts.emplace(text, code.name);
        EXPECT_TRUE(added) << "the same text as " << where->second << ": " << text;
    }
    EXPECT_EQ(VL_OK, 1);
}

// Every code the library has a text for is in the table, and nothing else near the codes, 0
// included, has one.
TEST(ResultCodes, TheLibraryKnowsNoCodeBeyondTheTable)
{
    std::set<int32_t> listed;
    for (const Code &code : kCodes)
        listed.insert(code.value);
    const std::string unknown = vl_errstr(kUnknown);
    for (int32_t value = 99; value >= -200; --value) {
        if (listed.count(value) == 0) {
            EXPECT_EQ(vl_errstr(value), unknown) << value;
        }
    }
    for (int32_t value : {INT32_MIN, INT32_MAX})
        EXPECT_EQ(vl_errstr(value), unknown) << value;
}

// The header's list of codes ("#define VL_OK 1", "#define VL_ERR_... (-N)") is the table, both ways.
TEST(ResultCodes, TheTableIsTheHeadersList)
{
    std::ifstream header(VESTLOCK_HEADER);
    ASSERT_TRUE(header) << VESTLOCK_HEADER;
    std::stringstream text;
    text << header.rdbuf();
    const std::string source = text.str();
    static const std::regex definition(R"(#define (VL_OK|VL_ERR_\w+) \(?(-?\d+)\)?)");
    std::map<std::string, int32_t> declared;
    for (auto match = std::sregex_iterator(source.begin(), source.end(), definition); match != std::sregex_iterator();
         ++match)
        declared.emplace((*match)[1], std::stoi((*match)[2]));
    std::map<std::string, int32_t> table;
    for (const Code &code : kCodes)
        table.emplace(code.name, code.value);
    EXPECT_EQ(declared, table);
}

TEST(Version, TheLoadedLibraryIsTheHeadersVersion)
{
    EXPECT_EQ(vl_version(), VL_VERSION_NUMBER);
}

} // namespace
