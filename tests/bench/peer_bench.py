#!/usr/bin/env python3
"""Our release setup beside an NSIS setup of the same real program, under Wine.

Builds our Windows setup around the product given with --product (a real
64-bit Windows program of 100-300 MB, e.g. a JavaScript runtime's Windows x64
build from the npm registry) at the release's compression, in a build folder
of its own (build/bench-peer-windows, from the windows preset), and NSIS's
per-user setup of the same file with Debian's makensis: one solid LZMA stream
(`SetCompressor /SOLID lzma`), `RequestExecutionLevel user`, the install
folder under $LOCALAPPDATA, the uninstall entry under HKCU, a Start-menu link
and an uninstaller, which is what ours does. Then, in one run under Wine in a
throw-away prefix of its own, it prints:

- both setups' sizes and their ratio, beside `xz -9e` of the product (the
  LZMA reference: the most an LZMA setup could gain);
- the time our release compression took (the build's own step, as
  tools/embed_product.mjs recorded it in payload/compression.json) and
  makensis's;
- both silent installs (ours `--silent --dir`, NSIS's `/S /D=`), alternating,
  each into a new folder under the user's local application data, after an
  untimed run of each that also checks what they installed: median, fastest
  and slowest, and the ratio;
- the share of our install's time that its check of the product takes (the
  setup's own checksum code over the product, timed under Wine by
  checksum_time.exe);
- both installers' peak private memory: RssAnon of the installer's process,
  sampled as scale_bench.py does (tests/bench/private_memory.py), and the
  ratio.

Figures to read, not pass/fail tests. Needs Debian's nsis and xz-utils
besides what scripts/bootstrap installs.

    python3 tests/bench/peer_bench.py --product FILE [--runs 5] [--build DIR]
"""
import argparse, filecmp, json, os, shutil, statistics, struct, subprocess, sys, tempfile, time

from private_memory import AnonPeak, children, run, say

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.dirname(os.path.dirname(here))

parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
parser.add_argument("--product", required=True, help="a 64-bit Windows program to install")
parser.add_argument("--runs", type=int, default=5, help="timed installs of each setup")
parser.add_argument("--build", default=os.path.join(source, "build/bench-peer-windows"))



