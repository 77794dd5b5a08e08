#!/usr/bin/env python3
"""penu-cli interrupted from outside: mid-restore by SIGINT, SIGTERM and SIGHUP,
by SIGINT while it asks on a terminal, by each of the three while it waits
for a FIFO whose writer has gone quiet, and by SIGINT while it waits for a
FIFO's writer to come. Afterwards the folder holds what it
held before plus the files already counted (none that only waited in a group), the process died of the signal
itself (the shell sees 128+signal), and it ended promptly.
Usage: interrupt_test.py PENU_CLI; PENU_MAKE_PATCH names make-patch."""
import fcntl
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

cli = sys.argv[1]
make_patch = os.environ["PENU_MAKE_PATCH"]
failures = []
passed = 0


def check(name, expected, actual):
    global passed
    if expected == actual:
        passed += 1
    else:
        failures.append(name)
        print(f"FAIL {name}\n  expected: {expected!r}\n  actual:   {actual!r}")


def patch(out, *options):
    """The patch that make-patch makes of `options`, written to `out` (bytes
    returned for "-")."""
    return subprocess.run([make_patch, *options, out], check=True, stdout=subprocess.PIPE).stdout


def wait_for(condition, seconds, what, process):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline or process.poll() is not None:
            process.kill()
            process.wait()
            raise SystemExit(f"FAIL gave up waiting for {what}")
        time.sleep(0.01)


def temp_size(pid, folder, known):
    """The size of the largest file that penu-cli writes in `folder`, found
    through its open descriptors (the temporary outputs may have no name
    there, and those of the files before wait beside it); -1 while it has
    none open."""
    fds = f"/proc/{pid}/fd"
    try:
        entries = os.listdir(fds)
    except FileNotFoundError:
        return -1
    size = -1
    for fd in entries:
        try:
            link = os.readlink(os.path.join(fds, fd))
            if os.path.dirname(link) == folder and os.path.basename(link) not in known:
                size = max(size, os.stat(os.path.join(fds, fd)).st_size)
        except (FileNotFoundError, PermissionError):
            pass
    return size


