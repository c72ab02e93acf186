#!/usr/bin/env python3
"""A shift of the real station program: KQB7100D offscreen on the station simulator with the demo station (fast
timings), one sorting run started by the program itself, every further run started by a start frame "AON" from
the tester board, until the given number of positions is measured. At each checkpoint (counted in positions) it
prints the program's resident memory, open descriptors and threads.

Targets (exit code 1 when one is missed): from the first checkpoint to the last, resident memory grows less than
5 MB plus 3 kB for each flow-list row added in between, and the descriptors and threads are as many as at the
first checkpoint (Qt's worker pool left out: its threads come and go with the drawing); every run measures all
its positions.

    program_soak.py BUILD_BIN WORK_DIR DEMO_DIR [--positions N] [--checkpoints 1000,10000,30000]

BUILD_BIN holds KQB7100D, kqbsim and the libraries; WORK_DIR is emptied and laid out as the station's folder.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

PER_RUN = 200  # positions of the soak's fixture: one start frame per 200 LEDs


def fixture(per_run):
    lines = ["[sim]", "seed = 7", "[relay]", "port = 5", "[tester]", "port = 3", "reply_delay = 1",
             "[spectrometer]", "port = 1", "initial_time = 5", "[station1]", f"positions = {per_run}",
             "default = white cct=5000 vf=3.05 ir=0.02"]
    # The demo's mix of LED kinds, repeated over the fixture, and one empty position per 50.
    kinds = ["mono peak=450 width=20 vf=3.10", "mono peak=525 width=30 vf=3.25", "mono peak=630 width=18 vf=2.05",
             "white cct=2700 vf=2.98", "white cct=4000 vf=3.06", "white cct=6500 vf=3.12"]
    for p in range(1, per_run + 1):
        if p % 50 == 0:
            lines.append(f"p{p} = none")
        else:
            lines.append(f"p{p} = {kinds[p % len(kinds)]}")
    return "\n".join(lines) + "\n"


def set_keys(path, changes):
    """Sets keys of the GBK settings file in place (section, key) -> value; a missing key goes at the end of its
    section."""
    text = open(path, "rb").read().decode("gbk")
    out, section, seen = [], None, set()
    lines = text.replace("\r\n", "\n").split("\n")

    def flush(sec):
        for (s, k), v in changes.items():
            if s.lower() == (sec or "").lower() and (s, k) not in seen:
                out.append(f"{k}={v}")
                seen.add((s, k))

    for line in lines:
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            flush(section)
            section = stripped[1:-1]
        elif "=" in line and section is not None:
            key = line.split("=", 1)[0].strip()
            for (s, k), v in changes.items():
                if s.lower() == section.lower() and k.lower() == key.lower():
                    line = f"{key}={v}"
                    seen.add((s, k))
        out.append(line)
    flush(section)
    for (s, k), v in changes.items():
        if (s, k) not in seen:
            out += [f"[{s}]", f"{k}={v}"]
    open(path, "wb").write("\r\n".join(out).encode("gbk"))


def ask(sock_path, command):
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(5)
        s.connect(sock_path)
        s.sendall((command + "\n").encode())
        return s.recv(200).decode().strip()


def count(sock_path, device):
    reply = ask(sock_path, f"COUNT {device}")
    return int(reply.split()[1]) if reply.startswith("OK") else -1


def proc_sample(pid):
    """Resident kB, descriptors, threads, and of these the ones of Qt's worker pool: its threads ("Thread
    (pooled)", which Qt's image code starts as it needs them and ends after 30 s idle) and their wake-up
    descriptors (eventfd)."""
    rss = None
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    fds = eventfds = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        fds += 1
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") == "anon_inode:[eventfd]":
                eventfds += 1
        except OSError:
            pass
    threads = pooled = 0
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{t}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        threads += 1
        pooled += name == "Thread (pooled)"
    return rss, fds, threads, fds - eventfds + 1, threads - pooled  # the main thread's wake-up stays counted


def proc_figures(pid):
    """The least of five looks 0.1 s apart, so a job thread or a file still being closed as a run ends is not
    counted; what stays is."""
    samples = []
    for _ in range(5):
        samples.append(proc_sample(pid))
        time.sleep(0.1)
    return tuple(min(s[i] for s in samples) for i in range(5))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin")
    ap.add_argument("work")
    ap.add_argument("demo")
    ap.add_argument("--positions", type=int, default=30000)
    ap.add_argument("--checkpoints", default="1000,10000,30000")
    ap.add_argument("--per-run", type=int, default=PER_RUN)
    ap.add_argument("--no-memory-target", action="store_true",
                    help="report memory without judging it (sanitizer builds keep freed memory in quarantine)")
    a = ap.parse_args()
    checkpoints = sorted(int(c) for c in a.checkpoints.split(","))
    per_run = a.per_run

    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "com"))
    for f in ["KQB7100.ini", "halvex.ini", "Sensitive.txt", "Scalib_CIE.txt", "SDCM.txt"]:
        shutil.copy(os.path.join(a.demo, f), work)
    # The demo station with fast timings: 5 ms integration, no light delays, all positions of the soak fixture.
    set_keys(os.path.join(work, "KQB7100.ini"),
             {("Dian", "zhu"): per_run, ("Dian", "fu"): 0, ("Dian", "jifentime"): 5, ("Other", "ShiJian"): 0,
              ("Other", "shijian1"): 0, ("Other", "shijian2"): 0})
    with open(os.path.join(work, "fixture.ini"), "w") as f:
        f.write(fixture(per_run))
    program = os.path.join(work, "KQB7100D")
    try:
        os.link(os.path.join(a.bin, "KQB7100D"), program)
    except OSError:
        shutil.copy(os.path.join(a.bin, "KQB7100D"), program)

    sock = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"kqbsoak-{os.getpid()}.sock")
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = a.bin + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    sim_out = open(os.path.join(work, "kqbsim.out"), "w")
    sim = subprocess.Popen([os.path.join(a.bin, "kqbsim"), "--comdir", os.path.join(work, "com"), "--fixture",
                            os.path.join(work, "fixture.ini"), "--socket", sock],
                           stdout=sim_out, stderr=subprocess.STDOUT, env=env)
    prog = None
    try:
        for _ in range(100):
            if "ready" in open(os.path.join(work, "kqbsim.out")).read():
                break
            time.sleep(0.1)
        else:
            print("soak: kqbsim did not get ready", file=sys.stderr)
            return 1
        # A runtime folder of its own: another KQB7100D of this session (a test, the demo) is not this one's
        # first instance.
        runtime = os.path.join(work, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env.update({"XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "offscreen", "KQB_COMDIR": os.path.join(work, "com"), "KQB_SIM": sock,
                    "KQB_DRIVE_C": work, "KQB_DEMO_START": "1", "KQB_LOG_QUIET": "1"})
        env.pop("KQB_SCREENSHOT", None)
        env.pop("KQB_DEMO_CLOSE", None)
        prog = subprocess.Popen([program], cwd=work, env=env, stdout=open(os.path.join(work, "program.out"), "w"),
                                stderr=subprocess.STDOUT)
        start = time.time()
        base = None  # relay commands before the first run: the port search
        runs = 0
        positions = 0
        figures = []
        failed_runs = 0
        next_cp = 0
        last_change = time.time()
        last_count = -1
        while positions < a.positions:
            if prog.poll() is not None:
                print(f"soak: KQB7100D ended with code {prog.returncode}", file=sys.stderr)
                return 1
            n = count(sock, "spectrometer")
            if n != last_count:
                last_count, last_change = n, time.time()
            # A run has ended when the spectrometer has been quiet for a while.
            quiet = time.time() - last_change > 0.6
            if base is None:
                if n > 0 and quiet:
                    base = n  # the first run (started by the program) is over
                    runs = 1
                elif time.time() - start > 120:
                    print("soak: the first run did not happen", file=sys.stderr)
                    return 1
                time.sleep(0.05)
                if base is None:
                    continue
                per_run_requests = base
                run_end = n
            elif quiet and n > run_end:
                got = n - run_end
                if abs(got - per_run_requests) > per_run_requests // 10:
                    failed_runs += 1
                run_end = n
                runs += 1
            elif not quiet:
                time.sleep(0.02)
                continue
            else:
                # Quiet and nothing new since the last frame: the frame was lost or ignored; send it again.
                pass
            positions = runs * per_run
            while next_cp < len(checkpoints) and positions >= checkpoints[next_cp]:
                rss, fds, threads, own_fds, own_threads = proc_figures(prog.pid)
                figures.append((positions, rss, own_fds, own_threads))
                print(f"soak: {positions:6d} positions ({time.time() - start:6.0f} s): resident {rss / 1024:7.1f} MB, "
                      f"{fds} descriptors, {threads} threads ({own_fds} and {own_threads} without Qt's worker "
                      f"pool)", flush=True)
                next_cp += 1
            if positions >= a.positions:
                break
            ask(sock, "SEND AON")
            last_change = time.time()
            time.sleep(0.1)
        ok = True
        if failed_runs:
            print(f"soak: {failed_runs} runs did not measure all their positions", file=sys.stderr)
            ok = False
        if len(figures) >= 2:
            (p0, r0, f0, t0), (p1, r1, f1, t1) = figures[0], figures[-1]
            rows = p1 - p0
            growth = r1 - r0
            limit = 5 * 1024 + rows * 3
            print(f"soak: from {p0} to {p1} positions resident memory grew {growth / 1024:.1f} MB "
                  f"({growth * 1024 / max(rows, 1):.0f} bytes a position; limit {limit / 1024:.1f} MB = 5 MB + "
                  f"{rows} rows at 3 kB); without Qt's worker pool: descriptors {f0} -> {f1}, threads {t0} -> {t1}")
            if growth >= limit and not a.no_memory_target:
                print("soak: memory grew beyond the target", file=sys.stderr)
                ok = False
            if f1 != f0 or t1 != t0:
                print("soak: descriptors or threads changed", file=sys.stderr)
                ok = False
        return 0 if ok else 1
    finally:
        if prog is not None and prog.poll() is None:
            prog.send_signal(signal.SIGTERM)
            try:
                prog.wait(10)
            except subprocess.TimeoutExpired:
                prog.kill()
        sim.terminate()
        try:
            sim.wait(10)
        except subprocess.TimeoutExpired:
            sim.kill()
        try:
            os.unlink(sock)
        except OSError:
            pass


if __name__ == "__main__":
    sys.exit(main())
