#!/usr/bin/env python3
"""Our release setup beside an NSIS setup and a 7-Zip archive of the same real program.

Builds our Windows setup around the product given with --product (a real
64-bit Windows program of 100-300 MB, e.g. a JavaScript runtime's Windows x64
build from the npm registry) at the release's compression, in a build folder
of its own (build/bench-peer-windows, from the windows preset), and NSIS's
per-user setup of the same file with Debian's makensis: one solid LZMA stream
(`SetCompressor /SOLID lzma`), `RequestExecutionLevel user`, the install
folder under $LOCALAPPDATA, the uninstall entry under HKCU, a Start-menu link
and an uninstaller, which is what ours does. Beside them goes 7-Zip's archive
of the same file at its strongest setting (`7zz a -mx9`, which applies its x86
filter to the program; the method it used is printed). Debian's 7zip has no
Windows self-extracting module, so no 7-Zip setup can be built here: its size
is the archive's alone, and its install is `7zz x` run natively. Then, in one
run under Wine in a throw-away prefix of its own, it prints:

- both setups' sizes and their ratio, beside `xz -9e` of the product (the
  LZMA reference: the most an LZMA setup could gain) and the 7-Zip archive;
- both silent installs (ours `--silent --dir`, NSIS's `/S /D=`) and the
  archive's native extraction, alternating, each into a new folder (the
  setups' under the user's local application data) after an os.sync() and
  after an untimed run of each that also checks what it wrote: median,
  fastest and slowest, and the ratios;
- the share of our install's time that its check of the product takes (the
  setup's own checksum code over the product, timed under Wine by
  checksum_time.exe);
- both installers' peak private memory: RssAnon of the installer's process,
  sampled as scale_bench.py does (tests/bench/private_memory.py), and the
  ratio;
- the time from download to installed at 10, 50 and 200 Mbit/s of ours,
  NSIS's and the 7-Zip archive: the download computed as size x 8 / rate,
  plus the measured median install (the archive's native extraction), with
  each row's ratio against NSIS and against 7-Zip;
- the compression's wall and CPU time: ours on every core as the build's own
  step took it (tools/embed_product.mjs records it in
  payload/compression.json, with the threads and pieces it used), with
  --one-core once more on one thread, beside makensis's, 7-Zip's and xz's,
  and the ratios ours / makensis.

Figures to read, not pass/fail tests. Needs Debian's nsis, 7zip and xz-utils
besides what scripts/bootstrap installs.

    python3 tests/bench/peer_bench.py --product FILE [--runs 5] [--one-core] [--build DIR]
"""
import argparse, filecmp, json, os, shutil, statistics, struct, subprocess, sys, tempfile, time

from private_memory import AnonPeak, children, run, say

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.dirname(os.path.dirname(here))

parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
parser.add_argument("--product", required=True, help="a 64-bit Windows program to install")
parser.add_argument("--runs", type=int, default=5, help="timed installs of each setup")
parser.add_argument("--build", default=os.path.join(source, "build/bench-peer-windows"))
parser.add_argument("--one-core", action="store_true",
                    help="also time our compression on one thread (as long again as a one-core build)")

# Download rates of the table from download to installed, in Mbit/s.
RATES = (10, 50, 200)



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


def one_core(tmp):
    """Our release compression of the product once more, on one thread: what
    the build's step costs a machine of one core."""
    out = os.path.join(tmp, "one-core")
    say("our compression on one thread (--one-core)")
    run(["nice", "-n", "10", "node", os.path.join(source, "tools", "embed_product.mjs"), "--input", product,
         "--out-dir", out, "--compression", "best", "--threads", "1"], stdout=sys.stderr)
    with open(os.path.join(out, "compression.json")) as f:
        made = json.load(f)
    shutil.rmtree(out)
    if made["compression"] != "best" or made["product"] != os.path.getsize(product) or made.get("threads", 1) != 1:
        sys.exit(f"the one-thread compression recorded something else: {made}")
    return made


# ---- 7-Zip ----

