#!/usr/bin/env python3
"""Mutation harness for orbweave-cli: every input format the program reads, mutated.

Starts from valid seed files of each format (projects, scripts, conductor lists, data
files, point lists, STL, NIfTI, generator and distribution lines), mutates them (bit
flips, bytes inserted, deleted or repeated, truncation, numbers replaced by extremes such
as 1E308, -1, 0, NaN or huge counts, lines repeated or dropped, pieces of other seeds),
and runs the command of orbweave-cli that reads the format on each, in a scratch folder,
with a time limit and an address-space limit.

Counted per format: executions, crashes (death by a signal other than the harness's own
kill at the time limit, or a status of 128 + a fatal signal), hangs (the time limit
reached), memory-limit hits (the program said "not enough memory"), "internal error"
messages (every refusal must be the engine's own message) and exit statuses other than
0, 1 and 2 (broken down by status at the end; 124 is a script's own --time-limit). Every
input that crashed, hung, gave an internal error or another status is kept, with the
command that ran it, under OUT/findings/<kind>/.

Case k is made from random.Random(f"{seed}:{k}") alone, so a run is the same for any
number of workers and `--case k` replays one case (its folder is kept).

    nice -n 10 python3 fuzz/mutate_cli.py --cli build/release/orbweave-cli \\
        --count 60000 --workers 2 --seed 1 --out /tmp/mutate

Python 3 standard library only.
"""

import argparse
import concurrent.futures
import gzip
import json
import math
import os
import random
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Numbers put in place of numbers of a text format.
EXTREME_TEXT = [
    b"1E308", b"-1E308", b"1E309", b"-1", b"0", b"-0", b"NaN", b"nan", b"inf", b"-inf",
    b"1E-320", b"2147483647", b"2147483648", b"-2147483649", b"4294967296",
    b"9223372036854775807", b"9223372036854775808", b"18446744073709551616", b"1E18",
    b"1E9", b"1E8", b"100000000", b"99999999999", b"0,0000001", b"65535", b"65536",
    b"1,5", b"1.5", b"", b"1E", b"--1", b"0x10", b"3,4E38", b"2222222222222222222",
]
# Values written over the bytes of a binary format.
EXTREME_BINARY = (
    [struct.pack("<i", v) for v in (0, -1, 1, 2**31 - 1, -(2**31), 65535, 65536, 2000001)]
    + [struct.pack("<h", v) for v in (0, -1, 32767, -32768)]
    + [struct.pack("<q", v) for v in (-1, 2**63 - 1, 2**40)]
    + [struct.pack("<d", v) for v in (math.nan, math.inf, -math.inf, 1e308, -1e308, 5e-324,
                                      0.0, -0.0, 1e9)]
    + [struct.pack("<f", v) for v in (math.nan, math.inf, 3.4e38, -1.0)]
)
NUMBER = re.compile(rb"[-+]?\d+(?:[.,]\d+)?(?:[eE][-+]?\d+)?")

FATAL_SIGNALS = {signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGILL,
                 signal.SIGTRAP, signal.SIGSYS}


# ---------------------------------------------------------------------------------------
# Mutation

