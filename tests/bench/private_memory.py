"""What the benches share: peak private memory of running programs, sampled
from /proc (Linux and Wine alike), and how they run and report a step."""
import os, re, subprocess, sys, threading, time


def say(text):
    """A line of the bench's progress, on standard error: standard output
    holds only the figures."""
    print(text, file=sys.stderr, flush=True)


def run(cmd, **kw):
    """Runs cmd; returns (wall s, CPU s of it and what it waited for). Stops
    the bench when it fails."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, **kw)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{' '.join(map(str, cmd))} failed with status {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime


def status_of(pid):
    """Name and RssAnon (KiB) of a process, None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            text = f.read()
    except OSError:
        return None
    name = re.search(r"^Name:\s*(.*)$", text, re.M).group(1)
    anon = re.search(r"^RssAnon:\s*(\d+)", text, re.M)
    return name, int(anon.group(1)) if anon else 0


class AnonPeak:
    """Samples RssAnon of the processes whose ids `watched()` returns, keeping
    a peak per label; `names` gives (name prefix, label) pairs. A process
    counts only once its name is one of them: between fork and exec it still
    has the parent's memory."""

    def __init__(self, watched, names, every=0.002):
        self.watched, self.names, self.every = watched, names, every
        self.peak = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    def _sample(self):
        while not self._stop.is_set():
            for pid in self.watched():
                got = status_of(pid)
                if not got:
                    continue
                label = next((label for prefix, label in self.names if got[0].startswith(prefix)), None)
                if label:
                    self.peak[label] = max(self.peak.get(label, 0), got[1])
            self._stop.wait(self.every)


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []
