"""Start-up time and memory of the desktop program. Run inside tests/desktop/shell_session.sh
(which gives it a private X display, window manager and D-Bus) with a release build:
  ORVALE_STANDIN_DIR=$(mktemp -d) tests/desktop/shell_session.sh \
      /usr/bin/python3 bench/shell_startup.py build/release/src/platform/linux/orvale [runs]
Reports the median time from launch to the main window mapped (goal: 300 ms or less) and, once both
pages have loaded and the program is idle, the proportional set size of the program and its web
and network processes (goal: 120 MB or less in all), as the median of the last three runs.

Two memory figures per process: the kernel's PSS, which divides a page among every process on the
machine that maps it (so it drops while other WebKit programs run), and the PSS within the
program's own process tree (pages divided only among the program and its children, read through
/proc/PID/pagemap, which needs root), which stays the same whatever else runs: the figure to compare."""
import ctypes
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

binary = sys.argv[1]
runs = max(3, int(sys.argv[2]) if len(sys.argv) > 2 else 7)

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_char_p)]
x.XFree.argtypes = [ctypes.c_void_p]


class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
# Windows come and go while we look; an error about one that just went is no failure.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
x.XSetErrorHandler(ERROR_HANDLER)
display = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(display)
role_atom = x.XInternAtom(display, b"WM_WINDOW_ROLE", 0)


def role(window):
    kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_char_p()
    if x.XGetWindowProperty(display, window, role_atom, 0, 16, 0, 31, ctypes.byref(kind), ctypes.byref(fmt),
                            ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
        return None
    value = data.value.decode()
    x.XFree(data)
    return value


def main_mapped(window=None):
    window = window or root
    if role(window) == "main":
        attributes = Attributes()
        x.XGetWindowAttributes(display, window, ctypes.byref(attributes))
        return attributes.map_state == 2
    parent, root_out = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(display, window, ctypes.byref(root_out), ctypes.byref(parent), ctypes.byref(children),
                        ctypes.byref(count)):
        return False
    found = any(main_mapped(children[i]) for i in range(count.value))
    if children:
        x.XFree(children)
    return found


def descendants(pid):
    found, frontier = [pid], [pid]
    while frontier:
        parent = frontier.pop()
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as stat:
                        if int(stat.read().rsplit(")", 1)[1].split()[1]) == parent:
                            found.append(int(entry))
                            frontier.append(int(entry))
                except OSError:
                    pass
    return found


def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


PAGE = os.sysconf("SC_PAGE_SIZE")
ZERO = bytes(65536)


def present_frames(pid):
    """The physical frame numbers of the pages a process has in memory; empty without root."""
    regions = []
    try:
        with open(f"/proc/{pid}/smaps") as smaps:
            for line in smaps:
                head = line.split(None, 1)[0]
                if "-" in head and not head.endswith(":"):
                    start, end = (int(v, 16) for v in head.split("-"))
                    regions.append([start, end, 0])
                elif head == "Rss:":
                    regions[-1][2] = int(line.split()[1])
        frames = []
        with open(f"/proc/{pid}/pagemap", "rb", buffering=0) as pagemap:
            for start, end, rss in regions:
                offset, stop = start // PAGE * 8, end // PAGE * 8
                # Address-space reservations are huge and mostly empty: skip empty stretches fast.
                while rss and offset < stop:
                    pagemap.seek(offset)
                    chunk = pagemap.read(min(len(ZERO), stop - offset))
                    if not chunk:
                        break
                    offset += len(chunk)
                    if chunk != ZERO[:len(chunk)]:
                        frames.extend(entry & ((1 << 55) - 1) for (entry,) in struct.iter_unpack("<Q", chunk)
                                      if entry >> 63)
        return frames if any(frames) else []
    except OSError:
        return []


def tree_pss_kb(pids):
    """PSS of each process counting only sharers within `pids`; None without root."""
    frames = {pid: present_frames(pid) for pid in pids}
    if not any(frames.values()):
        return None
    users = {}
    for found in frames.values():
        for frame in set(found):
            users[frame] = users.get(frame, 0) + 1
    return {pid: sum(1 / users[frame] for frame in found) * PAGE / 1024 for pid, found in frames.items()}


def threads(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return 0


def name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


times, samples = [], []
for run in range(runs):
    home = tempfile.mkdtemp()
    os.makedirs(f"{home}/run", mode=0o700)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_RUNTIME_DIR=f"{home}/run", NO_AT_BRIDGE="1",
               ORVALE_API_HOST="https://127.0.0.1:1", ORVALE_UPDATE_HOST="https://127.0.0.1:1")
    start = time.monotonic()
    program = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not main_mapped():
        time.sleep(0.001)
    times.append((time.monotonic() - start) * 1000)
    if run >= runs - 3:
        time.sleep(5)  # both pages loaded, the program idle
        pids = descendants(program.pid)
        tree = tree_pss_kb(pids) or {}
        # Keyed by role (the program, then its children by name), so runs line up.
        samples.append({("program" if pid == program.pid else name(pid)): (pss_kb(pid), tree.get(pid), threads(pid))
                        for pid in pids})
    program.terminate()
    program.wait()
    subprocess.run(["rm", "-rf", home])

print(f"start-up to main window mapped: median {statistics.median(times):.0f} ms, "
      f"min {min(times):.0f} ms, max {max(times):.0f} ms over {runs} runs (goal 300 ms)")


def median_of(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


total, total_tree = 0, 0
for role in samples[-1]:
    kernel = median_of([s[role][0] for s in samples if role in s])
    tree = median_of([s[role][1] for s in samples if role in s])
    count = samples[-1][role][2]
    tree_text = f"{tree / 1024:7.1f} MB within the tree" if tree is not None else "(within the tree: needs root)"
    print(f"  PSS {role:<16} {kernel / 1024:7.1f} MB, {tree_text}, {count} threads")
    total += kernel
    total_tree += tree or 0
print(f"PSS in all: {total / 1024:.1f} MB; within the tree {total_tree / 1024:.1f} MB (goal 120 MB)")
