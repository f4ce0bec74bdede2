#!/usr/bin/env python3
"""For each importer layout over the corpus: the values each property has (as --decode reads
them, after duplicates) and how many the layout reports as having no place.
Usage: layout_figures.py CARDCSV FILE..."""
import collections, csv, io, re, subprocess, sys

binary, files = sys.argv[1], sys.argv[2:]
total = collections.Counter()
unplaced = {t: collections.Counter() for t in ("google", "outlook", "thunderbird")}
status = collections.Counter()
for f in files:
    base = [binary, "--decode", "--max-tags=100000", "--max-values=100000", "-q", "--input=" + f]
    listing = subprocess.run(base + ["--list-columns"], capture_output=True, text=True, errors="replace").stdout
    key_of = {}
    for row in csv.reader(io.StringIO(listing)):
        if row and row[0] != "KEY":
            key_of[row[1]] = row[0]
    table = subprocess.run(base + ["--format=columns", "--output=-"], capture_output=True,
                           text=True, errors="replace").stdout
    rows = list(csv.reader(io.StringIO(table)))
    if not rows:
        continue
    header = rows[0]
    for i, caption in enumerate(header):
        name = caption
        while name not in key_of and re.search(r" \d+$", name):
            name = re.sub(r" \d+$", "", name)
        key = key_of.get(name)
        if key is None:
            continue
        prop = key.split(";")[0]
        total[prop] += sum(1 for r in rows[1:] if i < len(r) and r[i] != "")
    for t in unplaced:
        r = subprocess.run([binary, "--format=" + t, "--input=" + f, "--output=/dev/null", "-q"],
                           capture_output=True, text=True, errors="replace")
        status[(t, r.returncode)] += 1
        for line in r.stdout.splitlines():
            m = re.match(r"No column in the \w+ layout for (\d+) values of (.*)$", line)
            if m:
                unplaced[t][m.group(2)] += int(m.group(1))
print("exit statuses:", dict(status))
props = sorted(total)
print("| property | values | " + " | ".join(f"{t} placed | {t} no place" for t in unplaced) + " |")
print("|---|---|" + "---|---|" * len(unplaced))
for p in props:
    cells = []
    for t in unplaced:
        cells += [str(total[p] - unplaced[t][p]), str(unplaced[t][p])]
    print(f"| {p} | {total[p]} | " + " | ".join(cells) + " |")
for t in unplaced:
    print(t, "placed", sum(total.values()) - sum(unplaced[t].values()), "no place",
          sum(unplaced[t].values()))
