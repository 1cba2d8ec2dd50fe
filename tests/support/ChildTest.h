#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vesmar::test
{
// The environment variable that tells a child test what to work on; a child
// test skips itself when it is not set (in an ordinary run).
inline constexpr const char* childTaskVariable = "VESMAR_CHILD_TASK";

// The task a child test was started with, or null in an ordinary run.
inline const char* childTask() { return std::getenv (childTaskVariable); }

// Starts this test binary again in a new process running only the tests that
// `filter` selects, with VESMAR_CHILD_TASK set to `task`. The child is made by
// fork and exec at once, so nothing of this process's threads carries over.
// Returns the child's pid (-1 on failure).
inline pid_t startChildTest (const std::string& filter, const std::string& task)
{
    const std::string filterArgument = "--gtest_filter=" + filter;
    const std::string taskVariable = std::string (childTaskVariable) + "=" + task;
    std::vector<std::string> environment { taskVariable, "GTEST_COLOR=no" };
    // Nor the shard of a sharded run: the child's filter names its tests alone.
    const auto passedOn = [] (const std::string& e)
    {
        for (const char* name : { childTaskVariable, "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE" })
            if (e.rfind (std::string (name) + "=", 0) == 0)
                return false;
        return true;
    };
    for (char** e = environ; *e != nullptr; ++e)
        if (passedOn (*e))
            environment.emplace_back (*e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);
    std::string program = "/proc/self/exe";
    std::string quiet = "--gtest_brief=1";
    char* argv[] = { program.data(), const_cast<char*> (filterArgument.c_str()), quiet.data(), nullptr };

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // Only async-signal-safe calls from here to exec.
        const int null = ::open ("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2 (null, STDOUT_FILENO);
        ::execve (program.c_str(), argv, envp.data());
        ::_exit (127);
    }
    return pid;
}

struct ChildEnd
{
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

// Waits for a child (up to `timeout`, then kills it) and tells how it ended.
inline ChildEnd waitForChild (pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds (120))
{
    ChildEnd end;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;)
    {
        const pid_t done = ::waitpid (pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return end;
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    end.exited = WIFEXITED (status);
    end.exitCode = end.exited ? WEXITSTATUS (status) : -1;
    end.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    return end;
}
} // namespace vesmar::test
