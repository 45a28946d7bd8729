#!/usr/bin/env python3
"""Time from process start to the installer window being shown, beside a
minimal WebKitGTK window that shows the same page the same way (hidden until
its load finishes) from the same built files, read from disk. The minimal
window has no transport, so its page draws only the background; the window is
shown at the same moment in both, when the load finishes. Both run under a private Xvfb, alternating, after one
warm-up run each; the medians and their ratio are printed. A figure to read,
not a pass/fail test.

    python3 tests/bench/window_bench.py [build/linux] [runs]
"""
import os, statistics, subprocess, sys, tempfile

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.dirname(os.path.dirname(here))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(source, "build/linux"))
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
setup = os.path.join(build, "vontrel-setup")
dist = os.path.join(build, "page", "dist")  # the build that was embedded
for needed in (setup, os.path.join(dist, "index.html")):
    if not os.path.exists(needed):
        sys.exit(f"missing {needed}: build the linux preset first")

with tempfile.TemporaryDirectory(prefix="vontrel-window-bench-") as tmp:
    def cc(name, packages):
        out = os.path.join(tmp, name)
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", *packages], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["gcc", "-O2", "-o", out, os.path.join(here, name + ".c"), *flags], check=True)
        return out

    minimal = cc("window_bench_minimal", ["webkit2gtk-4.1", "gtk+-3.0"])
    watch = cc("window_bench_watch", ["x11"])

    # A throw-away user: the installer reads its registry stand-in at start.
    env = dict(os.environ, NO_AT_BRIDGE="1", VONTREL_SETUP_TEST="1")
    for var, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                     ("XDG_CONFIG_HOME", "config"), ("TMPDIR", "tmp"), ("APPDATA", "appdata"),
                     ("LOCALAPPDATA", "local"), ("XDG_DESKTOP_DIR", "desktop")):
        env[var] = os.path.join(tmp, sub)
        os.makedirs(env[var], exist_ok=True)

    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        env["DISPLAY"] = ":" + f.readline().strip()
    try:
        def shown_ms(title, *cmd):
            r = subprocess.run([watch, title, *cmd], env=env, capture_output=True, text=True, timeout=60)
            if r.returncode != 0:
                sys.exit(f"{cmd[0]}: {r.stderr.strip()}")
            return float(r.stdout)

        ours = lambda: shown_ms("Installa Vontrel", setup, "--dir", os.path.join(tmp, "Vontrel"))
        bare = lambda: shown_ms("Minimal", minimal, dist, "Minimal")
        ours(), bare()  # warm-up: page cache, fontconfig cache
        setup_ms, minimal_ms = [], []
        for _ in range(runs):
            setup_ms.append(ours())
            minimal_ms.append(bare())
    finally:
        xvfb.terminate()
        xvfb.wait()

a, b = statistics.median(setup_ms), statistics.median(minimal_ms)
print(f"start → window shown, median of {runs} runs under Xvfb")
print(f"  vontrel-setup           {a:7.1f} ms   (min {min(setup_ms):.1f}, max {max(setup_ms):.1f})")
print(f"  minimal WebKitGTK page  {b:7.1f} ms   (min {min(minimal_ms):.1f}, max {max(minimal_ms):.1f})")
print(f"  ratio of medians        {a / b:7.2f}")
# The fastest runs are the least disturbed by whatever else the machine does.
print(f"  ratio of minimums       {min(setup_ms) / min(minimal_ms):7.2f}")
