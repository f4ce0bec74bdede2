#!/usr/bin/python3
"""Compares cardcsv --decode with a standard vCard library (python3-vobject) on vCard files.

For every card vobject reads, every text value it finds (not photos, not group labels) must stand
in that card's row as written (telephone numbers too), allowing for the converter's address rule
(components joined by line feeds). Runs of white space count as one space (a 2.1
fold keeps its space, vobject drops it), trailing empty components of N and ORG do not count,
and a value counts as found when it lies within a cell (vobject splits some values at commas,
and it drops the lines it cannot parse, such as soft-broken quoted-printable tails). And one
property, whatever its spelling, must land in one column: the name with the set of its types
(labels of its group included) and its other parameters maps to one column only.

  tests/tools/vobject_compare.py build/cardcsv FILE.vcf...

Prints one line per file and a total; exits 1 when a value is missing or a property is split.
"""
import os
import subprocess
import sys
import tempfile

import vobject

SKIPPED = {"BEGIN", "END", "VERSION", "X-ABLABEL"}
ENCODING_WORDS = {"QUOTED-PRINTABLE", "BASE64", "8BIT", "7BIT"}


def is_quoted_printable(line):
    words = {w.upper() for w in getattr(line, "singletonparams", [])}
    encodings = {v.upper() for k, vs in line.params.items() if k.upper() == "ENCODING" for v in vs}
    return "QUOTED-PRINTABLE" in words | encodings


def parse_table(text):
    """The rows of cardcsv's default format: each cell a list of its quoted values."""
    rows, row, cell, i = [], [], [], 0
    field_open = False
    while i < len(text):
        c = text[i]
        if c == '"':
            j, value = i + 1, []
            while True:
                if text[j] == '"' and j + 1 < len(text) and text[j + 1] == '"':
                    value.append('"')
                    j += 2
                elif text[j] == '"':
                    break
                else:
                    value.append(text[j])
                    j += 1
            cell.append("".join(value))
            i = j + 1
        elif c == ";":
            i += 1
        elif c == ",":
            row.append(cell)
            cell = []
            i += 1
        elif text.startswith("\r\n", i):
            row.append(cell)
            rows.append(row)
            row, cell = [], []
            i += 2
        else:  # a bare caption of the header
            j = i
            while j < len(text) and text[j] not in ",\r":
                j += 1
            cell.append(text[i:j])
            i = j
    return rows


def expected_values(line):
    """The texts a cell may hold for one vobject content line."""
    name = line.name.upper()
    value = line.value
    if name == "ADR" and isinstance(value, vobject.vcard.Address):
        parts = [value.box, value.extended, value.street, value.city, value.region,
                 value.code, value.country]
        flat = [",".join(p) if isinstance(p, list) else p for p in parts]
        return ["\n".join(p for p in flat if p)]
    if name == "N" and isinstance(value, vobject.vcard.Name):
        parts = [value.family, value.given, value.additional, value.prefix, value.suffix]
        return [";".join(",".join(p) if isinstance(p, list) else p for p in parts)]
    if isinstance(value, list):
        value = ";".join(value) if name == "ORG" else ",".join(value)
    if not isinstance(value, str):
        return None
    return [value]


def column_name(caption):
    """The property name of a column: its caption up to the first ";", as N and FN were."""
    name = caption[0].split(";")[0] if caption else ""
    return {"NAME": "N", "FULL_NAME": "FN"}.get(name, name)


def normal(text):
    return " ".join(text.split()).rstrip(";,")


def labels_of(card):
    labels = {}
    for line in card.lines():
        if line.name.upper() == "X-ABLABEL" and line.group:
            text = line.value
            if text.startswith("_$!<") and text.endswith(">!$_"):
                text = text[4:-4]
            labels.setdefault(line.group.upper(), set()).add(text.upper())
    return labels


def charset_of(line):
    for key, values in line.params.items():
        if key.upper() == "CHARSET" and values:
            return values[0]
    return None


def as_text(value, charset):
    """vobject reads the file as Latin-1 here, so that every byte survives; its values are then
    the file's bytes, which are read in the value's charset, else UTF-8, else Windows-1252, as
    a reader that knows charsets does."""
    if isinstance(value, list):
        return [as_text(v, charset) for v in value]
    if not isinstance(value, str):
        return value
    data = value.encode("latin-1", errors="replace")
    for encoding in [charset, "utf-8", "cp1252"]:
        if not encoding:
            continue
        try:
            return data.decode(encoding)
        except (UnicodeDecodeError, LookupError):
            continue
    return data.decode("latin-1")


