#!/usr/bin/env python3
"""Extraction speed and memory of a silent install, beside `brotli -d`.

Runs the Linux build's installer (`--silent`) and `brotli -d` on the same
embedded stream, alternating, and prints the medians, their ratio, and the
installer's peak resident size. The Linux build links GTK and WebKitGTK for
its window, and loading them costs time and memory before any work starts,
so a run that fails at once (an unwritable folder) is timed too and its
figures are given as the start-up share. A figure to read, not a pass/fail
test.

    python3 tests/bench/extract_bench.py [build/linux] [runs]
"""
import os, resource, shutil, statistics, subprocess, sys, tempfile, time

build = sys.argv[1] if len(sys.argv) > 1 else "build/linux"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
setup = os.path.join(build, "vontrel-setup")
stream = os.path.join(build, "payload", "product.br")
env = dict(os.environ, VONTREL_SETUP_TEST="1")


def timed(cmd, **kw):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, **kw)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{cmd[0]} failed with status {status}")
    return elapsed, usage.ru_maxrss  # KiB on Linux


install_times, brotli_times, peaks, start_times, start_peaks = [], [], [], [], []
with tempfile.TemporaryDirectory() as tmp:
    for i in range(runs):
        target = os.path.join(tmp, f"install{i}")
        t, peak = timed([setup, "--silent", "--no-desktop", "--dir", target], env=env)
        install_times.append(t)
        peaks.append(peak)
        shutil.rmtree(target)
        out = os.path.join(tmp, "brotli.out")
        t, _ = timed(["brotli", "-d", "-f", stream, "-o", out])
        brotli_times.append(t)
        os.remove(out)
        start = time.perf_counter()
        proc = subprocess.Popen([setup, "--silent", "--dir", "/sys/vontrel-bench"], env=env, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(proc.pid, 0)
        start_times.append(time.perf_counter() - start)
        start_peaks.append(usage.ru_maxrss)

inst, brot = statistics.median(install_times), statistics.median(brotli_times)
base = statistics.median(start_times)
print(f"silent install (extract + copy): median {inst * 1000:.1f} ms over {runs} runs")
print(f"  of which program start-up:     median {base * 1000:.1f} ms (a run that fails at once)")
print(f"brotli -d of the same stream:    median {brot * 1000:.1f} ms")
print(f"ratio install / brotli -d:       {inst / brot:.2f} (without start-up: {(inst - base) / brot:.2f})")
print(f"peak resident size of install:   {max(peaks) / 1024:.1f} MiB "
      f"(start-up alone: {max(start_peaks) / 1024:.1f} MiB)")
