#!/usr/bin/env python3
"""Builds the Com configuration image from the communication matrix (com_matrix.json).

The image is a fixed little-endian binary layout that other modules read by byte offset, so the
table placement below is part of the interface. Writes a C++ source defining Com_ConfigLayout,
a header with the counts that the module checks ids against, and a header with the named field
offsets and sizes of every record (from the record table below), which Com reads the image by,
and a C++ table of every signal's I-PDU, Com type and width for compile-time checks.

Usage: gen_com_config.py MATRIX SIGNATURES_H OUT_CPP OUT_H OUT_LAYOUT_H OUT_SIGNAL_TABLE_H
"""
import json
import re
import struct
import sys

IMAGE_SIZE = 48296
DATA_MEM_SIZE = 9868
NONE16 = 0xFFFF

# Table placement (byte offsets in the image).
ROOT_SIZE = 240
RX_IPDU_TABLE = 240
TX_IPDU_TABLE = 5280
PERIODIC_TABLE = 6560
RX_SIG_ID_LIST = 6564
TX_SIG_ID_LIST = 8484
RX_SIG_TABLE = 8700
RX_EXT_TABLE = 27900
TX_SIG_TABLE = 41340
TX_IPDU_ID_LIST = 44148
RX_DM_LIST = 44188
GROUP_MASK_TABLE = 44324
INIT_VALUES = 44422
PLACEMENT = [("ROOT", 0), ("RX_IPDU_TABLE", RX_IPDU_TABLE), ("TX_IPDU_TABLE", TX_IPDU_TABLE),
             ("PERIODIC_TABLE", PERIODIC_TABLE), ("RX_SIG_ID_LIST", RX_SIG_ID_LIST),
             ("TX_SIG_ID_LIST", TX_SIG_ID_LIST), ("RX_SIG_TABLE", RX_SIG_TABLE),
             ("RX_EXT_TABLE", RX_EXT_TABLE), ("TX_SIG_TABLE", TX_SIG_TABLE),
             ("TX_IPDU_ID_LIST", TX_IPDU_ID_LIST), ("RX_DM_LIST", RX_DM_LIST),
             ("GROUP_MASK_TABLE", GROUP_MASK_TABLE), ("INIT_VALUES", INIT_VALUES)]

# The records of the image, each a list of (field, struct format) in order: the one place their
# offsets are written down. The generator packs by these names and emits them as
# COM_<RECORD>_<FIELD> offsets with COM_<RECORD>_REC_SIZE, so Com reads by the same names.
_REF, _U16, _U8 = "I", "H", "B"
_SIG_HEAD = [("CODE", _U16), ("POSITION", _U16), ("SIZE", _U16), ("GROUP", _U16), ("BUFFER", _U16),
             ("FILTER_PARAM", _U16), ("FILTER_STORE", _U16), ("FILTER", _U8), ("PAD15", _U8)]
