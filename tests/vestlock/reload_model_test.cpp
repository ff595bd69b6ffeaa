// A long seeded random sequence of calls, applied to the library and to a plain in-memory model of
// a license file: after every step the handle reads what the model holds, and after every reopen
// the file holds what the model last committed. Another handle changes the file or its password now
// and then; the handle's saves are then refused until it reloads or reopens. A new license made
// from the handle opens with the handle's password. VESTLOCK_MODEL_SEED=<n> replays a sequence.
#include "support/license_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

constexpr int kSteps = 1500;
const char *const kPasswords[] = {"tulipcab", "", "second password", "\xe4\xf6\xfc"};

// What a license file and one handle on it should hold.
struct Model {
    LicenseValues committed; // what the handle last read or saved
    LicenseValues current;
    LicenseValues onDisk;
    bool inTransaction = false;
    bool knowsDisk = true;                // the file is the version the handle last read or saved
    bool keyFitsDisk = true;              // the file has the salt of the handle's key
    std::string password = "tulipcab";    // the file's
    std::string keyPassword = "tulipcab"; // the one the handle's key was derived from

    static LicenseValues empty()
    {
        LicenseValues values;
        values.chars.fill("");
        values.nums.fill(0);
        values.dates.fill({0, 0, 0});
        return values;
    }

    // A change that succeeded: saved at once outside a transaction, pending inside one.
    void changed()
    {
        current.nums[VL_NUM_COMPUTER_COUNT - 1] = static_cast<int32_t>(current.ids.size());
        if (!inTransaction)
            committed = onDisk = current;
    }

    // A save outside a transaction that the library must refuse, the file being another's version.
    bool saveRefused() const { return !inTransaction && !knowsDisk; }
};

class ModelRun {
public:
    ModelRun(uint32_t seed, const std::string &path) : random_(seed), path_(path)
    {
        model_.committed = model_.current = model_.onDisk = Model::empty();
    }

    ~ModelRun() { vl_lfclose(handle_); }

    // Opens the handle; false with a message when the library disagrees.
    ::testing::AssertionResult open()
    {
        const int32_t result =
            vl_lfopen(path_.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, model_.password.c_str(), &handle_);
        if (result != VL_OK)
            return ::testing::AssertionFailure() << "open with the current password gave " << result;
        return ::testing::AssertionSuccess();
    }

    // Makes one random call on both sides and compares. The message names the step.
    ::testing::AssertionResult step(int index)
    {
        std::ostringstream what;
        const int32_t expected = apply(what);
        if (lastResult_ != expected)
            return ::testing::AssertionFailure() << "step " << index << " " << what.str() << ": the library gave "
                                                 << lastResult_ << ", the model " << expected;
        const LicenseValues read = readValues(handle_);
        if (read != model_.current)
            return ::testing::AssertionFailure() << "step " << index << " " << what.str() << ": the handle reads\n"
                                                 << read << "\nthe model holds\n"
                                                 << model_.current;
        if (!fileCheck_.empty()) {
            std::string failure;
            fileCheck_.swap(failure);
            return ::testing::AssertionFailure() << "step " << index << " " << what.str() << ": " << failure;
        }
        return ::testing::AssertionSuccess();
    }

    // How many times each kind of step ran, so that a change of weights cannot silently drop one.
    const std::map<std::string, int> &counts() const { return counts_; }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    std::string randomText(int length)
    {
        std::string text;
        for (int i = 0; i < length; ++i)
            text.push_back(static_cast<char>(pick(1, 255))); // any byte but NUL
        return text;
    }

    int32_t randomNumber()
    {
        switch (pick(0, 3)) {
        case 0:
            return pick(-3, 3);
        case 1:
            return std::numeric_limits<int32_t>::min();
        case 2:
            return std::numeric_limits<int32_t>::max();
        default:
            return static_cast<int32_t>(random_());
        }
    }

    // A variable number, now and then just outside the range of its kind.
    int32_t randomVariable(int32_t count) { return chance(5) ? (chance(50) ? 0 : count + 1) : pick(1, count); }

