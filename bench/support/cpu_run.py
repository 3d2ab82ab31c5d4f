#!/usr/bin/env python3
"""Runs a command and prints its exit code and the CPU (user + system) it and the children it
waited for used, in microseconds, as wait4 reports it: "EXIT MICROSECONDS". Its output goes to
/dev/null. /usr/bin/time counts in 10 ms steps, too coarse for a run of 10 to 25 ms."""
import os
import sys


def main():
    if len(sys.argv) < 2:
        print("usage: cpu_run.py PROGRAM [ARGS...]", file=sys.stderr)
        return 2
    pid = os.fork()
    if pid == 0:
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        try:
            os.execvp(sys.argv[1], sys.argv[1:])
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    micros = round((usage.ru_utime + usage.ru_stime) * 1e6)
    print(code, micros)
    return 0


if __name__ == "__main__":
    sys.exit(main())
