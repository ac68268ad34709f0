#!/usr/bin/env python3
"""Generates the SOME/IP interface code and tables from the service catalogue.

The catalogue is one JSON file per interface, interfaces/<name>/<name>.json; its format and the
numbering rule are in interfaces/README.md. Written into the output folder:

  interfaces/<name>/<name>.h              records, enumerations and the interface struct
  interfaces/<name>/<name>_skeleton.h     the skeleton class (offered interfaces)
  interfaces/<name>/<name>_skeleton.cpp   its constructor and destructor (offered interfaces)
  interfaces/<name>/<name>_proxy.h        the proxy class (consumed interfaces)
  interfaces/<name>/<name>_skeleton_fields.h  the skeleton fields the skeleton test iterates
                                          (offered interfaces; one test file each)
  interfaces/catalogue_fields.h           every field as an X-macro list, for the tools
  names/core/catalogue_services.h         the interfaces' names as X-macro lists (no types), for core/
                                          and the services' declarations
  someip_deployment_table.cpp             the deployment rows that platform/com compiles in
  someip_deployment.md                    the same rows as a table for people

A file is only rewritten when its text changes, so a change to one interface rebuilds only what
includes it. With --list, nothing is written: the interfaces are printed as "offered <name>" or
"consumed <name>" and the files as "output <path>", which is how CMake learns them.
Standard library only, so that it runs wherever CMake finds a Python 3.
"""

import argparse
import json
import pathlib
import re
import sys

GENERATOR = "interfaces/gen_interfaces.py"

# Scalar member types: C++ type and the wire type their value has.
WIRE_NAMES = ["bits8", "bits16", "bits32", "bits64", "length_configured", "length8", "length16", "length32"]
LENGTH32 = 7
SCALARS = {
    "bool": ("bool", 0),
    "uint8": ("std::uint8_t", 0),
    "int8": ("std::int8_t", 0),
    "uint16": ("std::uint16_t", 1),
    "int16": ("std::int16_t", 1),
    "uint32": ("std::uint32_t", 2),
    "int32": ("std::int32_t", 2),
    "float": ("float", 2),
    "uint64": ("std::uint64_t", 3),
    "int64": ("std::int64_t", 3),
    "double": ("double", 3),
    "string": ("std::string", LENGTH32),
}
ENUM_WIRE = 2  # every enumeration is 32 bits wide
MAX_DATA_ID = 0x0FFF  # 12 bits of the tag

# Ranges of the numeric service ids (interfaces/README.md, "Numbering"): a service added later
# takes the next free id of its kind, so the ids of each kind run on without a gap.
OFFERED_SERVICE_IDS = (0x4001, 0x40FF)
CONSUMED_SERVICE_IDS = (0x4101, 0x41FF)
GET_BASE, SET_BASE, EVENT_BASE, EVENTGROUP_BASE = 0x0001, 0x0101, 0x8001, 0x0001

IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
CPP_KEYWORDS = set(
    "alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t class "
    "compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype "
    "default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline "
    "int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public register "
    "reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch template "
    "this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t "
    "while xor xor_eq".split())

TOP_KEYS = {"service_id", "provided", "interface_description", "enums", "records", "fields", "someip"}
RECORD_KEYS = {"name", "members"}
MEMBER_KEYS = {"id", "name", "type", "wire", "secret"}
FIELD_KEYS = {"name", "record", "get", "set", "notify", "max_records", "max_array_bytes"}
SOMEIP_KEYS = {"service", "instance", "instance_id", "major", "minor", "fields"}
ROW_KEYS = {"get", "set", "event", "eventgroup"}


class CatalogueError(ValueError):
    """An entry of the catalogue that cannot be turned into code; the text names file and entry."""


# ---- reading ----


