"""What each conversion of the mapping tables does with a raw value, as words for docs/pdus.md and
as the value it gives, so that the document and the row test (`gen_pdu_doc.py --cases`) say one
thing. Each rule has
  text             the words of its row (Words: the text, with the names of the phrases it holds;
                   tests/docs ties each phrase to the values it names)
  edges            the raw values a test tries, in the order that shows them (an out-of-range value
                   before the first in-range one shows "absent", after it "keeps its last value")
  value(raw, last) what the service shows for raw: for a SOME/IP member the member's value, for a
                   REST row a dict property -> value; `last` is what the REST properties showed
                   before (ABSENT when nothing), which a refused value leaves as it is.
Beside a rule's edges the row test tries those of a receive signal's type alone (`type_edges`), and
those of a transmit member's type alone (`tx_type_edges`). The rules
follow gateway/detail/someip_struct_member_impl.h, gateway/detail/someip_client_member_impl.h and
services/rest/conversion_helpers.h, computing in the C++ types of their constants (`Num`): float in
single precision and every operation rounded once, exactly (fractions), so that any Python 3 gives
the same values.
"""
import math
import re
import struct
import sys
from fractions import Fraction

ABSENT = None


class RuleError(ValueError):
    """A parameter of a conversion that no rule here handles."""


# ---- numbers as the C++ computes them ----

class F32(float):
    """A value of the C++ type float (every float is a Python float too)."""

    __slots__ = ()


def _f32_of_double(d):
    """A double rounded once to the nearest float (struct rounds ties to even)."""
    try:
        return F32(struct.unpack("<f", struct.pack("<f", d))[0])
    except OverflowError:
        return F32(math.copysign(math.inf, d))


def round_f32(x):
    """x (int, float or Fraction) rounded to the nearest float, ties to even, as an F32."""
    if isinstance(x, float):
        return x if isinstance(x, F32) else _f32_of_double(x)
    if isinstance(x, int) and abs(x) < 2 ** 53:
        return _f32_of_double(float(x))
    x = Fraction(x)
    if x.denominator & (x.denominator - 1) == 0 and abs(x.numerator) < 2 ** 53:
        return _f32_of_double(float(x))  # a double holds it exactly: one rounding

    if x == 0:
        return F32(0.0)
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    step = Fraction(2) ** (max(e, -126) - 23)  # below 2^-126 the subnormal step
    n, rest = divmod(a, step)
    if rest > step / 2 or (rest == step / 2 and n % 2 == 1):
        n += 1
    if n * step >= 2 ** 128:
        return F32(math.copysign(math.inf, x))
    return F32(math.copysign(float(n * step), x))


def round_f64(x):
    """x rounded to the nearest double (int / int division in Python rounds once)."""
    try:
        return float(Fraction(x))
    except OverflowError:
        return math.copysign(math.inf, x)


def f32_text(x):
    """The shortest decimal that a float literal of it gives back."""
    if not math.isfinite(x):
        return str(float(x))
    if x == 0:
        return "-0" if math.copysign(1, x) < 0 else "0"
    if x.is_integer() and abs(x) < 2 ** 53:
        return str(int(x))
    for digits in range(1, 10):
        shortest = float(f"{x:.{digits}g}")
        if round_f32(shortest) == x:
            return f"{shortest:.10g}"
    return f"{float(x):.10g}"


# Integer types: bits, signed, rank; the floating types by name.
INTEGERS = {
    "bool": (1, False, 0), "char": (8, True, 1), "signed char": (8, True, 1), "unsigned char": (8, False, 1),
    "short": (16, True, 2), "unsigned short": (16, False, 2), "int": (32, True, 3), "unsigned int": (32, False, 3),
    "long": (64, True, 4), "unsigned long": (64, False, 4), "long long": (64, True, 5),
    "unsigned long long": (64, False, 5),
}
FLOATING = ("float", "double")
ALIASES = {
    "std::uint8_t": "unsigned char", "uint8_t": "unsigned char", "std::int8_t": "signed char", "int8_t": "signed char",
    "std::uint16_t": "unsigned short", "uint16_t": "unsigned short", "std::int16_t": "short", "int16_t": "short",
    "std::uint32_t": "unsigned int", "uint32_t": "unsigned int", "std::int32_t": "int", "int32_t": "int",
    "std::uint64_t": "unsigned long", "uint64_t": "unsigned long", "std::int64_t": "long", "int64_t": "long",
    "std::size_t": "unsigned long", "size_t": "unsigned long", "unsigned": "unsigned int", "signed": "int",
    "short int": "short", "long int": "long", "unsigned short int": "unsigned short",
    "unsigned long int": "unsigned long",
    "signed short": "short", "signed int": "int", "signed long": "long", "Com_SignalIdType": "unsigned short",
}
# The catalogue's member types as C++ types (a generated enumeration is 32 bits, unsigned).
MEMBER_CTYPES = {"bool": "bool", "uint8": "unsigned char", "int8": "signed char", "uint16": "unsigned short",
                 "int16": "short", "uint32": "unsigned int", "int32": "int", "uint64": "unsigned long",
                 "int64": "long", "float": "float", "double": "double"}


def ctype(name, aliases=None):
    """The C++ arithmetic type a name means; RuleError for any other."""
    seen = set()
    while aliases and name in aliases and name not in seen:
        seen.add(name)
        name = aliases[name]
    name = ALIASES.get(name, name)
    if name not in INTEGERS and name not in FLOATING:
        raise RuleError(f"{name} is no arithmetic type the rules compute in")
    return name


def member_ctype(mtype):
    return MEMBER_CTYPES.get(mtype, "unsigned int")


