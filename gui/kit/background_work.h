#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

// A step that takes a while (a key derivation: 0.2 s to several seconds, by its strength), run on a
// worker thread while the window's thread keeps its event loop turning. The windows go on
// repainting, the window set with setWindow says in words what is being done, with a busy
// indicator, and no input reaches any window of the program until the step is done: no key, click,
// shortcut, drop or close request, so no other command runs and nothing else touches what the step
// works on. run returns the step's result on the calling thread, where it is applied as before.
//
// The step must not touch a widget; what it uses (a license session, an issuer key) is used by the
// worker alone until run returns.
class BackgroundWork {
public:
    // The window whose words tell what is being done (the main window); nullptr: none says it.
    static void setWindow(QWidget *window);
    // A step is under way (it may be one started within another step's wait).
    static bool isRunning();

    // Runs work on a worker thread, doing saying what it does ("Opening the license file..."), and
    // gives its result. An exception work throws is thrown again here.
    template <typename Work> static std::invoke_result_t<Work &> run(const QString &doing, Work work)
    {
        using Result = std::invoke_result_t<Work &>;
        if constexpr (std::is_void_v<Result>) {
            runOnWorker(doing, work);
        } else {
            std::optional<Result> result;
            runOnWorker(doing, [&] { result.emplace(work()); });
            return std::move(*result);
        }
    }

    // For tests: runs on the worker thread before every step, e.g. to make the step slow.
    static void setBeforeEachStepForTests(std::function<void()> hook);

private:
    static void runOnWorker(const QString &doing, const std::function<void()> &work);
};