RECORDS = {
    "ROOT": [
        ("PLATFORM_SIGNATURE", _REF), ("INTERFACE_SIGNATURE", _REF), ("LAYOUT_SIGNATURE", _REF),
        ("LCFG_SIGNATURE", _REF), ("CONFIG_ID", _REF),
        ("RX_DM_LIST", _REF), ("RX_SIG_DM_LIST", _REF), ("RX_SG_DM_LIST", _REF),
        ("RX_IPDU", _REF), ("TX_IPDU", _REF), ("DIRECT_N", _REF), ("PERIODIC", _REF), ("MIXED_N", _REF),
        ("GROUP_MASK", _REF), ("GW_RX_IPDUS", _REF), ("RX_SG_ID_LIST", _REF), ("TX_SG_ID_LIST", _REF),
        ("RX_SIG_ID_LIST", _REF), ("TX_SIG_ID_LIST", _REF), ("RX_SG", _REF), ("TX_SG", _REF),
        ("TX_GROUP_SIG_ID_LIST", _REF),
        ("FILTER_MASK8", _REF), ("FILTER_MASK16", _REF), ("FILTER_MASK32", _REF),
        ("FILTER_PARAM8", _REF), ("FILTER_PARAM16", _REF), ("FILTER_PARAM32", _REF),
        ("ONE_EVERY_N", _REF), ("RX_SIG", _REF), ("RX_EXT", _REF), ("TX_SIG", _REF),
        ("CBK_RX_TOUT", _REF), ("CBK_TX_TOUT", _REF), ("CBK_TX_ERR", _REF), ("CBK_TX_ACK", _REF),
        ("GW_SOURCE", _REF), ("GW_DEST", _REF),
        ("D_RX_STATE", _U16), ("D_TX_STATE", _U16), ("D_RX_LEN", _U16), ("D_TX_LEN", _U16),
        ("D_TX_SG_STATE", _U16),
        ("D_FILTER_U32", _U16), ("D_FILTER_S32", _U16), ("D_FILTER_U16", _U16), ("D_FILTER_S16", _U16),
        ("D_FILTER_U8", _U16), ("D_FILTER_S8", _U16), ("D_FILTER_BOOL", _U16),
        ("D_ONE_EVERY_N", _U16), ("D_GW_BITS", _U16), ("D_GW_QUEUE", _U16), ("GW_QUEUE_LEN", _U16),
        ("D_MIN_DELAY", _U16), ("UNUSED186", _U16), ("D_PERIOD", _U16), ("PERIOD_COUNT", _U16),
        ("D_REP_TIMER", _U16), ("D_REP_COUNT", _U16), ("UNUSED196", _U16),
        ("D_RX_DM_TIMER", _U16), ("RX_DM_COUNT", _U16),
        ("D_RX_SIG_DM_TIMER", _U16), ("D_RX_SIG_DM_STATE", _U16), ("RX_SIG_DM_COUNT", _U16),
        ("D_RX_SG_DM_STATE", _U16), ("D_RX_SG_DM_TIMER", _U16), ("RX_SG_DM_COUNT", _U16),
        ("D_TX_DM_TIMER", _U16), ("UNUSED216", _U16), ("D_DEFER_CONF", _U16), ("DEFER_CONF_COUNT", _U16),
        ("NUM_RX_IPDUS", _U16), ("NUM_TX_IPDUS", _U16), ("NUM_RX_SIGNALS", _U16),
        ("NUM_TX_SIGNALS", _U16), ("NUM_RX_SG", _U16), ("NUM_IPDU_GROUPS", _U16),
        ("NUM_GW_RX_IPDUS", _U16), ("PAD236", "4s"),
    ],
    "RX_IPDU": [
        ("INIT_VALUE", _REF), ("GROUP_MASK", _U16), ("INIT_LENGTH", _U16), ("LENGTH", _U16),
        ("BUFFER", _U16), ("SG_COUNT", _U16), ("SG_FIRST", _U16), ("SIG_COUNT", _U16),
        ("SIG_FILTERED", _U16), ("SIG_NOTIFIED_END", _U16), ("SIG_DM_COUNT", _U16),
        ("SIG_FIRST", _U16), ("CALLOUT", _U16), ("TOUT_CBK_FIRST", _U16), ("TOUT_CBK_COUNT", _U16),
        ("DM_TIMEOUT", _U16), ("DM_FIRST_TIMEOUT", _U16), ("DM_TIMER", _U16), ("GW_BIT", _U16),
        ("RESERVED40", _U16), ("RESERVED42", _U16), ("FLAGS", _U8), ("PAD45", "3s"),
    ],
    "TX_IPDU": [
        ("INIT_VALUE", _REF), ("SELECTOR_INIT", _REF), ("GROUP_MASK", _U16), ("INIT_LENGTH", _U16),
        ("LENGTH", _U16), ("PDUR_ID", _U16), ("BUFFER", _U16), ("SG_COUNT", _U16), ("SG_FIRST", _U16),
        ("SIG_COUNT", _U16), ("FILTERED_SIGS", _U16), ("FILTERED_GROUP_SIGS", _U16),
        ("SELECTOR", _U16), ("SIG_FIRST", _U16), ("CALLOUT", _U16), ("TRIGGER_CALLOUT", _U16),
        ("MIN_DELAY", _U16), ("MIN_DELAY_TIMER", _U16), ("MODE_TRUE_INDEX", _U16),
        ("MODE_FALSE_INDEX", _U16), ("PERIOD_TIMER", _U16), ("REP_INDEX", _U16),
        ("TOUT_CBK_FIRST", _U16), ("TOUT_CBK_COUNT", _U16), ("DM_TIMEOUT", _U16), ("DM_TIMER", _U16),
        ("ACK_CBK_FIRST", _U16), ("ACK_CBK_COUNT", _U16), ("DEFER_BIT", _U16), ("FLAGS", _U8),
        ("MODES", _U8),
    ],
    # Fields that Rx and Tx signal records share; the filters and read routines take either.
    "SIG": _SIG_HEAD,
    "RX_SIG": _SIG_HEAD + [("EXT", _U16), ("IPDU", _U16)],
    "TX_SIG": _SIG_HEAD + [("WRITE_CODE", _U16), ("UPDATE_BIT", _U16), ("WRITE_POS", _U16),
                           ("IPDU", _U16), ("SELECTOR_BIT", _U16)],
    "RX_EXT": [
        ("NOTIFY_CBK", _U16), ("DM_TIMEOUT", _U16), ("DM_FIRST_TIMEOUT", _U16), ("DM_INDEX", _U16),
        ("TOUT_CBK", _U16), ("UPDATE_BIT", _U16), ("FLAGS", _U8), ("PAD13", _U8),
    ],
    "GROUP_MASK": [("GROUPS", "7s")],
    "PERIODIC": [("OFFSET", _U16), ("PERIOD", _U16)],
    "DIRECT_N": [("REP_PERIOD", _U16), ("REPETITIONS", _U8), ("PAD3", _U8)],
    "MIXED_N": [("REP_PERIOD", _U16), ("OFFSET", _U16), ("PERIOD", _U16), ("REPETITIONS", _U8),
                ("PAD7", _U8)],
    "ONE_EVERY_N": [("PERIOD", _U16), ("OFFSET", _U16), ("COUNTER", _U16)],
    # One entry of the id lists (signal ids, I-PDU ids, callback indices).
    "ID": [("VALUE", _U16)],
}
RECORD_SIZES = {"ROOT": ROOT_SIZE, "RX_IPDU": 48, "TX_IPDU": 64, "SIG": 16, "RX_SIG": 20,
                "TX_SIG": 26, "RX_EXT": 14, "GROUP_MASK": 7, "PERIODIC": 4, "DIRECT_N": 4,
                "MIXED_N": 8, "ONE_EVERY_N": 6, "ID": 2}


