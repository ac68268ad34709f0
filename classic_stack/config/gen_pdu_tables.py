#!/usr/bin/env python3
"""Generates the per-PDU tables from the PDU facts of the communication matrix (com_matrix.json).

Every Rx I-PDU entry carries its tunnel header id ("header"), its PduR receive id ("pdur"), the
name of its bus message ("name", or null) and the gateway's reception timeout in milliseconds
("timeout_ms", or null: not supervised). Every Tx I-PDU entry carries its header id, its SoAd
transmit PDU id ("soad") and whether it goes out on every connection of the group
("all_socons"). The direction is the list an entry stands in.

Usage: gen_pdu_tables.py {soad|pdur|timeouts|names} MATRIX OUTPUT
  soad      SoAd socket routes, PDU routes and destinations (included by SoAd_PBcfg.cpp)
  pdur      PduR receive, confirmation and transmit routes (included by PduR_PBcfg.cpp)
  timeouts  the gateway's supervision rows (included by core/timeout_handling_pdu.cpp)
  names     the PDU monitoring's id-to-name map (monitoring::PduToIdMapping)
Standard library and gen_com_config.py beside it, so that it runs wherever CMake finds a Python 3.
"""
import json
import sys

from gen_com_config import write_if_changed

MATRIX = "classic_stack/config/com_matrix.json"


class TableError(ValueError):
    """A PDU fact of the matrix that cannot be turned into a table entry."""


def _check_name(name, where):
    if name is None:
        return
    if not isinstance(name, str) or not name:
        raise TableError(f"{where}: name must be a non-empty text or null")
    for ch in name:
        # The names become C++ string literals as they are: printable ASCII without the two
        # characters that would need escaping.
        if not (" " <= ch <= "~") or ch in "\"\\":
            raise TableError(f"{where}: name {name!r} has a character outside printable ASCII or a quote/backslash")
    if name != name.strip():
        raise TableError(f"{where}: name {name!r} has leading or trailing blanks")


def _header(value, where):
    if not isinstance(value, str) or not value.startswith("0x"):
        raise TableError(f"{where}: header id must be a hex text like \"0x00010039\"")
    try:
        header = int(value, 16)
    except ValueError:
        raise TableError(f"{where}: header id {value!r} is not hexadecimal") from None
    if not 0 <= header <= 0xFFFFFFFF:
        raise TableError(f"{where}: header id {value} does not fit 32 bits")
    return header


def _permutation(ids, count, what):
    if any(not isinstance(i, int) or isinstance(i, bool) for i in ids) or sorted(ids) != list(range(count)):
        raise TableError(f"{what} must name each of 0..{count - 1} exactly once")


def load(matrix):
    """Returns (rx, tx): lists of dicts with the checked PDU facts, in Com I-PDU id order."""
    rx, tx = [], []
    for space, pdus, out in (("Rx", matrix["rx_ipdus"], rx), ("Tx", matrix["tx_ipdus"], tx)):
        if [p["id"] for p in pdus] != list(range(len(pdus))):
            raise TableError(f"{space} I-PDU ids must be 0..n-1 in order")
        headers = set()
        for p in pdus:
            where = f"{space} I-PDU {p['id']}"
            header = _header(p.get("header"), where)
            if header in headers:
                raise TableError(f"{where}: header id {p['header']} is used twice")
            headers.add(header)
            row = {"id": p["id"], "header": header}
            if space == "Rx":
                _check_name(p.get("name"), where)
                timeout = p.get("timeout_ms")
                if timeout is not None and (not isinstance(timeout, int) or isinstance(timeout, bool)
                                            or not 0 < timeout <= 0xFFFFFFFF):
                    raise TableError(f"{where}: timeout_ms must be a positive 32-bit number or null")
                row.update(pdur=p.get("pdur"), name=p.get("name"), timeout_ms=timeout)
            else:
                if not isinstance(p.get("all_socons"), bool):
                    raise TableError(f"{where}: all_socons must be true or false")
                row.update(soad=p.get("soad"), all_socons=p["all_socons"])
            out.append(row)
    _permutation([r["pdur"] for r in rx], len(rx), "The Rx I-PDUs' PduR receive ids")
    _permutation([r["soad"] for r in tx], len(tx), "The Tx I-PDUs' SoAd transmit PDU ids")
    return rx, tx


def _banner(kind):
    return f"// Generated from {MATRIX} by gen_pdu_tables.py ({kind}). Do not edit."


