#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/), each seed
a small case in the input layout that its target reads.  Run it again after
changing a layout; the fuzzers add their own finds in the build folder."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def short(text):
    return bytes([len(text)]) + text


def text(data):
    return struct.pack("<H", len(data)) + data


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# input: mode (1: console, 2: a failing read), four 2-bit width choices,
# block size (0: 64 KiB), failing read; then the file, or the typed lines.
def input_seeds():
    files = {
        "crlf": b"abc\r\ndef\r\n",
        "no-last-line-end": b"abc\r\nxyz",
        "cr-only": b"ab\rcd\ref",
        "lf-only": b"one\ntwo\nthree\nfour\n",
        "ctrl-z-inside": b"ab\x1acd\r\nef\r\n",
        "ctrl-z-after-cr": b"abc\r\x1a",
        "long-line": b"a" * 130 + b"b" * 70 + b"\r\nnext\r\n",
        "control-bytes": b"a\tb\0c\xff\xe9\r\n\r\n",
        "block-edge": b"x" * 511 + b"\r\n" + b"y" * 513 + b"\r\n",
    }
    for name, data in files.items():
        for block in (0, 1, 3):
            write("input", f"disk-{name}-{block}", bytes([0, 0b11100100, block, 0]) + data)
    write("input", "disk-failing-read", bytes([2, 0b11111111, 4, 2]) + files["long-line"])
    typed = [b"Exact\n", b"cat\r\n", b"\n", b"a\x1ab\n", b"", b"again\n", b"x\ry\n"]
    for block in (0, 1, 2):
        write("input", f"console-{block}", bytes([1, 0b01000100, block, 0]) + b"".join(short(t) for t in typed))
    write("input", "console-failing-read", bytes([3, 0b01010101, 0, 3]) + b"".join(short(t) for t in typed))
    # A Ctrl-Z first in an answer is the end of input; later, it ends the answer.
    ctrl_z = [b"\x1a\n", b"next\n", b"\x1adropped\r\n", b"a\x1ab\n", b"\x1a", b"\n", b"last\n"]
    for block in (0, 1, 2):
        write("input", f"console-ctrl-z-first-{block}", bytes([1, 0b01000100, block, 0]) + b"".join(short(t) for t in ctrl_z))


# The criteria as the lmatch and scan targets read them: flags (1 exact,
# 2 AND, 4 prefix), the prefix, the string count less one, and per string
# a word flag and the text.
def criteria(strings, exact, both, prefix):
    flags = (1 if exact else 0) | (2 if both else 0) | (4 if prefix is not None else 0)
    data = bytes([flags])
    if prefix is not None:
        data += short(prefix)
    data += bytes([len(strings) - 1])
    for word, s in strings:
        data += bytes([1 if word else 0]) + short(s)
    return data


# lmatch: full width, flags (1 exact, 2 AND, 4 prefix), prefix, string
# count; per string a word flag and the text; then the line.
def lmatch_seeds():
    def case(name, line, strings, exact=False, both=False, prefix=None, full=False):
        write("lmatch", name, bytes([1 if full else 0]) + criteria(strings, exact, both, prefix) + line)

    case("word-inside-first", b"CONCATENATE CAT", [(True, b"CAT")])
    case("word-alone", b"the cat sat.", [(True, b"CAT")])
    case("embedded-or", b"hotdog stand", [(True, b"CAT"), (False, b"DOG")])
    case("and-word", b"xx Y", [(False, b"X"), (True, b"Y")], both=True)
    case("and-no-word", b"xx YY", [(False, b"X"), (True, b"Y")], both=True)
    case("leading-blanks", b"X at start", [(False, b"  X")])
    case("exact", b"aBc abc", [(False, b"abc")], exact=True)
    case("prefix", b"c comment cat", [(False, b"CAT")], prefix=b"C")
    case("prefix-blanks", b"  C cat", [(False, b"CAT")], prefix=b"  C")
    case("digits-next", b"9AB AB9 A10", [(True, b"AB"), (True, b"10")])
    case("separators", b"DON'T _MAX_ MAX-1 \xe9CAT\xe9", [(True, b"DON"), (True, b"MAX"), (True, b"CAT")], both=True)
    case("tab-is-no-blank", b"A\tB", [(False, b"A B")])
    case("beyond-130", b"." * 140 + b"CAT", [(False, b"CAT")], full=True)
    case("line-end", b"." * 252 + b"CAT", [(True, b"CAT")], full=True)
    case("last-is-next", b"." * 251 + b"CATX", [(True, b"CAT")], full=True)


# run: flags (1 terminal, 2 no list, 4/8 old report, 16/32 fault count),
# disk, console and write block sizes (0: the usual), faults (op, nth,
# error), then the answers, the list and the files A.TXT, B, LONG.NAME.TX
# and R.TXT, each with a two-byte length.
OPS = {"open": 0, "create": 1, "read": 2, "write": 3, "seek": 4, "size": 5, "truncate": 6, "close": 7}