def _offsets(fields):
    table, off = {}, 0
    for name, fmt in fields:
        table[name] = (off, fmt)
        off += struct.calcsize("<" + fmt)
    return table, off


FIELDS = {}
for _name, _fields in RECORDS.items():
    FIELDS[_name], _size = _offsets(_fields)
    if _size != RECORD_SIZES[_name]:
        raise AssertionError(f"record {_name} is {_size} bytes, the layout says {RECORD_SIZES[_name]}")
RX_IPDU_REC, TX_IPDU_REC = RECORD_SIZES["RX_IPDU"], RECORD_SIZES["TX_IPDU"]
RX_SIG_REC, RX_EXT_REC, TX_SIG_REC = RECORD_SIZES["RX_SIG"], RECORD_SIZES["RX_EXT"], RECORD_SIZES["TX_SIG"]
GROUP_MASK_REC = RECORD_SIZES["GROUP_MASK"]


def put_record(img, record, base, **values):
    """Writes the named fields of one record at base; fields not named stay as they are (0)."""
    fields = FIELDS[record]
    for name, value in values.items():
        off, fmt = fields[name]
        struct.pack_into("<" + fmt, img, base + off, value)


def field(record, name):
    return FIELDS[record][name][0]


# Data memory map (byte offsets).
DM_PERIOD_TIMERS = 0
DM_DEADLINE_TIMERS = 40
DM_RX_LENGTHS = 176
DM_TX_LENGTHS = 386
DM_RX_BUFFERS = 426
DM_TX_BUFFERS = 6291
DM_RX_STATE = 9743
DM_TX_STATE = 9848

NUM_IPDU_GROUPS = 27

# Every Tx I-PDU is periodic: sent every TX_PERIOD_TICKS main-function ticks, the first time after
# TX_FIRST_TICK ticks.
TX_PERIOD_TICKS = 10
TX_FIRST_TICK = 1

