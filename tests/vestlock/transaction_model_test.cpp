// A long seeded random sequence of calls, applied to the library and to a plain in-memory model of
// a license file: after every step the handle reads what the model holds, and after every reopen
// the file holds what the model last committed. Another handle changes the file now and then (sets
// a value, commits a transaction, gives it a new password) or the file is replaced by a copy of
// itself; the handle's saves are then refused until it reloads or reopens. A new license made from
// the handle, in whatever state, opens with the handle's password. VESTLOCK_MODEL_SEED=<n>
// replays a sequence.
// A second run adds issuer keys: attaching (refused for values another key signed unless re-signing
// is asked for), detaching, choosing usage fields and signing, saves of usage fields by a handle
// without a key and its refused changes of issuer's fields; after every step the handle verifies
// as the model says, with the serial the model says (kept while the same key signs, new when
// another key takes over), and so does the file after every save.
#include "signing_fixture.h"

#include "vestlock/signature_section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

constexpr int kSteps = 1500;
const char *const kPasswords[] = {"tulipcab", "", "second password", "\xe4\xf6\xfc"};

using vestlock::UsageFields;

// A signature as the model sees it: which of the issuer keys made it, over which usage fields, and
// which serial it names (a number of the run's own for each new serial).
struct ModelSignature {
    int key;
    UsageFields usage;
    int serial;
};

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
    // Signing: the attached key (-1: none) and the usage fields it signs with; the signature the
    // handle keeps without a key; the signature in the file.
    int attached = -1;
    UsageFields signingUsage;
    int signingSerial = 0;
    int serialsDrawn = 0;
    std::optional<ModelSignature> held;
    std::optional<ModelSignature> diskSignature;

    std::optional<ModelSignature> signature() const
    {
        if (attached >= 0)
            return ModelSignature{attached, signingUsage, signingSerial};
        return held;
    }

    // Whether the handle may not change the field to a new value (kind 4: the ID list).
    bool locked(int32_t kind, int32_t variable) const
    {
        return attached < 0 && held && !held->usage.contains(kind, variable);
    }

    // Whether a handle without a key that just opened the file may not change the field.
    bool lockedOnDisk(int32_t kind, int32_t variable) const
    {
        return diskSignature && !diskSignature->usage.contains(kind, variable);
    }

    void saved()
    {
        committed = onDisk = current;
        diskSignature = signature();
    }

    // A save outside a transaction that the library must refuse, the file being another's version.
    bool saveRefused() const { return !inTransaction && !knowsDisk; }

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
            saved();
    }
};

class ModelRun {
public:
    // With keys (two open key handles and their public texts), the run signs too.
    ModelRun(uint32_t seed, const std::string &path, std::vector<int32_t> keys = {},
             std::vector<std::string> publicKeys = {})
        : random_(seed), path_(path), keys_(std::move(keys)), publicKeys_(std::move(publicKeys))
    {
        model_.committed = model_.current = model_.onDisk = Model::empty();
    }

    ~ModelRun()
    {
        vl_lfclose(handle_);
        for (const int fd : replaced_)
            ::close(fd);
    }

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
        if (const std::string failure = checkSignature(handle_, model_.signature()); !failure.empty())
            return ::testing::AssertionFailure() << "step " << index << " " << what.str() << ": the handle " << failure;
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

    bool signing() const { return !keys_.empty(); }

    // What vl_verify and vl_signerid say on handle against the model's signature; empty when they agree.
    std::string checkSignature(int32_t handle, const std::optional<ModelSignature> &expected)
    {
        for (size_t key = 0; key < publicKeys_.size(); ++key) {
            const int32_t wanted = !expected                                ? VL_ERR_NOT_SIGNED
                                   : expected->key != static_cast<int>(key) ? VL_ERR_OTHER_KEY
                                                                            : VL_OK;
            const int32_t got = vl_verify(handle, publicKeys_[key].c_str());
            if (got != wanted)
                return "verifies against key " + std::to_string(key) + " with " + std::to_string(got) +
                       ", the model says " + std::to_string(wanted);
        }
        char serial[VL_SERIAL_SIZE] = "";
        const int32_t issued = vl_signedissue(handle, serial, nullptr);
        if (issued != (expected ? VL_OK : VL_ERR_NOT_SIGNED))
            return "gives its serial with " + std::to_string(issued);
        if (expected) {
            // The first sight of a serial of the model's must be one never seen before.
            const auto [known, isNew] = serials_.emplace(expected->serial, serial);
            if (isNew && std::count_if(serials_.begin(), serials_.end(),
                                       [&](const auto &entry) { return entry.second == serial; }) > 1)
                return std::string("names serial ") + serial + ", which an earlier signature named";
            if (known->second != serial)
                return std::string("names serial ") + serial + " for the model's serial " +
                       std::to_string(expected->serial) + ", seen before as " + known->second;
        }
        if (expected) {
            int32_t covered = -1;
            for (const auto &[kind, variable] : kUsageChoices) {
                if (vl_signedfield(handle, kind, variable, &covered) != VL_OK ||
                    covered != (expected->usage.contains(kind, variable) ? 0 : 1))
                    return "reports field " + std::to_string(kind) + "." + std::to_string(variable) +
                           (covered ? " covered" : " a usage field");
            }
        }
        return {};
    }

