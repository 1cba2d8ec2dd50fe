#pragma once

#include <csignal>
#include <sys/resource.h>

namespace vesmar::test
{
// A real file-size limit for the test process while it lives: no regular file
// can grow beyond `bytes` (a write across the limit is cut short, the next one
// fails with EFBIG, as on a full disk). SIGXFSZ is ignored meanwhile, so the
// process is told by the write's result instead of being killed. Only the soft
// limit is lowered, so it can be raised again.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        active = setrlimit (RLIMIT_FSIZE, &lowered) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool isActive() const noexcept { return active; }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int) = SIG_DFL;
    bool active = false;
};
} // namespace vesmar::test
