"""A seeded generator of cheat files, plain and hostile: old lines with every
kind of field, comment, empty and new-format lines, and the bytes that
test the reading rules (CRs in odd places, Ctrl-Z, NULs), lines from 0 to
several thousand bytes, and files larger than the program's read block
with line ends placed right at the block boundary.

    cheat_file(random.Random(seed)) -> bytes
"""

BLOCK = 256 * 1024  # how much the program reads at a time

TABLE_TYPES = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 20, 21, 22, 23, 24,
               40, 41, 42, 43, 44, 60, 61, 62, 63, 64, 65, 70, 71, 72, 73, 74, 75,
               100, 101, 102, 103, 110, 111, 112, 113, 998, 999]
ODD_TYPES = [12, 13, 14, 18, 19, 25, 39, 45, 59, 66, 99, 104, 114, 499, 500, 520, 540,
             544, 545, 598, 600, 997, 1000, 1498, -1, -500, 4294967295, 2147483648]
LINE_ENDS = [b"\n", b"\r\n", b"\r\n", b"\r\n", b"\r\r\n", b"\r", b"", b"\n\r"]
NAME_BYTES = b"abcdefghijklmnopqrstuvwxyzABCDEFXYZ0123456789_ -.!?~"
HOSTILE = [b"\x00", b"\r", b"\r\r", b"\x1a", b"\t", b" ", b"\x7f", b"\xff", b"\xe9",
           b"::", b":", b"\n"]


def text(rng, low, high, alphabet=NAME_BYTES):
    return bytes(rng.choices(alphabet, k=rng.randint(low, high)))


def number(rng, base):
    """A number field as people write them, and as they should not."""
    value = rng.choice([rng.randint(0, 255), rng.randint(0, 0xFFFF),
                        rng.randint(0, 0xFFFFFFFF), rng.randint(0, 99999999999999)])
    digits = ("%x" if base == 16 else "%d") % value
    if base == 16 and rng.random() < 0.3:
        digits = digits.upper()
    shape = rng.random()
    if shape < 0.6:
        return digits.encode()
    return rng.choice([
        b" " + digits.encode(), b"\t " + digits.encode(), b"+" + digits.encode(),
        b"-" + digits.encode(), b"0x" + digits.encode(), b"0X" + digits.encode(),
        b"0x", b"0xg", b"-", b"+", b"x1", b"", b"zz", digits.encode() + b"junk",
        b"  -0x" + digits.encode(), b"\v\f" + digits.encode(), b"0" + digits.encode(),
        b"99999999999999999999", b"4294967296", b"-2147483649"])


def type_field(rng):
    r = rng.random()
    if r < 0.55:
        kind = rng.choice(TABLE_TYPES)
    elif r < 0.75:
        kind = rng.choice(TABLE_TYPES) + 500
    elif r < 0.9:
        kind = rng.choice(ODD_TYPES)
    else:
        return number(rng, 10)  # sometimes no number at all: carried over
    return str(kind).encode() if rng.random() < 0.8 else b" %d" % kind


def old_line(rng):
    """An old cheat line without its end, usually well-formed."""
    # Now and then a name or an address far longer than usual, past the
    # padding that a new line is built with.
    long_name, long_address = rng.random() < 0.05, rng.random() < 0.05
    fields = [text(rng, 1, 300 if long_name else 12), number(rng, 10) if rng.random() < 0.3
              else str(rng.randint(0, 9)).encode(),
              text(rng, 1, 300 if long_address else 8, b"0123456789ABCDEFabcdef"),
              number(rng, 16), type_field(rng), text(rng, 0, 40)]
    if rng.random() < 0.4:
        fields.append(text(rng, 0, 30))
    if rng.random() < 0.1:
        fields += [text(rng, 0, 10) for _ in range(rng.randint(1, 4))]
    if rng.random() < 0.15:
        del fields[rng.randrange(len(fields))]
    if rng.random() < 0.15:
        fields[rng.randrange(len(fields))] = b""
    separators = [b":" * (1 if rng.random() < 0.9 else rng.randint(2, 4))
                  for _ in fields]
    line = fields[0]
    for separator, field in zip(separators, fields[1:]):
        line += separator + field
    if rng.random() < 0.05:
        line += b":"
    return line


def spoil(rng, line):
    """Puts a hostile byte or two somewhere in the line."""
    for _ in range(rng.randint(1, 3)):
        at = rng.randint(0, len(line))
        line = line[:at] + rng.choice(HOSTILE) + line[at:]
    return line


def any_line(rng):
    r = rng.random()
    if r < 0.55:
        line = old_line(rng)
    elif r < 0.65:
        line = b";" + text(rng, 0, 40)
    elif r < 0.72:
        line = b""
    elif r < 0.8:
        line = b":%s:%08X:%s:%02X:FFFFFFFF:%s" % (
            text(rng, 1, 8), rng.randint(0, 0xFFFFFFFF), text(rng, 1, 6),
            rng.randint(0, 255), text(rng, 0, 20))
    elif r < 0.86:
        line = text(rng, 0, 12)  # a stray word
    elif r < 0.9:
        line = old_line(rng) + text(rng, 60, rng.choice([200, 3000, 9000]))
    else:
        line = rng.choice([b" ;", b"\t:", b" "]) + old_line(rng)
    if rng.random() < 0.12:
        line = spoil(rng, line)
    return line


def line_end(rng):
    return rng.choice(LINE_ENDS) if rng.random() < 0.2 else b"\r\n"


def lines(rng, count):
    return b"".join(any_line(rng) + line_end(rng) for _ in range(count))


def across_block(rng):
    """A file whose bytes around the end of the first read block are a line
    end (LF, CR LF, CR CR LF), a lone CR or a long line."""
    boundary = BLOCK * rng.randint(1, 2)
    filler = bytearray()
    while len(filler) < boundary - 200:
        filler += old_line(rng) + b"\r\n"
    tail = rng.choice([b"\n", b"\r\n", b"\r\r\n", b"\r", b"\r\x1a", b":::"])
    pad = boundary - len(filler) - len(tail) + rng.randint(-2, 2)
    body = bytes(filler) + b"g:0:1:2:0:" + b"d" * max(pad - 10, 0) + tail
    return body + lines(rng, rng.randint(0, 20))


def cheat_file(rng):
    r = rng.random()
    if r < 0.04:
        data = across_block(rng)
    elif r < 0.08:
        data = lines(rng, rng.randint(1000, 12000))  # a file of several blocks
    elif r < 0.12:
        data = b""
    else:
        data = lines(rng, rng.randint(1, 60))
    if rng.random() < 0.1:
        data += b"\x1a" + lines(rng, 2)  # nothing after Ctrl-Z counts
    if data and rng.random() < 0.2:
        data = data.rstrip(b"\r\n")  # no line end after the last line
    return data