    // The steps of signing: attach, detach, choose a usage field, sign.
    int32_t applySigning(std::ostream &what)
    {
        const int kind = pick(0, 99);
        if (kind < 30) {
            const int key = pick(0, 1);
            const bool resign = chance(40);
            what << "attach key " << key << (resign ? " to re-sign" : "");
            count("attach");
            lastResult_ =
                resign ? vl_keyattach2(handle_, keys_[key], VL_ATTACH_RESIGN) : vl_keyattach(handle_, keys_[key]);
            const std::optional<ModelSignature> carried = model_.signature();
            if (carried && carried->key != key && !resign) {
                count("attach refused");
                return VL_ERR_RESIGN;
            }
            if (model_.attached < 0)
                model_.signingUsage = model_.held ? model_.held->usage : UsageFields::standard();
            model_.signingSerial = carried && carried->key == key ? carried->serial : ++model_.serialsDrawn;
            model_.attached = key;
            return VL_OK;
        }
        if (kind < 55) {
            what << "detach";
            count("detach");
            lastResult_ = vl_keydetach(handle_);
            if (model_.attached < 0)
                return VL_ERR_NO_KEY;
            if (model_.inTransaction)
                return VL_ERR_TRANSACTION;
            model_.held = model_.signature();
            model_.attached = -1;
            return VL_OK;
        }
        if (kind < 80) {
            const auto [fieldKind, variable] = kUsageChoices[pick(0, std::size(kUsageChoices) - 1)];
            const bool usage = chance(50);
            what << "usage " << fieldKind << "." << variable << " " << usage;
            count("usage");
            lastResult_ = vl_keyusage(handle_, fieldKind, variable, usage ? 1 : 0);
            if (model_.attached < 0)
                return VL_ERR_NO_KEY;
            model_.signingUsage.set(fieldKind, variable, usage);
            return VL_OK;
        }
        what << "sign";
        count("sign");
        lastResult_ = vl_sign(handle_);
        if (model_.attached < 0)
            return VL_ERR_NO_KEY;
        if (model_.inTransaction)
            return VL_ERR_TRANSACTION;
        if (!model_.knowsDisk)
            return VL_ERR_CHANGED;
        model_.saved();
        return VL_OK;
    }

