// Runs one command and prints "SECONDS CPU_SECONDS PEAK_KB STATUS" on its own
// standard output: the wall time from fork to reaping, the processor time
// (user + system) of the command, its peak resident memory alone, and its
// exit status (128 + N after signal N).
//
//   runone OUT -- COMMAND ARGS...    the command's standard output goes to
//                                    the file OUT ("-" = /dev/null)
//
// A launcher of its own because the peak memory that the kernel reports for
// a child includes the memory of the process it was forked from: measured
// straight from the Python harness, every command would weigh what the
// harness weighs. Forked from this small process, it weighs only itself.
// bench/bench.py builds and runs it; it is not part of the product.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4 || strcmp(argv[2], "--") != 0) {
        fprintf(stderr, "usage: runone OUT -- COMMAND ARGS...\n");
        return 2;
    }
    const char* out = strcmp(argv[1], "-") == 0 ? "/dev/null" : argv[1];
    int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "runone: %s: %s\n", out, strerror(errno));
        return 2;
    }
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid < 0) {
        perror("runone: fork");
        return 2;
    }
    if (pid == 0) {
        dup2(fd, STDOUT_FILENO);
        execvp(argv[3], argv + 3);
        fprintf(stderr, "runone: %s: %s\n", argv[3], strerror(errno));
        _exit(127);
    }
    close(fd);
    int status = 0;
    rusage ru;
    while (wait4(pid, &status, 0, &ru) < 0) {
        if (errno != EINTR) {
            perror("runone: wait4");
            return 2;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double secs = static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    printf("%.6f %.6f %ld %d\n", secs, cpu, ru.ru_maxrss, code);
    return 0;
}