def mutate(data, rng, text, others):
    """A mutated copy of `data`; `text` enables the number and line mutations, `others`
    are the other seeds of the format (for splicing)."""
    b = bytearray(data)
    ops = ["flip", "byte", "insert", "delete", "repeat", "truncate", "splice", "binary"]
    if text:
        ops += ["number", "number", "number", "line_repeat", "line_drop", "line_swap"]
    for _ in range(rng.choice((1, 1, 1, 2, 2, 3, 4, 6))):
        op = rng.choice(ops)
        n = len(b)
        if op == "flip" and n:
            i = rng.randrange(n)
            b[i] ^= 1 << rng.randrange(8)
        elif op == "byte" and n:
            b[rng.randrange(n)] = rng.choice((0, 0xFF, 0x7F, 0x80, 0x20, 0x0A, 0x2C, 0x2E,
                                              rng.randrange(256)))
        elif op == "insert":
            i = rng.randrange(n + 1)
            k = rng.choice((1, 1, 2, 4, 8, 64, 1024))
            b[i:i] = bytes(rng.randrange(256) for _ in range(k)) if rng.random() < 0.5 \
                else bytes([rng.randrange(256)]) * k
        elif op == "delete" and n:
            i = rng.randrange(n)
            del b[i:i + rng.choice((1, 1, 2, 4, 16, 256))]
        elif op == "repeat" and n:
            i = rng.randrange(n)
            piece = b[i:i + rng.choice((1, 4, 16, 64, 512))]
            b[i:i] = piece * rng.choice((1, 2, 8, 100))
        elif op == "truncate" and n:
            del b[rng.randrange(n):]
        elif op == "splice" and others:
            o = rng.choice(others)
            if o and n:
                i, j = rng.randrange(n), rng.randrange(len(o))
                b = b[:i] + bytearray(o[j:])
        elif op == "binary" and n:
            v = rng.choice(EXTREME_BINARY)
            i = rng.randrange(n)
            if rng.random() < 0.5:
                i -= i % len(v)
            b[i:i + len(v)] = v
        elif op == "number":
            spans = [m.span() for m in NUMBER.finditer(b)]
            if spans:
                i, j = rng.choice(spans)
                b[i:j] = rng.choice(EXTREME_TEXT)
        elif op in ("line_repeat", "line_drop", "line_swap"):
            lines = bytes(b).split(b"\n")
            if lines:
                k = rng.randrange(len(lines))
                if op == "line_repeat":
                    lines[k:k] = [lines[k]] * rng.choice((1, 2, 10))
                elif op == "line_drop":
                    del lines[k]
                else:
                    m = rng.randrange(len(lines))
                    lines[k], lines[m] = lines[m], lines[k]
                b = bytearray(b"\n".join(lines))
    return bytes(b)


# ---------------------------------------------------------------------------------------
# Seeds

def read(path):
    with open(path, "rb") as f:
        return f.read()


def files_in(folder, suffix=""):
    if not os.path.isdir(folder):
        return []
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(suffix))


def run_quietly(cli, args, cwd):
    r = subprocess.run([cli, "--quiet", "--workers", "1"] + args, cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    if r.returncode != 0:
        raise SystemExit("making a seed failed: orbweave-cli %s\n%s"
                         % (" ".join(args), r.stderr.decode(errors="replace")))


def ascii_stl():
    corners = [(0, 0, 0), (10, 0, 0), (0, 10, 0), (0, 0, 10)]
    faces = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]
    out = ["solid tetra"]
    for f in faces:
        out += ["  facet normal 0 0 0", "    outer loop"]
        out += ["      vertex %g %g %g" % corners[i] for i in f]
        out += ["    endloop", "  endfacet"]
    out.append("endsolid tetra")
    return ("\n".join(out) + "\n").encode()


def binary_stl():
    corners = [(0, 0, 0), (10, 0, 0), (0, 10, 0), (0, 0, 10)]
    faces = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]
    b = bytearray(b"binary tetrahedron".ljust(80, b" "))
    b += struct.pack("<I", len(faces))
    for f in faces:
        b += struct.pack("<3f", 0, 0, 0)
        for i in f:
            b += struct.pack("<3f", *corners[i])
        b += b"\0\0"
    return bytes(b)


def prepare_seeds(cli, folder):
    """The seed files of every format: {format: [(name, bytes), ...]} and the files every
    case of a format finds beside its input: {format: {name: bytes}}."""
    os.makedirs(folder, exist_ok=True)
    ex = os.path.join(SOURCE, "examples")
    corpus = os.path.join(SOURCE, "fuzz", "corpus")
    seeds = {f: [] for f in FORMATS}
    aux = {f: {} for f in FORMATS}

    # Projects and the files they name (read from the project's folder).
    for p in files_in(ex, ".orb5") + files_in(os.path.join(ex, "mdf"), ".orb5") + \
            files_in(os.path.join(corpus, "project_file_fuzz")):
        seeds["orb5"].append((os.path.basename(p), read(p)))
    project_files = {n: read(os.path.join(ex, n))
                     for n in ("phantom.stl", "phantom_volume.nii.gz", "phantom_particles.3dv")}
    aux["orb5"] = dict(project_files)

    # Scripts: the examples (their project beside them) and the fuzz corpus.
    for p in files_in(os.path.join(ex, "scripts"), ".orbs") + \
            files_in(os.path.join(corpus, "script_runner_fuzz")):
        seeds["orbs"].append((os.path.basename(p), read(p).replace(b"../ffp_scanner", b"ffp_scanner")))
    aux["orbs"] = dict(project_files)
    aux["orbs"]["ffp_scanner.orb5"] = read(os.path.join(ex, "ffp_scanner.orb5"))

    # Conductor lists: from the program, and the fuzz corpus.
    for i, line in enumerate(("Solenoid 8 10 5 0 1", "Octagon 4 20 20 20 3 1 0 0 0",
                              "SaddleCoil 8 20 30 120 2 1 0")):
        run_quietly(cli, ["conductor", line, "--save", "c%d.cnl" % i], folder)
        seeds["cnl"].append(("c%d.cnl" % i, read(os.path.join(folder, "c%d.cnl" % i))))
    for p in files_in(os.path.join(corpus, "cnl_file_fuzz")):
        seeds["cnl"].append((os.path.basename(p), read(p)))

    # Data files: a data set of the program (.mpi with its .dbl), its spectrum (.cmpi).
    run_quietly(cli, ["dataset", "--drive", "Solenoid 16 40 10 0 2", "--waveform",
                      "20*sin(2*pi*x*25000/SR)", "--receive", "Solenoid 16 30 20 0 1",
                      "--ensemble", "Cuboid 2 2 2 1 1 1", "--size", "256", "--save", "set.mpi"],
                folder)
    with open(os.path.join(folder, "spectrum.orbs"), "w") as f:
        f.write("Load_data %a set.mpi\nFFT_data %a %b\nsave_complexdata %b spectrum.cmpi\n")
    run_quietly(cli, ["spectrum.orbs"], folder)
    mpi, dbl = read(os.path.join(folder, "set.mpi")), read(os.path.join(folder, "set.dbl"))
    cmpi, cdbl = read(os.path.join(folder, "spectrum.cmpi")), read(os.path.join(folder, "spectrum.dbl"))
    seeds["mpi"] = [("set.mpi", mpi)]
    aux["mpi"] = {"set.dbl": dbl}
    seeds["cmpi"] = [("spectrum.cmpi", cmpi)]
    aux["cmpi"] = {"spectrum.dbl": cdbl}
    seeds["dbl"] = [("set.dbl", dbl), ("spectrum.dbl", cdbl)]
    for p in files_in(os.path.join(corpus, "data_file_fuzz")):
        d = read(p)  # first byte: the format; .mpi/.cmpi have a length and two files
        if d and d[0] % 6 == 0:
            seeds["dbl"].append((os.path.basename(p) + ".dbl", d[1:]))

    # Point lists.
    run_quietly(cli, ["ensemble", "Ellipsoid 5 5 5 1 1 1 2 2 2", "--save", "pts.3dv"], folder)
    seeds["3dv"] = [("pts.3dv", read(os.path.join(folder, "pts.3dv"))),
                    ("phantom_particles.3dv", project_files["phantom_particles.3dv"])]
    for p in files_in(os.path.join(corpus, "points_3dv_fuzz")):
        seeds["3dv"].append((os.path.basename(p) + ".3dv", read(p)))

    # STL, binary and ASCII.
    seeds["stl_binary"] = [("tetra.stl", binary_stl())]
    seeds["stl_ascii"] = [("tetra.stl", ascii_stl()), ("phantom.stl", project_files["phantom.stl"])]
    for p in files_in(os.path.join(corpus, "stl_reader_fuzz")):
        d = read(p)
        kind = "stl_ascii" if d.lstrip().lower().startswith(b"solid") and b"facet" in d else "stl_binary"
        seeds[kind].append((os.path.basename(p) + ".stl", d))

    # NIfTI: the example volume, written again plain by the program, and the fuzz corpus
    # (first byte 0: .nii, 1: .nii.gz, 2: to be compressed).
    with open(os.path.join(folder, "phantom_volume.nii.gz"), "wb") as f:
        f.write(project_files["phantom_volume.nii.gz"])
    for bits in ("8", "32"):
        run_quietly(cli, ["volume", "phantom_volume.nii.gz", "--save-nii", "v%s.nii" % bits,
                          "--bits", bits], folder)
        seeds["nii"].append(("v%s.nii" % bits, read(os.path.join(folder, "v%s.nii" % bits))))
    seeds["nii_gz"].append(("phantom_volume.nii.gz", project_files["phantom_volume.nii.gz"]))
    for p in files_in(os.path.join(corpus, "volume_reader_fuzz")):
        d = read(p)
        if not d:
            continue
        if d[0] == 0:
            seeds["nii"].append((os.path.basename(p) + ".nii", d[1:]))
        elif d[0] == 1:
            seeds["nii_gz"].append((os.path.basename(p) + ".nii.gz", d[1:]))
        elif d[0] == 2:
            seeds["nii_gz"].append((os.path.basename(p) + ".nii.gz", gzip.compress(d[1:], mtime=0)))

    # Generator and distribution lines (arguments).
    for p in files_in(os.path.join(corpus, "generator_line_fuzz")):
        seeds["generator"].append((os.path.basename(p), read(p)))
    for p in files_in(os.path.join(corpus, "ensemble_line_fuzz")):
        seeds["distribution"].append((os.path.basename(p), read(p)))
    for f in FORMATS:
        if not seeds[f]:
            raise SystemExit("no seed for " + f)
    return seeds, aux


