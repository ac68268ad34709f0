#!/usr/bin/env python3
"""Generates a service's mapping table from its mapping data file.

For a service whose mapping is too long to type (hundreds of member mappers), the mapping is one
data file, services/someip/<name>/<name>_mapping.json, and this generator writes the C++ table
of it in the form of gateway/mapping_table.h into <output>/services/someip/<name>/<name>_mapping.h.
The service's source includes that header; the data file stays the one place to change.

Data file:
  {"interface": "<name>", "fields": [
     {"field": "<field>",
      "members": [{"member": "<record member>", "kind": "scaled|valuetype|signal",
                   "family": "<letter>", "com": "uint8|uint16",
                   "min": lo, "max": hi,            (scaled, valuetype)
                   "factor": f, "offset": o,        (scaled)
                   "init": raw, "error": raw}],     (valuetype)
      "records": [{"<key member>": value, ..., "<letter>": signal id, ...}]}]}

A record row names its constant keys (written first, in row order) and the signal of each
member family (a letter); every member of a family reads that signal. The fields are the
interface's fields in catalogue order, and every record member is written by exactly one
mapper. Whether a mapper's Com type and limits fit its signal is checked by the compiler against
the Com matrix (gateway/someip_struct_member.h), not here.
Standard library only, like interfaces/gen_interfaces.py, whose catalogue reader it uses.
"""

import argparse
import json
import pathlib
import re
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "interfaces"))
import gen_interfaces  # noqa: E402

GENERATOR = "services/someip/gen_mapping.py"
COM_TYPES = {"uint8": ("unsigned char", 0xFF), "uint16": ("unsigned short", 0xFFFF)}
KINDS = {
    "scaled": {"member", "kind", "family", "com", "min", "max", "factor", "offset"},
    "valuetype": {"member", "kind", "family", "com", "min", "max", "init", "error"},
    "signal": {"member", "kind", "family", "com"},
}
FAMILY = re.compile(r"^[A-Z]$")


class MappingError(Exception):
    pass


class Member:
    def __init__(self, where, data, record):
        def fail(msg):
            raise MappingError(f"{where}: {msg}")

        if not isinstance(data, dict) or data.get("kind") not in KINDS:
            fail(f"kind must be one of {', '.join(KINDS)}")
        self.kind = data["kind"]
        keys = KINDS[self.kind]
        if set(data) != keys:
            fail(f"a {self.kind} member has exactly the keys {', '.join(sorted(keys))}")
        self.name, self.family, self.com = data["member"], data["family"], data["com"]
        if self.name not in {m.name for m in record.members}:
            fail(f"{self.name!r} is no member of {record.name}")
        if not isinstance(self.family, str) or not FAMILY.match(self.family):
            fail(f"family {self.family!r} must be one capital letter")
        if self.com not in COM_TYPES:
            fail(f"com {self.com!r} must be one of {', '.join(COM_TYPES)}")
        top = COM_TYPES[self.com][1]
        for key in ("min", "max", "init", "error"):
            if key in data and (isinstance(data[key], bool) or not isinstance(data[key], int)
                                or not 0 <= data[key] <= top):
                fail(f"{key} {data[key]!r} is not a raw value of {self.com}")
        self.min, self.max = data.get("min"), data.get("max")
        if self.min is not None and self.min > self.max:
            fail("min exceeds max")
        self.init, self.error = data.get("init"), data.get("error")
        self.factor, self.offset = data.get("factor"), data.get("offset")
        for key in ("factor", "offset"):
            if key in data and (isinstance(data[key], bool) or not isinstance(data[key], (int, float))):
                fail(f"{key} {data[key]!r} is not a number")


class Field:
    def __init__(self, where, data, iface_field):
        if not isinstance(data, dict) or set(data) != {"field", "members", "records"}:
            raise MappingError(f"{where}: a field has exactly the keys field, members, records")
        self.name, self.record = data["field"], iface_field.record
        if self.name != iface_field.name:
            raise MappingError(f"{where}: expected field {iface_field.name!r} (catalogue order), found {self.name!r}")
        self.members = [Member(f"{where} member {i}", m, self.record) for i, m in enumerate(data["members"])]
        families = {m.family for m in self.members}
        signal_members = [m.name for m in self.members]
        if len(set(signal_members)) != len(signal_members):
            raise MappingError(f"{where}: a member is mapped twice")
        if not data["records"]:
            raise MappingError(f"{where}: a field needs at least one record")
        self.records = []
        for i, row in enumerate(data["records"]):
            at = f"{where} record {i}"
            if not isinstance(row, dict):
                raise MappingError(f"{at}: a record is an object")
            keys = [(k, v) for k, v in row.items() if not FAMILY.match(k)]
            signals = {k: v for k, v in row.items() if FAMILY.match(k)}
            if set(signals) != families:
                raise MappingError(f"{at}: needs a signal for exactly the families {', '.join(sorted(families))}")
            for k, v in list(keys) + list(signals.items()):
                if isinstance(v, bool) or not isinstance(v, int) or not 0 <= v <= 0xFFFF:
                    raise MappingError(f"{at}: {k} {v!r} is not a number")
            written = [k for k, _ in keys] + signal_members
            declared = [m.name for m in self.record.members]
            if sorted(written) != sorted(declared):
                raise MappingError(f"{at}: keys and members must write each of {', '.join(declared)} once")
            self.records.append((keys, signals))