def cache_value(name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(f"{name}:"):
                return line.rstrip("\n").split("=", 1)[1]
    sys.exit(f"{build}/CMakeCache.txt has no {name}")


def file_alignment(exe):
    with open(exe, "rb") as f:
        head = f.read(4096)
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    return struct.unpack_from("<I", head, pe + 24 + 36)[0]


# ---- our setup ----

def build_ours():
    say(f"configuring {build} with {product} at the best compression")
    run(["cmake", "--preset", "windows", "-B", build, f"-DVONTREL_PRODUCT_FILE={product}",
         "-DVONTREL_COMPRESSION=best"], stdout=subprocess.DEVNULL)
    stream = os.path.join(build, "payload", "product.br")
    before = os.path.getmtime(stream) if os.path.exists(stream) else None
    say("building the setup (a quality 11 compression of a large product takes many minutes; its progress shows)")
    # The build's output goes to standard error, as everything but the figures.
    run(["nice", "-n", "10", "cmake", "--build", build, "--target", "vontrel-setup", "checksum_time"], stdout=sys.stderr)
    with open(os.path.join(build, "payload", "compression.json")) as f:
        made = json.load(f)
    if made["compression"] != "best" or made["product"] != os.path.getsize(product):
        sys.exit(f"{build}/payload/compression.json is not a best compression of {product}: {made}")
    made["now"] = before != os.path.getmtime(stream)
    return made


# ---- NSIS ----

NSIS_SCRIPT = r"""
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
Name "Vontrel (NSIS)"
OutFile "{out}"
InstallDir "$LOCALAPPDATA\Vontrel (NSIS)"
Page directory
Page instfiles

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VontrelNSIS"

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=vontrel.exe" "{product}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Vontrel (NSIS).lnk" "$INSTDIR\vontrel.exe"
  WriteRegStr HKCU "${{KEY}}" "DisplayName" "Vontrel (NSIS)"
  WriteRegStr HKCU "${{KEY}}" "DisplayVersion" "{version}"
  WriteRegStr HKCU "${{KEY}}" "DisplayIcon" "$INSTDIR\vontrel.exe"
  WriteRegStr HKCU "${{KEY}}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${{KEY}}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${{KEY}}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${{KEY}}" "EstimatedSize" {kib}
  WriteRegDWORD HKCU "${{KEY}}" "NoModify" 1
  WriteRegDWORD HKCU "${{KEY}}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\vontrel.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Vontrel (NSIS).lnk"
  DeleteRegKey HKCU "${{KEY}}"
SectionEnd
"""


def build_nsis(tmp, version):
    script = os.path.join(tmp, "nsis-setup.nsi")
    out = os.path.join(tmp, "nsis-setup.exe")
    with open(script, "w") as f:
        f.write(NSIS_SCRIPT.format(out=out, product=product, version=version,
                                   kib=(os.path.getsize(product) + 1023) // 1024))
    say("makensis: NSIS's setup of the same product (solid LZMA)")
    wall, cpu = run(["nice", "-n", "10", "makensis", "-V2", "-NOCD", script], stdout=subprocess.DEVNULL)
    return out, wall, cpu


def xz_reference(tmp):
    say("xz -9e of the product (the LZMA reference)")
    out = os.path.join(tmp, "product.xz")
    with open(out, "wb") as f:
        wall, cpu = run(["nice", "-n", "10", "xz", "-9e", "-T1", "-c", product], stdout=f)
    size = os.path.getsize(out)
    os.remove(out)
    return size, wall, cpu


# ---- Wine ----

def install(cmd, env, name):
    """One silent install: wall time and peak RssAnon (KiB) of the installer's process."""
    start = time.perf_counter()
    proc = subprocess.Popen(["wine", *cmd], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    # The installer runs some levels below `wine` (a script, the loader); any
    # process of its name down there is watched.
    def watched():
        found, todo = [], [proc.pid]
        while todo:
            pid = todo.pop()
            found.append(pid)
            todo.extend(children(pid))
        return found
    with AnonPeak(watched, [(name[:15], "installer")]) as anon:
        _, status, _ = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{name} ended with {os.waitstatus_to_exitcode(status)}: {err.strip()}")
    return elapsed, anon.peak.get("installer", 0)


def measure_wine(tmp, ours, nsis):
    env = dict(os.environ, WINEPREFIX=os.path.join(tmp, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    env.pop("VONTREL_SETUP_TEST", None)  # the real identity, as a user runs it
    # wine-run makes the prefix and starts its server, which stays up for
    # every run, so no install pays for booting Wine.
    subprocess.run([os.path.join(source, "tests", "wine-run"), "cmd.exe", "/c", "exit"], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = subprocess.run(["wine", "cmd.exe", "/c", "echo %LOCALAPPDATA%"], env=env, capture_output=True,
                           text=True, check=True).stdout.strip()
    unix_local = subprocess.run(["winepath", "-u", local], env=env, capture_output=True, text=True,
                                check=True).stdout.strip()
    # Copied into the prefix's C: drive, as a downloaded setup would be.
    downloads = os.path.join(env["WINEPREFIX"], "drive_c", "bench")
    os.makedirs(downloads)
    setups = {"ours": shutil.copy(ours, os.path.join(downloads, "vontrel-setup.exe")),
              "nsis": shutil.copy(nsis, os.path.join(downloads, "nsis-setup.exe"))}

    def command(who, folder):
        target = f"{local}\\{folder}"
        exe = "C:\\bench\\" + os.path.basename(setups[who])
        return [exe, "--silent", "--dir", target] if who == "ours" else [exe, "/S", f"/D={target}"]

    times = {"ours": [], "nsis": [], "checksum": []}
    peaks = {"ours": [], "nsis": []}
    try:
        say("   our check of the product, timed alone")
        timed = subprocess.run(["wine", os.path.join(build, "tests", "checksum_time.exe"), product, "9"], env=env,
                               capture_output=True, text=True, check=True).stdout.split()
        times["checksum"].append(float(timed[0]) / 1000)
        for who in ("ours", "nsis"):
            say(f"   untimed first install: {who}")
            install(command(who, f"warm-{who}"), env, os.path.basename(setups[who]))
            installed = os.path.join(unix_local, f"warm-{who}")
            if not filecmp.cmp(os.path.join(installed, "vontrel.exe"), product, shallow=False):
                sys.exit(f"{who}: the installed vontrel.exe is not the product")
            if not os.path.exists(os.path.join(installed, "uninstall.exe")):
                sys.exit(f"{who}: no uninstall.exe in {installed}")
            shutil.rmtree(installed)
        for i in range(args.runs):
            for who in ("ours", "nsis"):
                say(f"   run {i + 1} of {args.runs}: {who}")
                os.sync()  # neither pays for the other's write-back
                t, peak = install(command(who, f"{who}{i}"), env, os.path.basename(setups[who]))
                times[who].append(t)
                peaks[who].append(peak)
                shutil.rmtree(os.path.join(unix_local, f"{who}{i}"))
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    return times, peaks


def main():
    global args, product, build
    args = parser.parse_args()
    product, build = os.path.abspath(args.product), os.path.abspath(args.build)
    needed = {"makensis": "nsis", "xz": "xz-utils", "wine": "wine", "cmake": "cmake", "ninja": "ninja-build",
              "node": "nodejs"}
    missing = sorted({pkg for tool, pkg in needed.items() if not shutil.which(tool)})
    if missing:
        sys.exit(f"missing programs: apt-get install {' '.join(missing)}")
    checked = subprocess.run(["node", os.path.join(source, "tools", "check_product.mjs"), product],
                             capture_output=True, text=True)
    if checked.returncode:
        sys.exit(checked.stderr.strip())

    made = build_ours()
    ours = os.path.join(build, "vontrel-setup.exe")
    with open(os.path.join(build, "generated", "version.h")) as f:
        version = next(line.split('"')[1] for line in f if line.startswith("#define VONTREL_VERSION "))
    tmp = tempfile.mkdtemp(prefix="vontrel-peer.")
    try:
        nsis, nsis_wall, nsis_cpu = build_nsis(tmp, version)
        xz_bytes, xz_wall, xz_cpu = xz_reference(tmp)
        say(f"Wine: {args.runs} silent installs of each, alternating")
        times, peaks = measure_wine(tmp, ours, nsis)
        report(made, ours, nsis, (nsis_wall, nsis_cpu), (xz_bytes, xz_wall, xz_cpu), times, peaks)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def report(made, ours, nsis, nsis_time, xz, times, peaks):
    size = os.path.getsize(product)
    ours_bytes, nsis_bytes = os.path.getsize(ours), os.path.getsize(nsis)
    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    nsis_version = subprocess.run(["makensis", "-VERSION"], capture_output=True, text=True).stdout.strip()
    mb = lambda n: f"{n / 1e6:.2f} MB"
    mib = lambda kib: f"{kib / 1024:.1f} MiB"
    timed = lambda xs: f"{statistics.median(xs):.2f} s ({min(xs):.2f}–{max(xs):.2f})"
    print(f"\nproduct: {product}, {size:,} bytes; {wine}, makensis {nsis_version}; {args.runs} installs each")
    print(f"our image's file alignment: {file_alignment(ours)} bytes")
    print(f"\n{'':<40}{'ours':>22}{'NSIS':>22}{'ours ÷ NSIS':>14}")
    print(f"{'setup size':<40}{ours_bytes:>22,}{nsis_bytes:>22,}{ours_bytes / nsis_bytes:>14.4f}")
    print(f"{'':<40}{mb(ours_bytes):>22}{mb(nsis_bytes):>22}")
    med = {who: statistics.median(t) for who, t in times.items() if who != "checksum"}
    print(f"{'silent install, median (fastest–slowest)':<40}{timed(times['ours']):>22}{timed(times['nsis']):>22}"
          f"{med['ours'] / med['nsis']:>14.2f}")
    print(f"{'  of which our check of the product':<40}{times['checksum'][0]:>20.3f} s"
          f"{'':>22}{'':>14}  ({times['checksum'][0] / med['ours'] * 100:.2f}% of our install)")
    print(f"{'peak private memory (RssAnon)':<40}{mib(max(peaks['ours'])):>22}{mib(max(peaks['nsis'])):>22}"
          f"{max(peaks['ours']) / max(peaks['nsis']):>14.1f}")
    print(f"{'compression (wall, CPU)':<40}{made['seconds']:>13.0f} s, {made['cpu_seconds']:.0f} s"
          f"{nsis_time[0]:>13.0f} s, {nsis_time[1]:.0f} s")
    xz_bytes, xz_wall, xz_cpu = xz
    print(f"\nour stream: {made['stream']:,} bytes (quality {made['quality']}, window {made['lgwin']}), "
          f"{made['stream'] / size:.3f} of the product; setup overhead {ours_bytes - made['stream']:,} bytes")
    print(f"xz -9e of the product: {xz_bytes:,} bytes in {xz_wall:.0f} s; our stream ÷ xz {made['stream'] / xz_bytes:.4f}, "
          f"NSIS setup ÷ xz {nsis_bytes / xz_bytes:.4f}")
    print(f"our compression {'ran in this bench' if made['now'] else 'was already built; the time is the one the build recorded'}: "
          f"{made['seconds'] / 60:.1f} min wall, {made['cpu_seconds'] / 60:.1f} min CPU, "
          f"{size / 1e6 / made['seconds']:.2f} MB/s")


if __name__ == "__main__":
    main()