TYPE_CODES = {"boolean": 0, "sint16": 1, "sint32": 2, "sint8": 3, "uint16": 4, "uint32": 5,
              "uint8": 6, "uint8[n]": 7}
# (type, kind) -> read routine index (Com_ReadFuncs)
READ_ROUTINES = {("uint8", "field"): 8, ("uint8", "byte"): 41, ("uint16", "field"): 9,
                 ("uint16", "bytes"): 11, ("uint32", "bytes"): 11, ("boolean", "bit"): 40,
                 ("uint8[n]", "array"): 27}
# (type, kind) -> Tx write code: routine in bits 0-7, bit 8 extended writer, bit 10 triggered,
# type code in bits 12-15.
WRITE_CODES = {("uint32", "bytes"): 0x5543, ("uint16", "bytes"): 0x4543, ("uint16", "field"): 0x4541,
               ("uint8", "field"): 0x6540, ("uint8", "byte"): 0x65C1, ("boolean", "bit"): 0x05C0,
               ("uint8[n]", "array"): 0x7547}
TYPE_WIDTH_BITS = {"uint8": 8, "uint16": 16, "uint32": 32, "boolean": 1}


class MatrixError(ValueError):
    pass


def signal_span(sig):
    """(first bit, number of bits) that a signal occupies in its I-PDU."""
    kind = sig["kind"]
    if kind == "field":
        return sig["lsb"], sig["bits"]
    if kind == "bit":
        return sig["bit"], 1
    return sig["byte"] * 8, sig["bytes"] * 8


def layout_fields(sig):
    """(position, size, writer position) as stored in the signal records."""
    kind = sig["kind"]
    if kind == "field":
        return sig["lsb"] + sig["bits"] - 1, sig["bits"], sig["lsb"]
    if kind == "bit":
        return sig["bit"], 1, sig["bit"]
    return sig["byte"], sig["bytes"], sig["byte"]


def init_bytes(pdu):
    data = bytearray(pdu["length"])
    for off, hexbytes in pdu.get("init", {}).items():
        raw = bytes.fromhex(hexbytes)
        start = int(off)
        if start + len(raw) > len(data):
            raise MatrixError(f"I-PDU {pdu['id']}: initial value past its length")
        data[start:start + len(raw)] = raw
    return bytes(data)


def signal_value(sig, data):
    """The raw value Com reads for the signal out of the I-PDU bytes data (None for byte arrays)."""
    if sig["kind"] == "array":
        return None
    first, count = signal_span(sig)
    return (int.from_bytes(data, "little") >> first) & ((1 << count) - 1)


def check_known_facts(matrix):
    """Compares the layout with what is known of a signal apart from it: a position or width given
    for it ("stated": {"first": bit, "bits": n} or {"bits": n}) and the code it reads before the
    first reception ("init_code", decoded from its I-PDU's initial bytes). Lists every miss."""
    misses = []
    for s in matrix["rx_signals"]:
        first, count = signal_span(s)
        stated = s.get("stated")
        if stated is not None and (stated["bits"] != count or stated.get("first", first) != first):
            given = f"bits {stated['first']}-{stated['first'] + stated['bits'] - 1}" if "first" in stated \
                else f"{stated['bits']} bits"
            misses.append(f"Rx signal {s['id']} is {given}, laid out as bits {first}-{first + count - 1}")
        if "init_code" in s:
            value = signal_value(s, init_bytes(matrix["rx_ipdus"][s["pdu"]]))
            if value != s["init_code"]:
                misses.append(f"Rx signal {s['id']} reads {value} from the initial bytes of I-PDU {s['pdu']}, "
                              f"its init code is {s['init_code']}")
    if misses:
        raise MatrixError("layout disagrees with the known signal facts: " + "; ".join(misses))