    // Calls the library (result in lastResult_), updates the model, gives the model's result.
    int32_t apply(std::ostream &what)
    {
        if (signing() && chance(20))
            return applySigning(what);
        const int kind = pick(0, 116);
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
            if (text != model_.current.chars[variable - 1] && model_.locked(VL_FIELD_CHAR, variable))
                return VL_ERR_ISSUER_FIELD;
            if (model_.saveRefused())
                return VL_ERR_CHANGED;
            model_.current.chars[variable - 1] = text;
        } else if (kind < 32) {
            const int32_t variable = chance(10)                ? VL_NUM_COMPUTER_COUNT
                                     : signing() && chance(50) ? pick(1, 3) * 2 // a usage field or two
                                                               : randomVariable(VL_NUM_VARIABLES);
            const int32_t number = randomNumber();
            what << "setvarnum " << variable << " " << number;
            count("setvarnum");
            lastResult_ = vl_setvarnum(handle_, variable, number);
            if (variable < 1 || variable > VL_NUM_VARIABLES)
                return VL_ERR_VARIABLE;
            if (variable == VL_NUM_COMPUTER_COUNT)
                return VL_ERR_READ_ONLY;
            if (number != model_.current.nums[variable - 1] && model_.locked(VL_FIELD_NUM, variable))
                return VL_ERR_ISSUER_FIELD;
            if (model_.saveRefused())
                return VL_ERR_CHANGED;
            model_.current.nums[variable - 1] = number;
        } else if (kind < 44) {
            const int32_t variable = signing() && chance(50) ? pick(2, 4) : randomVariable(VL_DATE_VARIABLES);
            const std::array<int32_t, 3> date{randomNumber(), randomNumber(), randomNumber()};
            what << "setvardate " << variable << " " << date[0] << "/" << date[1] << "/" << date[2];
            count("setvardate");
            lastResult_ = vl_setvardate(handle_, variable, date[0], date[1], date[2]);
            if (variable < 1 || variable > VL_DATE_VARIABLES)
                return VL_ERR_VARIABLE;
            if (date != model_.current.dates[variable - 1] && model_.locked(VL_FIELD_DATE, variable))
                return VL_ERR_ISSUER_FIELD;
            if (model_.saveRefused())
                return VL_ERR_CHANGED;
            model_.current.dates[variable - 1] = date;
        } else if (kind < 56) {
            // Few distinct IDs, so that duplicates and deletes of present IDs are common.
            const int32_t id = pick(-4, 12);
            what << "copyadd " << id;
            count("copyadd");
            lastResult_ = vl_copyadd(handle_, VL_COPY_APPEND, id);
            if (model_.locked(VL_FIELD_IDS, 0))
                return VL_ERR_ISSUER_FIELD;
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
            if (model_.locked(VL_FIELD_IDS, 0))
                return VL_ERR_ISSUER_FIELD;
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
            model_.saved();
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
            model_.attached = -1;
            model_.held = model_.diskSignature;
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
            model_.saved();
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
                const std::string signature = checkSignature(other, model_.diskSignature);
                vl_lfclose(other);
                if (onDisk != model_.onDisk) {
                    std::ostringstream message;
                    message << "the file holds\n" << onDisk << "\nthe model committed\n" << model_.onDisk;
                    fileCheck_ = message.str();
                } else if (!signature.empty()) {
                    fileCheck_ = "the file " + signature;
                } else if (formatVersion(path_) != (model_.diskSignature ? 3u : 1u)) {
                    fileCheck_ = "the file is in format " + std::to_string(formatVersion(path_));
                }
            }
            return VL_OK;
        } else if (kind < 108) {
            return applyOtherChange(kind - 100, what);
        } else if (kind < 114) {
            what << "reload";
            count("reload");
            lastResult_ = vl_lfreload(handle_);
            if (model_.inTransaction)
                return VL_ERR_TRANSACTION;
            if (!model_.keyFitsDisk)
                return VL_ERR_REKEYED;
            // The version the handle knows is not read again: a detached key's signature stays.
            if (!model_.knowsDisk) {
                model_.current = model_.committed = model_.onDisk;
                model_.held = model_.diskSignature;
                model_.knowsDisk = true;
            }
            return VL_OK;
        } else {
            return applyNewFrom(what);
        }
        model_.changed();
        return VL_OK;
    }

    // Another handle, without a key, changes the file: which (0 to 7) picks a value set at once, a
    // transaction of two values, a new password, or the file replaced by a copy of itself (the
    // same version, but another file). A signed file refuses the other handle's change of a field
    // its signature covers, and then stays as it was.
    int32_t applyOtherChange(int which, std::ostream &what)
    {
        lastResult_ = VL_OK;
        const int32_t numbers[2] = {randomNumber(), randomNumber()};
        if (which >= 6) {
            what << "the file is replaced by a copy";
            count("copied over");
            const std::string copy = path_ + ".copy";
            writeBytes(copy, readBytes(path_));
            // The replaced file stays open, so that no later copy gets its inode number back: a
            // byte-identical copy under the handle's inode number is the very version it knows.
            replaced_.push_back(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
            if (::rename(copy.c_str(), path_.c_str()) != 0)
                fileCheck_ = "the copy cannot take the file's place";
            model_.knowsDisk = false;
            return VL_OK;
        }
        int32_t other = 0;
        if (vl_lfopen(path_.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, model_.password.c_str(), &other) != VL_OK) {
            fileCheck_ = "another handle cannot open the file";
            return VL_OK;
        }
        // What the other handle's change of num variable to number gives.
        const auto expectedSet = [&](int32_t variable, int32_t number) {
            return number != model_.onDisk.nums[variable - 1] && model_.lockedOnDisk(VL_FIELD_NUM, variable)
                       ? VL_ERR_ISSUER_FIELD
                       : VL_OK;
        };
        bool saved = false;
        if (which < 2) {
            what << "another handle sets num 1 to " << numbers[0];
            count("other writes");
            const int32_t expected = expectedSet(1, numbers[0]);
            if (vl_setvarnum(other, 1, numbers[0]) != expected)
                fileCheck_ = "another handle's change of num 1 did not give " + std::to_string(expected);
            if (expected == VL_OK) {
                model_.onDisk.nums[0] = numbers[0];
                saved = true;
            }
        } else if (which < 4) {
            what << "another handle commits num 1 = " << numbers[0] << " and num 2 = " << numbers[1];
            count("other commits");
            bool anySet = false;
            const bool begun = vl_begin(other) == VL_OK;
            for (int32_t variable = 1; variable <= 2 && begun; ++variable) {
                const int32_t expected = expectedSet(variable, numbers[variable - 1]);
                if (vl_setvarnum(other, variable, numbers[variable - 1]) != expected)
                    fileCheck_ = "another handle's change of num " + std::to_string(variable) + " did not give " +
                                 std::to_string(expected);
                if (expected == VL_OK) {
                    model_.onDisk.nums[variable - 1] = numbers[variable - 1];
                    anySet = true;
                }
            }
            if (!begun || (anySet ? vl_commit(other) : vl_rollback(other)) != VL_OK)
                fileCheck_ = "another handle's transaction failed";
            saved = anySet;
        } else {
            const char *password = kPasswords[pick(0, std::size(kPasswords) - 1)];
            what << "another handle rekeys to \"" << password << "\"";
            count("other rekeys");
            if (vl_lfrekey(other, password, VL_KDF_MIN) != VL_OK)
                fileCheck_ = "another handle cannot give the file a new password";
            model_.password = password;
            model_.keyFitsDisk = false;
            saved = true;
        }
        vl_lfclose(other);
        if (saved)
            model_.knowsDisk = false;
        return VL_OK;
    }

    // A new license from the handle, in whatever state: it opens with the password the handle's
    // key was derived from, holds the value set through its handle, and carries no signature.
    int32_t applyNewFrom(std::ostream &what)
    {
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
            if (vl_lfopen(other.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, model_.keyPassword.c_str(), &opened) !=
                    VL_OK ||
                vl_getvarnum(opened, 1, &read) != VL_OK || read != number)
                fileCheck_ = "the new license does not open with the handle's password, or lost its value";
            else if (const std::string signature = checkSignature(opened, std::nullopt); !signature.empty())
                fileCheck_ = "the new license " + signature;
            vl_lfclose(opened);
        }
        ::unlink(other.c_str());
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

    // Fields whose usage the run switches, and whose coverage it checks.
    static constexpr std::pair<int32_t, int32_t> kUsageChoices[] = {
        {VL_FIELD_CHAR, 5}, {VL_FIELD_NUM, 1}, {VL_FIELD_NUM, 2}, {VL_FIELD_DATE, 3}, {VL_FIELD_DATE, 2}};

    std::mt19937 random_;
    std::string path_;
    std::vector<int32_t> keys_;
    std::vector<std::string> publicKeys_;
    Model model_;
    int32_t handle_ = 0;
    int32_t lastResult_ = 0;
    std::string fileCheck_;
    std::map<std::string, int> counts_;
    std::map<int, std::string> serials_; // the text of each of the model's serials, once seen
    std::vector<int> replaced_;          // files a copy took the place of, kept open
};