def decode_values(card):
    card_charset = next((charset_of(l) for l in card.lines() if charset_of(l)), None)
    for line in card.lines():
        charset = charset_of(line) or card_charset
        value = line.value
        if isinstance(value, (vobject.vcard.Name, vobject.vcard.Address)):
            for field in value.__dict__:
                setattr(value, field, as_text(getattr(value, field), charset))
        else:
            line.value = as_text(value, charset)


def compare(binary, path):
    with open(path, "rb") as f:
        raw = f.read()
    if raw.startswith(b"\xef\xbb\xbf"):
        raw = raw[3:]
    text = raw.decode("latin-1")
    try:
        cards = list(vobject.readComponents(text, ignoreUnreadable=True))
        for card in cards:
            decode_values(card)
    except Exception as error:  # vobject cannot read the file at all
        return None, f"vobject cannot read it ({type(error).__name__}: {error})"
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.csv")
        subprocess.run([binary, "--decode", "--max-tags=100000", "--max-values=100000",
                        "--input=" + path, "--output=" + out], check=True,
                       stdout=subprocess.DEVNULL)
        with open(out, encoding="utf-8", errors="replace", newline="") as f:
            table = parse_table(f.read())
    header, rows = table[0], table[1:]
    counted, unreadable, missing, columns = 0, 0, [], {}
    for index, card in enumerate(c for c in cards if c.name.upper() == "VCARD"):
        if index >= len(rows):
            missing.append(f"card {index + 1}: no row")
            continue
        cells = [{normal(v) for v in cell} for cell in rows[index]]
        labels = labels_of(card)
        for line in card.lines():
            name = line.name.upper()
            if name in SKIPPED:
                continue
            words = {w.upper() for w in getattr(line, "singletonparams", [])}
            encodings = {v.upper() for k, vs in line.params.items() if k.upper() == "ENCODING"
                         for v in vs}
            if "BASE64" in words or encodings & {"B", "BASE64"}:
                continue  # inline binary, which the converter skips
            candidates = expected_values(line)
            if candidates is None or not any(candidates) or candidates[0].startswith("data:"):
                continue
            if "?" in candidates[0] and charset_of(line) or is_quoted_printable(line) and "?" in candidates[0]:
                unreadable += 1  # vobject turned the decoded bytes it could not read into "?"
                continue
            counted += 1
            wanted = [normal(c) for c in candidates]
            if not any(w in v for w in wanted for cell in cells for v in cell):
                missing.append(f"card {index + 1} {name}: {candidates[0]!r}")
                continue
            # vobject keeps a bare 2.1 type word apart, among its singleton parameters.
            types = {t.upper() for t in line.params.get("TYPE", [])}
            types |= {w.upper() for w in getattr(line, "singletonparams", [])
                      if w.upper() not in ENCODING_WORDS}
            types |= labels.get((line.group or "").upper(), set())
            others = frozenset((k.upper(), tuple(v)) for k, v in line.params.items()
                               if v and k.upper() not in ("TYPE", "CHARSET", "ENCODING"))
            where = {i for i, cell in enumerate(cells)
                     if any(w in cell for w in wanted) and column_name(header[i]) == name}
            if len(where) == 1:  # a value that stands in one cell only tells its column
                columns.setdefault((name, frozenset(types), others), set()).update(where)
    split = [k for k, v in columns.items() if len(v) > 1]
    return (counted, unreadable, missing, split), None


def main():
    binary, paths = sys.argv[1], sys.argv[2:]
    total = found = files = lost = 0
    bad = False
    for path in paths:
        result, reason = compare(binary, path)
        name = os.path.basename(path)
        if result is None:
            print(f"{name}: skipped, {reason}")
            continue
        counted, unreadable, missing, split = result
        files += 1
        total += counted
        lost += unreadable
        found += counted - len(missing)
        status = "ok" if not missing and not split else "MISMATCH"
        print(f"{name}: {counted - len(missing)}/{counted} values, {len(split)} split {status}")
        for m in missing[:5]:
            print("   missing", m)
        for s in split[:5]:
            print("   split", s)
        bad = bad or status != "ok"
    print(f"total: {found}/{total} values found in {files} files "
          f"({lost} quoted-printable values vobject could not read left out)")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