def run_seeds():
    answers = b"\ncat\nw\ndog\n\n\n\n\n"
    listing = b"A.TXT\r\nB\r\n  MISSING\r\nDIR\r\nU.TXT\r\nR.TXT\r\nKOVLAT.OUT\r\nLONG.NAME.TXT\r\nKOVLAT.INP\r\n"
    a = b"The cat sat.\r\nConcatenate\r\nhotdog stand\r\n"
    b = b"".join(b"line %d with a dog\r\n" % i for i in range(40))
    long_name = b"C" * 200 + b"\r\ncat\x1a hidden cat\r\n"
    r = b"read-only cat\r\n"

    def case(name, flags=0, sizes=(0, 0, 0), faults=(), answers=answers, listing=listing):
        data = bytes([flags | (len(faults) << 4)]) + bytes(sizes)
        for op, nth, error in faults:
            data += bytes([OPS[op], nth - 1, error])
        data += text(answers) + text(listing) + text(a) + text(b) + text(long_name) + text(r)
        write("run", name, data)

    case("example")
    case("terminal", flags=1)
    case("no-list", flags=2)
    case("old-report", flags=4, sizes=(1, 1, 1))
    case("read-only-report", flags=8)
    case("small-blocks", sizes=(1, 2, 3))
    case("no-string", answers=b"e\n\n")
    case("console-ends", answers=b"\ncat\n")
    case("and-prefix", answers=b"E\nThe\n\ncat\nW\n\na\nT\n")
    case("hundred", answers=b"\n" + b"".join(b"s%02d\n\n" % i for i in range(100)) + b"a\n\n")
    case("write-fails", sizes=(0, 0, 16), faults=[("write", 20, 1)])
    case("short-write", sizes=(0, 0, 16), faults=[("write", 25, 7)])
    case("read-fails", faults=[("read", 4, 0)])
    case("open-fails", faults=[("open", 4, 0), ("open", 1, 2)])
    case("close-fails", faults=[("close", 2, 0)])
    case("truncate-fails", flags=4, faults=[("truncate", 1, 0)])
    case("seek-fails", sizes=(0, 0, 8), faults=[("seek", 3, 0)])
    case("create-fails", faults=[("create", 1, 2)])
    # A CR inside a typed line: at a terminal the rest of the line is dropped
    # at the next prompt, redirected it is the next answer.  A Ctrl-Z first
    # in an answer ends the answers.
    cr_inside = b"\ncat\rxdog\nw\ndo\rxg\n\n\n\n\n"
    case("cr-inside-terminal", flags=1, answers=cr_inside)
    case("cr-inside-redirected", answers=cr_inside)
    case("cr-inside-terminal-small-reads", flags=1, sizes=(0, 3, 0), answers=cr_inside)
    case("ctrl-z-first", flags=4, answers=b"\n\x1a\n")
    case("ctrl-z-first-terminal", flags=1 | 4, answers=b"\ncat\nw\n\x1a" b"dog\n\n\n")


# scan: mode (filter 0 chosen, 1 probes, 2 windows, 3 windows by tables,
# 8 fingerprints; 4 tune), block size
# (0: the program's own), the criteria as for lmatch, then the file.
def scan_seeds():
    def case(name, strings, file, mode=0, block=0, exact=False, both=False, prefix=None):
        write("scan", name, bytes([mode, block]) + criteria(strings, exact, both, prefix) + file)

    example = b"The cat sat.\r\nConcatenate\r\nhotdog stand\r\n"
    pair = [(True, b"CAT"), (False, b"DOG")]
    for mode in (0, 1, 2, 5, 6, 8, 12):
        for block in (0, 1, 7):
            case(f"example-{mode}-{block}", pair, example, mode=mode, block=block)
    edge = b"".join(b"." * col + b"cat dog\r\n" for col in range(124, 132))
    case("columns-126-to-131", pair, edge, mode=2, block=64)
    case("columns-126-to-131-fingerprints", pair, edge, mode=8, block=64)
    # A line end and a Ctrl-Z at each offset of a block of 64 bytes, with
    # strings that share their first bytes just before and after it.
    shared = [(False, b"ABC"), (False, b"ABCDE"), (True, b"BCD"), (False, b"XABC")]
    for end in (b"\r\n", b"\r\r", b"\rA", b"\x1a"):
        file = b"".join(b"." * col + b"abc" + end + b"abcde xabc\r\n" for col in range(64))
        for mode in (8, 12):
            case(f"fingerprints-ends-{end.hex()}-{mode}", shared, file, mode=mode, block=64)
    many = [(i % 3 == 0, b"S%02d" % i) for i in range(60)] + [(False, b"Q"), (True, b"XY"), (False, b"ZZZ")]
    lines = b"".join(b"a s%02d b\r\nxs%02dx q xy zzz\r\n" % (i, i) for i in range(60))
    case("many-short-and-long", many, lines, mode=6, block=100)
    case("shared-prefixes", [(False, b"ABCD"), (False, b"ABCDE"), (True, b"BCD"), (False, b"CDEFGH")],
         b"xabcdx\r\nabcde\r\n bcd \r\ncdefg\rcdefgh\r\n", mode=2, block=3)
    case("and-prefix", [(False, b"X"), (True, b"YY")], b"//x yy\r\nx yy\r\nx yyy\r\n", both=True, prefix=b"//")
    case("long-line-crossing", pair, b"c" * 300 + b"cat\r\n" + b"d" * 129 + b"dog\r\x1a", mode=1, block=5)


input_seeds()
lmatch_seeds()
run_seeds()
scan_seeds()
