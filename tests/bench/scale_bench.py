#!/usr/bin/env python3
"""The setup at product sizes of about 10, 75 and 300 MB.

For each size, a product is made from the stand-in executable with
tools/make_product.mjs (deterministic padding that compresses like a real
build, so no large file is kept anywhere) and embedded in the bench's own
builds, build/bench-linux and build/bench-windows. Per size it prints:

- compression: the build's own step (tools/embed_product.mjs, node's Brotli
  encoder at the builds' VONTREL_COMPRESSION, fast unless they were
  configured otherwise; the row names it), timed as `ninja payload/product.br` after
  the product changed, wall and CPU time (the CPU time is the steadier figure
  on a shared machine; the two builds compress side by side, one core each);
  with --cli, Debian's `brotli -q 9 -w 22` on the same file beside it, time
  and stream size; then the rest of the rebuild that a new product costs (the
  sources that use its size, assembling the stream into the image, linking),
  and, read from the build log, the job time of compiling everything else
  from scratch, for what a release build spends besides compressing;
- the setup's size;
- Linux: the silent install (`--silent --no-desktop`, test identity, a
  throw-away user) against its floor: `brotli -d` of the same stream into a
  file, one flush of that file, and a copy of a file the setup's size (the
  setup copies itself as the uninstaller); the medians, fastest and slowest,
  their ratio, both CPU times (less moved by other work on the machine than
  the wall times), and the setup's start-up alone (a folder refused at
  once);
- Wine: tests/bench/windows_extract_bench.py run on the Windows build, which
  sets the setup against extract_minimal.exe (the same decoder, flush and
  copy, and nothing else), its figures taken from its output;
- the peak of private memory: RssAnon of /proc/PID/status (anonymous pages
  resident; there is no swap to hide any), sampled every 2 ms on the program
  itself, under Wine on the process that runs the .exe (the one whose name
  Wine sets to the program's). The resident size is printed for contrast only:
  it grows with the part of the embedded stream that was read, which is
  file-backed and given back under pressure. The kernel keeps no peak of the
  anonymous part alone, so it is sampled; a spike shorter than the interval
  can be missed, the plateau of the decoder and its buffers cannot;
- progress reports: the engine reports after each 128 KiB written, then three
  times for the steps after the product, so ceil(size / 128 KiB) + 3; the
  silent runs drop them, so the figure is derived. With the window part, the
  count the page received is printed by window_progress_bench.mjs.

After the largest size, unless --no-window, the Linux build's window installs
that product under Xvfb (tests/bench/window_progress_bench.mjs): the size the
page shows, the progress events it received, their rate, and how late the page
saw the last reports. At the end both build folders get the stand-in product
back and the products are deleted (--keep leaves the largest in the builds).
Figures to read, not pass/fail tests.

    python3 tests/bench/scale_bench.py [--sizes 10,75,300] [--runs 5]
        [--no-wine] [--no-window] [--cli] [--keep]
"""
import argparse, filecmp, json, math, os, re, resource, shutil, statistics, subprocess, sys, tempfile, threading, time

from private_memory import AnonPeak, children, run, say

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.dirname(os.path.dirname(here))
CHUNK = 128 * 1024

parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
parser.add_argument("--sizes", default="10,75,300", help="product sizes in MB (10^6 bytes), comma separated")
parser.add_argument("--runs", type=int, default=5, help="timed runs of each program per size")
parser.add_argument("--linux-build", default=os.path.join(source, "build/bench-linux"))
parser.add_argument("--windows-build", default=os.path.join(source, "build/bench-windows"))
parser.add_argument("--no-wine", action="store_true", help="Linux only")
parser.add_argument("--no-window", action="store_true", help="skip the window install of the largest product")
parser.add_argument("--cli", action="store_true", help="also time Debian's brotli encoder on each product")
parser.add_argument("--keep", action="store_true",
                    help="leave the setups of the largest product built (its product file still goes)")
args = parser.parse_args()
sizes = [int(float(s) * 1_000_000) for s in args.sizes.split(",")]
wine = not args.no_wine
linux_build, windows_build = os.path.abspath(args.linux_build), os.path.abspath(args.windows_build)



def build_step(*cmd):
    """A build command, at low priority (other builds share the machine); its output only on failure."""
    return run(["nice", "-n", "10", *cmd], stdout=subprocess.DEVNULL, stderr=None)


# ---- builds ----

