#pragma once
// Peak memory of one action, measured in a child process so that the suite's own high-water
// mark does not hide it. Windows has no fork: -1 there.
#include "kit/picture/Picture.h"

#include <functional>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace peakmemory {

#ifndef _WIN32
inline long grownKilobytes(const std::function<void()>& action)
{
    int pipe[2];
    if (::pipe(pipe) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        try {
            action();
        } catch (const picture::Error&) {
        }
        ::getrusage(RUSAGE_SELF, &after);
        const long grown = after.ru_maxrss - before.ru_maxrss;
        [[maybe_unused]] const ssize_t sent = ::write(pipe[1], &grown, sizeof grown);
        ::_exit(0);
    }
    ::close(pipe[1]);
    long grown = -1;
    if (::read(pipe[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    return grown;
}
#else
inline long grownKilobytes(const std::function<void()>&) { return -1; }
#endif

} // namespace peakmemory
