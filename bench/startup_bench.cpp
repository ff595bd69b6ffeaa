// Start-up time of the program against two baselines: a bare Qt main window of the same size, and a
// main window with the same kinds of controls (menu bar, tree, titled group box, line edit, buttons,
// the same font) and nothing of the program's own. Each is timed from the start of its process to
// the mapping of its main window, on a private Xvfb display. The three take turns, run after run,
// so a busy machine slows them alike; the figures are medians. Beside the elapsed time it gives the
// processor time the process's threads had used at that moment, which other programs on a busy
// machine disturb far less, and the memory it held then.
//
// The display has no session bus unless the benchmark runs with one (dbus-run-session), as a
// desktop session has; Qt's accessibility support connects to it before a window with controls is
// first shown.
//
//     startup_bench [runs [program]]     (default 15 runs of the program built beside it)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char **e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char *> envp;
    for (auto &e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// A private Xvfb server; it reports its display number through a pipe (-displayfd).
struct Xvfb {
    pid_t pid = 0;
    std::string name;

    Xvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        pid = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp", "-screen",
                     "0", "1024x768x24"},
                    {});
        close(fds[1]);
        char buffer[16] = {};
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 30000) != 1 || read(fds[0], buffer, sizeof buffer - 1) <= 0)
            throw std::runtime_error("Xvfb reported no display");
        close(fds[0]);
        name = ":" + std::to_string(std::atoi(buffer));
    }
    ~Xvfb()
    {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// Nanoseconds on a processor of all the threads of a running process (/proc/<pid>/task/*/schedstat).
double cpuSeconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR *dir = opendir(tasks.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            unsigned long long runNs = 0;
            if (stat >> runNs)
                total += static_cast<double>(runNs) * 1e-9;
        }
        closedir(dir);
    }
    return total;
}

// Resident memory of a running process, in bytes (VmRSS of /proc/<pid>/status).
double residentBytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

struct Start {
    double elapsed;  // seconds from the start of the process to the mapping of its window
    double cpu;      // processor seconds its threads had used by then
    double resident; // bytes of memory it held then
};

class Session {
public:
    explicit Session(const std::string &display)
    {
        m_display = XOpenDisplay(display.c_str());
        if (!m_display)
            throw std::runtime_error("cannot open display " + display);
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
        m_delete = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
        // A runtime folder of the session's own, as a desktop login gives one.
        char runtime[] = "/tmp/startup-bench-XXXXXX";
        if (!mkdtemp(runtime))
            throw std::runtime_error("cannot make a runtime folder");
        m_runtime = runtime;
    }
    ~Session()
    {
        XCloseDisplay(m_display);
        rmdir(m_runtime.c_str());
    }

    // Starts the program and gives the seconds until a top-level window with this caption is
    // mapped; then asks that window to close, as a close box does, and waits for the end.
    Start run(const std::string &program, const std::string &caption, const std::string &displayName)
    {
        const auto start = Clock::now();
        const pid_t pid =
            spawn({program}, {"DISPLAY=" + displayName, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + m_runtime});
        const Window window = waitMapped(caption, pid);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = cpuSeconds(pid);
        const double resident = residentBytes(pid);
        closeWindow(window);
        int status = 0;
        waitpid(pid, &status, 0);
        return {seconds, cpu, resident};
    }

private:
    Window waitMapped(const std::string &caption, pid_t pid)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        for (;;) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == MapNotify && captionOf(event.xmap.window) == caption)
                    return event.xmap.window;
            }
            if (Clock::now() > deadline || waitpid(pid, nullptr, WNOHANG) == pid)
                throw std::runtime_error("no window captioned \"" + caption + "\"");
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            poll(&p, 1, 100);
        }
    }

    std::string captionOf(Window window)
    {
        char *name = nullptr;
        std::string caption;
        if (XFetchName(m_display, window, &name) && name)
            caption = name;
        XFree(name);
        return caption;
    }

    void closeWindow(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = m_protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(m_delete);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XFlush(m_display);
    }

    Display *m_display = nullptr;
    std::string m_runtime;
    Atom m_protocols = 0;
    Atom m_delete = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Contender {
    const char *name;
    std::string program;
    std::string caption;
    std::vector<Start> starts;

    std::vector<double> values(double Start::*field, double scale) const
    {
        std::vector<double> result;
        for (const auto &start : starts)
            result.push_back(start.*field * scale);
        return result;
    }
};

void report(const char *what, const std::vector<Contender> &contenders, double Start::*field, double scale,
            const char *unit)
{
    std::printf("%-10s", what);
    for (const auto &contender : contenders) {
        const auto values = contender.values(field, scale);
        std::printf("  %s %6.1f %s (%.1f to %.1f)", contender.name, median(values), unit,
                    *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
    }
    const double program = median(contenders[0].values(field, scale));
    const double bare = median(contenders[1].values(field, scale));
    const double controls = median(contenders[2].values(field, scale));
    std::printf("\n%-10s  quillmark / bare window %.2f   controls window / bare window %.2f   quillmark / controls "
                "window %.2f\n",
                "", program / bare, controls / bare, program / controls);
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    std::vector<Contender> contenders = {
        {"quillmark", argc > 2 ? argv[2] : QUILLMARK_PROGRAM, "Quillmark Utility", {}},
        {"bare window", BARE_WINDOW, "Bare Window", {}},
        {"controls window", CONTROLS_WINDOW, "Controls Window", {}},
    };
    try {
        Xvfb xvfb;
        Session session(xvfb.name);
        // One start of each first, unmeasured: it fills the file caches for all alike.
        for (const auto &contender : contenders)
            session.run(contender.program, contender.caption, xvfb.name);

        for (int i = 0; i < runs; ++i) {
            // Rotating which goes first keeps any drift of the machine from favouring one of them.
            for (size_t k = 0; k < contenders.size(); ++k) {
                auto &contender = contenders[(i + k) % contenders.size()];
                contender.starts.push_back(session.run(contender.program, contender.caption, xvfb.name));
            }
        }
        std::printf("start to first show of the main window, medians (min to max) of %d runs in turn, Xvfb, %s\n", runs,
                    std::getenv("DBUS_SESSION_BUS_ADDRESS") ? "with a session bus" : "no session bus");
        report("elapsed", contenders, &Start::elapsed, 1e3, "ms");
        report("processor", contenders, &Start::cpu, 1e3, "ms");
        report("memory", contenders, &Start::resident, 1.0 / (1024 * 1024), "MiB");
        std::printf("goal: elapsed quillmark / bare window <= 1.30\n");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "startup_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