def _no_duplicate_keys(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise CatalogueError(f"key {key!r} given twice")
        seen[key] = value
    return seen


class _Reader:
    """Checks one file's values, naming the file and the entry in every error."""

    def __init__(self, path):
        self.path = path

    def fail(self, where, what):
        raise CatalogueError(f"{self.path}: {where}: {what}")

    def keys(self, where, obj, allowed, required):
        if not isinstance(obj, dict):
            self.fail(where, "expected an object")
        unknown = sorted(set(obj) - allowed)
        if unknown:
            self.fail(where, f"unknown key {unknown[0]!r} (allowed: {', '.join(sorted(allowed))})")
        missing = sorted(set(required) - set(obj))
        if missing:
            self.fail(where, f"missing key {missing[0]!r}")

    def number(self, where, value, low, high):
        """An integer, or a string holding one ("0x4001" or "17")."""
        if isinstance(value, bool):
            self.fail(where, f"{value!r} is not a number")
        if isinstance(value, str):
            try:
                value = int(value, 0)
            except ValueError:
                self.fail(where, f"{value!r} is not a number")
        if not isinstance(value, int):
            self.fail(where, f"{value!r} is not a number")
        if not low <= value <= high:
            self.fail(where, f"{value:#x} is outside {low:#x}..{high:#x}")
        return value

    def identifier(self, where, value):
        if not isinstance(value, str) or not IDENTIFIER.match(value) or value in CPP_KEYWORDS:
            self.fail(where, f"{value!r} is not a C++ identifier")
        return value


class Member:
    def __init__(self, name, type_name, cpp, data_id, wire, secret=False):
        self.name, self.type_name, self.cpp, self.data_id, self.wire = name, type_name, cpp, data_id, wire
        self.secret = secret


class Record:
    def __init__(self, name, members):
        self.name, self.members = name, members
        self.bound = None

    def has_arrays(self):
        return any(m.wire >= 4 for m in self.members)


class Field:
    def __init__(self, name, record, get, set_, notify):
        self.name, self.record, self.get, self.set, self.notify = name, record, get, set_, notify


class Bound:
    """The most a received value of a field may hold (its "max_records" and "max_array_bytes":
    a consumed field's value, an offered field's Set request); the decoder refuses a value beyond it."""

    def __init__(self, field, records, array_bytes):
        self.field, self.records, self.array_bytes = field, records, array_bytes


class Deployment_row:
    def __init__(self, get, set_, event, eventgroup):
        self.get, self.set, self.event, self.eventgroup = get, set_, event, eventgroup


class Interface:
    """One catalogue entry, checked."""

    def __init__(self, path, data):
        r = _Reader(path)
        self.path = path
        r.keys("top level", data, TOP_KEYS, TOP_KEYS - {"enums"})
        self.service_id = data["service_id"]
        parts = self.service_id.split("::") if isinstance(self.service_id, str) else []
        if len(parts) < 2 or any(not IDENTIFIER.match(p) or p in CPP_KEYWORDS for p in parts):
            r.fail("service_id", f"{self.service_id!r} is not a qualified C++ name (ns::Interface)")
        self.namespace, self.name = "::".join(parts[:-1]), parts[-1]
        self.file_name = self.name.lower()
        if pathlib.Path(path).stem != self.file_name:
            r.fail("service_id", f"interface {self.name} belongs in {self.file_name}/{self.file_name}.json")
        if not isinstance(data["provided"], bool):
            r.fail("provided", "expected true (offered) or false (consumed)")
        self.provided = data["provided"]
        self.description = r.number("interface_description", data["interface_description"], 0, 0xFFFFFFFF)

        self.enums = self._read_enums(r, data.get("enums", []))
        self.records = self._read_records(r, data["records"])
        self.fields = self._read_fields(r, data["fields"])
        self.service, self.instance, self.instance_id, self.major, self.minor, self.rows = self._read_someip(
            r, data["someip"])

        used = {m.type_name.removesuffix("[]") for rec in self.records for m in rec.members}
        for enum in self.enums:
            if enum not in used:
                r.fail(f"enums {enum}", "declared but no member has this type")
        for rec in self.records:
            if not any(f.record is rec for f in self.fields):
                r.fail(f"record {rec.name}", "no field carries this record")

    def _read_enums(self, r, enums):
        if not isinstance(enums, list):
            r.fail("enums", "expected a list of names")
        seen = []
        for enum in enums:
            r.identifier("enums", enum)
            if not enum.startswith(f"DT_{self.name}_"):
                r.fail(f"enums {enum}", f"an enumeration is named DT_{self.name}_<field>_<member>")
            if enum in seen or enum in SCALARS:
                r.fail(f"enums {enum}", "declared twice")
            seen.append(enum)
        return seen

    def _member_type(self, r, where, type_name):
        """C++ type and default wire type of a member type name."""
        if not isinstance(type_name, str):
            r.fail(where, f"type {type_name!r} is not a name")
        element = type_name.removesuffix("[]")
        if element.endswith("[]"):
            r.fail(where, f"unknown type {type_name!r}: arrays of arrays are not supported")
        if element in SCALARS:
            cpp, wire = SCALARS[element]
        elif element in self.enums:
            cpp, wire = element, ENUM_WIRE
        else:
            r.fail(where, f"unknown type {type_name!r} (a scalar: {', '.join(SCALARS)}; an enumeration of 'enums'; "
                   "or either with [] for an array)")
        if element != type_name:
            return f"std::vector<{cpp}>", LENGTH32
        return cpp, wire

    def _read_records(self, r, records):
        if not isinstance(records, list) or not records:
            r.fail("records", "expected a non-empty list")
        out = {}
        for rec in records:
            r.keys("records", rec, RECORD_KEYS, RECORD_KEYS)
            name = r.identifier("records name", rec["name"])
            where = f"record {name}"
            if not (name.startswith("DT_") and name.endswith("_struct")):
                r.fail(where, "a record is named DT_<field>_struct")
            if name in out:
                r.fail(where, "declared twice")
            if not isinstance(rec["members"], list) or not rec["members"]:
                r.fail(where, "expected a non-empty list of members")
            members, ids = [], {}
            for m in rec["members"]:
                r.keys(f"{where}, member", m, MEMBER_KEYS, MEMBER_KEYS - {"wire", "secret"})
                mname = r.identifier(f"{where}, member", m["name"])
                mwhere = f"{where}, member {mname}"
                if any(x.name == mname for x in members):
                    r.fail(mwhere, "declared twice")
                data_id = r.number(f"{mwhere}, id", m["id"], 0, MAX_DATA_ID)
                if data_id in ids:
                    r.fail(mwhere, f"data id {data_id} is also the id of {ids[data_id]}")
                ids[data_id] = mname
                cpp, wire = self._member_type(r, mwhere, m["type"])
                if "wire" in m:
                    given = r.number(f"{mwhere}, wire", m["wire"], 0, 7)
                    # Only the length field of a string or an array may be configured otherwise.
                    if given != wire and not (wire == LENGTH32 and given >= 4):
                        r.fail(mwhere, f"wire type {given} does not fit type {m['type']!r} (wire type {wire})")
                    wire = given
                secret = m.get("secret", False)
                if not isinstance(secret, bool):
                    r.fail(mwhere, "secret is true or false")
                members.append(Member(mname, m["type"], cpp, data_id, wire, secret))
            out[name] = Record(name, members)
        return list(out.values())

    def _read_fields(self, r, fields):
        if not isinstance(fields, list) or not fields:
            r.fail("fields", "expected a non-empty list")
        out, methods, events = [], {}, {}
        records = {rec.name: rec for rec in self.records}
        for f in fields:
            r.keys("fields", f, FIELD_KEYS, {"name", "record"})
            name = r.identifier("fields name", f["name"])
            where = f"field {name}"
            if any(x.name == name for x in out):
                r.fail(where, "declared twice")
            if f["record"] not in records:
                r.fail(where, f"unknown record {f['record']!r}")
            idx = {}
            for kind in ("get", "set", "notify"):
                if kind in f:
                    idx[kind] = r.number(f"{where}, {kind}", f[kind], 0, 0xFFFF)
                    taken = events if kind == "notify" else methods
                    if idx[kind] in taken:
                        r.fail(where, f"{kind} index {idx[kind]} is also the index of {taken[idx[kind]]}")
                    taken[idx[kind]] = f"{name} {kind}"
            if not idx:
                r.fail(where, "a field has at least one of get, set, notify")
            out.append(Field(name, records[f["record"]], idx.get("get"), idx.get("set"), idx.get("notify")))
            self._read_bound(r, where, f, out[-1])
        # The binding numbers methods and events from 0 without gaps.
        for what, taken in (("method", methods), ("event", events)):
            if sorted(taken) != list(range(len(taken))):
                r.fail("fields", f"{what} indices {sorted(taken)} are not 0..{len(taken) - 1}")
        expected = (len(methods) << 16) | len(events)
        if self.description != expected:
            r.fail("interface_description",
                   f"{self.description:#010x} does not match {len(methods)} methods and {len(events)} events "
                   f"({expected:#010x})")
        return out

    def _read_bound(self, r, where, f, field):
        if "max_records" not in f:
            if "max_array_bytes" in f:
                r.fail(where, "max_array_bytes comes with max_records")
            return
        records = r.number(f"{where}, max_records", f["max_records"], 1, 0xFFFF)
        array_bytes = None
        if field.record.has_arrays():
            if "max_array_bytes" not in f:
                r.fail(where, f"record {field.record.name} has arrays or texts: max_records comes with max_array_bytes")
            array_bytes = r.number(f"{where}, max_array_bytes", f["max_array_bytes"], 0, 0xFFFFFFFF)
        elif "max_array_bytes" in f:
            r.fail(where, f"record {field.record.name} has no array or text for max_array_bytes")
        bound = field.record.bound
        if bound is not None and (bound.records, bound.array_bytes) != (records, array_bytes):
            r.fail(where, f"record {field.record.name} is bounded otherwise by field {bound.field}")
        field.record.bound = Bound(field.name, records, array_bytes)

    def _read_someip(self, r, someip):
        r.keys("someip", someip, SOMEIP_KEYS, SOMEIP_KEYS)
        low, high = OFFERED_SERVICE_IDS if self.provided else CONSUMED_SERVICE_IDS
        service = r.number("someip.service", someip["service"], low, high)
        instance = r.number("someip.instance", someip["instance"], 0x0001, 0xFFFE)
        instance_id = someip["instance_id"]
        if not isinstance(instance_id, str) or not instance_id or not instance_id.isascii() or '"' in instance_id \
                or "\\" in instance_id:
            r.fail("someip.instance_id", f"{instance_id!r} is not a plain ASCII text")
        major = r.number("someip.major", someip["major"], 0, 0xFF)
        minor = r.number("someip.minor", someip["minor"], 0, 0xFFFFFFFF)
        rows = someip["fields"]
        if not isinstance(rows, dict):
            r.fail("someip.fields", "expected an object keyed by field name")
        names = [f.name for f in self.fields]
        for name in rows:
            if name not in names:
                r.fail(f"someip.fields.{name}", "no field of this name")
        out, seen = {}, {}
        for i, f in enumerate(self.fields):
            where = f"someip.fields.{f.name}"
            if f.name not in rows:
                r.fail(f"field {f.name}", "has no deployment row in someip.fields")
            row = rows[f.name]
            r.keys(where, row, ROW_KEYS, set())
            ids = {}
            for key, low_id, high_id, base in (("get", 0x0000, 0x7FFF, GET_BASE), ("set", 0x0000, 0x7FFF, SET_BASE),
                                               ("event", 0x8000, 0xFFFE, EVENT_BASE),
                                               ("eventgroup", 0x0001, 0xFFFE, EVENTGROUP_BASE)):
                if key not in row:
                    continue
                ids[key] = r.number(f"{where}, {key}", row[key], low_id, high_id)
                space = "method" if key in ("get", "set") else key
                if (space, ids[key]) in seen:
                    r.fail(where, f"{key} id {ids[key]:#06x} is also the id of {seen[(space, ids[key])]}")
                seen[(space, ids[key])] = f"{f.name} {key}"
                if ids[key] != base + i:
                    r.fail(where, f"{key} id {ids[key]:#06x} breaks the numbering rule (field {i}: {base + i:#06x})")
            # A Set id may be reserved for a field without Set; every method and event the field has
            # needs its id, and no id may point at a method or event the field lacks.
            if (f.get is not None) != ("get" in ids):
                r.fail(where, "a get id belongs to exactly the fields with a get method")
            if f.set is not None and "set" not in ids:
                r.fail(where, "the field has a set method but no set id")
            if (f.notify is not None) != ("event" in ids) or ("event" in ids) != ("eventgroup" in ids):
                r.fail(where, "an event id and an event group belong to exactly the fields with notify")
            out[f.name] = Deployment_row(ids.get("get"), ids.get("set"), ids.get("event"), ids.get("eventgroup"))
        return service, instance, instance_id, major, minor, out

    def outputs(self):
        """The files generated for this interface, relative to the output folder."""
        base = f"interfaces/{self.file_name}/{self.file_name}"
        if self.provided:
            return [f"{base}.h", f"{base}_skeleton.h", f"{base}_skeleton_fields.h", f"{base}_skeleton.cpp"]
        return [f"{base}.h", f"{base}_proxy.h"]


def load(catalogue_dir, names):
    """Reads and checks interfaces/<name>/<name>.json for each name; checks the ids across files."""
    interfaces, errors = [], []
    for name in names:
        path = pathlib.Path(catalogue_dir, name, f"{name}.json")
        shown = f"interfaces/{name}/{name}.json"
        try:
            text = path.read_text(encoding="utf-8")
        except (OSError, UnicodeDecodeError) as e:
            raise CatalogueError(f"{shown}: cannot be read: {e}") from e
        try:
            data = json.loads(text, object_pairs_hook=_no_duplicate_keys)
        except CatalogueError as e:
            raise CatalogueError(f"{shown}: {e}") from e
        except json.JSONDecodeError as e:
            raise CatalogueError(f"{shown}: line {e.lineno}: {e.msg}") from e
        interfaces.append(Interface(shown, data))
    for key, what in ((lambda i: i.name, "interface"), (lambda i: i.service, "service id")):
        seen = {}
        for iface in interfaces:
            if key(iface) in seen:
                shown = f"{key(iface):#06x}" if isinstance(key(iface), int) else key(iface)
                errors.append(f"{iface.path}: {what} {shown} is also the {what} of {seen[key(iface)]}")
            seen[key(iface)] = iface.path
    if errors:
        raise CatalogueError(errors[0])
    return sorted(interfaces, key=lambda i: (not i.provided, i.service))


# ---- rendering ----


def _banner(iface, what):
    return [f"// {what}", f"// Generated by {GENERATOR} from {iface.path}. Do not edit."]


def _aligned(pairs, indent="    "):
    width = max(len(a) for a, _ in pairs)
    return [f"{indent}{a.ljust(width)} {b}" for a, b in pairs]


def render_interface(iface):
    """The header with records, enumerations and the interface struct."""
    guard = f"TSRO_INTERFACES_{iface.file_name.upper()}_H"
    strings = any("std::string" in m.cpp for rec in iface.records for m in rec.members)
    out = _banner(iface, f"Generated interface {iface.name}: data records and field types.")
    out += [f"#ifndef {guard}", f"#define {guard}", ""]
    out += ["#include <cstddef>"] if any(rec.bound for rec in iface.records) else []
    out += ["#include <cstdint>", "#include <iterator>"]
    out += ["#include <string>"] if strings else []
    out += ["#include <vector>", "", '#include "binding/generated.h"', '#include "binding/optional.h"',
            '#include "binding/serialization.h"', '#include "rk/com/cpp_binding/types.h"', "// clang-format off", "",
            f"namespace {iface.namespace} {{", "namespace datatypes {", ""]
    for enum in iface.enums:
        out.append(f"enum class {enum} : std::uint32_t {{}};")
    if iface.enums:
        out.append("")
    for rec in iface.records:
        out.append(f"struct {rec.name} {{")
        out += _aligned([(f"ox::com::optional<{m.cpp}>", f"{m.name};") for m in rec.members])
        out += ["", "    static rk::com::someip::serialization::Tag_range get_tlv_tags() {",
                "        using W = rk::com::someip::serialization::Structure_tag::Wire_type;",
                "        static const rk::com::someip::serialization::Structure_tag tags[] = {"]
        out += [f"            {{W::{WIRE_NAMES[m.wire]}, {m.data_id}}},  // {m.name}" for m in rec.members]
        out += ["        };", "        return {std::begin(tags), std::end(tags)};", "    }"]
        secrets = [m for m in rec.members if m.secret]
        if secrets:
            # The binding traces these members by their size only.
            test = " || ".join(f"dataId == {m.data_id}" for m in secrets)
            out += [f"    // {' and '.join(m.name for m in secrets)} {'are secrets' if len(secrets) > 1 else 'is a secret'}.",
                    f"    static constexpr bool is_secret_member(std::uint16_t dataId) noexcept {{ return {test}; }}"]
        if rec.bound:
            b = rec.bound
            if b.array_bytes is None:
                out += [f"    // The catalogue's bound of a received {b.field} value: at most {b.records} records; the reader",
                        "    // refuses a value beyond it."]
            else:
                out += [f"    // The catalogue's bound of a received {b.field} value: at most {b.records} records and",
                        f"    // {b.array_bytes} bytes of array elements and text in all; the reader refuses a value beyond it."]
            out += [f"    static constexpr std::size_t max_records = {b.records};"]
            if b.array_bytes is not None:
                out += [f"    static constexpr std::size_t max_array_bytes = {b.array_bytes};"]
        out += ["",
                "    template <typename Visitor>", "    void visit(Visitor& visitor) const {",
                "        const auto* tag = get_tlv_tags().first;"]
        out += [f"        visitor({m.name}, tag[{i}]);" for i, m in enumerate(rec.members)]
        out += ["    }", "};", ""]
    out += ["}  // namespace datatypes", "", f"struct {iface.name} {{",
            f'    static constexpr const char* service_id = "{iface.service_id}";',
            f'    static constexpr const char* instance_id = "{iface.instance_id}";',
            "    static constexpr rk::com::connector::Service_interface_description interface_description = "
            f"0x{iface.description:08X};"]
    for f in iface.fields:
        out += ["", f"    struct {f.name} {{", f"        using FieldType = std::vector<datatypes::{f.record.name}>;"]
        for kind, index in (("Get", f.get), ("Set", f.set)):
            if index is not None:
                out += [f"        struct {kind} : rk::com::cpp_binding::generated::No_application_errors {{",
                        f"            static constexpr std::uint16_t method_id = {index};", "        };"]
        if f.notify is not None:
            # A proxy's event takes the sample type from the event itself.
            alias = [] if iface.provided else [f"            using FieldType = {f.name}::FieldType;"]
            out += ["        struct Notify {"] + alias + [
                f"            static constexpr std::uint16_t event_id = {f.notify};", "        };"]
        out.append("    };")
    out += ["};", "", f"}}  // namespace {iface.namespace}", "", f"#endif  // {guard}", "// clang-format on", ""]
    return "\n".join(out)


def _constructor(iface, cls, constructor, field_init, indent):
    """The constructor definition: the base, then one binding field per field in declaration order."""
    out = [f"{indent}{line}".replace("{cls}", cls) for line in constructor]
    inits = [f"{indent}    , {f.name}({field_init})" for f in iface.fields]
    inits[-1] += " {}"
    return out + inits


def _render_side(iface, side, includes, constructor, field_init, declare_only=None):
    """The skeleton or proxy class: one binding field per field, built in declaration order.

    With declare_only (the constructor's declaration), the class only declares its constructor and
    destructor, and _render_side_definitions writes them.
    """
    guard = f"TSRO_INTERFACES_{iface.file_name.upper()}_{side.upper()}_H"
    cls = f"{iface.name}{side.capitalize()}"
    out = _banner(iface, f"Generated {side} of {iface.name}.")
    out += [f"#ifndef {guard}", f"#define {guard}", ""] + includes
    out += [f'#include "interfaces/{iface.file_name}/{iface.file_name}.h"', "// clang-format off", "",
            f"namespace {iface.namespace}::{side} {{", "",
            f"class {cls} : public ara::com::internal::{side}::{side.capitalize()}<{iface.name}> {{", "public:"]
    if declare_only:
        out += [f"    {declare_only};".replace("{cls}", cls), f"    ~{cls}() override;", ""]
    else:
        out += _constructor(iface, cls, constructor, field_init, "    ")
        out += [f"    ~{cls}() override = default;", ""]
    out += [f"    ara::com::internal::{side}::Field<{iface.name}::{f.name}> {f.name};" for f in iface.fields]
    out += ["};", "", f"}}  // namespace {iface.namespace}::{side}", "", f"#endif  // {guard}", "// clang-format on",
            ""]
    return "\n".join(out)


_SKELETON_CONSTRUCTOR = ("{cls}(ox::com::runtime::Instance_id instanceId, "
                         "rk::com::cpp_binding::Method_call_processing_mode mode)")
_SKELETON_FIELD_INIT = "*impl->dispatcher, impl->field_handler"


def render_skeleton(iface):
    """The skeleton class of an offered interface.

    Its constructor instantiates every field's Get, Set and notifier code; it is declared here and
    compiled once, in render_skeleton_definitions' file, not in every file that includes the class.
    """
    return _render_side(iface, "skeleton", ['#include "binding/skeleton.h"'], [], "",
                        declare_only=_SKELETON_CONSTRUCTOR)


def render_skeleton_definitions(iface):
    """The skeleton's constructor and destructor, the one file that compiles them."""
    cls = f"{iface.name}Skeleton"
    out = _banner(iface, f"Generated constructor and destructor of the skeleton of {iface.name}.")
    out += [f'#include "interfaces/{iface.file_name}/{iface.file_name}_skeleton.h"', "", "#include <utility>",
            "// clang-format off", "", f"namespace {iface.namespace}::skeleton {{", ""]
    out += _constructor(iface, cls, [f"{{cls}}::{_SKELETON_CONSTRUCTOR}", "    : Skeleton(std::move(instanceId), mode)"],
                        _SKELETON_FIELD_INIT, "")
    out += ["", f"{cls}::~{cls}() = default;", "", f"}}  // namespace {iface.namespace}::skeleton", "// clang-format on",
            ""]
    return "\n".join(out)


def render_proxy(iface):
    """The proxy class of a consumed interface."""
    return _render_side(iface, "proxy", ['#include "binding/proxy.h"'],
                        ["explicit {cls}(const HandleType& handle)", "    : Proxy(handle)"], "get_port()")


def _qualified(iface):
    return f"{iface.namespace}::{iface.name}"


def render_catalogue_fields(interfaces):
    """An X-macro over every field of every interface: X(interface type, field name)."""
    out = ["// Every field of the catalogue's interfaces, for tools that decode or fill field values:",
           "// TSRO_CATALOGUE_FIELDS(X) expands to X(interface type, field name) per field.",
           f"// Generated by {GENERATOR} from the service catalogue. Do not edit.",
           "#ifndef TSRO_INTERFACES_CATALOGUE_FIELDS_H", "#define TSRO_INTERFACES_CATALOGUE_FIELDS_H", ""]
    out += [f'#include "interfaces/{i.file_name}/{i.file_name}.h"' for i in interfaces]
    out += ["", "// clang-format off", "#define TSRO_CATALOGUE_FIELDS(X) \\"]
    out += [f"    X({_qualified(i)}, {f.name}) \\" for i in interfaces for f in i.fields]
    out += ["", "// clang-format on", "#endif  // TSRO_INTERFACES_CATALOGUE_FIELDS_H", ""]
    return "\n".join(out)


CATALOGUE_SERVICES = "names/core/catalogue_services.h"


def render_catalogue_services(interfaces):
    """The interfaces by name only, as X-macros: X(Name, namespace) per offered or consumed interface.

    It names no type and includes nothing, so that core/, below interfaces/ in the layers, may
    declare one function per service from it without parsing any interface.
    """
    out = ["// The service catalogue's interfaces by name, for the code that declares one thing per service:",
           "// TSRO_CATALOGUE_OFFERED_SERVICES(X) and TSRO_CATALOGUE_CONSUMED_SERVICES(X) expand to",
           "// X(Name, namespace) per interface, e.g. X(ElectricDrive, nkt::services::electricdrive).",
           f"// Generated by {GENERATOR} from the service catalogue. Do not edit.",
           "#ifndef TSRO_CORE_CATALOGUE_SERVICES_H", "#define TSRO_CORE_CATALOGUE_SERVICES_H", "",
           "// clang-format off"]
    for macro, provided in (("TSRO_CATALOGUE_OFFERED_SERVICES", True), ("TSRO_CATALOGUE_CONSUMED_SERVICES", False)):
        out.append(f"#define {macro}(X) \\")
        out += [f"    X({i.name}, {i.namespace}) \\" for i in interfaces if i.provided == provided]
        out.append("")
    out += ["// clang-format on", "#endif  // TSRO_CORE_CATALOGUE_SERVICES_H", ""]
    return "\n".join(out)


def render_skeleton_fields(iface):
    """The skeleton test's cases of one offered interface: its fields with a Get method and a
    notifier, and its Set-only fields.

    One header per interface; each specialises Skeleton_fields for its skeleton, so that the test
    files of several interfaces can share a translation unit.
    """
    guard = f"TSRO_INTERFACES_{iface.file_name.upper()}_SKELETON_FIELDS_H"
    skeleton = f"{iface.namespace}::skeleton::{iface.name}Skeleton"
    out = [f"// The skeleton fields of {iface.name} that have a Get method and a notifier, as",
           "// Case<skeleton, interface, &skeleton::field, Get method index, event index>.",
           f"// Generated by {GENERATOR} from the service catalogue. Do not edit.",
           f"#ifndef {guard}", f"#define {guard}", "", "#include <tuple>", "",
           f'#include "interfaces/{iface.file_name}/{iface.file_name}_skeleton.h"', "",
           "// clang-format off", "namespace tsro::catalogue {", "",
           "template <typename Skeleton>", "struct Skeleton_fields;", "",
           "template <>", f"struct Skeleton_fields<{skeleton}> {{",
           "template <template <typename Skeleton, typename Interface, auto Member, int Method, int Event> class Case>"]
    cases = [f"    Case<{skeleton}, {_qualified(iface)}, &{skeleton}::{f.name}, {f.get}, {f.notify}>"
             for f in iface.fields if f.get is not None and f.notify is not None]
    out.append("using cases = std::tuple<" + ("\n" + ",\n".join(cases) if cases else "") + ">;")
    # The Set-only fields, whose Set handlers the offer needs, as Case<skeleton, &skeleton::field>.
    out += ["", "template <template <typename Skeleton, auto Member> class Case>"]
    set_only = [f"    Case<{skeleton}, &{skeleton}::{f.name}>" for f in iface.fields
                if f.set is not None and f.get is None]
    out.append("using set_only_cases = std::tuple<" + ("\n" + ",\n".join(set_only) if set_only else "") + ">;")
    out += ["};", "", "// The skeleton by its interface's file name, for the files written per interface.",
            f"namespace {iface.file_name} {{", f"using Skeleton = {skeleton};", f"}}  // namespace {iface.file_name}",
            "", "}  // namespace tsro::catalogue", "// clang-format on", f"#endif  // {guard}", ""]
    return "\n".join(out)


def _hex(value):
    return f"0x{value:04X}"


def _binding(index):
    return "no_binding," if index is None else f"{index},"


def _row(f, row):
    """One Field_deployment initialiser; an id the field lacks is 0, a binding index no_binding."""
    values = [f'"{f.name}",', _binding(f.get), _binding(f.notify)]
    values += [f"{_hex(v or 0)}," for v in (row.get, row.set, row.event, row.eventgroup)]
    return values + [_binding(f.set)]


def render_deployment(interfaces):
    """The deployment rows of platform/com: services() for the offered, consumed_services() for the consumed."""
    out = ["// The SOME/IP deployment rows of every interface of the service catalogue.",
           f"// Generated by {GENERATOR} from the service catalogue. Do not edit.",
           '#include "rk/com/someip/deployment.h"', "", "#include <array>", "// clang-format off", "",
           "namespace rk::com::someip {", "namespace {", "",
           "// name, binding Get method, binding event, getter id, setter id, event id, eventgroup, binding Set",
           "// method. A setter id may be reserved for a field without Set: a Set on it is unknown."]
    for i in interfaces:
        rows = [_row(f, i.rows[f.name]) for f in i.fields]
        widths = [max(len(r[c]) for r in rows) for c in range(len(rows[0]))]
        out.append(f"constexpr Field_deployment k{i.name}[] = {{")
        for r in rows:
            cells = " ".join(v.ljust(w) for v, w in zip(r, widths)).rstrip().removesuffix(",")
            out.append(f"    {{{cells}}},")
        out.append("};")
    out += ["", "// service id text, instance id text, service, instance, major, minor, fields"]
    for name, group in (("kServices", [i for i in interfaces if i.provided]),
                        ("kConsumedServices", [i for i in interfaces if not i.provided])):
        cells = [[f'"{i.service_id}",', f'"{i.instance_id}",', f"{_hex(i.service)},", f"{_hex(i.instance)},",
                  f"{i.major},", f"{i.minor},", f"k{i.name}"] for i in group]
        widths = [max((len(r[c]) for r in cells), default=0) for c in range(7)]
        if not group:
            out.append(f"const std::array<Service_deployment, 0> {name}{{}};")
            continue
        out.append(f"const std::array<Service_deployment, {len(group)}> {name}{{{{")
        out += [f"    {{{' '.join(v.ljust(w) for v, w in zip(r, widths)).rstrip()}}}," for r in cells]
        out.append("}};")
    out += ["", "}  // namespace", "", "std::span<const Service_deployment> services() { return kServices; }",
            "std::span<const Service_deployment> consumed_services() { return kConsumedServices; }", "",
            "}  // namespace rk::com::someip", "// clang-format on", ""]
    return "\n".join(out)


def render_table(interfaces):
    """The deployment as a Markdown table, the README's reference."""
    out = ["# SOME/IP deployment", "",
           f"Generated by {GENERATOR} from the service catalogue (`interfaces/<name>/<name>.json`); the numbering",
           "rule is in `interfaces/README.md`. A Set id in parentheses is reserved: the interface has no Set.", "",
           "| Service (id text) | Side | Service id | Instance | Version | Field | Get | Set | Event | Event group |",
           "|---|---|---|---|---|---|---|---|---|---|"]
    for i in interfaces:
        for n, f in enumerate(i.fields):
            row = i.rows[f.name]
            head = [f"`{i.service_id}`", "offered" if i.provided else "consumed", _hex(i.service), _hex(i.instance),
                    f"{i.major}.{i.minor}"] if n == 0 else [""] * 5
            setter = "-" if row.set is None else (_hex(row.set) if f.set is not None else f"({_hex(row.set)})")
            ids = [_hex(row.get) if row.get is not None else "-", setter] + [
                _hex(v) if v is not None else "-" for v in (row.event, row.eventgroup)]
            out.append("| " + " | ".join(head + [f.name] + ids) + " |")
    out.append("")
    return "\n".join(out)


def render_all(interfaces):
    """Every generated file as {relative path: text}."""
    files = {}
    for iface in interfaces:
        header, side, *skeleton_files = iface.outputs()
        files[header] = render_interface(iface)
        files[side] = render_skeleton(iface) if iface.provided else render_proxy(iface)
        if skeleton_files:
            cases, definitions = skeleton_files
            files[cases] = render_skeleton_fields(iface)
            files[definitions] = render_skeleton_definitions(iface)
    files["interfaces/catalogue_fields.h"] = render_catalogue_fields(interfaces)
    files[CATALOGUE_SERVICES] = render_catalogue_services(interfaces)
    files["someip_deployment_table.cpp"] = render_deployment(interfaces)
    files["someip_deployment.md"] = render_table(interfaces)
    return files


def write_if_changed(path, text):
    """Writes the file unless it already holds the text; True when it was written."""
    path = pathlib.Path(path)
    try:
        if path.read_text(encoding="utf-8") == text:
            return False
    except (OSError, UnicodeDecodeError):
        pass
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return True


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--catalogue", required=True, help="the folder that holds <name>/<name>.json")
    parser.add_argument("--output", help="the folder to write the generated files into")
    parser.add_argument("--list", action="store_true", help="print the interfaces and output files, write nothing")
    parser.add_argument("names", nargs="+", help="the interfaces of the catalogue, by file name")
    args = parser.parse_args(argv)
    if not args.list and not args.output:
        parser.error("--output is needed unless --list is given")
    try:
        interfaces = load(args.catalogue, args.names)
        files = render_all(interfaces)
    except CatalogueError as e:
        print(f"gen_interfaces: {e}", file=sys.stderr)
        return 1
    if args.list:
        for iface in interfaces:
            print(f"{'offered' if iface.provided else 'consumed'} {iface.file_name}")
        for path in files:
            print(f"output {path}")
        return 0
    for path, text in files.items():
        write_if_changed(pathlib.Path(args.output, path), text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