    // Calls the library (result in lastResult_), updates the model, gives the model's result.
    int32_t apply(std::ostream &what)
    {
        const int kind = pick(0, 109);
        if (kind < 16) {
            const int32_t variable = randomVariable(VL_CHAR_VARIABLES);
            const std::string text = randomText(chance(10) ? VL_CHAR_MAX + 1 : pick(0, VL_CHAR_MAX));
            what << "setvarchar " << variable << " (" << text.size() << " bytes)";
            count("setvarchar");
            lastResult_ = vl_setvarchar(handle_, variable, text.c_str());
            if (variable < 1 || variable > VL_CHAR_VARIABLES)
                return VL_ERR_VARIABLE;
            if (text.size() > VL_CHAR_MAX)
                return VL_ERR_TOO_LONG;
            if (model_.saveRefused())
                return VL_ERR_CHANGED;
            model_.current.chars[variable - 1] = text;
        } else if (kind < 32) {
            const int32_t variable = chance(10) ? VL_NUM_COMPUTER_COUNT : randomVariable(VL_NUM_VARIABLES);
            const int32_t number = randomNumber();
            what << "setvarnum " << variable << " " << number;
            count("setvarnum");
            lastResult_ = vl_setvarnum(handle_, variable, number);
            if (variable < 1 || variable > VL_NUM_VARIABLES)
                return VL_ERR_VARIABLE;
            if (variable == VL_NUM_COMPUTER_COUNT)
                return VL_ERR_READ_ONLY;
            if (model_.saveRefused())
                return VL_ERR_CHANGED;
            model_.current.nums[variable - 1] = number;
        } else if (kind < 44) {
            const int32_t variable = randomVariable(VL_DATE_VARIABLES);
            const std::array<int32_t, 3> date{randomNumber(), randomNumber(), randomNumber()};
            what << "setvardate " << variable << " " << date[0] << "/" << date[1] << "/" << date[2];
            count("setvardate");
            lastResult_ = vl_setvardate(handle_, variable, date[0], date[1], date[2]);
            if (variable < 1 || variable > VL_DATE_VARIABLES)
                return VL_ERR_VARIABLE;
            if (model_.saveRefused())
                return VL_ERR_CHANGED;
            model_.current.dates[variable - 1] = date;
        } else if (kind < 56) {
            // Few distinct IDs, so that duplicates and deletes of present IDs are common.
            const int32_t id = pick(-4, 12);
            what << "copyadd " << id;
            count("copyadd");
            lastResult_ = vl_copyadd(handle_, VL_COPY_APPEND, id);
            if (model_.saveRefused())
                return VL_ERR_CHANGED;
            model_.current.ids.push_back(id);
        } else if (kind < 66) {
            const int32_t id = pick(-4, 12);
            what << "copydelete " << id;
            count("copydelete");
            lastResult_ = vl_copydelete(handle_, id);
            auto &ids = model_.current.ids;
            const auto found = std::find(ids.begin(), ids.end(), id);
            if (found == ids.end())
                return VL_ERR_NOT_FOUND;
            if (model_.saveRefused())
                return VL_ERR_CHANGED;
            ids.erase(found);
        } else if (kind < 76) {
            what << "begin";
            count("begin");
            lastResult_ = vl_begin(handle_);
            if (model_.inTransaction)
                return VL_ERR_TRANSACTION;
            model_.inTransaction = true;
            return VL_OK;
        } else if (kind < 84) {
            what << "commit";
            count("commit");
            lastResult_ = vl_commit(handle_);
            if (!model_.inTransaction)
                return VL_ERR_NO_TRANSACTION;
            model_.inTransaction = false;
            if (!model_.knowsDisk) {
                model_.current = model_.committed;
                return VL_ERR_CHANGED;
            }
            model_.committed = model_.onDisk = model_.current;
            return VL_OK;
        } else if (kind < 89) {
            what << "rollback";
            count("rollback");
            lastResult_ = vl_rollback(handle_);
            if (!model_.inTransaction)
                return VL_ERR_NO_TRANSACTION;
            model_.inTransaction = false;
            model_.current = model_.committed;
            return VL_OK;
        } else if (kind < 93) {
            what << "close and reopen" << (model_.inTransaction ? " inside a transaction" : "");
            count("reopen");
            lastResult_ = vl_lfclose(handle_);
            handle_ = 0;
            model_.inTransaction = false;
            model_.current = model_.committed = model_.onDisk;
            model_.knowsDisk = model_.keyFitsDisk = true;
            model_.keyPassword = model_.password;
            if (const auto opened = open(); !opened)
                fileCheck_ = opened.message();
            else
                checkOtherPasswordsFail();
            return VL_OK;
        } else if (kind < 97) {
            const char *password = kPasswords[pick(0, std::size(kPasswords) - 1)];
            what << "rekey to \"" << password << "\"";
            count("rekey");
            lastResult_ = vl_lfrekey(handle_, password, VL_KDF_MIN);
            if (model_.inTransaction)
                return VL_ERR_TRANSACTION;
            if (!model_.knowsDisk)
                return VL_ERR_CHANGED;
            model_.password = model_.keyPassword = password;
            return VL_OK;
        } else if (kind < 100) {
            // Another handle reads the file: what was committed, nothing pending.
            what << "another handle reads the file";
            count("peek");
            lastResult_ = VL_OK;
            int32_t other = 0;
            if (vl_lfopen(path_.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, model_.password.c_str(), &other) !=
                VL_OK) {
                fileCheck_ = "another handle cannot open the file";
            } else {
                const LicenseValues onDisk = readValues(other);
                vl_lfclose(other);
                if (onDisk != model_.onDisk) {
                    std::ostringstream message;
                    message << "the file holds\n" << onDisk << "\nthe model committed\n" << model_.onDisk;
                    fileCheck_ = message.str();
                }
            }
            return VL_OK;
        } else if (kind < 104) {
            // Another handle saves a change, or now and then gives the file a new password.
            const bool rekey = kind >= 102;
            const int32_t number = randomNumber();
            const char *password = kPasswords[pick(0, std::size(kPasswords) - 1)];
            what << "another handle " << (rekey ? std::string("rekeys to \"") + password + "\"" : "sets num 1");
            count(rekey ? "other rekeys" : "other writes");
            lastResult_ = VL_OK;
            int32_t other = 0;
            if (vl_lfopen(path_.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, model_.password.c_str(), &other) !=
                    VL_OK ||
                (rekey ? vl_lfrekey(other, password, VL_KDF_MIN) : vl_setvarnum(other, 1, number)) != VL_OK)
                fileCheck_ = "another handle cannot change the file";
            vl_lfclose(other);
            if (rekey) {
                model_.password = password;
                model_.keyFitsDisk = false;
            } else {
                model_.onDisk.nums[0] = number;
            }
            model_.knowsDisk = false;
            return VL_OK;
        } else if (kind < 108) {
            what << "reload";
            count("reload");
            lastResult_ = vl_lfreload(handle_);
            if (model_.inTransaction)
                return VL_ERR_TRANSACTION;
            if (!model_.keyFitsDisk)
                return VL_ERR_REKEYED;
            model_.current = model_.committed = model_.onDisk;
            model_.knowsDisk = true;
            return VL_OK;
        } else {
            // A new license from the handle, in whatever state: it opens with the handle's password.
            const int32_t number = randomNumber();
            what << "new license from the handle, num 1 = " << number;
            count("newfrom");
            const std::string other = path_ + ".new.lf";
            int32_t created = 0;
            lastResult_ = vl_lfnewfrom(handle_, other.c_str(), &created);
            if (lastResult_ == VL_OK)
                lastResult_ = vl_setvarnum(created, 1, number);
            vl_lfclose(created);
            if (lastResult_ == VL_OK) {
                int32_t opened = 0;
                int32_t read = 0;
                if (vl_lfopen(other.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, model_.keyPassword.c_str(),
                              &opened) != VL_OK ||
                    vl_getvarnum(opened, 1, &read) != VL_OK || read != number)
                    fileCheck_ = "the new license does not open with the handle's password, or lost its value";
                vl_lfclose(opened);
            }
            ::unlink(other.c_str());
            return VL_OK;
        }
        model_.changed();
        return VL_OK;
    }

