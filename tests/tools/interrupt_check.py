#!/usr/bin/env python3
"""Interrupts a large conversion at random moments (SIGINT, SIGTERM, SIGHUP in turn), then runs
eight conversions on one target at once; checks that the target is the previous table or a whole
one and that no temporary file is left. DIR holds big.vcf (bench/generate_vcards makes one).
Usage: interrupt_check.py BINARY DIR, with RUNS (default 200) and ROUNDS in the environment."""
import hashlib, os, random, signal, subprocess, sys, time

binary, d = sys.argv[1], sys.argv[2]
runs = int(os.environ.get("RUNS", "200"))
def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()
def names():
    return sorted(os.listdir(d))

base = [binary, "big.vcf", "-o", "t.csv"]
start = time.monotonic()
subprocess.run(base + ["-q"], cwd=d, check=True, stdout=subprocess.DEVNULL)
whole_seconds = time.monotonic() - start
whole_size, whole = os.path.getsize(os.path.join(d, "t.csv")), digest(os.path.join(d, "t.csv"))
start = time.monotonic()
subprocess.run(base + ["-q", "--threads=1"], cwd=d, check=True, stdout=subprocess.DEVNULL)
one_seconds = time.monotonic() - start
assert digest(os.path.join(d, "t.csv")) == whole
print(f"whole run: {whole_seconds:.3f} s (default threads), {one_seconds:.3f} s (--threads=1); "
      f"table {whole_size} bytes")

previous = b"an earlier table\r\n"
signals = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
rng = random.Random(20)
counts = {"kept, before the card pass": 0, "kept, in the card pass": 0, "whole, signalled": 0,
          "whole, ended by itself": 0, "bad": 0, "temporary left": 0, "wrong status": 0}
for i in range(runs):
    with open(os.path.join(d, "t.csv"), "wb") as f:
        f.write(previous)
    one = i % 4 == 3
    seconds = one_seconds if one else whole_seconds
    delay = rng.uniform(0, 1.05 * seconds)
    sig = signals[i % 3]
    with open("/tmp/wt20/done-out.txt", "wb") as out:
        p = subprocess.Popen(base + (["--threads=1"] if one else []), cwd=d, stdout=out,
                             stderr=subprocess.DEVNULL)
        time.sleep(delay)
        p.send_signal(sig)
        rc = p.wait()
    target = os.path.join(d, "t.csv")
    size = os.path.getsize(target)
    with open(target, "rb") as f:
        is_previous = size == len(previous) and f.read() == previous
    is_whole = not is_previous and size == whole_size and digest(target) == whole
    if rc not in (0, -sig):
        counts["wrong status"] += 1
        print(f"run {i}: status {rc} after signal {sig}")
    if is_previous:
        with open("/tmp/wt20/done-out.txt", "rb") as out:
            card_pass = b" written." in out.read()
        counts["kept, in the card pass" if card_pass else "kept, before the card pass"] += 1
    elif is_whole:
        counts["whole, ended by itself" if rc == 0 else "whole, signalled"] += 1
    else:
        counts["bad"] += 1
        print(f"run {i}: a target of {size} bytes")
    if names() != ["big.vcf", "t.csv"]:
        counts["temporary left"] += 1
        print(f"run {i}: {names()}")
print(f"{runs} interrupted runs:", counts)

concurrent = {"whole": 0, "bad": 0, "temporary left": 0, "failed runs": 0}
for round_ in range(int(os.environ.get("ROUNDS", "5"))):
    with open(os.path.join(d, "t.csv"), "wb") as f:
        f.write(previous)
    ps = [subprocess.Popen(base + ["-q"], cwd=d, stdout=subprocess.DEVNULL) for _ in range(8)]
    concurrent["failed runs"] += sum(p.wait() != 0 for p in ps)
    ok = digest(os.path.join(d, "t.csv")) == whole
    concurrent["whole" if ok else "bad"] += 1
    if names() != ["big.vcf", "t.csv"]:
        concurrent["temporary left"] += 1
print("rounds of 8 runs at once on one target:", concurrent)