def validate(matrix):
    """Checks ids, types, that no two signals of one I-PDU overlap or run past its end, and the
    layout against the known signal facts."""
    for space, pdus, sigs in (("Rx", matrix["rx_ipdus"], matrix["rx_signals"]),
                              ("Tx", matrix["tx_ipdus"], matrix["tx_signals"])):
        if [p["id"] for p in pdus] != list(range(len(pdus))):
            raise MatrixError(f"{space} I-PDU ids must be 0..n-1 in order")
        if [s["id"] for s in sigs] != list(range(len(sigs))):
            raise MatrixError(f"{space} signal ids must be 0..n-1 in order")
        listed = sorted(s for p in pdus for s in p["signals"])
        if listed != list(range(len(sigs))):
            raise MatrixError(f"{space} I-PDU slices must name every signal exactly once")
        for p in pdus:
            used = [None] * (p["length"] * 8)
            for sid in p["signals"]:
                sig = sigs[sid]
                if sig["pdu"] != p["id"]:
                    raise MatrixError(f"{space} signal {sid} names I-PDU {sig['pdu']}, listed in {p['id']}")
                key = (sig["type"], sig["kind"])
                if key not in READ_ROUTINES:
                    raise MatrixError(f"{space} signal {sid}: unsupported type/kind {key}")
                first, count = signal_span(sig)
                if sig["kind"] == "field" and not 1 <= count <= TYPE_WIDTH_BITS[sig["type"]]:
                    raise MatrixError(f"{space} signal {sid}: {count} bits do not fit a {sig['type']}")
                if sig["kind"] == "bytes" and count != TYPE_WIDTH_BITS[sig["type"]]:
                    raise MatrixError(f"{space} signal {sid}: byte size must match its type")
                if sig["kind"] == "byte" and count != 8:
                    raise MatrixError(f"{space} signal {sid}: a whole byte is 1 byte")
                if first < 0 or first + count > len(used):
                    raise MatrixError(f"{space} signal {sid} runs past I-PDU {p['id']}")
                for bit in range(first, first + count):
                    if used[bit] is not None:
                        raise MatrixError(f"{space} signals {used[bit]} and {sid} overlap in I-PDU {p['id']}")
                    used[bit] = sid
            init_bytes(p)
    for p in matrix["rx_ipdus"]:
        if not 0 <= p["mask"] < len(matrix["group_masks"]):
            raise MatrixError(f"Rx I-PDU {p['id']}: no group mask record {p['mask']}")
    for p in matrix["tx_ipdus"]:
        if not 0 <= p["mask"] < len(matrix["group_masks"]):
            raise MatrixError(f"Tx I-PDU {p['id']}: no group mask record {p['mask']}")
    for groups in matrix["group_masks"]:
        if any(not 0 <= g < NUM_IPDU_GROUPS for g in groups):
            raise MatrixError("group id out of range")
    check_known_facts(matrix)


def read_signatures(header_text):
    sigs = {}
    for name in ("COM_PLATFORM_SIGNATURE", "COM_INTERFACE_SIGNATURE", "COM_LAYOUT_SIGNATURE",
                 "COM_LCFG_SIGNATURE"):
        m = re.search(r"#define\s+" + name + r"\s+\(?(0x[0-9A-Fa-f]+)u?\)?", header_text)
        if not m:
            raise MatrixError(f"{name} missing from the signatures header")
        sigs[name] = int(m.group(1), 16)
    return sigs


