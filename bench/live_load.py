#!/usr/bin/env python3
"""One command's cost while it plays: its CPU seconds (all threads), the CPU
seconds a sound server spent meanwhile, and its wake-ups a second (the times
its threads slept and were woken, over the wall time; being preempted on a
busy machine is none).

usage: bench/live_load.py SERVER_PID COMMAND...
prints: cpu_s server_s wakeups_per_s wall_s
"""
import os
import sys
import time


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    server = int(sys.argv[1])
    command = sys.argv[2:]
    served = cpu_seconds(server)
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        null = os.open("/dev/null", os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        os.execvp(command[0], command)
    _, _, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    served = cpu_seconds(server) - served
    print(f"{usage.ru_utime + usage.ru_stime:.3f} {served:.3f} {usage.ru_nvcsw / wall:.0f} {wall:.1f}")


main()