# ---------------------------------------------------------------------------------------
# Commands

def placement(rng):
    return " ".join(rng.choice(("0", "1", "-5", "90", "1,5", "1E308", "NaN", "0,001"))
                    for _ in range(9))


def plan_case(fmt, rng, seeds, aux):
    """(files {name: bytes} in the case folder, files {folder: {name: bytes}} in the
    program's lookup folders, the arguments)."""
    pool = [d for _, d in seeds[fmt]]
    name, seed = rng.choice(seeds[fmt])
    text = fmt in ("orb5", "orbs", "cnl", "mpi", "cmpi", "stl_ascii", "generator", "distribution")
    files = dict(aux.get(fmt, {}))
    lookup = {}

    if fmt == "nii_gz" and rng.random() < 0.5:
        try:  # mutate the volume inside the compression as well
            data = gzip.compress(mutate(gzip.decompress(seed), rng, False, []), mtime=0)
        except (OSError, EOFError, gzip.BadGzipFile):
            data = mutate(seed, rng, False, pool)
    elif fmt in ("mpi", "cmpi") and rng.random() < 0.3:
        data = seed  # the descriptor stays, its data file is mutated
        (dname, dbytes), = aux[fmt].items()
        files[dname] = mutate(dbytes, rng, False, [])
    else:
        data = mutate(seed, rng, text, pool)

    if fmt == "orb5":
        files["input.orb5"] = data
        k = rng.random()
        extra = ["--allow-incomplete"] if rng.random() < 0.5 else []
        if k < 0.45:
            args = ["input.orb5"]
        elif k < 0.65:
            args = ["run", "input.orb5", "--out", "out"] + extra
            if rng.random() < 0.3:
                args += ["--mdf", "out"] + (["--fourier"] if rng.random() < 0.5 else [])
        elif k < 0.85:
            args = ["dataset", "input.orb5", "--coil", str(rng.choice((0, 1, 4, 99, -1))),
                    "--out", "out"] + extra
            if rng.random() < 0.3:
                args += ["--mdf", "set.mdf"]
        else:
            args = ["obj", "input.orb5", "--out", "tubes.obj"]
    elif fmt == "orbs":
        files["input.orbs"] = data
        args = ["input.orbs", "--sandbox", ".", "--out", "out", "--time-limit", "5"]
    elif fmt == "cnl":
        k = rng.random()
        if k < 0.4:
            files["input.cnl"] = data
            args = ["input.cnl"]
        elif k < 0.7:
            files["input.cnl"] = data
            args = ["ticks", "2", "input.cnl"]
        else:
            lookup["cnl"] = {"input.cnl": data}
            args = ["conductor", rng.choice(("cnl input", "cnl input.cnl sx:2", "cnl \"input\""))]
    elif fmt in ("mpi", "cmpi", "dbl"):
        files["input." + fmt] = data
        if fmt == "mpi":
            script = ("Load_data %a input.mpi\nsave_data %a again.mpi\nLoad_data %b again.mpi\n"
                      "FFT_data %a %c\nsave_data %a again.mdf\n")
        elif fmt == "cmpi":
            script = ("Load_complexdata %a input.cmpi\nsave_complexdata %a again.cmpi\n"
                      "iFFT_data %a %b\nLoad_RCC_data %c input.cmpi\n")
        else:
            script = ("Load_data %a input.dbl\nFFT_data %a %b\nsave_data %a again.mpi\n"
                      "Load_complexdata %c input.dbl\n")
        files["run.orbs"] = script.encode()
        args = ["run.orbs", "--sandbox", ".", "--out", "out", "--time-limit", "5"]
    elif fmt == "3dv":
        lookup["3dv"] = {"input.3dv": data}
        args = ["ensemble", rng.choice(("3dv input", "3dv input 1 0,2", "3dv input.3dv"))]
        if rng.random() < 0.3:
            args += ["--save", "again.3dv"]
    elif fmt in ("stl_binary", "stl_ascii"):
        files["input.stl"] = data
        args = ["stl", "input.stl"]
        if rng.random() < 0.5:
            args += ["--normalize"] if rng.random() < 0.5 else []
            args += ["--particles", rng.choice(("3 3 3 0,5 0,5 0,5", "5 5 5 1 1 1 0 0 1 1",
                                                "2 2 2 2 2 2 1 0 0 0 1 2 2")),
                     "--save-3dv", "inside.3dv"]
    elif fmt in ("nii", "nii_gz"):
        fname = "input.nii" if fmt == "nii" else "input.nii.gz"
        files[fname] = data
        args = ["volume", fname]
        if rng.random() < 0.5:
            args += ["--threshold", rng.choice(("0,5", "0", "-1E308", "NaN"))]
        if rng.random() < 0.5:
            args += ["--save-nii", rng.choice(("out.nii", "out.nii.gz")),
                     "--bits", rng.choice(("8", "16", "32", "64"))]
    elif fmt == "generator":
        lookup["cnl"] = {"ring.cnl": b"4\r\n0 10 0\r\n10 -10 0\r\n10 0 0\r\n-10 -10 0\r\n"}
        args = ["conductor", data.replace(b"\0", b" ").decode("latin-1")]
        if rng.random() < 0.3:
            args += ["--place", placement(rng)]
        if rng.random() < 0.2:
            args += ["--save", "line.cnl"]
    elif fmt == "distribution":
        lookup["3dv"] = {"cloud.3dv": struct.pack("<30d", *[float(i % 7) for i in range(30)])}
        args = ["ensemble", data.replace(b"\0", b" ").decode("latin-1")]
        if rng.random() < 0.2:
            args += ["--save", "again.3dv"]
    else:
        raise ValueError(fmt)
    return name, files, lookup, args


