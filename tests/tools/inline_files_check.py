#!/usr/bin/env python3
"""Checks cardcsv --photos against Python's own base64 decoder.

    tests/tools/inline_files_check.py build/cardcsv FILE...

Each file is read here on its own (lines unfolded, cards from BEGIN:VCARD to END:VCARD, the
inline values of ENCODING=B, BASE64 or a data: URL decoded with the base64 module), then
converted with --photos into a scratch directory (--format=rfc4180, so that each cell's values
are joined by line feeds). Every value Python decodes must stand in its card's row, in its
property's column, as the path of a file that holds exactly its bytes, with the extension its
declared type (else its first bytes) gives. Prints one line per file and a total; exits 1 when
any value is missing or differs.
"""
import base64
import binascii
import csv
import os
import re
import subprocess
import sys
import tempfile

TYPES = {"JPEG": "jpg", "JPG": "jpg", "PNG": "png", "GIF": "gif", "BMP": "bmp", "WEBP": "webp",
         "TIFF": "tif", "TIF": "tif", "X-PNG": "png"}


def extension(declared, data):
    if declared.upper().split("/")[-1] in TYPES:
        return TYPES[declared.upper().split("/")[-1]]
    for magic, ext in ((b"\xff\xd8\xff", "jpg"), (b"\x89PNG", "png"), (b"GIF8", "gif"),
                       (b"BM", "bmp"), (b"II*\x00", "tif"), (b"MM\x00*", "tif")):
        if data.startswith(magic):
            return ext
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return "webp"
    return "bin"


def logical_lines(raw):
    lines = []
    for line in re.split(rb"\r\n|\r|\n", raw):
        if line[:1] in (b" ", b"\t") and lines:
            lines[-1] += line[1:]
        elif line:
            lines.append(line)
    return lines


def inline_values(raw):
    """Per card, the list of (property, declared type, bytes) Python decodes."""
    cards, card = [], None
    for line in logical_lines(raw):
        key, _, value = line.partition(b":")
        name = key.split(b";")[0].split(b".")[-1].upper()
        if name == b"BEGIN" and value.strip().upper() == b"VCARD":
            card = []
            continue
        if name == b"END" and value.strip().upper().startswith(b"VCARD"):
            if card is not None:
                cards.append(card)
            card = None
            continue
        if card is None:
            continue
        params = [p.upper() for p in key.split(b";")[1:]]
        declared = ""
        for p in params:
            if p.startswith(b"TYPE="):
                declared = p[5:].decode("latin-1").split(",")[0]
        text = None
        if b"ENCODING=B" in params or b"ENCODING=BASE64" in params or b"BASE64" in params:
            text = value
        elif value[:5].upper() == b"DATA:" and b";base64," in value.lower():
            head, _, text = value.partition(b",")
            declared = declared or head[5:].split(b";")[0].decode("latin-1")
        if text is None:
            continue
        letters = re.sub(rb"\s", b"", text)
        try:
            data = base64.b64decode(letters + b"=" * (-len(letters) % 4), validate=True)
        except (binascii.Error, ValueError):
            continue
        card.append((name.decode("latin-1"), declared, data))
    if card is not None:
        cards.append(card)
    return cards


def main():
    binary, files = sys.argv[1], sys.argv[2:]
    total = bad = 0
    for path in files:
        with open(path, "rb") as f:
            cards = inline_values(f.read())
        count = sum(len(c) for c in cards)
        if count == 0:
            continue
        with tempfile.TemporaryDirectory() as scratch:
            table = os.path.join(scratch, "t.csv")
            photos = os.path.join(scratch, "pics")
            subprocess.run([binary, "--input=" + path, "-o", table, "--photos=" + photos,
                            "--format=rfc4180", "-q"], check=True, stdout=subprocess.DEVNULL)
            with open(table, newline="", encoding="utf-8") as f:
                rows = list(csv.reader(f, strict=True))
            header, rows = rows[0], rows[1:]
            problems = []
            if len(rows) != len(cards):
                problems.append(f"{len(rows)} rows for {len(cards)} cards")
            written = set(os.listdir(photos)) if os.path.isdir(photos) else set()
            named = set()
            for number, (card, row) in enumerate(zip(cards, rows), 1):
                for prop in sorted({p for p, _, _ in card}):
                    cells = row[header.index(prop)].split("\n") if prop in header else []
                    wanted = [(d, b) for p, d, b in card if p == prop]
                    if len(cells) != len(wanted):
                        problems.append(f"row {number} {prop}: {len(cells)} paths for {len(wanted)}")
                        continue
                    for cell, (declared, data) in zip(cells, wanted):
                        named.add(os.path.basename(cell))
                        if not cell.startswith(photos + "/") or not os.path.isfile(cell):
                            problems.append(f"row {number} {prop}: no file {cell}")
                        elif open(cell, "rb").read() != data:
                            problems.append(f"row {number} {prop}: {cell} differs")
                        elif not cell.endswith("." + extension(declared, data)):
                            problems.append(f"row {number} {prop}: {cell} not ." +
                                            extension(declared, data))
            if written - named:
                problems.append(f"files no cell names: {sorted(written - named)}")
        total += count
        bad += len(problems)
        print(f"{os.path.basename(path)}: {count} inline values, " +
              ("all written byte for byte" if not problems else "; ".join(problems)))
    print(f"{total} inline values checked, {bad} problems")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