def archive_method(archive):
    """The method 7-Zip used for the file it holds, as `7zz l -slt` names it."""
    listed = subprocess.run(["7zz", "l", "-slt", archive], capture_output=True, text=True, check=True).stdout
    # The archive's own Method line comes first; the file's, with its filter in order, last.
    return [line.split("=", 1)[1].strip() for line in listed.splitlines() if line.startswith("Method = ")][-1]


def seven_zip(tmp):
    """7-Zip's archive of the product at its strongest setting, holding it under
    the name the setups install."""
    folder = os.path.join(tmp, "7z-input")
    os.makedirs(folder)
    try:
        os.link(product, os.path.join(folder, "vontrel.exe"))
    except OSError:
        shutil.copyfile(product, os.path.join(folder, "vontrel.exe"))
    archive = os.path.join(tmp, "vontrel.7z")
    say("7zz a -mx9: 7-Zip's archive of the product")
    cmd = ["nice", "-n", "10", "7zz", "a", "-mx9", "-bso0", "-bsp0", archive, "vontrel.exe"]
    wall, cpu = run(cmd, cwd=folder, stdout=subprocess.DEVNULL)
    method = archive_method(archive)
    if "BCJ" not in method:
        # -mx9 picks the x86 filter from the file's content; when it did not,
        # it is asked for, so the archive is 7-Zip at its best on a program.
        say(f"   -mx9 alone used {method}: again with -mf=BCJ2")
        os.remove(archive)
        wall, cpu = run(cmd[:5] + ["-mf=BCJ2"] + cmd[5:], cwd=folder, stdout=subprocess.DEVNULL)
        method = archive_method(archive)
    shutil.rmtree(folder)
    return archive, method, wall, cpu


def extract(archive, folder):
    """One native extraction of the archive into a new folder: wall time."""
    return run(["7zz", "x", "-bso0", "-bsp0", "-y", f"-o{folder}", archive], stdout=subprocess.DEVNULL)[0]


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


def measure(tmp, ours, nsis, archive):
    """Every timed run, in one Wine prefix: the check of the product alone, then
    the three installs alternating (7-Zip's natively, outside Wine)."""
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
    # The archive's folders sit on the same file system as the prefix.
    extracted = os.path.join(tmp, "extracted")

    def command(who, folder):
        target = f"{local}\\{folder}"
        exe = "C:\\bench\\" + os.path.basename(setups[who])
        return [exe, "--silent", "--dir", target] if who == "ours" else [exe, "/S", f"/D={target}"]

    def once(who, folder):
        """One install of `who` into `folder`: its time, its peak and where it wrote."""
        if who == "7z":
            return extract(archive, os.path.join(extracted, folder)), None, os.path.join(extracted, folder)
        t, peak = install(command(who, folder), env, os.path.basename(setups[who]))
        return t, peak, os.path.join(unix_local, folder)

    kinds = ("ours", "nsis", "7z")
    times = {"ours": [], "nsis": [], "7z": [], "checksum": []}
    peaks = {"ours": [], "nsis": []}
    try:
        say("   our check of the product, timed alone")
        timed = subprocess.run(["wine", os.path.join(build, "tests", "checksum_time.exe"), product, "9"], env=env,
                               capture_output=True, text=True, check=True).stdout.split()
        times["checksum"].append(float(timed[0]) / 1000)
        for who in kinds:
            say(f"   untimed first install: {who}")
            _, _, installed = once(who, f"warm-{who}")
            if not filecmp.cmp(os.path.join(installed, "vontrel.exe"), product, shallow=False):
                sys.exit(f"{who}: the installed vontrel.exe is not the product")
            if who != "7z" and not os.path.exists(os.path.join(installed, "uninstall.exe")):
                sys.exit(f"{who}: no uninstall.exe in {installed}")
            shutil.rmtree(installed)
        for i in range(args.runs):
            for who in kinds:
                say(f"   run {i + 1} of {args.runs}: {who}")
                os.sync()  # none pays for another's write-back
                t, peak, installed = once(who, f"{who}{i}")
                times[who].append(t)
                if peak is not None:
                    peaks[who].append(peak)
                shutil.rmtree(installed)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    return times, peaks