def embed(builds, product):
    """Puts `product` in each (build, preset). The compressions run side by
    side, one core each, as in a build of both presets; then the rest of each
    rebuild, one at a time. Returns per build the compression's (wall, CPU)
    and the rest's wall time."""
    for build, preset in builds:
        build_step("cmake", "--preset", preset, "-B", build, f"-DVONTREL_PRODUCT_FILE={product}")
    compress = [None] * len(builds)

    def one(i):
        compress[i] = build_step("ninja", "-C", builds[i][0], "payload/product.br")

    threads = [threading.Thread(target=one, args=(i,)) for i in range(len(builds))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if None in compress:
        sys.exit("compressing the product failed")
    return [(c, build_step("cmake", "--build", build, "--target", "vontrel-setup")[0])
            for c, (build, _) in zip(compress, builds)]


def compile_job_seconds(build, target):
    """Job time, from the build log, of every step the target needs except the payload's."""
    inputs = subprocess.run(["ninja", "-C", build, "-t", "inputs", target], capture_output=True, text=True,
                            check=True).stdout.split()
    wanted = {os.path.normpath(p) for p in inputs} | {target}
    total = 0
    with open(os.path.join(build, ".ninja_log")) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 5 or line.startswith("#"):
                continue
            out = os.path.normpath(parts[3])
            out = os.path.relpath(out, build) if os.path.isabs(out) else out
            if out in wanted and not out.startswith("payload/") and "vontrel_payload" not in out:
                total += int(parts[1]) - int(parts[0])
    return total / 1000


# ---- Linux ----

def linux_user(tmp):
    env = dict(os.environ, VONTREL_SETUP_TEST="1", NO_AT_BRIDGE="1")
    for var, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_DESKTOP_DIR", "desktop"), ("TMPDIR", "tmp"),
                     ("APPDATA", "appdata"), ("LOCALAPPDATA", "local")):
        env[var] = os.path.join(tmp, "user", sub)
        os.makedirs(env[var], exist_ok=True)
    os.makedirs(os.path.join(env["XDG_DATA_HOME"], "applications"), exist_ok=True)
    return env


def linux_install(setup, target, env, expect=0):
    """One silent install: wall time, CPU time, peak RssAnon KiB, peak resident KiB."""
    start = time.perf_counter()
    proc = subprocess.Popen([setup, "--silent", "--no-desktop", "--dir", target], env=env,
                            stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL if expect else None)
    with AnonPeak(lambda: [proc.pid], [("vontrel-setup", "setup")]) as anon:
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != expect:
        sys.exit(f"{setup} --silent ended with {os.waitstatus_to_exitcode(status)}")
    return elapsed, usage.ru_utime + usage.ru_stime, anon.peak.get("setup", 0), usage.ru_maxrss