def sleeps(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "S"
    except FileNotFoundError:
        return False


def ended_within(process, seconds):
    try:
        process.wait(timeout=seconds)
        return True
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return False


with tempfile.TemporaryDirectory() as folder:
    at = lambda name: os.path.join(folder, name)
    big = at("big.bin_bmoc")
    # 4 GiB from a small patch: a segment of 1 MiB (16 KiB that do not
    # compress, 64 times) ended by a full flush refers to nothing before it,
    # so it can be repeated.
    patch(big, "--random", "16K", "--times", "64", "--segments", "4096")
    old = os.urandom(5000)
    patch(at("small_bmoc"), "--text", "small")
    patch(at("after_bmoc"), "--text", "after")
    before = {"after_bmoc", "big.bin", "big.bin_bmoc", "small_bmoc"}

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        name = sig.name
        for leftover in ("small", "after"):
            if os.path.exists(at(leftover)):
                os.remove(at(leftover))
        with open(at("big.bin"), "wb") as f:
            f.write(old)
        with tempfile.TemporaryFile() as err:
            p = subprocess.Popen([cli, "--yes", at("small_bmoc"), big, at("after_bmoc")],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
            # Well inside the big file: its temporary output has grown past 64 MiB.
            wait_for(lambda: temp_size(p.pid, folder, before | {"small"}) > 64 << 20, 60, "the restore to start", p)
            sent = time.monotonic()
            p.send_signal(sig)
            prompt = ended_within(p, 1.0)
            print(f"{name}: ended {time.monotonic() - sent:.3f} s after the signal")
            err.seek(0)
            lines = err.read().decode()
        check(f"{name} ends it promptly", True, prompt)
        check(f"{name} ends it by the signal", -sig, p.returncode)
        # The first file waits in its group, not yet committed: a stop drops it too.
        check(f"{name} keeps the counter lines", "0/3\n", lines)
        check(f"{name} leaves the folder as it was", sorted(before), sorted(os.listdir(folder)))
        check(f"{name} keeps the old output", True, open(at("big.bin"), "rb").read() == old)

    # At the question on a terminal: no temporary file exists yet.
    controller, terminal = pty.openpty()
    p = subprocess.Popen([cli, big], stdin=terminal, stdout=terminal, stderr=terminal)
    os.close(terminal)
    seen = b""
    while b"[y/N] " not in seen and p.poll() is None:
        seen += os.read(controller, 4096)
    # ThreadSanitizer's runtime holds back a signal that comes between the
    # prompt's write and the poll, and then never hands it on (a C program of
    # a write and a poll hangs the same way): there the signal waits for the poll.
    if os.environ.get("PENU_TSAN"):
        wait_for(lambda: sleeps(p.pid), 60, "the question to wait", p)
    p.send_signal(signal.SIGINT)
    prompt = ended_within(p, 1.0)
    os.close(controller)
    check("SIGINT at the question ends it promptly", True, prompt)
    check("SIGINT at the question ends it by the signal", -signal.SIGINT, p.returncode)
    check("SIGINT at the question leaves the folder as it was", sorted(before), sorted(os.listdir(folder)))
    check("SIGINT at the question keeps the old output", True, open(at("big.bin"), "rb").read() == old)

    # Waiting for more from a FIFO: its writer (we, holding it open for
    # reading and writing, so no end ever comes) sent a part and went quiet.
    fifo = at("stalled_bmoc")
    os.mkfifo(fifo)
    part = patch("-", "--random", "200000", "--cut", "30000")
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        name = sig.name
        writer = os.open(fifo, os.O_RDWR)
        os.write(writer, part)
        p = subprocess.Popen([cli, "--yes", fifo], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        # Single-threaded, it sleeps with its output open only in the read.
        wait_for(lambda: temp_size(p.pid, folder, before) >= 0 and sleeps(p.pid), 60, "the read to wait", p)
        sent = time.monotonic()
        p.send_signal(sig)
        prompt = ended_within(p, 1.0)
        print(f"{name} at a stalled FIFO: ended {time.monotonic() - sent:.3f} s after the signal")
        os.close(writer)
        check(f"{name} at a stalled FIFO ends it promptly", True, prompt)
        check(f"{name} at a stalled FIFO ends it by the signal", -sig, p.returncode)
        check(f"{name} at a stalled FIFO leaves the folder as it was", sorted(before | {"stalled_bmoc"}),
              sorted(os.listdir(folder)))

    # Opening a FIFO that no writer has opened yet waits too.
    p = subprocess.Popen([cli, "--yes", fifo], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    wait_for(lambda: sleeps(p.pid), 60, "the open to wait", p)
    p.send_signal(signal.SIGINT)
    check("SIGINT at a FIFO without a writer ends it promptly", True, ended_within(p, 1.0))
    check("SIGINT at a FIFO without a writer ends it by the signal", -signal.SIGINT, p.returncode)

# Every flush slowed (a busy disk, through strace): SIGTERM a second into a
# long list ends it within the commit under way, whose data flush and folder
# flush then end; no group is begun after it, and what is in place is what
# was counted.
delay = 2.0
strace_works = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0 if shutil.which("strace") else False
if not strace_works:
    print("skipped: a stop while every flush is slow (strace cannot trace here)")
else:
    with tempfile.TemporaryDirectory() as folder:
        names = [f"f{i:04}.dat" for i in range(1000)]
        patch(os.path.join(folder, "f%04d.dat_bmoc"), "--words", "300", "--count", "1000")
        flushes = "fsync,fdatasync,syncfs"
        with tempfile.TemporaryFile() as err:
            tracer = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + flushes, "-e",
                                       f"inject={flushes}:delay_exit={int(delay * 1e6)}", cli, "--yes"] +
                                      [os.path.join(folder, n + "_bmoc") for n in names],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
            # strace's first children only try what ptrace can do.
            def penu_pid():
                for child in open(f"/proc/{tracer.pid}/task/{tracer.pid}/children").read().split():
                    try:
                        if os.readlink(f"/proc/{child}/exe") == os.path.realpath(cli):
                            return int(child)
                    except OSError:
                        pass
                return None
            wait_for(penu_pid, 10, "penu-cli to start", tracer)
            pid = penu_pid()
            time.sleep(1)
            sent = time.monotonic()
            os.kill(pid, signal.SIGTERM)
            prompt = ended_within(tracer, 2 * delay + 1)
            print(f"SIGTERM with every flush {delay} s slow: ended {time.monotonic() - sent:.3f} s after the signal")
            err.seek(0)
            lines = err.read().decode().split()
        placed = [n for n in names if os.path.exists(os.path.join(folder, n))]
        check("a stop while flushes are slow ends within one commit", True, prompt)
        check("a stop while flushes are slow ends it by the signal", -signal.SIGTERM, tracer.returncode)
        check("a stop while flushes are slow counted what is in place", f"{len(placed)}/1000", lines[-1])
        check("a stop while flushes are slow placed files in list order", names[:len(placed)], placed)
        check("a stop while flushes are slow leaves nothing else", sorted(names[:len(placed)] + [n + "_bmoc" for n in names]),
              sorted(os.listdir(folder)))



def screen(output):
    """The rows a terminal shows for `output` (ASCII, with carriage returns
    and line ends), trailing spaces left out."""
    rows, row, column = [], [], 0
    for c in output.decode(errors="replace"):
        if c == "\r":
            column = 0
        elif c == "\n":
            rows.append("".join(row).rstrip())
            row, column = [], 0
        else:
            row[column:column + 1] = [c] if column < len(row) else [" "] * (column - len(row)) + [c]
            column += 1
    rows.append("".join(row).rstrip())
    return rows


# Ctrl-C typed while the progress line shows: the terminal echoes "^C" where
# the cursor stands, and the line is cleared of both before the process ends
# (by the signal), so what the shell says next stands alone.
with tempfile.TemporaryDirectory() as folder:
    fifo = os.path.join(folder, "slow_bmoc")
    os.mkfifo(fifo)
    data = patch("-", "--random", "4M")

    def feed():
        try:
            with open(fifo, "wb", buffering=0) as f:
                for i in range(100):
                    f.write(data[i * len(data) // 100:(i + 1) * len(data) // 100])
                    time.sleep(0.05)
        except BrokenPipeError:
            pass

    feeder = threading.Thread(target=feed)
    feeder.start()
    controller, terminal = pty.openpty()
    p = subprocess.Popen([cli, "--yes", fifo], stdin=terminal, stdout=terminal, stderr=terminal,
                         start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(terminal)
    shown = b""
    typed = False
    while True:
        if not typed and b"MB/s" in shown:
            os.write(controller, b"\x03")
            typed = True
        ready, _, _ = select.select([controller], [], [], 10)
        if not ready:
            break
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # the terminal's last process has gone
            break
        if not chunk:
            break
        shown += chunk
    ended = ended_within(p, 5)
    os.close(controller)
    feeder.join()
    check("Ctrl-C on the terminal ends it by the signal", (True, True, -signal.SIGINT), (typed, ended, p.returncode))
    check("Ctrl-C on the terminal: the progress line and the echo are cleared", ["0/1", ""], screen(shown))

print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