def main():
    global args, product, build
    args = parser.parse_args()
    product, build = os.path.abspath(args.product), os.path.abspath(args.build)
    needed = {"makensis": "nsis", "7zz": "7zip", "xz": "xz-utils", "wine": "wine", "cmake": "cmake",
              "ninja": "ninja-build", "node": "nodejs"}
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
        single = one_core(tmp) if args.one_core else None
        nsis, nsis_wall, nsis_cpu = build_nsis(tmp, version)
        archive, method, seven_wall, seven_cpu = seven_zip(tmp)
        xz_bytes, xz_wall, xz_cpu = xz_reference(tmp)
        say(f"Wine: {args.runs} silent installs of each setup and native extractions of the archive, alternating")
        times, peaks = measure(tmp, ours, nsis, archive)
        report(made, single, ours, nsis, (nsis_wall, nsis_cpu), (archive, method, seven_wall, seven_cpu),
               (xz_bytes, xz_wall, xz_cpu), times, peaks)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def version_of(cmd):
    return subprocess.run(cmd, capture_output=True, text=True).stdout.strip()


def report(made, single, ours, nsis, nsis_time, seven, xz, times, peaks):
    size = os.path.getsize(product)
    archive, method, seven_wall, seven_cpu = seven
    xz_bytes, xz_wall, xz_cpu = xz
    sizes = {"ours": os.path.getsize(ours), "nsis": os.path.getsize(nsis), "7z": os.path.getsize(archive)}
    med = {who: statistics.median(times[who]) for who in sizes}
    wine = version_of(["wine", "--version"])
    nsis_version = version_of(["makensis", "-VERSION"])
    seven_version = version_of(["7zz"]).splitlines()[0].split()[2]  # "7-Zip (z) 26.02 (x64) : ..."
    mb = lambda n: f"{n / 1e6:.2f} MB"
    mib = lambda kib: f"{kib / 1024:.1f} MiB"
    timed = lambda xs: f"{statistics.median(xs):.2f} s ({min(xs):.2f}–{max(xs):.2f})"
    # A figure the compression tool did not record (an older one) shows as a dash.
    known = lambda value, form="{}": "—" if value is None else form.format(value)

    print(f"\nproduct: {product}, {size:,} bytes; {wine}, makensis {nsis_version}, 7-Zip {seven_version}; "
          f"{args.runs} installs each")
    print(f"our image's file alignment: {file_alignment(ours)} bytes")

    label, col, ratio = 40, 22, 14
    print(f"\n{'':<{label}}{'ours':>{col}}{'NSIS':>{col}}{'7-Zip archive¹':>{col}}"
          f"{'ours ÷ NSIS':>{ratio}}{'ours ÷ 7-Zip':>{ratio}}")
    print(f"{'size':<{label}}{sizes['ours']:>{col},}{sizes['nsis']:>{col},}{sizes['7z']:>{col},}"
          f"{sizes['ours'] / sizes['nsis']:>{ratio}.4f}{sizes['ours'] / sizes['7z']:>{ratio}.4f}")
    print(f"{'':<{label}}{mb(sizes['ours']):>{col}}{mb(sizes['nsis']):>{col}}{mb(sizes['7z']):>{col}}")
    print(f"{'install², median (fastest–slowest)':<{label}}{timed(times['ours']):>{col}}{timed(times['nsis']):>{col}}"
          f"{timed(times['7z']):>{col}}{med['ours'] / med['nsis']:>{ratio}.2f}{med['ours'] / med['7z']:>{ratio}.2f}")
    print(f"{'  of which our check of the product':<{label}}{times['checksum'][0]:>{col - 2}.3f} s"
          f"  ({times['checksum'][0] / med['ours'] * 100:.2f}% of our install)")
    print(f"{'peak private memory (RssAnon)':<{label}}{mib(max(peaks['ours'])):>{col}}{mib(max(peaks['nsis'])):>{col}}"
          f"{'—':>{col}}{max(peaks['ours']) / max(peaks['nsis']):>{ratio}.1f}")
    print(f"¹ 7zz a -mx9, method {method}.\n"
          "  The archive alone: Debian's 7zip has no Windows self-extracting module, so no 7-Zip setup\n"
          "  can be built on this machine; one would add its module to this size.")
    print("² ours and NSIS: silent install under Wine; 7-Zip: native extraction (7zz x on Linux, outside Wine).")

    rows = {"ours": "ours", "nsis": "NSIS", "7z": "7-Zip archive (native extraction)"}
    whole = {who: [sizes[who] * 8 / (rate * 1e6) + med[who] for rate in RATES] for who in rows}
    col = 14
    print(f"\n{'time from download to installed':<{label}}" + "".join(f"{f'{r} Mbit/s':>{col}}" for r in RATES))
    for who, name in rows.items():
        print(f"{name:<{label}}" + "".join(f"{f'{t:.2f} s':>{col}}" for t in whole[who]))
        for other in ("nsis", "7z"):
            if other != who:
                print(f"{'  ÷ ' + ('NSIS' if other == 'nsis' else '7-Zip'):<{label}}"
                      + "".join(f"{t / o:>{col}.2f}" for t, o in zip(whole[who], whole[other])))
    print("download: size × 8 ÷ rate, computed, not measured; installed: the median install above\n"
          "(ours and NSIS silent under Wine, the 7-Zip archive's native extraction).")

    print(f"\n{'compression':<{label}}{'wall':>9}{'CPU':>9}{'CPU ÷ wall':>12}{'threads':>9}{'pieces':>8}"
          f"{'piece size':>12}{'bytes out':>14}")

    def line(name, wall, cpu, out, pieces=""):
        print(f"{name:<{label}}{wall:>7.1f} s{cpu:>7.1f} s{cpu / wall:>12.1f}{pieces}{out:>14,}".rstrip())

    def ours_line(name, of):
        pieces = (f"{known(of.get('threads')):>9}{known(of.get('pieces')):>8}"
                  f"{known(of.get('piece_size') and of['piece_size'] / 2**20, '{:.1f} MiB'):>12}")
        line(name, of["seconds"], of["cpu_seconds"], of["stream"], pieces)
        print(f"{'  ÷ makensis':<{label}}{of['seconds'] / nsis_time[0]:>9.2f}{of['cpu_seconds'] / nsis_time[1]:>9.2f}")

    # The build's step runs on every core the machine has, unless its tool
    # predates threads (a dash).
    ours_line("ours, the build's step", made)
    if single:
        ours_line("ours, one thread (--one-core)", single)
    blank = " " * 29
    line("makensis (solid LZMA), the setup", *nsis_time, sizes["nsis"], blank)
    line("7zz a -mx9, the archive", seven_wall, seven_cpu, sizes["7z"], blank)
    line("xz -9e -T1 (the LZMA reference)", xz_wall, xz_cpu, xz_bytes, blank)

    print(f"\nour stream: {made['stream']:,} bytes (quality {made['quality']}, window {made['lgwin']}), "
          f"{made['stream'] / size:.3f} of the product; setup overhead {sizes['ours'] - made['stream']:,} bytes")
    print(f"xz -9e of the product: {xz_bytes:,} bytes in {xz_wall:.0f} s; our stream ÷ xz {made['stream'] / xz_bytes:.4f}, "
          f"NSIS setup ÷ xz {sizes['nsis'] / xz_bytes:.4f}, 7-Zip archive ÷ xz {sizes['7z'] / xz_bytes:.4f}")
    print(f"our compression {'ran in this bench' if made['now'] else 'was already built; the time is the one the build recorded'}: "
          f"{made['seconds'] / 60:.1f} min wall, {made['cpu_seconds'] / 60:.1f} min CPU, "
          f"{size / 1e6 / made['seconds']:.2f} MB/s")


if __name__ == "__main__":
    main()
