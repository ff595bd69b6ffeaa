// "vestlock apply" through the built tool: every kind of value in one transaction, every problem
// listed before anything is written, and --create.
#include "tool_fixture.h"

#include <vestlock.h>

namespace {

// Adds nothing to ToolFolder; the tests below call its folder helpers (create, ok, run, write,
// path, readBytes, names) unqualified, and each test starts from the file that create makes.
class ApplyCommand : public ToolFolder {};

TEST_F(ApplyCommand, ChangesEveryKindAtOnceAndTakesWhatShowJsonPrints)
{
    const std::string file = create("a.lf");
    // Two IDs exist before the apply runs: 9001 is removed by it and 7 is added again, so the
    // result shows that an add does not skip an ID already in the list.
    ok({"ids", file, "add", "9001"});
    ok({"ids", file, "add", "7"});
    // One field of each kind is set by its name alone, its "num:" or "char:" prefix, its lowercase
    // name and its "char.22" number. Dates are given as text, as a time and as an object, and IDs
    // as an add/remove object; the object form of date.9 is taken without a calendar check (month
    // 14, year 0).
    write("changes.json", R"({
        "Company Name": "ACME \"Tools\", Zürich",
        "num:Product Serial Number": 7,
        "char:product serial number": "PSN-7",
        "char.22": "hidden variable",
        "Number of Allowed Users": -2147483648,
        "Soft Expiration Date": "12/31/2030",
        "Last Used Time": "13:05:09",
        "date.9": {"month": 14, "day": 30, "year": 0},
        "ids": {"add": [4242, 7], "remove": [9001]}
    })");
    ok({"apply", file, path("changes.json")});

    // The count num.8 follows from the IDs: start with 9001 and 7; removing 9001 leaves 7; adding
    // 4242 and 7 gives 7, 4242, 7, so the count is 3. The time "13:05:09" comes back as "13:5:9".
    const std::string shown = ok({"show", file});
    for (const std::string line : {
             "char.1 Company Name: ACME \"Tools\", Zürich",
             "char.8 Product Serial Number: PSN-7",
             "char.22: hidden variable",
             "num.1 Product Serial Number: 7",
             "num.5 Number of Allowed Users: -2147483648",
             "num.8 Number of Computer IDs Authorized: 3",
             "date.1 Soft Expiration Date: 12/31/2030",
             "date.4 Last Used Time: 13:5:9",
             "date.9 User-Defined Field 5: 14/30/0",
             "id 1: 7",
             "id 2: 4242",
             "id 3: 7",
         })
        EXPECT_TRUE(hasLine(shown, line)) << line << "\n" << shown;

    // What show --json prints, applied to a fresh file from standard input, makes a copy.
    const std::string json = ok({"show", file, "--json"});
    // With no input path, apply reads standard input: the first line is the password and the rest
    // is the JSON.
    const std::string copy = create("b.lf");
    ok({"apply", copy}, std::string(password) + "\n" + json);
    // An exit code of 0 from diff means it found the two files equal, so the JSON that show
    // printed carried every field and ID.
    const ProcessResult same = run({"diff", file, copy});
    EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
    EXPECT_EQ(ok({"show", copy}), shown);
}