FORMATS = ["orb5", "orbs", "cnl", "mpi", "dbl", "cmpi", "3dv", "stl_binary", "stl_ascii", "nii",
           "nii_gz", "generator", "distribution"]

# ---------------------------------------------------------------------------------------
# Running

STATE = {}


def init_worker(cli, work, seeds, aux, limits):
    STATE.update(seeds=seeds, aux=aux, limits=limits)
    # The program resolves its lookup folders (cnl/, 3dv/, project/) as <its folder>/../../
    # NAME: a copy of it two levels below this worker's folder keeps them in the scratch.
    me = os.path.join(work, "w%d" % os.getpid())
    os.makedirs(os.path.join(me, "bin", "x"), exist_ok=True)
    copy = os.path.join(me, "bin", "x", "orbweave-cli")
    shutil.copy2(cli, copy)
    STATE.update(me=me, cli=copy)


def limit_child(memory_mb, file_mb):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (memory_mb << 20, memory_mb << 20))
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_mb << 20, file_mb << 20))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        # A file that reaches the limit makes its write fail (as on a full disk) instead of
        # ending the program.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    return apply


def scan(path, needles, tail_bytes=4000):
    """Which of `needles` occur in the file, and its last bytes."""
    found, tail, carry = set(), b"", b""
    with open(path, "rb") as f:
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                break
            window = carry + chunk
            for n in needles:
                if n in window:
                    found.add(n)
            carry = window[-64:]
            tail = (tail + chunk)[-tail_bytes:]
    return found, tail


