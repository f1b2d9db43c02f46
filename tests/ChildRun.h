#pragma once

// A program run in a child process, as the tests that drive whole programs need it: its output
// and errors collected, how it ended, and its peak memory.
#include <juce_core/juce_core.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace ossel::test
{
struct ChildRun
{
    int exitCode = -1; // -1: ended by a signal
    int signal = 0;
    juce::String output;
    long peakKb = 0;
};

// Runs args[0] (looked up on PATH when it has no slash) with args. `inChild` runs in the child
// before the program starts (limits, environment); `whileRunning` gets its process ID once.
inline ChildRun runChild (const std::vector<std::string>& args,
                          const std::function<void()>& inChild = {},
                          const std::function<void (pid_t)>& whileRunning = {})
{
    auto strings = args;
    std::vector<char*> argv;
    for (auto& a : strings)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    int fds[2];
    if (pipe (fds) != 0)
        return {};
    const auto child = fork();
    if (child == 0)
    {
        dup2 (fds[1], STDOUT_FILENO);
        dup2 (fds[1], STDERR_FILENO);
        close (fds[0]);
        if (inChild)
            inChild();
        execvp (argv[0], argv.data());
        _exit (127);
    }
    close (fds[1]);
    if (whileRunning)
        whileRunning (child);
    ChildRun result;
    char buffer[4096];
    for (ssize_t n; (n = read (fds[0], buffer, sizeof (buffer))) > 0;)
        result.output += juce::String::fromUTF8 (buffer, static_cast<int> (n));
    close (fds[0]);
    int status = 0;
    rusage usage{};
    wait4 (child, &status, 0, &usage);
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    result.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    result.peakKb = usage.ru_maxrss;
    return result;
}
} // namespace ossel::test