def linux_floor(stream, setup, out_dir):
    """What an install has to do at least: decode, flush, copy the setup.
    Wall time and CPU time (the decoder's, and this thread's for the rest)."""
    product, copy = os.path.join(out_dir, "vontrel.exe"), os.path.join(out_dir, "uninstall.exe")
    start = time.perf_counter()
    proc = subprocess.Popen(["brotli", "-d", "-f", stream, "-o", product])
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        sys.exit("brotli -d failed")
    before = resource.getrusage(resource.RUSAGE_THREAD)
    fd = os.open(product, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)
    shutil.copyfile(setup, copy)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_THREAD)
    cpu = usage.ru_utime + usage.ru_stime + (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def measure_linux(size, tmp):
    setup = os.path.join(linux_build, "vontrel-setup")
    stream = os.path.join(linux_build, "payload", "product.br")
    env = linux_user(tmp)
    base = os.path.join(tmp, "linux")
    os.makedirs(base, exist_ok=True)

    # Untimed first runs warm the file cache for both, and check the result.
    target = os.path.join(base, "warm")
    linux_install(setup, target, env)
    if not filecmp.cmp(os.path.join(target, "vontrel.exe"), os.path.join(linux_build, "payload", "vontrel.exe"),
                       shallow=False):
        sys.exit("the installed vontrel.exe is not the product")
    shutil.rmtree(target)
    os.makedirs(target)
    linux_floor(stream, setup, target)
    shutil.rmtree(target)

    installs, floors, starts, anons, resident, install_cpu, floor_cpu = [], [], [], [], [], [], []
    for i in range(args.runs):
        target = os.path.join(base, f"install{i}")
        os.sync()  # neither run pays for the other's write-back
        t, cpu, anon, rss = linux_install(setup, target, env)
        if os.path.getsize(os.path.join(target, "vontrel.exe")) != size:
            sys.exit("the installed vontrel.exe has the wrong size")
        installs.append(t)
        install_cpu.append(cpu)
        anons.append(anon)
        resident.append(rss)
        shutil.rmtree(target)
        out = os.path.join(base, f"floor{i}")
        os.makedirs(out)
        os.sync()
        t, cpu = linux_floor(stream, setup, out)
        floors.append(t)
        floor_cpu.append(cpu)
        shutil.rmtree(out)
        t, _, _, _ = linux_install(setup, "/sys/vontrel-bench", env, expect=1)
        starts.append(t)
    return {"install": installs, "floor": floors, "start": starts, "anon": max(anons), "resident": max(resident),
            "install_cpu": install_cpu, "floor_cpu": floor_cpu}


# ---- Wine ----

WINE_LINES = {
    "setup": r"setup --silent .*?median\s+([\d.]+) ms \(fastest ([\d.]+), slowest ([\d.]+)\)",
    "setup_start": r"of which its start-up:\s+median\s+([\d.]+) ms \(a folder",
    "minimal": r"minimal \(extract, copy\):\s+median\s+([\d.]+) ms \(fastest ([\d.]+), slowest ([\d.]+)\)",
    "minimal_start": r"of which its start-up:\s+median\s+([\d.]+) ms \(no arguments",
    "resident": r"peak resident size: setup ([\d.]+) MiB, minimal ([\d.]+) MiB",
}


def measure_wine(tmp):
    """windows_extract_bench.py on the Windows build, its prefix inside `tmp`;
    RssAnon of the programs it starts is sampled meanwhile."""
    env = dict(os.environ, TMPDIR=tmp)
    proc = subprocess.Popen([sys.executable, os.path.join(here, "windows_extract_bench.py"), windows_build,
                             str(args.runs)], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    names = [("vontrel-setup", "setup"), ("extract_minim", "minimal")]
    with AnonPeak(lambda: children(proc.pid), names, every=0.005) as anon:
        text = proc.communicate()[0]
    if proc.returncode != 0:
        sys.exit(f"windows_extract_bench.py failed:\n{text}")
    figures = {"text": text, "anon": anon.peak}
    for key, pattern in WINE_LINES.items():
        m = re.search(pattern, text)
        if not m:
            sys.exit(f"cannot read {key} from windows_extract_bench.py:\n{text}")
        figures[key] = [float(g) / (1 if key == "resident" else 1000) for g in m.groups()]
    return figures


# ---- the run ----

def main():
    needed = ["node", "brotli", "cmake", "ninja"] + (["wine"] if wine else [])
    missing = [p for p in needed if not shutil.which(p)]
    if missing:
        sys.exit(f"missing {', '.join(missing)}: run scripts/bootstrap")
    # The input all products grow from: the Windows stand-in when the Windows
    # build takes part (it accepts only a Windows program), so both builds
    # carry the same stream.
    in_build = windows_build if wine else linux_build
    builds = [(linux_build, "linux")] + ([(windows_build, "windows")] if wine else [])
    for build, preset in builds:
        # Always with the stand-in: a run that was stopped half-way leaves the
        # build naming a product that is gone.
        say(f"configuring {build} with the stand-in product")
        build_step("cmake", "--preset", preset, "-B", build, "-DVONTREL_PRODUCT_FILE=")
    say("building the stand-in product and extract_minimal")
    build_step("cmake", "--build", in_build, "--target", "vontrel_product")
    stand_in = os.path.join(in_build, "product", "vontrel.exe")
    if wine:
        build_step("cmake", "--build", windows_build, "--target", "extract_minimal")

    results = {}
    tmp = tempfile.mkdtemp(prefix="vontrel-scale.")
    try:
        for size in sizes:
            mb = size / 1e6
            r = results[size] = {"size": size}
            product = os.path.join(tmp, f"product-{size}.exe")
            say(f"\n== {mb:g} MB: making the product")
            subprocess.run(["node", os.path.join(source, "tools/make_product.mjs"), "--input", stand_in,
                            "--size", str(size), "--out", product], check=True, stdout=subprocess.DEVNULL)

            if args.cli:
                say("   brotli -q 9 -w 22 (Debian's encoder)")
                cli = os.path.join(tmp, "cli.br")
                r["cli"] = run(["nice", "-n", "10", "brotli", "-q", "9", "-w", "22", "-f", "-o", cli, product])
                r["cli_bytes"] = os.path.getsize(cli)
                os.remove(cli)

            say("   compressing, linking")
            embedded = embed(builds, product)
            r["linux_compress"], r["linux_rest"] = embedded[0]
            if wine:
                r["windows_compress"], r["windows_rest"] = embedded[1]
                r["windows_setup"] = os.path.getsize(os.path.join(windows_build, "vontrel-setup.exe"))
            r["stream"] = os.path.getsize(os.path.join(linux_build, "payload", "product.br"))
            with open(os.path.join(linux_build, "payload", "compression.json")) as f:
                made = json.load(f)
            r["setting"] = f"{made['compression']}: q{made['quality']} w{made['lgwin']}"
            r["linux_setup"] = os.path.getsize(os.path.join(linux_build, "vontrel-setup"))
            say(f"   Linux: {args.runs} silent installs against brotli -d, flush and copy")
            r["linux"] = measure_linux(size, tmp)

            if not args.no_window and size == max(sizes):
                say(f"   Linux window: installing {mb:g} MB through the page")
                win = subprocess.run(["node", os.path.join(here, "window_progress_bench.mjs"), linux_build],
                                     capture_output=True, text=True)
                r["window"] = win.stdout + (win.stderr if win.returncode else "")

            if wine:
                say(f"   Wine: windows_extract_bench.py, {args.runs} runs")
                r["wine"] = measure_wine(tmp)
            os.remove(product)
            if size != sizes[-1]:
                report(results)  # as far as measured, so a long run shows its figures early
        report(results, final=True)
    finally:
        # First, so the products go even when putting the stand-in back fails.
        shutil.rmtree(tmp, ignore_errors=True)
        if not args.keep:
            say("\nputting the stand-in product back in the bench builds")
            for build, preset in builds:
                build_step("cmake", "--preset", preset, "-B", build, "-DVONTREL_PRODUCT_FILE=")
                build_step("cmake", "--build", build, "--target", "vontrel-setup")


def report(results, final=False):
    out = sys.stdout if final else sys.stderr
    cols = list(results)
    width = 20

    def row(label, cell, note=""):
        cells = []
        for size in cols:
            try:
                cells.append(cell(results[size]))
            except (KeyError, TypeError, ZeroDivisionError):
                cells.append("")
        if not any(cells):
            return  # a part that was not run
        print(f"{label:<44}" + "".join(f"{c:>{width}}" for c in cells) + (f"   {note}" if note else ""), file=out)

    def timed(xs):
        return f"{statistics.median(xs):.3f} s"

    def spread(xs):
        return f"{min(xs):.2f}–{max(xs):.2f}"

    def heading(text, key):
        if any(key in r for r in results.values()):
            print(text, file=out)

    mib = lambda kib: f"{kib / 1024:.1f} MiB"
    print(f"\nproducts made from the stand-in with make_product.mjs; medians of {args.runs} runs", file=out)
    row("product", lambda r: f"{r['size'] / 1e6:g} MB")
    row("product bytes", lambda r: f"{r['size']:,}")
    heading("compression", "linux_compress")
    row("  setting (VONTREL_COMPRESSION)", lambda r: r["setting"])
    row("  build step (Linux build)", lambda r: f"{r['linux_compress'][0]:.1f} s", "wall")
    row("    CPU", lambda r: f"{r['linux_compress'][1]:.1f} s")
    row("  build step (Windows build)", lambda r: f"{r['windows_compress'][0]:.1f} s", "wall")
    row("    CPU", lambda r: f"{r['windows_compress'][1]:.1f} s")
    row("  stream, node", lambda r: f"{r['stream']:,}")
    row("    ÷ product", lambda r: f"{r['stream'] / r['size']:.3f}")
    row("  Debian brotli -q 9 -w 22", lambda r: f"{r['cli'][0]:.1f} s", "wall")
    row("    CPU", lambda r: f"{r['cli'][1]:.1f} s")
    row("  stream, brotli CLI", lambda r: f"{r['cli_bytes']:,}")
    row("    CLI ÷ node", lambda r: f"{r['cli_bytes'] / r['stream']:.4f}")
    row("  rest of the rebuild (Linux)", lambda r: f"{r['linux_rest']:.1f} s", "sources using the size, assembly, link")
    row("  rest of the rebuild (Windows)", lambda r: f"{r['windows_rest']:.1f} s", "wall")
    heading("setup size", "linux_setup")
    row("  Linux vontrel-setup", lambda r: f"{r['linux_setup']:,}")
    row("  Windows vontrel-setup.exe", lambda r: f"{r['windows_setup']:,}")
    heading("Linux silent install", "linux")
    row("  install", lambda r: timed(r["linux"]["install"]))
    row("    fastest–slowest", lambda r: spread(r["linux"]["install"]))
    row("  floor: brotli -d, flush, copy", lambda r: timed(r["linux"]["floor"]))
    row("    fastest–slowest", lambda r: spread(r["linux"]["floor"]))
    row("  install ÷ floor", lambda r: f"{statistics.median(r['linux']['install']) / statistics.median(r['linux']['floor']):.2f}",
        "goal ≤ 1.10")
    row("  CPU time: install, floor",
        lambda r: f"{statistics.median(r['linux']['install_cpu']):.2f}, {statistics.median(r['linux']['floor_cpu']):.2f} s")
    row("  of the install: start-up alone", lambda r: timed(r["linux"]["start"]))
    row("  (install − start-up) ÷ floor",
        lambda r: f"{(statistics.median(r['linux']['install']) - statistics.median(r['linux']['start'])) / statistics.median(r['linux']['floor']):.2f}")
    row("  private memory peak (RssAnon)", lambda r: mib(r["linux"]["anon"]))
    row("  resident peak (for contrast)", lambda r: mib(r["linux"]["resident"]))
    heading("Wine silent install (windows_extract_bench.py)", "wine")
    row("  setup", lambda r: f"{r['wine']['setup'][0]:.3f} s")
    row("    fastest–slowest", lambda r: f"{r['wine']['setup'][1]:.2f}–{r['wine']['setup'][2]:.2f}")
    row("  minimal: decode, flush, copy", lambda r: f"{r['wine']['minimal'][0]:.3f} s")
    row("    fastest–slowest", lambda r: f"{r['wine']['minimal'][1]:.2f}–{r['wine']['minimal'][2]:.2f}")
    row("  setup ÷ minimal", lambda r: f"{r['wine']['setup'][0] / r['wine']['minimal'][0]:.2f}")
    row("  setup − minimal", lambda r: f"{(r['wine']['setup'][0] - r['wine']['minimal'][0]) * 1000:.0f} ms")
    row("  start-ups: setup, minimal",
        lambda r: f"{r['wine']['setup_start'][0] * 1000:.0f}, {r['wine']['minimal_start'][0] * 1000:.0f} ms")
    row("  remainder without start-ups",
        lambda r: f"{((r['wine']['setup'][0] - r['wine']['setup_start'][0]) - (r['wine']['minimal'][0] - r['wine']['minimal_start'][0])) * 1000:.0f} ms")
    row("  private memory peak, setup", lambda r: mib(r["wine"]["anon"]["setup"]))
    row("  private memory peak, minimal", lambda r: mib(r["wine"]["anon"]["minimal"]))
    row("  resident peak, setup (for contrast)", lambda r: f"{r['wine']['resident'][0]:.1f} MiB")
    row("progress reports (derived)", lambda r: f"{math.ceil(r['size'] / CHUNK) + 3:,}",
        "⌈size ÷ 128 KiB⌉ + 3")

    if len(cols) >= 2:
        small, large = results[cols[0]], results[cols[-1]]
        growth = []
        for label, get in (("Linux setup", lambda r: r["linux"]["anon"]), ("Wine setup", lambda r: r["wine"]["anon"]["setup"]),
                           ("Wine minimal", lambda r: r["wine"]["anon"]["minimal"])):
            try:
                growth.append(f"{label} {(get(large) - get(small)) / 1024:+.2f} MiB")
            except (KeyError, TypeError):
                pass
        print(f"private memory, {cols[0] / 1e6:g} → {cols[-1] / 1e6:g} MB: {', '.join(growth)}   goal ≤ 1 MiB", file=out)
    if final:
        compile_s = [f"Linux {compile_job_seconds(linux_build, 'vontrel-setup'):.0f} s"]
        if wine:
            compile_s.append(f"Windows {compile_job_seconds(windows_build, 'vontrel-setup.exe'):.0f} s")
        print(f"compiling everything else from scratch (job time in the build log): {', '.join(compile_s)}", file=out)
        for size in cols:
            if "window" in results[size]:
                print(f"\nwindow, {size / 1e6:g} MB product:\n{results[size]['window'].rstrip()}", file=out)


main()