def build_image(matrix, signatures):
    validate(matrix)
    rx_pdus, tx_pdus = matrix["rx_ipdus"], matrix["tx_ipdus"]
    rx_sigs, tx_sigs = matrix["rx_signals"], matrix["tx_signals"]
    img = bytearray(IMAGE_SIZE)

    # Data memory placement of the I-PDU buffers, in id order.
    rx_buf, off = [], DM_RX_BUFFERS
    for p in rx_pdus:
        rx_buf.append(off)
        off += p["length"]
    if off != DM_TX_BUFFERS:
        raise MatrixError(f"Rx buffers end at {off}, expected {DM_TX_BUFFERS}")
    tx_buf = []
    for p in tx_pdus:
        tx_buf.append(off)
        off += p["length"]
    if off != DM_RX_STATE or DM_RX_STATE + len(rx_pdus) != DM_TX_STATE or \
            DM_TX_STATE + len(tx_pdus) != DATA_MEM_SIZE:
        raise MatrixError("I-PDU lengths and counts do not give the data memory map")

    monitored = [p["id"] for p in rx_pdus if p["deadline"]]
    if DM_DEADLINE_TIMERS + 2 * len(monitored) != DM_RX_LENGTHS:
        raise MatrixError("number of monitored Rx I-PDUs does not fit the deadline timer area")

    # Initial values, shared: an I-PDU whose value is a prefix of one already stored reuses it.
    # Longest first, equal lengths in I-PDU order (Rx, then Tx), so every run places them alike.
    values = [init_bytes(p) for p in rx_pdus] + [init_bytes(p) for p in tx_pdus]
    stored, placed = [], {}
    cursor = INIT_VALUES
    for v in sorted(dict.fromkeys(values), key=len, reverse=True):
        for start, sv in stored:
            if sv.startswith(v):
                placed[v] = start
                break
        else:
            stored.append((cursor, v))
            placed[v] = cursor
            img[cursor:cursor + len(v)] = v
            cursor += len(v)
    if cursor > IMAGE_SIZE:
        raise MatrixError(f"initial values need {cursor - INIT_VALUES} bytes, more than the image holds")
    rx_init = [placed[v] for v in values[:len(rx_pdus)]]
    tx_init = [placed[v] for v in values[len(rx_pdus):]]

    def put(record, base, **values):
        put_record(img, record, base, **values)

    def put_id(table, index, value):
        put_record(img, "ID", table + RECORD_SIZES["ID"] * index, VALUE=value)

    # Root record.
    put("ROOT", 0, PLATFORM_SIGNATURE=signatures["COM_PLATFORM_SIGNATURE"],
        INTERFACE_SIGNATURE=signatures["COM_INTERFACE_SIGNATURE"],
        LAYOUT_SIGNATURE=signatures["COM_LAYOUT_SIGNATURE"], LCFG_SIGNATURE=signatures["COM_LCFG_SIGNATURE"],
        CONFIG_ID=0, RX_DM_LIST=RX_DM_LIST, RX_IPDU=RX_IPDU_TABLE, TX_IPDU=TX_IPDU_TABLE,
        PERIODIC=PERIODIC_TABLE, GROUP_MASK=GROUP_MASK_TABLE, RX_SIG_ID_LIST=RX_SIG_ID_LIST,
        TX_SIG_ID_LIST=TX_SIG_ID_LIST, RX_SIG=RX_SIG_TABLE, RX_EXT=RX_EXT_TABLE, TX_SIG=TX_SIG_TABLE,
        D_RX_STATE=DM_RX_STATE, D_TX_STATE=DM_TX_STATE, D_RX_LEN=DM_RX_LENGTHS, D_TX_LEN=DM_TX_LENGTHS,
        D_PERIOD=DM_PERIOD_TIMERS, PERIOD_COUNT=len(tx_pdus),
        D_RX_DM_TIMER=DM_DEADLINE_TIMERS, RX_DM_COUNT=len(monitored),
        NUM_RX_IPDUS=len(rx_pdus), NUM_TX_IPDUS=len(tx_pdus), NUM_RX_SIGNALS=len(rx_sigs),
        NUM_TX_SIGNALS=len(tx_sigs), NUM_RX_SG=0, NUM_IPDU_GROUPS=NUM_IPDU_GROUPS, NUM_GW_RX_IPDUS=0)

    # Rx I-PDU records and the Rx signal id list.
    slice_pos = 0
    for p in rx_pdus:
        dl = p["deadline"]
        put("RX_IPDU", RX_IPDU_TABLE + RX_IPDU_REC * p["id"], INIT_VALUE=rx_init[p["id"]],
            GROUP_MASK=p["mask"], INIT_LENGTH=p["length"], LENGTH=p["length"], BUFFER=rx_buf[p["id"]],
            SIG_COUNT=len(p["signals"]), SIG_FIRST=slice_pos, CALLOUT=0, DM_TIMEOUT=dl,
            DM_FIRST_TIMEOUT=dl, DM_TIMER=monitored.index(p["id"]) if dl else NONE16, GW_BIT=NONE16,
            FLAGS=0x01 | (0x02 if dl else 0))
        for i, sid in enumerate(p["signals"]):
            put_id(RX_SIG_ID_LIST, slice_pos + i, sid)
        slice_pos += len(p["signals"])

    # Tx I-PDU records (all periodic) and the Tx signal id list.
    put("PERIODIC", PERIODIC_TABLE, OFFSET=TX_FIRST_TICK, PERIOD=TX_PERIOD_TICKS)
    slice_pos = 0
    for p in tx_pdus:
        put("TX_IPDU", TX_IPDU_TABLE + TX_IPDU_REC * p["id"], INIT_VALUE=tx_init[p["id"]], SELECTOR_INIT=0,
            GROUP_MASK=p["mask"], INIT_LENGTH=p["length"], LENGTH=p["length"], PDUR_ID=p["id"],
            BUFFER=tx_buf[p["id"]], SIG_COUNT=len(p["signals"]), SIG_FIRST=slice_pos, CALLOUT=NONE16,
            TRIGGER_CALLOUT=NONE16, MIN_DELAY=0, MIN_DELAY_TIMER=NONE16, MODE_TRUE_INDEX=0,
            MODE_FALSE_INDEX=0, PERIOD_TIMER=p["id"], REP_INDEX=NONE16, DM_TIMER=NONE16,
            DEFER_BIT=NONE16, FLAGS=0x1D, MODES=0x01)
        for i, sid in enumerate(p["signals"]):
            put_id(TX_SIG_ID_LIST, slice_pos + i, sid)
        slice_pos += len(p["signals"])
        put_id(TX_IPDU_ID_LIST, p["id"], p["id"])

    # Rx signal records and their extension records.
    for s in rx_sigs:
        pos, size, _ = layout_fields(s)
        code = READ_ROUTINES[(s["type"], s["kind"])] | (TYPE_CODES[s["type"]] << 7)
        put("RX_SIG", RX_SIG_TABLE + RX_SIG_REC * s["id"], CODE=code, POSITION=pos, SIZE=size,
            GROUP=NONE16, BUFFER=rx_buf[s["pdu"]], FILTER_PARAM=0, FILTER_STORE=NONE16, FILTER=1,
            EXT=s["id"], IPDU=s["pdu"])
        put("RX_EXT", RX_EXT_TABLE + RX_EXT_REC * s["id"], NOTIFY_CBK=NONE16, DM_INDEX=NONE16,
            TOUT_CBK=NONE16, UPDATE_BIT=NONE16, FLAGS=s.get("ext", 0))

    # Tx signal records.
    for s in tx_sigs:
        pos, size, wpos = layout_fields(s)
        key = (s["type"], s["kind"])
        put("TX_SIG", TX_SIG_TABLE + TX_SIG_REC * s["id"],
            CODE=READ_ROUTINES[key] | (TYPE_CODES[s["type"]] << 7), POSITION=pos, SIZE=size,
            GROUP=NONE16, BUFFER=tx_buf[s["pdu"]], FILTER_PARAM=NONE16, FILTER_STORE=NONE16, FILTER=1,
            WRITE_CODE=WRITE_CODES[key], UPDATE_BIT=NONE16, WRITE_POS=wpos, IPDU=s["pdu"],
            SELECTOR_BIT=NONE16)

    for k, pid in enumerate(monitored):
        put_id(RX_DM_LIST, k, pid)
    for k, groups in enumerate(matrix["group_masks"]):
        mask = bytearray(GROUP_MASK_REC)
        for g in groups:
            mask[g // 8] |= 1 << (g % 8)
        put("GROUP_MASK", GROUP_MASK_TABLE + GROUP_MASK_REC * k, GROUPS=bytes(mask))
    return bytes(img)


def render_cpp(image):
    lines = ["// Generated from classic_stack/config/com_matrix.json by gen_com_config.py. Do not edit.",
             '#include "classic_stack/Com.h"', "",
             'extern "C" const Com_ConfigType Com_ConfigLayout = {{']
    for i in range(0, len(image), 24):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in image[i:i + 24]) + ",")
    lines.append("}};")
    return "\n".join(lines) + "\n"