def int_range(t):
    bits, is_signed, _ = INTEGERS[t]
    if t == "bool":
        return 0, 1
    return (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if is_signed else (0, (1 << bits) - 1)


class Num:
    """A value of a C++ arithmetic type: an int for an integer type, a float (F32 for float)."""

    __slots__ = ("type", "value")

    def __init__(self, type_, value):
        self.type, self.value = type_, value

    def __repr__(self):
        return f"Num({self.type}, {self.value!r})"

    def __eq__(self, other):
        return isinstance(other, Num) and (self.type, self.value) == (other.type, other.value)

    def __hash__(self):
        return hash((self.type, self.value))


def as_num(v):
    """A plain Python value as C++ would type its literal (F32 as float)."""
    if isinstance(v, Num):
        return v
    if isinstance(v, bool):
        return Num("bool", int(v))
    if isinstance(v, F32):
        return Num("float", v)
    if isinstance(v, float):
        return Num("double", v)
    if isinstance(v, int):
        for t in ("int", "long", "unsigned long"):
            lo, hi = int_range(t)
            if lo <= v <= hi:
                return Num(t, v)
    raise RuleError(f"{v!r} is no number")


def literal(text):
    """A C++ literal (decimal, octal, hex, floating, with its suffixes) as a Num of its type."""
    t = text.lower()
    m = re.fullmatch(r"(0x[0-9a-f]+|[0-9]+)(u?l{0,2}|l{0,2}u?)", t)
    if m:
        digits, suffix = m.groups()
        decimal = not digits.startswith("0") or digits == "0"
        if not decimal and not digits.startswith("0x") and not set(digits) <= set("01234567"):
            raise RuleError(f"literal {text} is octal with a digit 8 or 9")
        value = int(digits, 16 if digits.startswith("0x") else 10 if decimal else 8)
        unsigned, longs = "u" in suffix, suffix.count("l")
        if longs:
            candidates = ["unsigned long"] if unsigned else (["long"] if decimal else ["long", "unsigned long"])
        elif unsigned:
            candidates = ["unsigned int", "unsigned long"]
        else:
            candidates = ["int", "long"] if decimal else ["int", "unsigned int", "long", "unsigned long"]
        for c in candidates:
            if value <= int_range(c)[1]:
                return Num(c, value)
        raise RuleError(f"literal {text} fits no integer type")
    m = re.fullmatch(r"((?:[0-9]+\.[0-9]*|\.[0-9]+|[0-9]+)(?:e[-+]?[0-9]+)?)([fl]?)", t)
    if not m or ("." not in m.group(1) and "e" not in m.group(1)):
        raise RuleError(f"{text} is no literal the rules read")
    if m.group(2) == "l":
        raise RuleError(f"literal {text} is a long double, which the rules do not compute in")
    if m.group(2) == "f":
        return Num("float", round_f32(Fraction(m.group(1))))
    return Num("double", round_f64(Fraction(m.group(1))))


def convert(num, to, exact=False):
    """static_cast<to>(num); with exact, a conversion that may not narrow (a braced initialiser or
    a template argument): a value it changes is refused, as the compiler refuses it."""
    num = as_num(num)
    if to in FLOATING:
        value = round_f32(num.value) if to == "float" else round_f64(num.value)
        if exact and num.type in INTEGERS and value != num.value:
            raise RuleError(f"{fmt(num.value)} is no {to}")
        if exact and num.type == "double" and to == "float" and math.isinf(value) and not math.isinf(num.value):
            raise RuleError(f"{fmt(num.value)} is outside the range of a float")
        return Num(to, value)
    if to == "bool":
        return Num("bool", int(num.value != 0))
    lo, hi = int_range(to)
    if num.type in FLOATING:
        if exact:
            raise RuleError(f"{fmt(num.value)} ({num.type}) given where the code takes a {to}")
        if not math.isfinite(num.value) or not lo - 1 < num.value < hi + 1:
            raise RuleError(f"{fmt(num.value)} does not fit a {to}: the C++ leaves such a conversion undefined")
        return Num(to, int(math.trunc(num.value)))
    if exact and not lo <= num.value <= hi:
        raise RuleError(f"{num.value} does not fit a {to}")
    return Num(to, wrap(num.value, INTEGERS[to][0], INTEGERS[to][1]))


def promoted(t):
    if t in FLOATING:
        return t
    return "int" if INTEGERS[t][2] < INTEGERS["int"][2] else t


def common_type(a, b):
    """The usual arithmetic conversions of a binary operator's operands."""
    if a in FLOATING or b in FLOATING:
        return "double" if "double" in (a, b) else "float"
    a, b = promoted(a), promoted(b)
    if a == b:
        return a
    (abits, asigned, arank), (bbits, bsigned, brank) = INTEGERS[a], INTEGERS[b]
    if asigned == bsigned:
        return a if arank >= brank else b
    u, s = (a, b) if not asigned else (b, a)
    if INTEGERS[u][2] >= INTEGERS[s][2]:
        return u
    if INTEGERS[s][0] > INTEGERS[u][0]:
        return s
    return "unsigned " + s


def arith(op, a, b):
    """a op b (+ - * /) as the C++ computes it: in the common type, rounded once."""
    a, b = as_num(a), as_num(b)
    t = common_type(a.type, b.type)
    x, y = convert(a, t).value, convert(b, t).value
    if op == "/" and y == 0:
        raise RuleError("a division by zero")
    if t in FLOATING:
        fx, fy = Fraction(x), Fraction(y)
        exact = {"+": fx + fy, "-": fx - fy, "*": fx * fy, "/": fx / fy if op == "/" else None}[op]
        return Num(t, round_f32(exact) if t == "float" else round_f64(exact))
    if op == "/":
        q = abs(x) // abs(y)
        value = q if (x >= 0) == (y >= 0) else -q
    else:
        value = {"+": x + y, "-": x - y, "*": x * y}[op]
    bits, is_signed, _ = INTEGERS[t]
    lo, hi = int_range(t)
    if is_signed and not lo <= value <= hi:
        raise RuleError(f"{x} {op} {y} overflows a {t}, which the C++ leaves undefined")
    return Num(t, wrap(value, bits, is_signed))


def negate(a):
    a = as_num(a)
    t = promoted(a.type)
    if t in FLOATING:
        return Num(t, F32(-a.value) if t == "float" else -a.value)
    return arith("-", Num(t, 0), a)


def lround(x):
    """std::lround: to the nearest whole number, a half away from zero (exact)."""
    q = Fraction(x)
    n = math.floor(abs(q) + Fraction(1, 2))
    return n if q >= 0 else -n


# ---- words ----

class Words(str):
    """A row's words and the names of the phrases they hold."""

    def __new__(cls, text, phrases=()):
        words = super().__new__(cls, text)
        words.phrases = frozenset(phrases) | (text.phrases if isinstance(text, Words) else frozenset())
        return words

    def __add__(self, other):
        return Words(str(self) + str(other), self.phrases | getattr(other, "phrases", frozenset()))


# The significant digits a double is written with; the row test compares doubles to as many.
DOUBLE_DIGITS = 10


def fmt(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, F32):
        return f32_text(value)
    if isinstance(value, float):
        return f"{value:.{DOUBLE_DIGITS}g}"
    if isinstance(value, list):
        return "[" + ", ".join(fmt(v) for v in value) + "]"
    return str(value)


def signed(value):
    """ + offset, leaving out an offset of 0."""
    if value == 0:
        return ""
    return f" − {fmt(-value if not isinstance(value, F32) else F32(-value))}" if value < 0 else f" + {fmt(value)}"


def times(factor):
    return "" if factor == 1 else f" × {fmt(factor)}"


def divided(factor):
    return "" if factor == 1 else f" / {fmt(factor)}"


def within(lo, hi):
    return f"{fmt(lo)}..{fmt(hi)}"


def scaled(name, factor, offset):
    return f"{name}{times(factor)}{signed(offset)}"


def unscaled(name, factor, offset):
    inner = f"{name}{signed(-offset if not isinstance(offset, F32) else F32(-offset))}"
    return f"({inner}){divided(factor)}" if offset and factor != 1 else f"{inner}{divided(factor)}"


def float_text(value):
    """A floating value as a person tells it from a whole number: -10000.0."""
    text = fmt(value)
    return text + ".0" if math.isfinite(value) and all(c not in text for c in ".en") else text


def wrap(value, bits, is_signed):
    value &= (1 << bits) - 1
    if is_signed and value >= 1 << (bits - 1):
        value -= 1 << bits
    return value


def trunc_toward_zero(x):
    return int(math.trunc(x))


def _cut(values, top):
    """The values inside 0..top, each once, in their order."""
    out = []
    for v in values:
        if 0 <= v <= top and v not in out:
            out.append(v)
    return out


# Bits of the catalogue's scalar member types; the sign of each.
MEMBER_BITS = {"bool": 1, "uint8": 8, "int8": 8, "uint16": 16, "int16": 16, "uint32": 32, "int32": 32,
               "uint64": 64, "int64": 64}
SIGNED = {"int8", "int16", "int32", "int64"}
COM_BITS = {"unsigned char": 8, "std::uint8_t": 8, "unsigned short": 16, "std::uint16_t": 16,
            "unsigned int": 32, "std::uint32_t": 32, "u8": 8, "u16": 16, "u32": 32}
# The precisions SomeIpStructMemberScaledSignal computes in: float, or 32-bit integers.
SCALED_PRECISIONS = ("float", "signed char", "short", "int", "unsigned char", "unsigned short", "unsigned int")
WHOLE_PRECISIONS = ("signed char", "short", "int", "unsigned short", "unsigned int", "unsigned char")


def cast_member(raw, mtype):
    """static_cast of a whole number to the member's type (an enumeration is 32 bits)."""
    if mtype == "bool":
        return raw != 0
    if mtype == "float":
        return round_f32(raw)
    if mtype == "double":
        return round_f64(raw)
    bits = MEMBER_BITS.get(mtype, 32)
    return wrap(raw, bits, mtype in SIGNED)


def narrowing(mtype, sig_bits):
    """Words for a member narrower than its signal."""
    bits = MEMBER_BITS.get(mtype, 32) if mtype not in ("float", "double") else 64
    if mtype == "bool" or bits >= sig_bits + (1 if mtype in SIGNED else 0):
        return ""
    sign = ", as a signed number" if mtype in SIGNED else ""
    return f" (its low {bits} bits{sign})"


def into_member(mtype, computed, sig_bits, example=None):
    """Words for a member whose type is not the one its value is computed in ("int32", "uint32"),
    naming both; "" when they are the same."""
    if mtype in ("float", "double"):
        shown = f": {float_text(example[1])} at raw {fmt(example[0])}" if example else ""
        rounded = ", rounded to the nearest" if sig_bits > (24 if mtype == "float" else 53) else ""
        return f"; each into the member's {mtype}{rounded}{shown}"
    if mtype not in MEMBER_BITS or mtype == "bool" or MEMBER_BITS[mtype] == 32 and \
            (mtype in SIGNED) == (computed == "int32"):
        return ""
    bits = MEMBER_BITS[mtype]
    sign = "as a signed number" if mtype in SIGNED else "as an unsigned number"
    what = f"its low {bits} bits, {sign}" if bits < 32 else f"its 32 bits {sign}"
    return f"; each into the member's {mtype} ({what})"


def value_type_words(codes, lo, hi, other):
    """'A for raw x, B for raw y, C for raw lo..hi, else D', the first that holds; a code whose raw
    value an earlier one takes is marked as never given."""
    parts, taken = [], {}
    for code, raw in codes:
        if raw in taken:
            parts.append(f"{code}: never, raw {fmt(raw)} is {taken[raw]}")
        else:
            taken[raw] = code
            parts.append(f"{code} for raw {fmt(raw)}")
    inside = [r for r in taken if lo <= r <= hi]
    but = f" other than {', '.join(fmt(r) for r in sorted(inside))}" if inside else ""
    parts.append(f"{other[0]} for raw {within(lo, hi)}{but}")
    phrases = ["value-type"] + (["value-type-never"] if any("never" in p for p in parts) else [])
    return Words("the first that holds: " + ", ".join(parts) + f", else {other[1]}", phrases)


# ---- raw values of byte arrays, and the edges of a signal's type ----

class Blob(bytes):
    """The bytes of an array signal, with how the tries list names them; `past`: bytes the row
    test writes right after the signal (the list's entry one past its end)."""

    def __new__(cls, data, label, past=b""):
        blob = super().__new__(cls, data)
        blob.label, blob.past = label, bytes(past)
        return blob

    def __eq__(self, other):
        return bytes(self) == bytes(other) and getattr(other, "label", None) == self.label and \
            getattr(other, "past", b"") == self.past

    def __ne__(self, other):
        return not self == other

    def __hash__(self):
        return hash((bytes(self), self.label, self.past))


def _text_label(text):
    if len(text) > 3 and len(set(text)) == 1:
        return f"{len(text)} × '{text[0]}'"
    return '"' + text + '"'


def blob_label(data):
    """A name for bytes: a byte repeated, a text and its zero bytes, or the bytes."""
    if len(data) > 3 and len(set(data)) == 1:
        b = data[0]
        return f"{len(data)} × '{chr(b)}'" if 0x20 < b < 0x7F else f"{len(data)} × 0x{b:02x}"
    end = data.find(b"\0")
    text, rest = (data, b"") if end < 0 else (data[:end], data[end:])
    if all(0x20 <= c < 0x7F for c in text) and not rest.strip(b"\0"):
        return _text_label(text.decode("ascii"))
    return "bytes " + data.hex()


def text_blob(text, size):
    data = (text.encode("latin-1") if isinstance(text, str) else bytes(text))[:size].ljust(size, b"\0")
    return Blob(data, blob_label(data))


def fill_blob(element, width, count):
    return Blob(element.to_bytes(width, "little") * count, f"every element {element}")


def elements_of(data, width):
    return [int.from_bytes(data[i:i + width], "little") for i in range(0, len(data) - width + 1, width)]


def number_edges(bits):
    """Raw 0, 1, the middle, max − 1 and max of a number of `bits` bits."""
    top = (1 << bits) - 1
    return _cut([0, 1, 1 << (bits - 1), top - 1, top], top)


def text_edges(size):
    """A text signal of `size` bytes: all zero bytes, all '0', all 0xff, full length with no zero
    byte, one character."""
    letters = bytes(0x41 + i % 26 for i in range(size))
    full = text_blob(letters, size) if size <= 26 else Blob(letters, f"{size} × the letters A–Z in turn")
    return [text_blob(b"\0" * size, size), text_blob(b"0" * size, size), text_blob(b"\xff" * size, size), full,
            text_blob(b"a", size)]


def list_edges(size, width):
    """A list of `size` entries of `width` bytes: each number edge of an entry in every entry, the
    first and the last entry alone at the top, and one past: the entries 0 with the bytes after the
    list at the top (`past`: how many bytes after the list to set)."""
    count = size // width
    top = (1 << (8 * width)) - 1
    out = [fill_blob(e, width, count) for e in number_edges(8 * width)]
    mark = top.to_bytes(width, "little")
    out.append(Blob(mark + bytes(size - width), f"element 0 {top}, the others 0"))
    out.append(Blob(bytes(size - width) + mark, f"element {count - 1} {top}, the others 0"))
    after = "the byte" if width == 1 else f"the {width} bytes"
    out.append(Blob(bytes(size), f"every element 0, {after} after them 0x{'ff' * width}", mark))
    return out


def type_edges(sig_kind, bits, element_widths=()):
    """The raw values the row test tries at a signal from its type alone, whatever its rules read:
    a number's, a byte array's as a text and as the list of each element width its rows read."""
    if sig_kind != "array":
        return number_edges(bits)
    out = text_edges(bits // 8)
    for width in sorted(set(element_widths)):
        out += [e for e in list_edges(bits // 8, width) if bytes(e) not in [bytes(o) for o in out] or e.past]
    return out


def text_of(raw, size=None):
    """The bytes up to the first zero byte as a text, each sequence that is no UTF-8 as U+FFFD."""
    data = raw.encode("latin-1") if isinstance(raw, str) else bytes(raw)
    if size is not None:
        data = data[:size]
    end = data.find(b"\0")
    return (data if end < 0 else data[:end]).decode("utf-8", errors="replace")


NO_UTF8 = "a byte sequence that is no UTF-8 shows as U+FFFD"


# ---- the SOME/IP members that received signals feed ----

class SomeIpRule:
    def __init__(self, text, edges, value):
        self.text, self.edges, self.value_of = text, edges, value

    def value(self, raw, last=ABSENT):
        return self.value_of(raw)


def scaled_value(r, facts, mtype):
    """SomeIpStructMemberScaledSignal::Convert inside its raw range."""
    precision, factor, offset = facts.get("precision", "float"), facts["factor"], facts["offset"]
    if precision == "float":
        v = round_f32(Fraction(round_f32(r)) * Fraction(round_f32(factor)) + Fraction(round_f32(offset)))
        if mtype == "float":
            return v
        if mtype == "double":
            return float(v)
        t = math.trunc(v) if math.isfinite(v) else v
        lo, hi = int_range(member_ctype(mtype))
        if not t > round_f32(lo):
            return lo
        if t >= round_f32(hi):
            return hi
        return int(t)
    if precision == "unsigned int":
        f, o = convert(factor, "unsigned int").value, convert(offset, "unsigned int").value
        return cast_member((r * f + o) & 0xFFFFFFFF, mtype)
    f, o = convert(convert(factor, precision), "int").value, convert(convert(offset, precision), "int").value
    return cast_member(wrap(wrap(r, 32, True) * f + o, 32, True), mtype)


def someip_rule(kind, facts, mtype, sig_bits, element_bits=None):
    top = (1 << sig_bits) - 1
    if kind == "Signal":
        if mtype == "bool":
            return SomeIpRule(Words("true for raw ≠ 0, else false", ["signal-bool"]), _cut([0, 1, top], top),
                              lambda r: r != 0)
        into = into_member(mtype, "uint32", sig_bits) if mtype in ("float", "double") else ""
        words = Words("raw" + narrowing(mtype, sig_bits) + into,
                      ["signal-raw"] + (["narrowing"] if narrowing(mtype, sig_bits) else []) +
                      (["into-member"] if into else []))
        return SomeIpRule(words, _cut([0, 1, top], top), lambda r: cast_member(r, mtype))
    if kind == "Scaled":
        lo, hi, factor, offset = facts["min"], facts["max"], facts["factor"], facts["offset"]
        precision = facts.get("precision", "float")
        if precision not in SCALED_PRECISIONS:
            raise RuleError(f"precision {precision} is none that the rules compute in")
        # Truncated and held inside 0..1, a single-precision value is true from 1 up only, -5 false.
        if precision == "float" and mtype == "bool":
            raise RuleError("precision float with a bool member is none the rules compute in")
        # The mapper takes a flag it does not read: either value computes alike.
        if facts.get("flag", False) not in (False, True):
            raise RuleError(f"flag {facts['flag']!r} is no bool")
        whole = mtype not in ("float", "double")
        phrases = ["scaled", "outside-as-is"]
        if precision == "float" and whole:
            lo_m, hi_m = int_range(member_ctype(mtype))
            how = (f" in single precision, truncated toward zero and held inside the member's type ({mtype}: "
                   f"{within(lo_m, hi_m)})")
            phrases += ["single-precision", "truncated-held"]
            into = ""
        elif precision == "float":
            how = " in single precision"
            phrases.append("single-precision")
            # The raw value outside the range is converted too: above 2^24 a float rounds it.
            into = into_member(mtype, "float", sig_bits) if mtype == "double" or sig_bits > 24 else ""
        else:
            computed = "uint32" if precision == "unsigned int" else "int32"
            how = " in unsigned 32-bit integers" if precision == "unsigned int" else " in 32-bit integers"
            phrases.append("unsigned-integers" if precision == "unsigned int" else "integers")
            into = into_member(mtype, computed, sig_bits, (lo, scaled_value(lo, facts, mtype)))
        if into:
            phrases.append("into-member")
        outside = "any other raw value as it is" + narrowing(mtype, sig_bits)
        if narrowing(mtype, sig_bits):
            phrases.append("narrowing")
        text = Words(f"{scaled('raw', factor, offset)} for raw {within(lo, hi)}{how}; {outside}{into}", phrases)
        return SomeIpRule(text, _cut([hi + 1, lo, hi, lo - 1, top], top),
                          lambda r: scaled_value(r, facts, mtype) if lo <= r <= hi else cast_member(r, mtype))
    if kind == "ValueType":
        lo, hi, init, error = facts["min"], facts["max"], facts["init"], facts["error"]
        words = value_type_words([("1", init), ("2", error)], lo, hi, ("4", "3"))

        def code(r):
            if r == init:
                return 1
            if r == error:
                return 2
            return 4 if lo <= r <= hi else 3
        return SomeIpRule(Words("value type, ") + words, _cut([hi + 1, lo, hi, init, error, lo - 1, top], top), code)
    if kind == "ArraySignal":
        lo, hi, factor, offset, size = facts["min"], facts["max"], facts["factor"], facts["offset"], facts["size"]
        lo, hi, factor, offset = (convert(v, "int").value for v in (lo, hi, factor, offset))
        # The element types whose cast of a 32-bit value keeps it: a narrower one would cut it.
        if mtype not in ("int32[]", "uint32[]", "int64[]", "uint64[]"):
            raise RuleError(f"an array of {mtype} is none the rules compute")
        width = element_bits // 8
        etop = (1 << element_bits) - 1
        unsigned_elements = mtype.startswith("u")
        # The range is compared as unsigned 32-bit numbers: a negative bound is a large one.
        lo_u, hi_u = lo & 0xFFFFFFFF, hi & 0xFFFFFFFF

        def element(e):
            # Each element is a signed 32-bit number: from 2^31 up, a negative one.
            value = wrap(e * factor + offset, 32, True) if lo_u <= e <= hi_u else wrap(e, 32, True)
            return max(value, 0) if unsigned_elements else value
        phrases = ["array"]
        high = ""
        if etop >= 1 << 31 and (lo_u > 1 << 31 or hi_u < etop):
            high = f" (one from {1 << 31} up: " + ("0)" if unsigned_elements else "less 4294967296)")
            phrases.append("array-high-elements")
        if lo_u > min(hi_u, etop):
            text = (f"{size} × {facts['com']}: each element as it is{high} (the range {within(lo, hi)}, compared "
                    f"as unsigned 32-bit numbers, holds no element)")
            phrases.append("array-none-scaled")
        else:
            bounds = "" if (lo_u, hi_u) == (lo, hi) else \
                f" (the range {within(lo, hi)} compared as unsigned 32-bit numbers)"
            text = (f"{size} × {facts['com']}: each element e as {scaled('e', factor, offset)} for e "
                    f"{within(lo_u, hi_u)}{bounds} (32-bit integers), any other element as it is{high}")
            if bounds:
                phrases.append("array-unsigned-bounds")
        inside = range(lo_u, min(hi_u, etop) + 1)
        ends = [e * factor + offset for e in (list(inside[:1]) + list(inside[-1:]))]
        # Without a wrap the value is linear in e, least at an end; else every element is looked at.
        linear = all(-2 ** 31 <= v < 2 ** 31 for v in ends)
        if unsigned_elements and inside and (min(ends) < 0 if linear else
                                             any(wrap(e * factor + offset, 32, True) < 0 for e in inside)):
            text += "; a value below 0 as 0"
            phrases.append("array-below-zero")
        edges = [fill_blob(e, width, size) for e in _cut([hi + 1, lo, hi, lo - 1, etop], etop)]
        rule = SomeIpRule(Words(text, phrases), edges, lambda raw: [element(e) for e in elements_of(raw, width)][:size])
        rule.element_width = width
        return rule
    if kind == "StringSignal":
        rule = string_rule(facts)
        rule.element_width = 1
        return rule
    raise RuleError(f"no rule for {kind}")


def string_rule(facts):
    """SomeIpFieldMemberSignalString: a text up to the first zero byte; with the all-'0' trait, no
    text while every byte is '0'."""
    size = facts["size"]
    if facts.get("traits", {}).get("kAllZeroCharsMeanNoText", False):
        zeros = b"0" * size
        return SomeIpRule(Words(f"text of {size} bytes up to the first zero byte ({NO_UTF8}); absent while all "
                                f"{size} bytes are the character '0'", ["text", "text-utf8", "text-all-zero"]),
                          [text_blob("ab", size), text_blob(zeros, size), text_blob(zeros[1:], size),
                           text_blob("z" * size, size)],
                          lambda t: ABSENT if bytes(t)[:size] == zeros else text_of(t, size))
    return SomeIpRule(Words(f"text of {size} bytes up to the first zero byte ({NO_UTF8})", ["text", "text-utf8"]),
                      [text_blob("ab", size), text_blob("z" * size, size)], lambda t: text_of(t, size))


# ---- the REST properties that received signals feed ----

class Property:
    """A property of a REST element's model: its JSON type and limits."""

    def __init__(self, name, spec):
        self.name = name
        self.type = spec.get("type")
        self.minimum, self.maximum = spec.get("minimum"), spec.get("maximum")
        self.enum = spec.get("enum")

    def refuses(self, value):
        if self.enum is not None:
            return value not in self.enum
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            if isinstance(value, float) and math.isnan(value):
                return True
            return (self.minimum is not None and value < self.minimum) or \
                (self.maximum is not None and value > self.maximum)
        return False

    def as_given(self, value):
        """The setter's parameter: an integer property takes a whole number (truncated)."""
        if self.type == "boolean":
            return value != 0
        if self.type == "integer":
            return trunc_toward_zero(value)
        if self.type == "number":
            return float(value)
        return value

    def limits(self):
        if self.enum is not None or (self.minimum is None and self.maximum is None):
            return ""
        lo = fmt(self.minimum) if self.minimum is not None else "…"
        hi = fmt(self.maximum) if self.maximum is not None else "…"
        return f"{lo}..{hi}"


def refusal_words(props):
    """The sentence on what an element refuses, for the properties that have limits."""
    limited = [f"`{p.name}` {p.limits()}" for p in props if p.limits()]
    if not limited:
        return Words("")
    return Words("; the element takes " + ", ".join(limited) +
                 " only: another value is refused and the property keeps its last value (absent before the first)",
                 ["rest-limits"])


def bounded(factor, offset, lo, hi, how=""):
    """raw scaled inside lo..hi and as it is outside; "raw" alone when the scale changes nothing."""
    if factor == 1 and offset == 0:
        return Words("raw", ["rest-raw"])
    return Words(f"{scaled('raw', factor, offset)}{how} for raw {within(lo, hi)}, any other raw value as it is",
                 ["rest-scaled"] + (["rest-truncated"] if "truncated" in how else []) +
                 (["rest-single-precision"] if "single precision" in how else []))


class RestRule:
    def __init__(self, text, edges, convert):
        self.text, self.edges, self.convert = text, edges, convert

    def value(self, raw, last):
        """The properties after raw: each is the new value unless its element refused it."""
        shown = dict(last)
        for name, value in self.convert(raw, shown):
            shown[name] = value
        return shown


def _set(prop, value, shown):
    """What the setter leaves: (name, value), or nothing when the element refuses."""
    given = prop.as_given(value)
    if prop.refuses(given):
        return []
    return [(prop.name, given)]


def _u32(v):
    """static_cast<std::uint32_t> of a constant."""
    return convert(v, "unsigned int").value


def rest_rule(kind, constants, props, sig_bits, value_map=None, com="unsigned int"):
    """props: the Property of each setter of the row, in the setters' order (value then type for
    ValType; type, physical, logical for Values). constants: Nums of their declared types (or plain
    numbers, typed as literals); com: the C++ type of the row's cache."""
    top = (1 << sig_bits) - 1
    if kind == "Plain":
        (prop,) = props
        if prop.type == "boolean":
            return RestRule(Words("true for raw ≠ 0, else false", ["rest-bool"]), _cut([0, 1, top], top),
                            lambda r, s: _set(prop, r, s))
        edges = [0, 1, top]
        if prop.maximum is not None:
            edges += [int(prop.maximum) + 1, int(prop.maximum)]
        if prop.minimum is not None:
            edges += [int(prop.minimum) - 1, int(prop.minimum)]
        order = sorted(_cut(edges, top), key=lambda r: not prop.refuses(r))
        first_out = order[:1] if order and prop.refuses(order[0]) else []
        rest = [r for r in _cut(edges, top) if r not in first_out]
        return RestRule(Words("raw", ["rest-raw"]) + refusal_words(props), first_out + rest,
                        lambda r, s: _set(prop, r, s))
    if kind == "Mapped":
        (prop,) = props
        unknown = [r for r in range(0, min(top, 255) + 1) if r not in value_map]
        listed = ", ".join(f"{k} {v}" for k, v in sorted(value_map.items()))
        # The map's key is the raw value as an unsigned char.
        low = " (its low 8 bits)" if sig_bits > 8 else ""
        text = Words(f"text by raw value{low}: {listed}", ["rest-mapped"] + (["rest-mapped-low-byte"] if low else []))
        if unknown:
            text += Words("; another raw value is not taken (warned), the property keeps its last value",
                          ["rest-mapped-unknown"])
        refused = [v for v in value_map.values() if prop.refuses(v)]
        if refused:
            text += Words(f"; the element refuses {', '.join(refused)} and keeps its last value",
                          ["rest-mapped-refused"])
        edges = unknown[:1] + sorted(value_map) + unknown[:1]
        return RestRule(text, _cut(edges, top),
                        lambda r, s: _set(prop, value_map[r & 0xFF], s) if r & 0xFF in value_map else [])
    if kind == "Text":
        (prop,) = props
        size = sig_bits // 8
        rule = RestRule(Words(f"text up to the first zero byte ({NO_UTF8})", ["rest-text", "text-utf8"]),
                        [text_blob("ab", size)], lambda t, s: _set(prop, text_of(t), s))
        rule.element_width = 1
        return rule
    if kind in ("Scaled", "ScaledInt"):
        (prop,) = props
        offset, factor, lo, hi = (as_num(c) for c in constants)
        lo_u, hi_u = _u32(lo), _u32(hi)
        if kind == "Scaled":
            f64, o64 = convert(factor, "double").value, convert(offset, "double").value

            def inside(r):
                # std::fma in double precision: one rounding.
                return round_f64(Fraction(r) * Fraction(f64) + Fraction(o64))
            how = ", truncated toward zero" if prop.type == "integer" and factor.value != int(factor.value) else ""
            text = bounded(factor.value, offset.value, lo.value, hi.value, how)
        else:
            f, o = convert(factor, "long").value, convert(offset, "long").value

            def inside(r):
                return f * r + o
            written = f" (factor {fmt(factor.value)} taken as {f})" if f != factor.value else ""
            written += f" (offset {fmt(offset.value)} taken as {o})" if o != offset.value else ""
            text = Words("raw", ["rest-raw"]) if (f, o, written) == (1, 0, "") else \
                Words(f"the whole number {scaled('raw', f, o)}{written} for raw {within(lo.value, hi.value)}, any "
                      f"other raw value as it is", ["rest-whole"] + (["rest-taken-as"] if written else []))
        text += refusal_words(props)
        return RestRule(text, _cut([hi_u + 1, lo_u, hi_u, lo_u - 1, top], top),
                        lambda r, s: _set(prop, inside(r) if lo_u <= r <= hi_u else r, s))
    if kind in ("ValType", "Values"):
        offset, factor, init, error, lo, hi = (as_num(c) for c in constants)
        init_u, error_u, lo_u, hi_u = _u32(init), _u32(error), _u32(lo), _u32(hi)
        words = value_type_words([("Init", init_u), ("Error", error_u)], lo_u, hi_u, ("PhysicalValue", "LogicalValue"))
        edges = _cut([hi_u + 1, lo_u, hi_u, init_u, error_u, lo_u - 1, top, hi_u + 1], top)

        def value_type(r):
            if r == init_u:
                return "Init"
            if r == error_u:
                return "Error"
            return "LogicalValue" if r < lo_u or r > hi_u else "PhysicalValue"
        if kind == "ValType":
            value_prop, type_prop = props

            def physical(r):
                # factor * cache + offset in the constants' types and the cache's.
                return arith("+", arith("*", factor, Num(com, r)), offset).value

            def convert_(r, s):
                typed = _set(type_prop, value_type(r), s)
                if not typed:
                    return []
                return typed + _set(value_prop, r if r < lo_u or r > hi_u else physical(r), s)
            computed = common_type(common_type(factor.type, com), offset.type)
            truncated = value_prop.type == "integer" and factor.value != int(factor.value)
            how = ", truncated toward zero" if truncated else ""
            how = (" in single precision" if computed == "float" else "") + how
            text = (Words(f"`{type_prop.name}` ") + words + Words(f"; `{value_prop.name}` ") +
                    bounded(factor.value, offset.value, lo_u, hi_u, how) + refusal_words([value_prop]))
            if refusal_words([type_prop]) or type_prop.enum and any(
                    t not in type_prop.enum for t in ("Init", "Error", "PhysicalValue", "LogicalValue")):
                text += Words("; a value type the element refuses leaves both properties as they were",
                              ["rest-type-refused"])
            return RestRule(text, edges, convert_)
        type_prop, real_prop, int_prop = props
        f64, o64 = convert(factor, "double").value, convert(offset, "double").value

        def convert_(r, s):
            typed = _set(type_prop, value_type(r), s)
            if not typed:
                return []
            inside = lo_u <= r <= hi_u
            # double(raw) * double(factor) + double(offset): two operations, each rounded.
            p = round_f64(Fraction(round_f64(Fraction(r) * Fraction(f64))) + Fraction(o64))
            real = p if inside else r
            return typed + _set(real_prop, real, s) + _set(int_prop, lround(p) if inside else r, s)
        text = (Words(f"`{type_prop.name}` ") + words +
                Words(f", and it tells which of `{real_prop.name}` and `{int_prop.name}` is current; "
                      f"`{real_prop.name}` ") + bounded(factor.value, offset.value, lo_u, hi_u) +
                Words(f"; `{int_prop.name}` the same rounded to a whole number", ["rest-values"]) +
                refusal_words([real_prop, int_prop]))
        return RestRule(text, edges, convert_)
    raise RuleError(f"no rule for {kind}")


# ---- transmit writers ----

def tx_known(kind, facts, mtype):
    """Refuses what SomeIpClientMemberScaled would compute otherwise than the rules: a whole member
    divided in floating point, or a signed one in unsigned arithmetic."""
    if kind != "TxScaled" or mtype in ("float", "double"):
        return
    precision = facts.get("precision")
    if precision not in WHOLE_PRECISIONS:
        raise RuleError(f"precision {precision} with a whole member ({mtype}) is none the rules compute in")
    if precision == "unsigned int" and mtype in SIGNED:
        raise RuleError(f"precision unsigned int with a signed member ({mtype}) is none the rules compute in")


def tx_text(kind, facts, mtype, sig_bits, default_bits):
    """The words of a transmit writer: the raw value a member's value gives, and a member left out."""
    tx_known(kind, facts, mtype)
    low = [f"the low {sig_bits} bits"] if sig_bits < default_bits else []
    bits = f" ({low[0]})" if low else ""
    left_out = Words(f"; left out: {fmt(facts.get('init', 0))}", ["tx-left-out"])
    if kind == "TxSignal":
        if mtype == "bool":
            return Words("1 for true, 0 for false", ["tx-bool"]) + left_out
        if mtype in SIGNED:
            return Words("the value (" + ", ".join(low + ["two's complement below 0"]) + ")",
                         ["tx-value", "tx-signed"] + (["tx-low-bits"] if low else [])) + left_out
        return Words(f"the value{bits}", ["tx-value"] + (["tx-low-bits"] if low else [])) + left_out
    if kind == "TxScaled":
        lo, hi, factor = facts["min"], facts["max"], facts["factor"]
        whole = mtype not in ("float", "double")
        rounding = ""
        phrases = ["tx-scaled"]
        if factor != 1:
            rounding = " (integer division, toward zero)" if whole else \
                " in single precision, rounded (a half away from zero)"
            phrases.append("tx-integer-division" if whole else "tx-single-precision")
        if whole:
            below = " (two's complement below 0)" if mtype in SIGNED else ""
            outside = f"any other value as it is, in the signal's {sig_bits} bits{below}"
            phrases.append("tx-outside-whole")
        else:
            # ToComRaw: into an unsigned 32-bit number first, which saturates, then the signal's bits.
            outside = (f"any other value truncated toward zero to a whole number and held inside "
                       f"{within(0, U32_MAX)} (NaN and −infinity: 0, +infinity: {U32_MAX}), in the signal's {sig_bits} bits")
            phrases += ["tx-outside-float", "tx-saturated"]
        return Words(f"{unscaled('value', factor, facts['offset'])}{rounding} for value {within(lo, hi)}; "
                     f"{outside}", phrases) + left_out
    if kind == "TxArray":
        size = facts.get("size", 192)
        return Words(f"{size} × {facts['com']}: each element e as "
                     f"{unscaled('e', facts['factor'], facts['offset'])}"
                     f"{' (integer division)' if facts['factor'] != 1 else ''} for e "
                     f"{within(facts['min'], facts['max'])}, {fmt(facts['init'])} for any other element and for the "
                     f"elements past the list, a longer list cut at {size} elements; left out: every element "
                     f"{fmt(facts['init'])}", ["tx-array", "tx-array-cut"])
    if kind == "TxMapped":
        pairs = ", ".join(f"{a} → {b}" for a, b in facts["pairs"])
        return Words(f"enumeration to raw: {pairs}; another value and left out: {fmt(facts['init'])}", ["tx-mapped"])
    if kind == "TxString":
        size = facts["size"]
        return Words(f"text into {size} bytes, zero-filled, a longer one cut at {size} bytes; left out: every byte "
                     f"{fmt(facts.get('init', 0))}", ["tx-string", "tx-string-cut"])
    raise RuleError(f"no rule for {kind}")


def tx_array_raw(facts, mtype, values):
    """The elements a TxArray writer sends for a list (ABSENT: left out)."""
    size, init = facts.get("size", 192), facts["init"]
    if values is ABSENT:
        return [init] * size
    bits = COM_BITS[facts["com"]]
    element = member_ctype(mtype.removesuffix("[]"))
    out = []
    for v in list(values)[:size]:
        if facts["min"] <= v <= facts["max"] and facts["factor"] != 0:
            # static_cast<std::uint32_t>(value - offset) / factor, in the Com type.
            difference = convert(arith("-", Num(element, v), Num(element, facts["offset"])), "unsigned int")
            q = arith("/", difference, Num("unsigned int", facts["factor"]))
            out.append(q.value & ((1 << bits) - 1))
        else:
            out.append(init)
    return out + [init] * (size - len(out))


def tx_string_raw(facts, text):
    """The bytes a TxString writer sends for a text (ABSENT: left out)."""
    size = facts["size"]
    if text is ABSENT:
        return bytes([facts.get("init", 0)]) * size
    return text.encode("utf-8")[:size].ljust(size, b"\0")


def member_range(mtype):
    if mtype == "bool":
        return 0, 1
    bits = MEMBER_BITS.get(mtype, 32)
    if mtype in SIGNED:
        return -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    return 0, (1 << bits) - 1


U32_MAX = 0xFFFFFFFF


def to_com_raw(value, com_bits, mtype):
    """gateway::detail::ToComRaw: a member value as the writer's Com type."""
    if mtype == "bool":
        return 1 if value else 0
    if isinstance(value, float):
        value = U32_MAX if value >= 4294967296.0 else (int(value) if value > 0 else 0)
    return value & ((1 << com_bits) - 1)


def tx_type_edges(kind, facts, mtype, sig_bits):
    """The member values a transmit row is tried at from its member's type alone, whatever its rule
    reads: a floating member at 0, -0.0, a fraction, the signal's largest raw value and one past,
    2^32 - 1, 2^32, its type's largest finite value, both infinities and NaN; a whole member (an
    array's elements) at its type's least and greatest; a text empty, at its length and one past."""
    if kind == "TxString":
        return ["", "z" * facts["size"], "y" * (facts["size"] + 1)]
    element = mtype.removesuffix("[]")
    if element in ("float", "double"):
        largest = F32_MAX if element == "float" else sys.float_info.max
        top = float((1 << sig_bits) - 1)
        return [0.0, -0.0, 0.25, top, top + 1, float(U32_MAX), 4294967296.0, largest, math.inf, -math.inf, math.nan]
    if element == "bool":
        return [False, True]
    ends = list(member_range(element))
    return [ends] if mtype.endswith("[]") else ends


F32_MAX = F32(struct.unpack("<f", struct.pack("<I", 0x7F7FFFFF))[0])


def edge_key(value):
    """A value as the tries tell it apart: -0.0 from 0.0, every NaN alike, a float from a whole number."""
    if isinstance(value, float):
        return ("float", struct.pack(">d", math.nan if math.isnan(value) else value))
    return (type(value).__name__, repr(value))


class TxRule:
    """Member values a Set tries (ABSENT: the member left out) and the raw value the signal gets:
    the rule's own edges, then those of the member's type that they leave out (`typed`), then the
    member left out."""

    def __init__(self, edges, raw):
        self.edges, self.raw, self.typed = edges, raw, set()

    def with_type_edges(self, values):
        own = [v for v in self.edges if v is not ABSENT]
        seen = {edge_key(v) for v in own}
        typed = [v for v in values if edge_key(v) not in seen and not seen.add(edge_key(v))]
        self.typed = {edge_key(v) for v in typed}
        self.edges = own + typed + ([ABSENT] if ABSENT in self.edges else [])
        return self

    def origin(self, value):
        return "type" if value is not ABSENT and edge_key(value) in self.typed else "rule"


def single_precision_edge(lo, hi, factor, offset, raw):
    """The first value inside lo..hi half-way between two raw values, as a person writes it, that the
    single-precision division takes to the lower one where exact arithmetic rounds up (25.05 / 0.1
    writes 250); none when the division never differs there."""
    step, base = Fraction(fmt(factor)), Fraction(fmt(offset))
    for n in range(max(0, math.ceil((lo - offset) / factor)), 4096):
        value = float(base + step * (n + Fraction(1, 2)))
        if value > hi:
            break
        if raw(value) != n + 1:
            return [value]
    return []


def tx_rule(kind, facts, mtype, sig_bits):
    """The rule of a transmit writer, tried at its own edges and at those of its member's type: of a
    text or an array writer, `raw` gives the signal's bytes."""
    rule = _tx_rule(kind, facts, mtype, sig_bits)
    return rule.with_type_edges(tx_type_edges(kind, facts, mtype, sig_bits)) if rule else None


def _tx_rule(kind, facts, mtype, sig_bits):
    if kind == "TxArray":
        size, width = facts.get("size", 192), COM_BITS[facts["com"]] // 8
        low, high = member_range(mtype.removesuffix("[]"))
        lo, hi = facts["min"], facts["max"]
        mid = lo + (hi - lo) // 2
        outside = [v for v in (lo - 1, hi + 1) if low <= v <= high]
        lists = [[lo, hi, mid]] + ([outside] if outside else []) + [[hi] * (size + 1), []]
        rule = TxRule(lists + [ABSENT],
                      lambda v: b"".join(e.to_bytes(width, "little") for e in tx_array_raw(facts, mtype, v)))
        rule.bytes = True
        return rule
    if kind == "TxString":
        size = facts["size"]
        rule = TxRule(["ab", "z" * size, "y" * (size + 1), "", ABSENT], lambda v: tx_string_raw(facts, v))
        rule.bytes = True
        return rule
    if kind not in ("TxSignal", "TxScaled", "TxMapped"):
        return None
    com_bits = COM_BITS[facts["com"]]
    mask = (1 << sig_bits) - 1
    low, high = member_range(mtype)

    def fit(values):
        out = []
        for v in values:
            if v is ABSENT or (low <= v <= high and v not in out):
                out.append(v)
        return out
    init = facts.get("init", 0)
    if kind == "TxSignal":
        top = (1 << sig_bits) - 1
        edges = [False, True, ABSENT] if mtype == "bool" else fit([0, 1, top, top + 1, high, -1, ABSENT])
        return TxRule(edges, lambda v: (init if v is ABSENT else to_com_raw(v, com_bits, mtype)) & mask)
    if kind == "TxScaled" and mtype not in ("float", "double"):
        lo, hi, factor, offset = facts["min"], facts["max"], facts["factor"], facts["offset"]
        element, precision = member_ctype(mtype), facts["precision"]

        def raw(v):
            if v is ABSENT:
                return init & mask
            if lo <= v <= hi and factor != 0:
                # (value - offset) / factor in the member's and the precision's types.
                q = arith("/", arith("-", Num(element, v), Num(precision, offset)), Num(precision, factor))
                return to_com_raw(q.value, com_bits, mtype) & mask
            return to_com_raw(v, com_bits, mtype) & mask
        return TxRule(fit([lo, hi, 0, lo - 1, hi + 1, ABSENT]), raw)
    if kind == "TxScaled":
        lo, hi, factor, offset = (round_f32(facts[k]) for k in ("min", "max", "factor", "offset"))

        def raw(v):
            if v is ABSENT:
                return init & mask
            value = round_f32(v) if mtype == "float" else float(v)
            if lo <= value <= hi:
                # Each step rounded to single precision; std::round a half away from zero.
                difference = round_f32(Fraction(round_f32(value)) - Fraction(offset))
                quotient = round_f32(Fraction(difference) / Fraction(factor))
                rounded = float(lround(quotient)) if math.isfinite(quotient) else quotient
                return to_com_raw(rounded, com_bits, mtype) & mask
            return to_com_raw(value, com_bits, mtype) & mask
        middle = round_f32((Fraction(lo) + Fraction(hi)) / 2)
        return TxRule([lo, hi, middle] + single_precision_edge(lo, hi, factor, offset, raw) +
                      [round_f32(lo - 1), round_f32(hi + 1), -1.5, ABSENT], raw)
    if kind == "TxMapped":
        pairs = dict(facts["pairs"])
        unknown = next((v for v in range(0, 256) if v not in pairs), None)
        edges = fit(sorted(pairs) + ([unknown] if unknown is not None else []) + [ABSENT])
        return TxRule(edges, lambda v: (pairs.get(v, init) if v is not ABSENT else init) & mask)


# ---- what a Set of an unknown key and a POST of an unknown text do ----

class SetKeyRule:
    """A Set-only field's records by their key: a record of a key no row names, or without one,
    writes nothing, and the reply is 0x00 with the records as sent."""

    def __init__(self, key_member, keys):
        self.keys = sorted(keys)
        self.reply_code = 0x00
        self.text = Words(f"a record whose `{key_member}` is none of {', '.join(fmt(k) for k in self.keys)}, or "
                          f"that has none, writes nothing and is answered 0x{self.reply_code:02X} all the same, in "
                          f"the reply as sent", ["set-unknown-key"])

    def writes(self, key):
        """Whether a record with this key (ABSENT: none) writes its signals."""
        return key is not ABSENT and key in self.keys


class PostRule:
    """A REST switch: the texts it takes, each with the raw value it writes; another is refused
    (400) and writes nothing."""

    def __init__(self, values):
        self.values = dict((t, r) for r, t in values)
        self.refused_status = 400
        raws = ", ".join(f"{t} → {r}" for r, t in values)
        self.text = Words(f"{raws}; another text is refused ({self.refused_status}) and writes nothing",
                          ["post", "post-refused"])

    def raw(self, text, last):
        """(HTTP status, raw value the signal then carries); `last` is the raw value before."""
        if text in self.values:
            return 200, self.values[text]
        return self.refused_status, last
