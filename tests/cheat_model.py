"""A plain model of what upcheat does to a whole file, written from the file
format and the text-stream rules, for comparison with the program. It is
meant to be obviously right, not fast: every step is done on whole byte
strings, one rule at a time.

    convert(raw) -> (output_bytes, error_bytes)
"""

# Old type number -> new type word, in the order of the program's table.
TYPE_WORDS = {
    0: 0x00000000, 1: 0x00000001, 2: 0x00000020, 3: 0x00000040, 4: 0x000000A0,
    5: 0x00000022, 6: 0x00000042, 7: 0x000000A2, 8: 0x00000024, 9: 0x00000044,
    10: 0x00000064, 11: 0x00000084, 15: 0x00000023, 16: 0x00000043, 17: 0x000000A3,
    20: 0x00000000, 21: 0x00000001, 22: 0x00000020, 23: 0x00000040, 24: 0x000000A0,
    40: 0x00000000, 41: 0x00000001, 42: 0x00000020, 43: 0x00000040, 44: 0x000000A0,
    60: 0x00000103, 61: 0x00000303, 62: 0x00000703, 63: 0x00000903, 64: 0x00000B03,
    65: 0x00000F03, 70: 0x00000101, 71: 0x00000301, 72: 0x00000701, 73: 0x00000901,
    74: 0x00000B01, 75: 0x00000F01, 100: 0x20800000, 101: 0x20800001,
    102: 0x20800000, 103: 0x20800001, 110: 0x40800000, 111: 0x40800001,
    112: 0x40800000, 113: 0x40800001, 998: 0x00000006, 999: 0x60000000,
}
COMMENT_CHEAT = 0x60000000
WORD = 0xFFFFFFFF

SCAN_SPACE = b" \t\n\v\f\r"
DIGITS = "0123456789abcdef"


def signed(word):
    """A 32-bit word as the signed number it holds."""
    word &= WORD
    return word - (1 << 32) if word & 0x80000000 else word


def read_text(raw):
    """The reading rules: the first Ctrl-Z ends the input, and every CR is
    dropped with the byte after it taken as it is."""
    raw = raw.split(b"\x1a", 1)[0]
    text = bytearray()
    i = 0
    while True:
        cr = raw.find(b"\r", i)
        if cr < 0:
            text += raw[i:]
            break
        text += raw[i:cr]
        text += raw[cr + 1:cr + 2]  # the byte after the CR, whatever it is
        i = cr + 2
    return bytes(text)


def split_lines(text):
    """Lines with their LF; a last line without one is a line too."""
    lines = []
    start = 0
    while start < len(text):
        end = text.find(b"\n", start)
        end = len(text) if end < 0 else end + 1
        lines.append(text[start:end])
        start = end
    return lines


def written(text):
    """The writing rule: every LF goes out as CR LF."""
    return text.replace(b"\n", b"\r\n")


def fields_of(line):
    """Maximal runs of bytes other than the colon."""
    return [field for field in line.split(b":") if field]


def scan_number(field, base):
    """A formatted scan of one integer: white space, a sign, for base 16 a
    0x before a digit, then digits modulo 2**32. None without a digit."""
    i = 0
    while i < len(field) and field[i] in SCAN_SPACE:
        i += 1
    negative = False
    if i < len(field) and field[i] in b"+-":
        negative = field[i] == ord("-")
        i += 1
    rest = field[i:].decode("latin-1").lower()
    if base == 16 and rest.startswith("0x") and rest[2:3] and rest[2] in DIGITS[:16]:
        rest = rest[2:]
    digits = ""
    for c in rest:
        if c not in DIGITS[:base]:
            break
        digits += c
    if not digits:
        return None
    value = int(digits, base) & WORD
    return (-value) & WORD if negative else value


def without_line_feed(text):
    return text[:-1] if text.endswith(b"\n") else text


class Record:
    """The one cheat record: its numbers carry over from line to line."""

    def __init__(self):
        self.cpu = 0
        self.data = 0
        self.type = 0
        self.extended = 0


def translate(record):
    """Turns the old type number into the new type word. Returns False when
    the type has no word (the line becomes a comment cheat)."""
    old = signed(record.type)
    offset = 500 <= old <= 997
    if offset:
        old -= 500
    if old not in TYPE_WORDS:
        record.type = COMMENT_CHEAT
        return False
    if 20 <= old <= 44:
        record.extended = (record.data | 0xFFFFFF00) & WORD
    if 40 <= old <= 44:
        record.data = 0
    word = TYPE_WORDS[old] | (0x00010000 if offset else 0)
    if word != COMMENT_CHEAT:
        word |= (record.cpu & 0xFF) << 24
    record.type = word
    return True


def convert_line(line, record):
    """Returns the output bytes and the error bytes for one old line."""
    fields = fields_of(line)
    if len(fields) < 6:
        return line, (b"ERROR ! Following line has fewer than 6 fields and is "
                      b"copied unchanged :\n" + line + b"\n\n")
    name, cpu, address, data, kind, description = fields[:6]
    comment = fields[6] if len(fields) > 6 else b""
    for field, base, attribute in [(cpu, 10, "cpu"), (data, 16, "data"),
                                   (kind, 10, "type")]:
        value = scan_number(field, base)
        if value is not None:
            setattr(record, attribute, value)
    description = without_line_feed(description)
    comment = without_line_feed(comment)
    record.extended = WORD
    errors = b""
    if not translate(record):
        errors = (b"ERROR ! Following line is added as comment cheat "
                  b"(type 60000000) :\n" + line + b"\n\n")
    out = b":%s:%08X:%s:%02X:%08X:%s" % (name, record.type, address, record.data,
                                         record.extended, description)
    if comment:
        out += b":" + comment
    return out + b"\n", errors


def convert(raw):
    """The output file and the standard error of converting `raw`."""
    record = Record()
    output, errors = [], []
    for line in split_lines(read_text(raw)):
        if line[:1] in (b";", b":", b"\n"):
            output.append(line)
            continue
        out, error = convert_line(line, record)
        output.append(out)
        errors.append(error)
    return written(b"".join(output)), written(b"".join(errors))