    // After a reopen: the handle reads the file, and no other password of the set opens it.
    void checkOtherPasswordsFail()
    {
        for (const char *password : kPasswords) {
            if (password != model_.password && openResult(path_, password) != VL_ERR_PASSWORD)
                fileCheck_ = std::string("the old password \"") + password + "\" still opens the file";
        }
    }

    void count(const std::string &kind) { ++counts_[kind]; }

    std::mt19937 random_;
    std::string path_;
    Model model_;
    int32_t handle_ = 0;
    int32_t lastResult_ = 0;
    std::string fileCheck_;
    std::map<std::string, int> counts_;
};

uint32_t modelSeed()
{
    if (const char *given = std::getenv("VESTLOCK_MODEL_SEED"))
        return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
    return std::random_device{}();
}

TEST(ReloadModel, RandomCallsAgreeWithAPlainModel)
{
    const uint32_t seed = modelSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with VESTLOCK_MODEL_SEED=" + std::to_string(seed) + ")");
    TempFolder folder;
    const std::string path = createLicense(folder);
    ModelRun run(seed, path);
    ASSERT_TRUE(run.open());
    for (int index = 0; index < kSteps; ++index)
        ASSERT_TRUE(run.step(index));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
    for (const char *kind :
         {"setvarchar", "setvarnum", "setvardate", "copyadd", "copydelete", "begin", "commit", "rollback", "reopen",
          "rekey", "peek", "other writes", "other rekeys", "reload", "newfrom"})
        EXPECT_GT(run.counts().count(kind) ? run.counts().at(kind) : 0, 5) << kind;
}

} // namespace
