"""What each conversion of the mapping tables does with a raw value, as words for docs/pdus.md and
as the value it gives, so that the document and the row test (`gen_pdu_doc.py --cases`) say one
thing. Each rule has
  text             the words of its row
  edges            the raw values a test tries, in the order that shows them (an out-of-range value
                   before the first in-range one shows "absent", after it "keeps its last value")
  value(raw, last) what the service shows for raw: for a SOME/IP member the member's value, for a
                   REST row a dict property -> value; `last` is what the REST properties showed
                   before (ABSENT when nothing), which a refused value leaves as it is.
The rules follow gateway/detail/someip_struct_member_impl.h, gateway/detail/someip_client_member_impl.h
and services/rest/conversion_helpers.h.
"""
import decimal
import math
import struct

ABSENT = None


class RuleError(ValueError):
    """A parameter of a conversion that no rule here handles."""


# The precisions SomeIpStructMemberScaledSignal computes in: float, or 32-bit integers.
SCALED_PRECISIONS = ("float", "signed char", "short", "int", "unsigned short", "unsigned int")
WHOLE_PRECISIONS = ("signed char", "short", "int", "unsigned short", "unsigned int", "unsigned char")

# Bits of the catalogue's scalar member types; the sign of each.
MEMBER_BITS = {"bool": 1, "uint8": 8, "int8": 8, "uint16": 16, "int16": 16, "uint32": 32, "int32": 32,
               "uint64": 64, "int64": 64}
SIGNED = {"int8", "int16", "int32", "int64"}
COM_BITS = {"unsigned char": 8, "std::uint8_t": 8, "unsigned short": 16, "std::uint16_t": 16,
            "unsigned int": 32, "std::uint32_t": 32, "u8": 8, "u16": 16, "u32": 32}