TEST_F(ApplyCommand, ListsEveryProblemAtOnceAndLeavesTheFileByteForByte)
{
    const std::string file = create("a.lf");
    ok({"set", file, "Company Name", "Before"});
    ok({"ids", file, "add", "5"});
    // The bytes after setup; every refused apply below must leave exactly these.
    const std::string before = readBytes(file);

    struct Case {
        std::string name;
        std::string json;
        std::vector<std::string> errors; // the whole of standard error, line by line, "in.json" for its path
    };
    // 51 bytes, one more than the 50 that char.2 holds according to the expected message.
    const std::string tooLong(51, 'x');
    const Case cases[] = {
        {"malformed JSON with its line and column",
         "{\n  \"Company Name\": \"ACME\"\n  \"User Name\": \"x\"\n}",
         {"vestlock: in.json:3:3: expected ',' or '}'"}},
        {"every input problem, each with its line",
         "{\n"
         "\"Compny Name\": \"x\",\n"
         "\"User-Defined Field 1\": 5,\n"
         "\"Expiration Count\": \"5\",\n"
         "\"Expiration Limit\": 4294967296,\n"
         "\"Soft Expiration Date\": \"2/30/2030\",\n"
         "\"User Name\": \"" +
             tooLong +
             "\",\n"
             "\"Company Name\": \"ok on its own\"\n"
             "}",
         {"vestlock: in.json:2: unknown field \"Compny Name\"; did you mean \"Company Name\"?",
          "vestlock: in.json:3: the field name \"User-Defined Field 1\" is ambiguous; say which: "
          "\"num:User-Defined Field 1\" (num.9) or \"date:User-Defined Field 1\" (date.5)",
          "vestlock: in.json:4: num.2 Expiration Count: expected a number, not a text",
          "vestlock: in.json:5: num.3 Expiration Limit: the number 4294967296 is out of range (-2147483648 to "
          "2147483647)",
          "vestlock: in.json:6: date.1 Soft Expiration Date: \"2/30/2030\" is not a date of the calendar "
          "(MONTH/DAY/YEAR; 0/0/0 clears it)",
          "vestlock: in.json:7: char.2 User Name: a text of 51 bytes; at most 50 fit"}},
        {"what only the file can refuse, after the other changes were made in memory",
         "{\"Company Name\": \"After\",\n \"ids\": {\"remove\": [6]},\n \"num\": [1, 2, 3, 4, 5, 6, 7, 9]}",
         {"vestlock: in.json:2: ids.remove: computer ID 6 is not in the file's list",
          "vestlock: in.json:3: num.8 Number of Computer IDs Authorized: is the count of computer IDs, 1 after the "
          "changes, and cannot be set to 9"}},
        {"not an object", "[1, 2]", {"vestlock: in.json:1: the changes must be one JSON object {...}, not a list"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write("in.json", c.json);
        const ProcessResult result = run({"apply", file, path("in.json")});
        EXPECT_EQ(result.exitCode, 1);
        std::vector<std::string> expected = c.errors;
        for (auto &line : expected)
            line.replace(line.find("in.json"), 7, path("in.json"));
        EXPECT_EQ(lines(result.err), expected);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(readBytes(file), before);
    }
    // Only the license and the input remain, so no failed case left a temporary file behind.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.lf", "in.json"})); // no temp file left either

    // A wrong password is the library's refusal, and a missing input file is named; both name the file.
    write("in.json", "{\"Company Name\": \"After\"}");
    // "tulip" on standard input is a wrong password; the message is the library's error text after
    // the license path.
    const ProcessResult wrong = run({"apply", file, path("in.json")}, "tulip\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.err, "vestlock: " + file + ": " + vl_errstr(VL_ERR_PASSWORD) + "\n");
    // A missing input is named by its own path, not by the license path.
    const ProcessResult missing = run({"apply", file, path("absent.json")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "vestlock: " + path("absent.json") + ": the file does not exist\n");
    EXPECT_EQ(readBytes(file), before);
}

TEST_F(ApplyCommand, CreateMakesTheFileFilledOrNotAtAllAndNeverReplacesOne)
{
    // path() only builds the name; the file does not exist until apply --create makes it.
    const std::string file = path("new.lf");
    // Here "ids" is a plain list, which sets the list of a new file instead of adding to it or
    // removing from it.
    ok({"apply", file, "--create", "--kdf", "min"},
       std::string(password) + "\n{\"Company Name\": \"ACME\", \"ids\": [1, 2]}");
    const std::string shown = ok({"show", file});
    EXPECT_TRUE(hasLine(shown, "char.1 Company Name: ACME"));
    EXPECT_TRUE(hasLine(shown, "id 2: 2"));

    struct Case {
        std::string name;
        std::string target;
        std::string input;
        std::string error;
    };
    // An existing target is refused with VL_ERR_EXISTS. Removing ID 3 from a new, empty list is
    // reported at "standard input:1". An empty first line of input is refused as an empty
    // password.
    const Case cases[] = {
        {"an existing file", file, std::string(password) + "\n{\"Company Name\": \"Other\"}",
         "vestlock: " + file + ": " + vl_errstr(VL_ERR_EXISTS) + "\n"},
        {"a refusal of the new file", path("refused.lf"), std::string(password) + "\n{\"ids\": {\"remove\": [3]}}",
         "vestlock: standard input:1: ids.remove: computer ID 3 is not in the file's list\n"},
        {"an empty password", path("empty.lf"), "\n{}", "vestlock: the password is empty\n"},
    };
    // The file made above; the case that targets it must leave it unchanged.
    const std::string before = readBytes(file);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = run({"apply", c.target, "--create", "--kdf", "min"}, c.input);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.error);
    }
    EXPECT_EQ(readBytes(file), before);
    // Only the file from the first apply is left: refused.lf, empty.lf and any draft for them are
    // gone.
    EXPECT_EQ(names(), std::vector<std::string>{"new.lf"}); // neither a refused file nor its hidden draft
}

} // namespace
