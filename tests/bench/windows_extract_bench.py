#!/usr/bin/env python3
"""Time of a silent install under Wine, beside the least an install must do.

Runs, alternating, the Windows build's installer
(`vontrel-setup.exe --silent --no-desktop --dir C:\\...`, test identity) and
extract_minimal.exe, which only decodes the same Brotli stream through the
same decoder into a file in 128 KiB pieces, flushes it, and copies a file of
the setup program's size, as the setup copies itself as the uninstaller. The
setup also makes the Start-menu shortcut and writes the uninstall entry in
the registry; the minimal program does neither. Prints the medians, their
ratio, and each program's start-up alone (a run that ends at once: the setup
refusing a folder name Windows does not allow, the minimal program with no
arguments), so the work can be compared without them. A figure to read, not a
pass/fail test.

Wine's menu integration (winemenubuilder, which would turn each new shortcut
into a desktop entry on the Unix side) is switched off. Wine still starts it
for the new shortcut and waits for it to give up, a step Windows does not
have, which stays in the setup's figure.

Each run gets a new folder in a throw-away Wine prefix whose server and
services stay up for the whole benchmark, so no run pays for booting Wine.

    python3 tests/bench/windows_extract_bench.py [build/windows] [runs]
        [--minimal build/windows/tests/extract_minimal.exe]

The setup's stream is BUILD/payload/product.br, so another build (an older
commit's) can be measured with the same minimal program.
"""
import argparse, filecmp, json, os, shutil, statistics, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build/windows")
parser.add_argument("runs", nargs="?", type=int, default=7)
parser.add_argument("--minimal", help="extract_minimal.exe (default: BUILD/tests/extract_minimal.exe)")
args = parser.parse_args()

build = os.path.abspath(args.build)
setup = os.path.join(build, "vontrel-setup.exe")
stream = os.path.join(build, "payload", "product.br")
product = os.path.join(build, "payload", "vontrel.exe")
minimal = os.path.abspath(args.minimal or os.path.join(build, "tests", "extract_minimal.exe"))
for need in (setup, stream, product, minimal):
    if not os.path.exists(need):
        sys.exit(f"missing: {need}")
# A stream whose x86 calls the build converted is restored on the way, as the setup does.
with open(os.path.join(build, "payload", "compression.json")) as f:
    made = json.load(f)
minimal_args = ["--x86-calls", str(made["product"])] if made.get("x86_calls") else []


def z(path):
    """The Unix path as Wine's Z: drive names it."""
    return "Z:" + path.replace("/", "\\")


def timed(cmd, env, expect=0):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != expect:
        sys.exit(f"{os.path.basename(cmd[1])} ended with {code}: {err.strip()}")
    return elapsed, usage.ru_maxrss  # KiB


with tempfile.TemporaryDirectory(prefix="vontrel-wbench.") as tmp:
    env = dict(os.environ, WINEPREFIX=os.path.join(tmp, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", VONTREL_SETUP_TEST="1")
    # wine-run makes the prefix and starts its server and background
    # services, which stay up between the back-to-back runs until the end.
    subprocess.run([os.path.join(here, "..", "wine-run"), "cmd.exe", "/c", "exit"], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    drive_c = os.path.join(env["WINEPREFIX"], "drive_c")
    try:
        # One untimed run of each, so both find the same warm file cache.
        timed(["wine", setup, "--silent", "--no-desktop", "--dir", "C:\\warm-setup"], env)
        timed(["wine", minimal, *minimal_args, z(stream), "C:\\warm-minimal.exe", z(setup), "C:\\warm-copy.exe"], env)
        if not filecmp.cmp(os.path.join(drive_c, "warm-minimal.exe"), product, shallow=False):
            sys.exit("the minimal program's output is not the product")
        if not filecmp.cmp(os.path.join(drive_c, "warm-setup", "vontrel.exe"), product, shallow=False):
            sys.exit("the setup's vontrel.exe is not the product")

        setup_times, minimal_times, setup_starts, minimal_starts, setup_peaks, minimal_peaks = [], [], [], [], [], []
        for i in range(args.runs):
            target = os.path.join(drive_c, f"setup{i}")
            t, peak = timed(["wine", setup, "--silent", "--no-desktop", "--dir", f"C:\\setup{i}"], env)
            setup_times.append(t)
            setup_peaks.append(peak)
            shutil.rmtree(target)
            out = os.path.join(drive_c, f"minimal{i}")
            os.mkdir(out)
            t, peak = timed(["wine", minimal, *minimal_args, z(stream), f"C:\\minimal{i}\\vontrel.exe", z(setup),
                             f"C:\\minimal{i}\\uninstall.exe"], env)
            minimal_times.append(t)
            minimal_peaks.append(peak)
            shutil.rmtree(out)
            t, _ = timed(["wine", setup, "--silent", "--no-desktop", "--dir", "C:\\refused<name"], env, expect=1)
            setup_starts.append(t)
            t, _ = timed(["wine", minimal], env, expect=2)
            minimal_starts.append(t)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)

inst, mini = statistics.median(setup_times), statistics.median(minimal_times)
inst0, mini0 = statistics.median(setup_starts), statistics.median(minimal_starts)
wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
print(f"{setup} ({os.path.getsize(setup):,} bytes), {wine}, {args.runs} runs each")
spread = lambda xs: f"(fastest {min(xs) * 1000:.1f}, slowest {max(xs) * 1000:.1f})"
print(f"setup --silent (extract, copy, shortcut, registry): median {inst * 1000:7.1f} ms {spread(setup_times)}")
print(f"  of which its start-up:                            median {inst0 * 1000:7.1f} ms (a folder refused at once)")
print(f"minimal (extract, copy):                            median {mini * 1000:7.1f} ms {spread(minimal_times)}")
print(f"  of which its start-up:                            median {mini0 * 1000:7.1f} ms (no arguments)")
print(f"ratio setup / minimal:                              {inst / mini:.2f} "
      f"(the work alone, start-ups taken off: {(inst - inst0) / (mini - mini0):.2f})")
print(f"peak resident size: setup {max(setup_peaks) / 1024:.1f} MiB, minimal {max(minimal_peaks) / 1024:.1f} MiB")
