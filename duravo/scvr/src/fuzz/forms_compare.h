#pragma once
// Runs one fuzz input in both forms of the virtual CPU and compares what they
// did. The plain interpreter runs in a forked copy of the process, so both
// runs start from the same state (the same arena addresses, handles and
// lists); the decoded form runs here. Each run writes a trace (results,
// error codes and messages, data blocks); different traces abort with both
// printed. A run that wrote over a code section is not compared: the decoded
// form runs the code as it was decoded.
#include "duravo/scvr/src/vcpu.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzforms {

// `run(trace)` runs the input, appends to the trace and returns false when a
// code section changed during the run.
template <class Run>
void CompareForms(Run run)
{
    int fds[2];
    if (pipe(fds) != 0) {
        std::string trace;
        run(trace);
        return;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        vcpu_SetFastForm(false);
        std::string trace;
        const bool comparable = run(trace);
        trace.insert(0, comparable ? "C" : "-");
        size_t done = 0;
        while (done < trace.size()) {
            const ssize_t n = write(fds[1], trace.data() + done, trace.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    vcpu_SetFastForm(true);
    std::string fast;
    const bool comparable = run(fast);
    fast.insert(0, comparable ? "C" : "-");
    std::string plain;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        plain.append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    if (child < 0 || plain.empty() || plain[0] != 'C' || fast[0] != 'C')
        return;
    if (plain != fast) {
        std::fprintf(stderr, "The two forms of the virtual CPU differ.\n--- plain\n%s\n--- decoded\n%s\n",
                     plain.c_str(), fast.c_str());
        std::abort();
    }
}

inline void Put(std::string& trace, const char* label, long long value)
{
    trace += label;
    trace += '=';
    trace += std::to_string(value);
    trace += '\n';
}

inline void PutBytes(std::string& trace, const char* label, const uint8_t* p, size_t n)
{
    static const char kHex[] = "0123456789abcdef";
    trace += label;
    trace += '=';
    for (size_t i = 0; i < n; ++i) {
        trace += kHex[p[i] >> 4];
        trace += kHex[p[i] & 15];
    }
    trace += '\n';
}

} // namespace fuzzforms