def render_header(matrix):
    return f"""// Generated from classic_stack/config/com_matrix.json by gen_com_config.py. Do not edit.
#ifndef TSRO_CLASSIC_STACK_COM_CFG_H
#define TSRO_CLASSIC_STACK_COM_CFG_H

#define COM_CFG_NUM_RX_IPDUS {len(matrix['rx_ipdus'])}u
#define COM_CFG_NUM_TX_IPDUS {len(matrix['tx_ipdus'])}u
#define COM_CFG_NUM_RX_SIGNALS {len(matrix['rx_signals'])}u
#define COM_CFG_NUM_TX_SIGNALS {len(matrix['tx_signals'])}u
#define COM_CFG_NUM_RX_SIGNAL_GROUPS 0u
#define COM_CFG_NUM_TX_SIGNAL_GROUPS 0u
#define COM_CFG_NUM_IPDU_GROUPS {NUM_IPDU_GROUPS}u
#define COM_CFG_DATA_MEM_SIZE {DATA_MEM_SIZE}u

#endif
"""


def render_layout_header():
    lines = ["// Generated from the record table of gen_com_config.py. Do not edit.",
             "#ifndef TSRO_CLASSIC_STACK_COM_LAYOUT_H",
             "#define TSRO_CLASSIC_STACK_COM_LAYOUT_H", "",
             "/* Byte offsets of the fields of each image record, and the record sizes. */"]
    for record, fields in RECORDS.items():
        lines.append(f"#define COM_{record}_REC_SIZE {RECORD_SIZES[record]}u")
        for name, _ in fields:
            if not name.startswith(("PAD", "UNUSED", "RESERVED")):
                lines.append(f"#define COM_{record}_{name} {field(record, name)}u")
    lines += ["", "/* Placement of the tables in this system's image. */",
              f"#define COM_IMAGE_SIZE {IMAGE_SIZE}u"]
    lines += [f"#define COM_IMAGE_{name} {offset}u" for name, offset in PLACEMENT if name != "ROOT"]
    lines += ["", "#endif", ""]
    return "\n".join(lines)


