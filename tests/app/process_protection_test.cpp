// The built window, started offscreen, keeps its secrets out of core files: once it runs it is not
// dumpable and its core size limit is 0, soft and hard, whatever limit it was started with.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Linux shows the /proc files of a process that is not dumpable as root's, whoever runs it; so the
// processes watched here run as another user than root: nobody, when the tests run as root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

std::string procFile(pid_t pid, const char *name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What /proc tells of a process.
struct Observed {
    std::string command;   // "quillmark"
    std::string coreLimit; // soft and hard, "0 0", "unlimited unlimited"
    uid_t user = 0;        // the real user it runs as
    uid_t owner = 0;       // of its /proc files
    bool protectedFromCore() const { return coreLimit == "0 0" && owner != user; }
};

std::ostream &operator<<(std::ostream &os, const Observed &o)
{
    return os << "command \"" << o.command << "\", core limit \"" << o.coreLimit << "\", user " << o.user
              << ", /proc owner " << o.owner;
}

Observed observe(pid_t pid)
{
    Observed o;
    o.command = procFile(pid, "comm");
    if (!o.command.empty() && o.command.back() == '\n')
        o.command.pop_back();
    std::istringstream limits(procFile(pid, "limits"));
    for (std::string line; std::getline(limits, line);) {
        const std::string label = "Max core file size";
        if (line.rfind(label, 0) != 0)
            continue;
        std::istringstream values(line.substr(label.size()));
        std::string soft, hard;
        values >> soft >> hard;
        o.coreLimit = soft + " " + hard;
    }
    std::istringstream status(procFile(pid, "status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Uid:", 0) == 0)
            o.user = static_cast<uid_t>(std::stoul(line.substr(4)));
    struct stat info = {};
    if (stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &info) == 0)
        o.owner = info.st_uid;
    return o;
}

class StartedProcess {
public:
    // Starts program (with argument, unless empty) as user, with a core size limit as high as it
    // may be, offscreen, with home as its home folder.
    StartedProcess(const fs::path &program, uid_t user, const fs::path &home, const std::string &argument = {})
    {
        m_pid = fork();
        if (m_pid != 0)
            return;
        struct rlimit core = {};
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max = getuid() == 0 ? RLIM_INFINITY : core.rlim_max;
        setrlimit(RLIMIT_CORE, &core);
        if (user != getuid() && (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(user) != 0))
            _exit(126);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (argument.empty())
            execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        else
            execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    ~StartedProcess()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    StartedProcess(const StartedProcess &) = delete;
    StartedProcess &operator=(const StartedProcess &) = delete;

    pid_t pid() const { return m_pid; }
    // Whether it still runs (false once it has ended, which is then reaped).
    bool running()
    {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == 0)
            return true;
        m_pid = -1;
        return false;
    }

private:
    pid_t m_pid = -1;
};

// Watches the process until done says so or a while has passed; what was seen last.
template <typename Done> Observed watch(StartedProcess &process, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Observed seen;
    while (process.running() && std::chrono::steady_clock::now() < deadline) {
        seen = observe(process.pid());
        if (done(seen))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return seen;
}

class ProcessProtectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quillmark-protection-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        fs::create_directories(home / "config");
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        user = getuid() == 0 ? kNobody : getuid();
        if (getuid() == 0) {
            for (const auto &folder : {home, home / "config", home / "runtime"})
                ASSERT_EQ(chown(folder.c_str(), kNobody, kNoGroup), 0) << folder;
        }
    }
    void TearDown() override { fs::remove_all(home); }

    fs::path home;
    uid_t user = 0;
};

TEST_F(ProcessProtectionTest, TheWindowIsNotDumpableAndHasNoCoreLimitLeft)
{
    // A copy in a folder of its own, beside the library it finds there, so that its template file
    // is written there.
    const fs::path built = QUILLMARK_PROGRAM;
    const fs::path program = home / built.filename();
    fs::copy_file(built, program);
    for (const auto &entry : fs::directory_iterator(built.parent_path()))
        if (entry.path().filename().string().rfind("libvestlock.so", 0) == 0)
            fs::copy(entry.path(), home / entry.path().filename(), fs::copy_options::copy_symlinks);

    StartedProcess window(program, user, home);
    ASSERT_GT(window.pid(), 0);
    const Observed seen =
        watch(window, [](const Observed &o) { return o.command == "quillmark" && o.protectedFromCore(); });
    EXPECT_EQ(seen.command, "quillmark");
    EXPECT_TRUE(seen.protectedFromCore()) << seen;
    EXPECT_TRUE(window.running()) << "the window runs on after protecting itself";
}

TEST_F(ProcessProtectionTest, AProgramThatDoesNotProtectItselfIsSeenAsDumpable)
{
    // The same watch over a program that does nothing of the kind, so a pass above is the window's doing.
    StartedProcess sleeper("/bin/sleep", user, home, "30");
    ASSERT_GT(sleeper.pid(), 0);
    const Observed seen = watch(sleeper, [](const Observed &o) { return o.command == "sleep"; });
    ASSERT_EQ(seen.command, "sleep");
    EXPECT_FALSE(seen.protectedFromCore()) << seen;
    EXPECT_EQ(seen.owner, seen.user) << seen;
}

} // namespace