def fmt(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return f"{value:.10g}"
    if isinstance(value, list):
        return "[" + ", ".join(fmt(v) for v in value) + "]"
    return str(value)


def signed(value):
    """ + offset, leaving out an offset of 0."""
    if value == 0:
        return ""
    return f" − {fmt(-value)}" if value < 0 else f" + {fmt(value)}"


def times(factor):
    return "" if factor == 1 else f" × {fmt(factor)}"


def divided(factor):
    return "" if factor == 1 else f" / {fmt(factor)}"


def within(lo, hi):
    return f"{fmt(lo)}..{fmt(hi)}"


def scaled(name, factor, offset):
    return f"{name}{times(factor)}{signed(offset)}"


def unscaled(name, factor, offset):
    inner = f"{name}{signed(-offset)}"
    return f"({inner}){divided(factor)}" if offset and factor != 1 else f"{inner}{divided(factor)}"


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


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


def cast_member(raw, mtype):
    """static_cast of an unsigned raw value to the member's type (an enumeration is 32 bits)."""
    if mtype == "bool":
        return raw != 0
    if mtype in ("float", "double"):
        return float(raw)
    bits = MEMBER_BITS.get(mtype, 32)
    return wrap(raw, bits, mtype in SIGNED)


def narrowing(mtype, sig_bits):
    """Words for a member narrower than its signal."""
    bits = MEMBER_BITS.get(mtype, 32) if mtype not in ("float", "double") else 64
    if mtype == "bool" or bits >= sig_bits + (1 if mtype in SIGNED else 0):
        return ""
    sign = ", as a signed number" if mtype in SIGNED else ""
    return f" (its low {bits} bits{sign})"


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
    return "the first that holds: " + ", ".join(parts) + f", else {other[1]}"


# ---- the SOME/IP members that received signals feed ----

class SomeIpRule:
    def __init__(self, text, edges, value):
        self.text, self.edges, self.value_of = text, edges, value

    def value(self, raw, last=ABSENT):
        return self.value_of(raw)


def someip_rule(kind, facts, mtype, sig_bits, element_bits=None):
    top = (1 << sig_bits) - 1
    if kind == "Signal":
        if mtype == "bool":
            return SomeIpRule("true for raw ≠ 0, else false", _cut([0, 1, top], top), lambda r: r != 0)
        return SomeIpRule("raw" + narrowing(mtype, sig_bits), _cut([0, 1, top], top),
                          lambda r: cast_member(r, mtype))
    if kind == "Scaled":
        lo, hi, factor, offset = facts["min"], facts["max"], facts["factor"], facts["offset"]
        precision = facts.get("precision", "float")
        if precision not in SCALED_PRECISIONS:
            raise RuleError(f"precision {precision} is none that the rules compute in")
        # The mapper takes a flag it does not read: either value computes alike.
        if facts.get("flag", False) not in (False, True):
            raise RuleError(f"flag {facts['flag']!r} is no bool")
        whole = mtype not in ("float", "double")

        def inside(r):
            if precision == "float":
                v = f32(r * f32(factor) + f32(offset))
                if not whole:
                    return v
                t = math.trunc(v)
                bits = MEMBER_BITS.get(mtype, 32)
                low = -(1 << (bits - 1)) if mtype in SIGNED else 0
                high = (1 << (bits - 1)) - 1 if mtype in SIGNED else (1 << bits) - 1
                return int(min(max(t, low), high))
            if precision == "unsigned int":
                return cast_member((r * int(factor) + int(offset)) & 0xFFFFFFFF, mtype)
            value = wrap(r * int(factor) + int(offset), 32, True)
            return float(value) if mtype in ("float", "double") else cast_member(value & 0xFFFFFFFF, mtype)

        how = ""
        if precision == "float" and whole:
            how = " in single precision, truncated toward zero and held inside the member's type"
        elif precision == "float":
            how = " in single precision"
        else:
            how = " in 32-bit integers"
        outside = "any other raw value as it is" + narrowing(mtype, sig_bits)
        text = f"{scaled('raw', factor, offset)} for raw {within(lo, hi)}{how}; {outside}"
        return SomeIpRule(text, _cut([hi + 1, lo, hi, lo - 1, top], top),
                          lambda r: inside(r) if lo <= r <= hi else cast_member(r, mtype))
    if kind == "ValueType":
        lo, hi, init, error = facts["min"], facts["max"], facts["init"], facts["error"]
        words = value_type_words([("1", init), ("2", error)], lo, hi, ("4", "3"))

        def code(r):
            if r == init:
                return 1
            if r == error:
                return 2
            return 4 if lo <= r <= hi else 3
        return SomeIpRule("value type, " + words, _cut([hi + 1, lo, hi, init, error, lo - 1, top], top), code)
    if kind == "ArraySignal":
        lo, hi, factor, offset, size = facts["min"], facts["max"], facts["factor"], facts["offset"], facts["size"]
        etop = (1 << element_bits) - 1
        unsigned_elements = mtype == "uint32[]"

        def element(e):
            v = wrap(e * factor + offset, 32, True) if lo <= e <= hi else e
            return v & 0xFFFFFFFF if unsigned_elements else wrap(v, 32, True)
        text = (f"{size} × {facts['com']}: each element e as {scaled('e', factor, offset)} for e {within(lo, hi)} "
                f"(32-bit integers), any other element as it is")
        width = element_bits // 8
        return SomeIpRule(text, [("fill", e, width) for e in _cut([hi + 1, lo, hi, lo - 1, etop], etop)],
                          lambda e: [element(e[1])] * size)
    if kind == "StringSignal":
        size = facts["size"]
        if facts.get("traits", {}).get("kAllZeroCharsMeanNoText", False):
            zeros = "0" * size
            return SomeIpRule(f"text of {size} bytes up to the first zero byte; absent while all {size} bytes are "
                              f"the character '0'", ["ab", zeros, zeros[1:], "z" * size],
                              lambda t: ABSENT if t == zeros else t)
        return SomeIpRule(f"text of {size} bytes up to the first zero byte", ["ab", "z" * size],
                          lambda t: t)
    raise RuleError(f"no rule for {kind}")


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
        return ""
    return ("; the element takes " + ", ".join(limited) +
            " only: another value is refused and the property keeps its last value (absent before the first)")


def bounded(factor, offset, lo, hi, how=""):
    """raw scaled inside lo..hi and as it is outside; "raw" alone when the scale changes nothing."""
    if factor == 1 and offset == 0:
        return "raw"
    return f"{scaled('raw', factor, offset)}{how} for raw {within(lo, hi)}, any other raw value as it is"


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


def rest_rule(kind, constants, props, sig_bits, value_map=None):
    """props: the Property of each setter of the row, in the setters' order (value then type for
    ValType; type, physical, logical for Values)."""
    top = (1 << sig_bits) - 1
    if kind == "Plain":
        (prop,) = props
        if prop.type == "boolean":
            return RestRule("true for raw ≠ 0, else false", _cut([0, 1, top], top),
                            lambda r, s: _set(prop, r, s))
        edges = [0, 1, top]
        if prop.maximum is not None:
            edges += [int(prop.maximum) + 1, int(prop.maximum)]
        if prop.minimum is not None:
            edges += [int(prop.minimum) - 1, int(prop.minimum)]
        order = sorted(_cut(edges, top), key=lambda r: not prop.refuses(r))
        first_out = order[:1] if order and prop.refuses(order[0]) else []
        rest = [r for r in _cut(edges, top) if r not in first_out]
        return RestRule("raw" + refusal_words(props), first_out + rest, lambda r, s: _set(prop, r, s))
    if kind == "Mapped":
        (prop,) = props
        unknown = [r for r in range(0, min(top, 255) + 1) if r not in value_map]
        listed = ", ".join(f"{k} {v}" for k, v in sorted(value_map.items()))
        text = f"text by raw value: {listed}"
        if unknown:
            text += "; another raw value is not taken (warned), the property keeps its last value"
        refused = [v for v in value_map.values() if prop.refuses(v)]
        if refused:
            text += f"; the element refuses {', '.join(refused)} and keeps its last value"
        edges = unknown[:1] + sorted(value_map) + unknown[:1]
        return RestRule(text, _cut(edges, top),
                        lambda r, s: _set(prop, value_map[r], s) if r in value_map else [])
    if kind == "Text":
        (prop,) = props
        return RestRule("text up to the first zero byte", ["ab"], lambda t, s: _set(prop, t, s))
    if kind in ("Scaled", "ScaledInt"):
        (prop,) = props
        offset, factor, lo, hi = constants
        if kind == "Scaled":
            def inside(r):
                return math.fma(float(r), float(factor), float(offset)) if hasattr(math, "fma") \
                    else float(r) * float(factor) + float(offset)
            how = ", truncated toward zero" if prop.type == "integer" and factor != int(factor) else ""
            text = bounded(factor, offset, lo, hi, how)
        else:
            f, o = trunc_toward_zero(factor), trunc_toward_zero(offset)

            def inside(r):
                return f * r + o
            written = f" (factor {fmt(factor)} taken as {f})" if f != factor else ""
            written += f" (offset {fmt(offset)} taken as {o})" if o != offset else ""
            text = "raw" if (f, o, written) == (1, 0, "") else \
                f"the whole number {scaled('raw', f, o)}{written} for raw {within(lo, hi)}, any other raw value as it is"
        text += refusal_words(props)
        return RestRule(text, _cut([hi + 1, lo, hi, lo - 1, top], top),
                        lambda r, s: _set(prop, inside(r) if lo <= r <= hi else r, s))
    if kind in ("ValType", "Values"):
        offset, factor, init, error, lo, hi = constants
        words = value_type_words([("Init", init), ("Error", error)], lo, hi, ("PhysicalValue", "LogicalValue"))
        edges = _cut([hi + 1, lo, hi, init, error, lo - 1, top, hi + 1], top)

        def value_type(r):
            if r == init:
                return "Init"
            if r == error:
                return "Error"
            return "LogicalValue" if r < lo or r > hi else "PhysicalValue"
        if kind == "ValType":
            value_prop, type_prop = props

            def convert(r, s):
                typed = _set(type_prop, value_type(r), s)
                if not typed:
                    return []
                return typed + _set(value_prop, r if r < lo or r > hi else factor * r + offset, s)
            how = ", truncated toward zero" if value_prop.type == "integer" and factor != int(factor) else ""
            text = (f"`{type_prop.name}` {words}; `{value_prop.name}` {bounded(factor, offset, lo, hi, how)}" +
                    refusal_words([value_prop]))
            if refusal_words([type_prop]) or type_prop.enum and any(
                    t not in type_prop.enum for t in ("Init", "Error", "PhysicalValue", "LogicalValue")):
                text += "; a value type the element refuses leaves both properties as they were"
            return RestRule(text, edges, convert)
        type_prop, real_prop, int_prop = props

        def convert(r, s):
            typed = _set(type_prop, value_type(r), s)
            if not typed:
                return []
            inside = lo <= r <= hi
            p = float(r) * float(factor) + float(offset)
            real = p if inside else r
            integer = int(math.floor(p + 0.5)) if p >= 0 else -int(math.floor(-p + 0.5))
            return typed + _set(real_prop, real, s) + _set(int_prop, integer if inside else r, s)
        text = (f"`{type_prop.name}` {words}, and it tells which of `{real_prop.name}` and `{int_prop.name}` "
                f"is current; `{real_prop.name}` {bounded(factor, offset, lo, hi)}; `{int_prop.name}` the same rounded "
                f"to a whole number" +
                refusal_words([real_prop, int_prop]))
        return RestRule(text, edges, convert)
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
    if kind == "TxSignal":
        if mtype == "bool":
            how = "1 for true, 0 for false"
        elif mtype in SIGNED:
            how = "the value (" + ", ".join(low + ["two's complement below 0"]) + ")"
        else:
            how = f"the value{bits}"
        return f"{how}; left out: {fmt(facts['init'])}"
    if kind == "TxScaled":
        lo, hi, factor = facts["min"], facts["max"], facts["factor"]
        whole = mtype not in ("float", "double")
        rounding = ""
        if factor != 1:
            rounding = " (integer division, toward zero)" if whole else \
                " in single precision, rounded (a half away from zero)"
        if whole:
            outside = f"any other value as it is, in the signal's {sig_bits} bits (two's complement below 0)"
        else:
            outside = f"any other value truncated to a whole number (below 0: 0), in the signal's {sig_bits} bits"
        return (f"{unscaled('value', factor, facts['offset'])}{rounding} for value {within(lo, hi)}; "
                f"{outside}; left out: {fmt(facts['init'])}")
    if kind == "TxArray":
        return (f"{facts.get('size', 192)} × {facts['com']}: each element e as "
                f"{unscaled('e', facts['factor'], facts['offset'])}"
                f"{' (integer division)' if facts['factor'] != 1 else ''} for e "
                f"{within(facts['min'], facts['max'])}, {fmt(facts['init'])} for any other element and for the "
                f"elements past the list; left out: every element {fmt(facts['init'])}")
    if kind == "TxMapped":
        pairs = ", ".join(f"{a} → {b}" for a, b in facts["pairs"])
        return f"enumeration to raw: {pairs}; another value and left out: {fmt(facts['init'])}"
    if kind == "TxString":
        return f"text into {facts['size']} bytes, zero-filled; left out: every byte {fmt(facts.get('init', 0))}"
    raise RuleError(f"no rule for {kind}")


def member_range(mtype):
    if mtype == "bool":
        return 0, 1
    bits = MEMBER_BITS.get(mtype, 32)
    if mtype in SIGNED:
        return -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    return 0, (1 << bits) - 1


def to_com_raw(value, com_bits, mtype):
    """gateway::detail::ToComRaw: a member value as the writer's Com type."""
    if mtype == "bool":
        return 1 if value else 0
    if isinstance(value, float):
        value = 0xFFFFFFFF if value >= 4294967296.0 else (int(value) if value > 0 else 0)
    return value & ((1 << com_bits) - 1)


class TxRule:
    """Member values a Set tries (ABSENT: the member left out) and the raw value the signal gets."""

    def __init__(self, edges, raw):
        self.edges, self.raw = edges, raw


def single_precision_edge(lo, hi, factor, offset, raw):
    """The first value inside lo..hi half-way between two raw values, as a person writes it, that the
    single-precision division takes to the lower one where exact arithmetic rounds up (25.05 / 0.1
    writes 250); none when the division never differs there."""
    step, base = decimal.Decimal(repr(factor)), decimal.Decimal(repr(offset))
    for n in range(max(0, math.ceil((lo - offset) / factor)), 4096):
        value = float(base + step * (n + decimal.Decimal("0.5")))
        if value > hi:
            break
        if raw(value) != n + 1:
            return [value]
    return []


def tx_rule(kind, facts, mtype, sig_bits):
    """The rule of a scalar transmit writer; None for the text and array writers."""
    com_bits = COM_BITS.get(facts.get("com"), 32)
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
        lo, hi, factor, offset = facts["min"], facts["max"], int(facts["factor"]), int(facts["offset"])

        def raw(v):
            if v is ABSENT:
                return init & mask
            if lo <= v <= hi and factor != 0:
                q = abs(v - offset) // abs(factor)
                q = q if (v - offset) * factor >= 0 else -q
                return to_com_raw(q, com_bits, mtype) & mask
            return to_com_raw(v, com_bits, mtype) & mask
        return TxRule(fit([lo, hi, 0, lo - 1, hi + 1, ABSENT]), raw)
    if kind == "TxScaled":
        lo, hi, factor, offset = facts["min"], facts["max"], facts["factor"], facts["offset"]

        def raw(v):
            if v is ABSENT:
                return init & mask
            if lo <= v <= hi:
                q = f32(f32(f32(v) - f32(offset)) / f32(factor))
                return to_com_raw(float(math.floor(q + 0.5)) if q >= 0 else 0.0, com_bits, mtype) & mask
            return to_com_raw(float(v), com_bits, mtype) & mask
        return TxRule([lo, hi, (lo + hi) / 2] + single_precision_edge(lo, hi, factor, offset, raw) +
                      [lo - 1, hi + 1, -1.5, ABSENT], raw)
    if kind == "TxMapped":
        pairs = dict(facts["pairs"])
        unknown = next((v for v in range(0, 256) if v not in pairs), None)
        edges = fit(sorted(pairs) + ([unknown] if unknown is not None else []) + [ABSENT])
        return TxRule(edges, lambda v: (pairs.get(v, init) if v is not ABSENT else init) & mask)
    return None