def run_case(k, keep=False):
    seed, fmt_list = STATE["limits"]["seed"], STATE["limits"]["formats"]
    rng = random.Random("%d:%d" % (seed, k))
    fmt = fmt_list[k % len(fmt_list)]
    seed_name, files, lookup, args = plan_case(fmt, rng, STATE["seeds"], STATE["aux"])
    me = STATE["me"]
    case = os.path.join(me, "case")
    for d in ("case", "cnl", "3dv", "project", "tmp", "home"):
        shutil.rmtree(os.path.join(me, d), ignore_errors=True)
        os.makedirs(os.path.join(me, d))
    for name, data in files.items():
        with open(os.path.join(case, name), "wb") as f:
            f.write(data)
    for folder, entries in lookup.items():
        for name, data in entries.items():
            with open(os.path.join(me, folder, name), "wb") as f:
                f.write(data)
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "TMPDIR": os.path.join(me, "tmp"),
           "HOME": os.path.join(me, "home")}
    limits = STATE["limits"]
    out_path, err_path = os.path.join(me, "stdout"), os.path.join(me, "stderr")
    # One argument may hold at most 128 KiB (the kernel's MAX_ARG_STRLEN): a mutated line
    # grown beyond that is cut to 32 000 characters (at most 4 bytes each).
    args = [a[:32000] for a in args]
    cmd = [STATE["cli"], "--quiet", "--workers", "1"] + args
    start = time.monotonic()
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        p = subprocess.Popen(cmd, cwd=case, env=env, stdin=subprocess.DEVNULL, stdout=out,
                             stderr=err, start_new_session=True,
                             preexec_fn=limit_child(limits["memory_mb"], limits["file_mb"]))
        hang = False
        try:
            rc = p.wait(timeout=limits["seconds"])
        except subprocess.TimeoutExpired:
            hang = True
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            rc = p.wait()
    seconds = time.monotonic() - start
    needles = (b"internal error", b"not enough memory")
    found_out, tail_out = scan(out_path, needles)
    found_err, tail_err = scan(err_path, needles)
    found = found_out | found_err

    kinds = []
    if hang:
        kinds.append("hang")
    elif rc < 0:
        kinds.append("crash")
    elif rc > 128 and (rc - 128) in FATAL_SIGNALS:
        kinds.append("crash")
    elif rc not in (0, 1, 2):
        kinds.append("status")
    if b"internal error" in found:
        kinds.append("internal")
    memory = b"not enough memory" in found
    result = {"case": k, "format": fmt, "seed_file": seed_name, "args": args, "status": rc,
              "hang": hang, "kinds": kinds, "memory": memory, "seconds": round(seconds, 3)}
    if kinds or keep:
        findings = os.path.join(limits["out"], "findings") if not keep else limits["out"]
        for kind in kinds or ["replay"]:
            dest = os.path.join(findings, kind, "%06d_%s" % (k, fmt))
            shutil.rmtree(dest, ignore_errors=True)
            shutil.copytree(case, dest)
            for folder, entries in lookup.items():
                os.makedirs(os.path.join(dest, "lookup", folder), exist_ok=True)
                for name, data in entries.items():
                    with open(os.path.join(dest, "lookup", folder, name), "wb") as f:
                        f.write(data)
            with open(os.path.join(dest, "case.json"), "w") as f:
                json.dump(dict(result, stdout_tail=tail_out.decode("utf-8", "replace"),
                               stderr_tail=tail_err.decode("utf-8", "replace")), f, indent=1)
    return result


# ---------------------------------------------------------------------------------------