# Com type of a signal as the signal table names it.
SIGNAL_TABLE_TYPES = {"boolean": "kBoolean", "uint8": "kUint8", "uint16": "kUint16", "uint32": "kUint32",
                      "uint8[n]": "kUint8Array"}


def render_signal_table(matrix):
    """A constexpr table of every Rx and Tx signal: I-PDU, Com type, width in bits and, for byte
    arrays, the length in bytes (0 otherwise)."""
    def rows(sigs):
        out = []
        for s in sigs:
            _, bits = signal_span(s)
            length = s["bytes"] if s["kind"] == "array" else 0
            out.append(f"    {{{s['pdu']}, ComType::{SIGNAL_TABLE_TYPES[s['type']]}, {bits}, {length}}},  // {s['id']}")
        return out
    rx, tx = matrix["rx_signals"], matrix["tx_signals"]
    lines = ["// Generated from classic_stack/config/com_matrix.json by gen_com_config.py. Do not edit.",
             "// Every Com signal's I-PDU, Com type and width, for compile-time checks of the code that",
             "// reads or writes signals (gateway/com_signal_table.h). C++ only.",
             "#ifndef TSRO_CLASSIC_STACK_COM_SIGNAL_TABLE_H", "#define TSRO_CLASSIC_STACK_COM_SIGNAL_TABLE_H", "",
             "#include <array>", "#include <cstdint>", "", "namespace com_signal_table {", "",
             "enum class ComType : std::uint8_t { kBoolean, kUint8, kUint16, kUint32, kUint8Array };", "",
             "struct Signal {",
             "    std::uint16_t ipdu;    // Rx or Tx I-PDU id",
             "    ComType type;",
             "    std::uint16_t bits;    // width in the I-PDU",
             "    std::uint16_t length;  // bytes of a byte array, else 0",
             "};", "",
             f"inline constexpr std::array<Signal, {len(rx)}> kRx{{{{"]
    lines += rows(rx)
    lines += ["}};", "", f"inline constexpr std::array<Signal, {len(tx)}> kTx{{{{"]
    lines += rows(tx)
    lines += ["}};", "", "}  // namespace com_signal_table", "", "#endif", ""]
    return "\n".join(lines)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        matrix = json.load(f)
    with open(argv[2], encoding="utf-8") as f:
        signatures = read_signatures(f.read())
    try:
        image = build_image(matrix, signatures)
    except MatrixError as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 1
    write_if_changed(argv[3], render_cpp(image))
    write_if_changed(argv[4], render_header(matrix))
    write_if_changed(argv[5], render_layout_header())
    write_if_changed(argv[6], render_signal_table(matrix))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