def render_soad(rx, tx):
    by_soad = sorted(tx, key=lambda r: r["soad"])
    out = [_banner("soad"), "// The socket adaptor's routes; included once, by SoAd_PBcfg.cpp.",
           "#ifndef TSRO_CLASSIC_STACK_SOAD_ROUTES_CFG_H", "#define TSRO_CLASSIC_STACK_SOAD_ROUTES_CFG_H", "",
           f"#define SOAD_CFG_NUM_SOCKET_ROUTES {len(rx)}u", f"#define SOAD_CFG_NUM_PDU_ROUTES {len(tx)}u", "",
           "/* {header id, PduR receive id, routing groups (number, first), flags, upper layer} */",
           f"static const SoAd_SocketRouteCfgType SoAd_SocketRoutes[{len(rx)}] = {{"]
    for r in sorted(rx, key=lambda r: r["header"]):
        out.append(f"    {{0x{r['header']:08X}u, {r['pdur']:3d}u, 0u, 0u, 0x00u, 0u}}, /* Com Rx I-PDU {r['id']:3d} */")
    out += ["};", "",
            "/* Indexed by SoAd transmit PDU id: {confirmation id (Com Tx I-PDU), flags, destinations, first, "
            "upper layer} */",
            f"static const SoAd_PduRouteCfgType SoAd_PduRoutes[{len(tx)}] = {{"]
    for r in by_soad:
        out.append(f"    {{{r['id']:2d}u, 0x00u, 1u, {r['soad']:2d}u, 0u}}, /* SoAd PDU {r['soad']:2d} */")
    out += ["};", "", "/* {header id, routing groups (number, first), connection, UDP trigger timeout, flags} */",
            f"static const SoAd_PduRouteDestCfgType SoAd_PduRouteDests[{len(tx)}] = {{"]
    for r in by_soad:
        flags = "SOAD_DEST_F_TRIGGER_ALWAYS" + (" | SOAD_DEST_F_ALL_SOCONS" if r["all_socons"] else "")
        out.append(f"    {{0x{r['header']:08X}u, 0u, 0u, 0u, 0xFFu, {flags}}}, /* Com Tx I-PDU {r['id']:2d} */")
    out += ["};", ""]
    # PDU route i uses destination i.
    prefix = f"static const uint8_t SoAd_DestToPduRoute[{len(tx)}] = {{"
    ids = [f"{i}u" for i in range(len(tx))]
    rows = [", ".join(ids[k:k + 10]) for k in range(0, len(ids), 10)]
    out.append(prefix + (",\n" + " " * len(prefix)).join(rows) + "};")
    out += ["", "#endif", ""]
    return "\n".join(out)


def render_pdur(rx, tx):
    by_pdur = sorted(rx, key=lambda r: r["pdur"])
    out = [_banner("pdur"), "// The PDU router's routes; included once, by PduR_PBcfg.cpp.",
           "#ifndef TSRO_CLASSIC_STACK_PDUR_ROUTES_CFG_H", "#define TSRO_CLASSIC_STACK_PDUR_ROUTES_CFG_H", "",
           f"#define PDUR_CFG_NUM_RX_ROUTES {len(rx)}u", f"#define PDUR_CFG_NUM_TX_ROUTES {len(tx)}u", "",
           f"/* SoAd to Com, indexed by PduR's receive id (0..{len(rx) - 1}): the Com Rx I-PDU id. */",
           f"static const PduR_RouteType PduR_SoAdRxRoutes[{len(rx)}] = {{"]
    out += [f"    {{{r['id']:3d}u, 0u}}, /* PduR Rx {r['pdur']:3d} */" for r in by_pdur]
    out += ["};", "", "/* SoAd to Com, indexed by the confirmation id (= Com Tx I-PDU id). */",
            f"static const PduR_RouteType PduR_SoAdTxConfRoutes[{len(tx)}] = {{"]
    out += [f"    {{{r['id']:2d}u, 0u}}," for r in tx]
    out += ["};", "", "/* Com to SoAd, indexed by the Com Tx I-PDU id: the SoAd transmit PDU id. */",
            f"static const PduR_RouteType PduR_ComTxRoutes[{len(tx)}] = {{"]
    out += [f"    {{{r['soad']:2d}u, 1u}}, /* Com Tx I-PDU {r['id']:2d} */" for r in tx]
    out += ["};", "", "#endif", ""]
    return "\n".join(out)


def _ranges(ids):
    parts, k = [], 0
    while k < len(ids):
        j = k
        while j + 1 < len(ids) and ids[j + 1] == ids[j] + 1:
            j += 1
        parts.append(str(ids[k]) if j - k < 2 else f"{ids[k]}-{ids[j]}")
        k = j + 1 if j - k >= 2 else k + 1
    return ", ".join(parts)


def render_timeouts(rx):
    by_ms = {}
    for r in rx:
        if r["timeout_ms"] is not None:
            by_ms.setdefault(r["timeout_ms"], []).append(r["id"])
    unsupervised = [r["id"] for r in rx if r["timeout_ms"] is None]
    out = [_banner("timeouts"), "// The rows of timeout_handling::Pdu's timeout map; included once, inside its namespace.",
           f"// Supervised receive PDUs by timeout. Ids {_ranges(unsupervised)} and kNoRxPduId have no row.",
           "const TimeoutRow kTimeoutRows[] = {"]
    out += [f"    {{{ms}, {{{', '.join(map(str, ids))}}}}}," for ms, ids in sorted(by_ms.items())]
    out += ["};", ""]
    return "\n".join(out)


def render_names(rx):
    out = [_banner("names"),
           '#include "monitoring/pdu_to_id_mapping.h"',
           "",
           "namespace monitoring_services {",
           "",
           "const std::map<const unsigned short, const std::string> PduToIdMapping::pduIdToString{",
           ]
    out += [f'    {{{r["id"]}, "{r["name"]}"}},' for r in rx if r["name"] is not None]
    out += ["};", "", "}  // namespace monitoring_services", ""]
    return "\n".join(out)


RENDERERS = {
    "soad": lambda rx, tx: render_soad(rx, tx),
    "pdur": lambda rx, tx: render_pdur(rx, tx),
    "timeouts": lambda rx, tx: render_timeouts(rx),
    "names": lambda rx, tx: render_names(rx),
}


def main(argv):
    if len(argv) != 4 or argv[1] not in RENDERERS:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(argv[2], encoding="utf-8") as f:
            rx, tx = load(json.load(f))
    except (OSError, ValueError, KeyError) as e:
        print(f"gen_pdu_tables: {argv[2]}: {e}", file=sys.stderr)
        return 1
    write_if_changed(argv[3], RENDERERS[argv[1]](rx, tx))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