COLUMNS = ["executions", "crashes", "hangs", "memory", "internal", "other status"]


def summary(results, elapsed):
    rows = {}
    statuses = {}
    for r in results:
        row = rows.setdefault(r["format"], dict.fromkeys(COLUMNS, 0))
        row["executions"] += 1
        row["crashes"] += "crash" in r["kinds"]
        row["hangs"] += "hang" in r["kinds"]
        row["memory"] += r["memory"]
        row["internal"] += "internal" in r["kinds"]
        row["other status"] += "status" in r["kinds"]
        if not r["hang"]:
            key = str(r["status"]) if r["status"] >= 0 else "signal %d" % -r["status"]
            statuses[key] = statuses.get(key, 0) + 1
    total = dict.fromkeys(COLUMNS, 0)
    lines = ["%-14s" % "format" + "".join("%14s" % c for c in COLUMNS)]
    for fmt in FORMATS:
        if fmt in rows:
            lines.append("%-14s" % fmt + "".join("%14d" % rows[fmt][c] for c in COLUMNS))
            for c in COLUMNS:
                total[c] += rows[fmt][c]
    lines.append("%-14s" % "total" + "".join("%14d" % total[c] for c in COLUMNS))
    lines.append("exit statuses: " + ", ".join("%s: %d" % kv for kv in sorted(statuses.items())))
    lines.append("time: %.0f s" % elapsed)
    return "\n".join(lines), total


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cli", default=os.path.join(SOURCE, "build", "release", "orbweave-cli"))
    ap.add_argument("--count", type=int, default=1000, help="executions (default 1000)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--out", default="mutate_out", help="findings, seeds and the summary")
    ap.add_argument("--seconds", type=float, default=10, help="time limit of one execution")
    ap.add_argument("--memory-mb", type=int, default=4096, help="address-space limit")
    ap.add_argument("--file-mb", type=int, default=1024, help="file-size limit")
    ap.add_argument("--formats", default=",".join(FORMATS),
                    help="comma-separated subset of " + ",".join(FORMATS))
    ap.add_argument("--case", type=int, action="append",
                    help="replay this case only (repeatable); its folder is kept in OUT/replay")
    a = ap.parse_args()
    formats = a.formats.split(",")
    for f in formats:
        if f not in FORMATS:
            ap.error("unknown format " + f)
    out = os.path.abspath(a.out)
    os.makedirs(out, exist_ok=True)
    cli = os.path.abspath(a.cli)
    seeds, aux = prepare_seeds(cli, os.path.join(out, "seeds"))
    work = os.path.join(out, "work")
    shutil.rmtree(work, ignore_errors=True)
    limits = {"seed": a.seed, "formats": formats, "seconds": a.seconds, "memory_mb": a.memory_mb,
              "file_mb": a.file_mb, "out": out}

    if a.case:
        init_worker(cli, work, seeds, aux, limits)
        for k in a.case:
            r = run_case(k, keep=True)
            print(json.dumps(r))
        return 0

    start = time.monotonic()
    results = []
    with concurrent.futures.ProcessPoolExecutor(
            max_workers=a.workers, initializer=init_worker,
            initargs=(cli, work, seeds, aux, limits)) as pool:
        for r in pool.map(run_case, range(a.count), chunksize=16):
            results.append(r)
            if r["kinds"]:
                print("case %d (%s): %s, status %d: %s" % (r["case"], r["format"],
                                                           "+".join(r["kinds"]), r["status"],
                                                           " ".join(r["args"])[:200]),
                      file=sys.stderr, flush=True)
            if len(results) % 1000 == 0:
                print("%d executions, %.0f s" % (len(results), time.monotonic() - start),
                      file=sys.stderr, flush=True)
    table, total = summary(results, time.monotonic() - start)
    with open(os.path.join(out, "summary.txt"), "w") as f:
        f.write(table + "\n")
    with open(os.path.join(out, "results.jsonl"), "w") as f:
        for r in results:
            f.write(json.dumps(r) + "\n")
    print(table)
    shutil.rmtree(work, ignore_errors=True)
    bad = total["crashes"] + total["hangs"] + total["internal"] + total["other status"]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