uint32_t modelSeed()
{
    if (const char *given = std::getenv("VESTLOCK_MODEL_SEED"))
        return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
    return std::random_device{}();
}

TEST(TransactionModel, RandomCallsAgreeWithAPlainModel)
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
          "rekey", "peek", "other writes", "other commits", "other rekeys", "copied over", "reload", "newfrom"})
        EXPECT_GT(run.counts().count(kind) ? run.counts().at(kind) : 0, 5) << kind;
}

TEST(TransactionModel, RandomCallsWithIssuerKeysAgreeWithAPlainModel)
{
    const uint32_t seed = modelSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with VESTLOCK_MODEL_SEED=" + std::to_string(seed) + ")");
    TempFolder keys;
    const std::vector<std::string> publicKeys = {createKey(keys.file("first.key")), createKey(keys.file("second.key"))};
    OpenKey first(keys.file("first.key"));
    OpenKey second(keys.file("second.key"));
    TempFolder folder;
    const std::string path = createLicense(folder);
    ModelRun run(seed, path, {first, second}, publicKeys);
    ASSERT_TRUE(run.open());
    for (int index = 0; index < kSteps; ++index)
        ASSERT_TRUE(run.step(index));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
    for (const char *kind :
         {"setvarchar",   "setvarnum",     "setvardate",   "copyadd",        "copydelete", "commit", "reopen",
          "rekey",        "peek",          "attach",       "attach refused", "detach",     "usage",  "sign",
          "other writes", "other commits", "other rekeys", "copied over",    "reload",     "newfrom"})
        EXPECT_GT(run.counts().count(kind) ? run.counts().at(kind) : 0, 5) << kind;
}

} // namespace