class Mapping:
    def __init__(self, path, data, iface):
        if not isinstance(data, dict) or set(data) != {"interface", "fields"}:
            raise MappingError(f"{path}: the top level has exactly the keys interface, fields")
        if data["interface"] != iface.file_name:
            raise MappingError(f"{path}: interface {data['interface']!r} is not {iface.file_name!r}")
        if len(data["fields"]) != len(iface.fields):
            raise MappingError(f"{path}: maps {len(data['fields'])} fields, the interface has {len(iface.fields)}")
        self.iface = iface
        self.fields = [Field(f"{path} field {f.name}", d, f) for d, f in zip(data["fields"], iface.fields)]


def load(catalogue_dir, mapping_path):
    mapping_path = pathlib.Path(mapping_path)
    name = mapping_path.stem.removesuffix("_mapping")
    iface = gen_interfaces.load(catalogue_dir, [name])[0]
    try:
        data = json.loads(mapping_path.read_text(encoding="utf-8"))
    except (OSError, json.JSONDecodeError) as e:
        raise MappingError(f"{mapping_path.name}: {e}") from e
    return Mapping(mapping_path.name, data, iface)


def _float(value):
    """The single-precision literal of value: the shortest decimal that rounds to the same float."""
    bits = struct.unpack("<f", struct.pack("<f", value))[0]
    for digits in range(1, 18):
        text = f"{bits:.{digits}g}"
        if struct.pack("<f", float(text)) == struct.pack("<f", value):
            break
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "F"


def _mapper(rec, member, signal):
    ptr, com = f"&{rec}::{member.name}", COM_TYPES[member.com][0]
    if member.kind == "signal":
        return f"Signal<{ptr}, {com}, {signal}>()"
    if member.kind == "valuetype":
        return f"ValueType<{ptr}, {com}, {signal}, {member.min}, {member.max}, {member.init}, {member.error}>()"
    return f"Scaled<{ptr}, {com}, {signal}, {member.min}, {member.max}, float>({_float(member.factor)}, " \
           f"{_float(member.offset)})"


def render(mapping):
    iface = mapping.iface
    guard = f"TSRO_GENERATED_{iface.file_name.upper()}_MAPPING_H"
    out = [f"// Generated by {GENERATOR} from services/someip/{iface.file_name}/{iface.file_name}_mapping.json:",
           "// do not edit.", f"#ifndef {guard}", f"#define {guard}", "",
           '#include "gateway/mapping_table.h"', f'#include "interfaces/{iface.file_name}/{iface.file_name}_skeleton.h"',
           "", f"namespace someip_services::{iface.file_name}_mapping {{", "",
           f"using Skel = {iface.namespace}::skeleton::{iface.name}Skeleton;",
           f"namespace dt = {iface.namespace}::datatypes;", "",
           "// The field vectors in field order; each mapper is built, with its first read, in writing order.",
           "inline SomeIpService<Skel>::FieldList Fields() {", "    using namespace gateway::mapping;"]
    for i, field in enumerate(mapping.fields):
        out.append(f"    using R{i} = dt::{field.record.name};")
    out.append("    // clang-format off")
    out.append("    return {")
    for i, field in enumerate(mapping.fields):
        rec = f"R{i}"
        out.append(f"        Field<&Skel::{field.name}>{{")
        for keys, signals in field.records:
            parts = [f"Const<&{rec}::{k}>({v})" for k, v in keys]
            parts += [_mapper(rec, m, signals[m.family]) for m in field.members]
            out.append(f"            Record<{rec}>{{" + ", ".join(parts) + "},")
        out.append("        },")
    out += ["    };", "    // clang-format on", "}", "", f"}}  // namespace someip_services::{iface.file_name}_mapping",
            "", f"#endif  // {guard}", ""]
    return "\n".join(out)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--catalogue", required=True, help="the folder that holds <name>/<name>.json")
    parser.add_argument("--output", required=True, help="the folder to write services/someip/<name>/ into")
    parser.add_argument("mapping", help="services/someip/<name>/<name>_mapping.json")
    args = parser.parse_args(argv)
    try:
        mapping = load(args.catalogue, args.mapping)
    except (MappingError, gen_interfaces.CatalogueError) as e:
        print(f"gen_mapping: {e}", file=sys.stderr)
        return 1
    name = mapping.iface.file_name
    gen_interfaces.write_if_changed(pathlib.Path(args.output, "services/someip", name, f"{name}_mapping.h"),
                                    render(mapping))
    return 0


if __name__ == "__main__":
    sys.exit(main())
