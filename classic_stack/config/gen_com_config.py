#!/usr/bin/env python3
"""Builds the Com configuration image from the communication matrix (com_matrix.json).

The image is a fixed little-endian binary layout that other modules read by byte offset, so the
table placement below is part of the interface. Writes a C++ source defining Com_ConfigLayout
and a header with the counts that the module checks ids against.

Usage: gen_com_config.py MATRIX SIGNATURES_H OUT_CPP OUT_H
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
RX_IPDU_TABLE, RX_IPDU_REC = 240, 48
TX_IPDU_TABLE, TX_IPDU_REC = 5280, 64
PERIODIC_TABLE = 6560
RX_SIG_ID_LIST = 6564
TX_SIG_ID_LIST = 8484
RX_SIG_TABLE, RX_SIG_REC = 8700, 20
RX_EXT_TABLE, RX_EXT_REC = 27900, 14
TX_SIG_TABLE, TX_SIG_REC = 41340, 26
TX_IPDU_ID_LIST = 44148
RX_DM_LIST = 44188
GROUP_MASK_TABLE, GROUP_MASK_REC = 44324, 7
INIT_VALUES = 44422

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


def validate(matrix):
    """Checks ids, types and that no two signals of one I-PDU overlap or run past its end."""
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

    def put(fmt, off, *vals):
        struct.pack_into("<" + fmt, img, off, *vals)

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

    # Root record.
    put("IIIII", 0, signatures["COM_PLATFORM_SIGNATURE"], signatures["COM_INTERFACE_SIGNATURE"],
        signatures["COM_LAYOUT_SIGNATURE"], signatures["COM_LCFG_SIGNATURE"], 0)
    put("I", 20, RX_DM_LIST)
    put("I", 32, RX_IPDU_TABLE)
    put("I", 36, TX_IPDU_TABLE)
    put("I", 44, PERIODIC_TABLE)
    put("I", 52, GROUP_MASK_TABLE)
    put("I", 68, RX_SIG_ID_LIST)
    put("I", 72, TX_SIG_ID_LIST)
    put("I", 116, RX_SIG_TABLE)
    put("I", 120, RX_EXT_TABLE)
    put("I", 124, TX_SIG_TABLE)
    put("HHHH", 152, DM_RX_STATE, DM_TX_STATE, DM_RX_LENGTHS, DM_TX_LENGTHS)
    put("HH", 188, DM_PERIOD_TIMERS, len(tx_pdus))
    put("HH", 198, DM_DEADLINE_TIMERS, len(monitored))
    put("HHHHHHH", 222, len(rx_pdus), len(tx_pdus), len(rx_sigs), len(tx_sigs), 0,
        NUM_IPDU_GROUPS, 0)

    # Rx I-PDU records and the Rx signal id list.
    slice_pos = 0
    for p in rx_pdus:
        r = RX_IPDU_TABLE + RX_IPDU_REC * p["id"]
        dl = p["deadline"]
        dm_index = monitored.index(p["id"]) if dl else NONE16
        put("I", r, rx_init[p["id"]])
        put("HHHHHHHHHHHH", r + 4, p["mask"], p["length"], p["length"], rx_buf[p["id"]], 0, 0,
            len(p["signals"]), 0, 0, 0, slice_pos, 0)
        put("HHHHHHHH", r + 28, 0, 0, dl, dl, dm_index, NONE16, 0, 0)
        put("B", r + 44, 0x01 | (0x02 if dl else 0))
        for i, sid in enumerate(p["signals"]):
            put("H", RX_SIG_ID_LIST + 2 * (slice_pos + i), sid)
        slice_pos += len(p["signals"])

    # Tx I-PDU records (periodic every 10 ticks, first after 1 tick) and the Tx signal id list.
    put("HH", PERIODIC_TABLE, 1, 10)
    slice_pos = 0
    for p in tx_pdus:
        r = TX_IPDU_TABLE + TX_IPDU_REC * p["id"]
        put("II", r, tx_init[p["id"]], 0)
        put("HHHHHHHHHHH", r + 8, p["mask"], p["length"], p["length"], p["id"], tx_buf[p["id"]], 0, 0,
            len(p["signals"]), 0, 0, 0)
        put("HHHHHHHHHHHHHHHH", r + 30, slice_pos, NONE16, NONE16, 0, NONE16, 0, 0, p["id"], NONE16,
            0, 0, 0, NONE16, 0, 0, NONE16)
        put("BB", r + 62, 0x1D, 0x01)
        for i, sid in enumerate(p["signals"]):
            put("H", TX_SIG_ID_LIST + 2 * (slice_pos + i), sid)
        slice_pos += len(p["signals"])
        put("H", TX_IPDU_ID_LIST + 2 * p["id"], p["id"])

    # Rx signal records and their extension records.
    for s in rx_sigs:
        r = RX_SIG_TABLE + RX_SIG_REC * s["id"]
        pos, size, _ = layout_fields(s)
        code = READ_ROUTINES[(s["type"], s["kind"])] | (TYPE_CODES[s["type"]] << 7)
        put("HHHHHHHBBHH", r, code, pos, size, NONE16, rx_buf[s["pdu"]], 0, NONE16, 1, 0, s["id"], s["pdu"])
        e = RX_EXT_TABLE + RX_EXT_REC * s["id"]
        put("HHHHHHBB", e, NONE16, 0, 0, NONE16, NONE16, NONE16, s.get("ext", 0), 0)

    # Tx signal records.
    for s in tx_sigs:
        r = TX_SIG_TABLE + TX_SIG_REC * s["id"]
        pos, size, wpos = layout_fields(s)
        key = (s["type"], s["kind"])
        code = READ_ROUTINES[key] | (TYPE_CODES[s["type"]] << 7)
        put("HHHHHHHBBHHHHH", r, code, pos, size, NONE16, tx_buf[s["pdu"]], NONE16, NONE16, 1, 0,
            WRITE_CODES[key], NONE16, wpos, s["pdu"], NONE16)

    for k, pid in enumerate(monitored):
        put("H", RX_DM_LIST + 2 * k, pid)
    for k, groups in enumerate(matrix["group_masks"]):
        for g in groups:
            img[GROUP_MASK_TABLE + GROUP_MASK_REC * k + g // 8] |= 1 << (g % 8)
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
    if len(argv) != 5:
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
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
