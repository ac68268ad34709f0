#!/usr/bin/env python3
"""Writes docs/pdus.md, the table of which PDU feeds what, from the tables the gateway is built from.

Read: the Com matrix (classic_stack/config/com_matrix.json), the service catalogue
(interfaces/<name>/<name>.json), the offered services' mapping tables
(services/someip/<name>/<name>_service.cpp and the headers of services/ it includes, or
<name>_mapping.json; the specialisations of every project header it includes, at any depth, as
the compiler follows the includes), the clients' tables (services/clients/<name>/<name>_client.cpp)
and the REST services' tables (services/rest/<name>/<name>_service.cpp with the resource paths of
<name>_resources.cpp). The mapping tables are read in the shorthands of gateway/mapping_table.h
and of the REST tables (services/rest/signal_mapping.h): a construct this reader does not know
stops it with the file and line, so that the document cannot leave out what a table says. What
each conversion does at a raw value, in words and as the value a service shows, is in pdu_rules.py:
the document and the cases of the row test come from the same rule, computed in the C++ types of
the tables' constants. The row test also tries each receive signal at the edges of its type alone,
and each transmit row at those of its member's type.

Usage: gen_pdu_doc.py [--root DIR] [--check] [--cases FILE] [OUTPUT]
  OUTPUT   where to write (default: DIR/docs/pdus.md); beside it pdu_tries.md, what the row test
           tries at each row and what the row says the gateway shows then
  --cases  write, instead, the cases of the row test (tests/system/pdu_rows_test.cpp): per receive
           PDU the payloads to send in turn and what each row says the gateway shows then
  --check  write nothing; exit 1 with the first differing lines when OUTPUT or pdu_tries.md is
           not what the tables make
Standard library and the generators it reads with (interfaces/, classic_stack/config/,
services/someip/), so that it runs wherever CMake finds a Python 3.
"""
import argparse
import difflib
import json
import math
import os
import pathlib
import re
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "interfaces"))
sys.path.insert(0, str(ROOT / "classic_stack" / "config"))
sys.path.insert(0, str(ROOT / "services" / "someip"))
import gen_com_config  # noqa: E402
import gen_interfaces  # noqa: E402
import gen_mapping  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import pdu_rules  # noqa: E402
from pdu_rules import ABSENT, fmt, signed, times, within, scaled  # noqa: E402,F401

GENERATOR = "docs/gen_pdu_doc.py"
# The stack's main cycle: Com's transmit ticks come once a cycle (core/main.cpp).
CYCLE_MS = 10
# Between two expiries of one group of PDUs in the row test's timeout steps: long enough to see what
# one left before the next comes.
TIMEOUT_GAP_MS = 1000


class DocError(ValueError):
    """A table this generator cannot read."""


# ---- a reader of the mapping shorthands ----

TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/|\#(?:\\\n|[^\n])*)
  | (?P<string>"(?:\\.|[^"\\])*")
  | (?P<number>\d+\.\d*(?:[eE][-+]?\d+)?[fF]?|\d*\.\d+(?:[eE][-+]?\d+)?[fF]?|0[xX][0-9a-fA-F]+[uUlL]*|\d+[uUlLfF]*)
  | (?P<name>[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*)
  | (?P<punct>::|[{}()<>,&.;:+\-*/=\[\]])
""", re.VERBOSE | re.DOTALL)


class Token:
    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line


def tokenize(text, where):
    tokens, pos, line = [], 0, 1
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise DocError(f"{where}:{line}: cannot read {text[pos:pos + 20]!r}")
        kind = m.lastgroup
        if kind not in ("space", "comment"):  # preprocessor lines count as comments
            tokens.append(Token(kind, m.group(), line))
        line += m.group().count("\n")
        pos = m.end()
    return tokens


def number_of(text, where=""):
    """A literal as a value of its C++ type (pdu_rules.Num)."""
    try:
        return pdu_rules.literal(text)
    except pdu_rules.RuleError as e:
        raise DocError(f"{where}: {e}") from e


class Call:
    """Name<targs>(args) or Name<targs>{items}; `target` for a chained .Name(args)."""

    def __init__(self, name, targs, args, braced, line, target=None):
        self.name, self.targs, self.args, self.braced, self.line, self.target = name, targs, args, braced, line, target


class Ref:
    """&Owner::member."""

    def __init__(self, owner, member):
        self.owner, self.member = owner, member


class Parser:
    def __init__(self, tokens, where):
        self.t, self.i, self.where = tokens, 0, where

    def peek(self, offset=0):
        k = self.i + offset
        return self.t[k] if k < len(self.t) else Token("end", "", self.t[-1].line if self.t else 0)

    def fail(self, message):
        raise DocError(f"{self.where}:{self.peek().line}: {message}")

    def take(self, text=None):
        tok = self.peek()
        if text is not None and tok.text != text:
            self.fail(f"expected {text!r}, found {tok.text!r}")
        self.i += 1
        return tok

    def expr(self):
        return self.binary(("+", "-"), self.term)

    def term(self):
        return self.binary(("*", "/"), self.factor)

    def binary(self, operators, operand):
        value = operand()
        while self.peek().text in operators:
            tok = self.take()
            value = ("op", tok.text, value, operand(), tok.line)
        return value

    def factor(self):
        tok = self.peek()
        if tok.text == "-":
            self.take()
            return ("neg", self.factor())
        if tok.text == "(":
            self.take()
            value = self.expr()
            self.take(")")
            return value
        if tok.text == "{":
            return self.braced()
        if tok.text == "&":
            self.take()
            name = self.take().text
            if "::" not in name:
                self.fail(f"expected &Owner::member, found &{name}")
            owner, member = name.rsplit("::", 1)
            return Ref(owner, member)
        if tok.kind == "number":
            self.take()
            return number_of(tok.text, f"{self.where}:{tok.line}")
        if tok.kind == "string":
            self.take()
            return ("text", json.loads(tok.text))
        if tok.kind == "name":
            return self.named()
        self.fail(f"unexpected {tok.text!r}")

    def braced(self):
        return ("list", self.listed("{", "}"))

    def listed(self, open_text, close_text):
        """open item, item, ... [,] close."""
        self.take(open_text)
        items = []
        while self.peek().text != close_text:
            items.append(self.expr())
            if self.peek().text == ",":
                self.take()
            elif self.peek().text != close_text:
                self.fail(f"expected ',' or {close_text!r}, found {self.peek().text!r}")
        self.take(close_text)
        return items

    def named(self):
        tok = self.take()
        name = tok.text
        # Type names of more than one word (unsigned char).
        while name in ("unsigned", "signed") and self.peek().kind == "name":
            name += " " + self.take().text
        targs = None
        if self.peek().text == "<" and name.split("::")[-1][0].isupper():
            targs = self.listed("<", ">")
        if self.peek().text == "(":
            value = Call(name, targs, self.args(), False, tok.line)
        elif self.peek().text == "{" and (targs is not None or name[0].isupper()):
            value = Call(name, targs, self.braced()[1], True, tok.line)
        elif targs is not None:
            self.fail(f"{name}<...> without arguments")
        else:
            return ("name", name)
        while self.peek().text == "." and self.peek(1).kind == "name":
            self.take(".")
            method = self.take()
            if self.peek().text != "(":
                self.fail(f"expected a call of {method.text}")
            value = Call(method.text, None, self.args(), False, method.line, target=value)
        return value

    def args(self):
        return self.listed("(", ")")


def matching(tokens, start, open_text, close_text):
    depth = 0
    for k in range(start, len(tokens)):
        if tokens[k].text == open_text:
            depth += 1
        elif tokens[k].text == close_text:
            depth -= 1
            if depth == 0:
                return k
    raise DocError(f"unbalanced {open_text} at line {tokens[start].line}")


class Function:
    """A function of a source: its template and call parameters as (name, declared type) pairs."""

    def __init__(self, name, tparams, params, body, where, returns):
        self.name, self.tparams, self.params, self.body, self.where, self.returns = \
            name, tparams, params, body, where, returns


def declared(tokens):
    """The parameters of a declaration's list (the tokens between its brackets): (name, type)
    pairs, the type as written less const and &; a parameter without a name is left out."""
    out, part, depth = [], [], 0
    for tok in tokens + [Token("punct", ",", 0)]:
        if tok.text in ("<", "(", "{", "["):
            depth += 1
        elif tok.text in (">", ")", "}", "]"):
            depth -= 1
        if tok.text == "," and depth == 0:
            names = [t for t in part if t.kind == "name"]
            if len(names) >= 2 and part[-1].kind == "name":
                kind = [t.text for t in part[:-1] if t.text not in ("const", "&", "constexpr")]
                out.append((part[-1].text, " ".join(kind)))
            part = []
            continue
        part.append(tok)
    return out


def functions_of(tokens, where):
    """The functions defined in a source whose body ends with `return EXPR;`: name -> Function."""
    found = {}
    k = 0
    while k < len(tokens):
        tok = tokens[k]
        if tok.kind == "name" and k + 1 < len(tokens) and tokens[k + 1].text == "(":
            close = matching(tokens, k + 1, "(", ")")
            if close + 1 < len(tokens) and tokens[close + 1].text == "{" and k > 0 and \
                    (tokens[k - 1].kind == "name" or tokens[k - 1].text == ">"):
                end = matching(tokens, close + 1, "{", "}")
                body = tokens[close + 2:end]
                returns = [j for j, t in enumerate(body) if t.text == "return"]
                if returns:
                    # template <...> before the return type: its parameters.
                    tparams = []
                    j = k - 1
                    while j > 0 and tokens[j].text not in (";", "}", "{"):
                        j -= 1
                    head = tokens[j + 1:k]
                    if head and head[0].text == "template":
                        close_t, depth = 1, 0
                        for m in range(1, len(head)):
                            depth += {"<": 1, ">": -1}.get(head[m].text, 0)
                            if depth == 0:
                                close_t = m
                                break
                        tparams = declared(head[2:close_t])
                    params = declared(tokens[k + 2:close])
                    ret_head = [t.text for t in tokens[j + 1:k]]
                    last = returns[-1]
                    expr_tokens = body[last + 1:]
                    semi = len(expr_tokens) - 1
                    while semi >= 0 and expr_tokens[semi].text != ";":
                        semi -= 1
                    parser = Parser(expr_tokens[:semi], where)
                    found[tok.text] = Function(tok.text, tparams, params, parser.expr(), where,
                                               " ".join(ret_head))
                k = end + 1
                continue
            k = close + 1
            continue
        k += 1
    return found


# ---- what the tables say ----

class Mapper:
    """One member of a record: its kind (Signal, Scaled, ..., Const), member, signal and constants."""

    def __init__(self, kind, member, signal=None, **facts):
        self.kind, self.member, self.signal, self.facts = kind, member, signal, facts


class Record:
    def __init__(self, mappers, key=None):
        self.mappers, self.key = mappers, key

    def label(self):
        if self.key is not None:
            return f"{self.key[0]} {fmt(self.key[1])}"
        consts = [f"{m.member} {fmt(m.facts['value'])}" for m in self.mappers if m.kind == "Const"]
        return ", ".join(consts)


class FieldMap:
    """A field's records. role: 'offered' (Get/notify), 'set' (Set-only, offered), 'client' (a
    consumed field written to transmit signals), 'client-set' (received PDUs set on a consumed field)."""

    def __init__(self, name, role, records):
        self.name, self.role, self.records = name, role, records


class Evaluator:
    MAPPERS = {
        "Signal": ("member", "com", "signal"),
        "ArraySignal": ("member", "com", "signal", "size"),
        "StringSignal": ("member", "signal", "size"),
        "ValueType": ("member", "com", "signal", "min", "max", "init", "error"),
        "Scaled": ("member", "com", "signal", "min", "max", "precision", "flag"),
        "TxSignal": ("member", "com", "signal", "init"),
        "TxScaled": ("member", "com", "signal", "precision"),
        "TxArray": ("member", "com", "signal", "init", "size"),
        "TxMapped": ("member", "com", "signal", "init"),
        "TxString": ("member", "signal", "size", "init"),
    }
    ARGS = {
        "ArraySignal": ("factor", "offset", "min", "max"),
        "Scaled": ("factor", "offset"),
        "TxScaled": ("factor", "offset", "min", "max", "init"),
        "TxArray": ("factor", "offset", "min", "max"),
        "TxMapped": ("pairs",),
    }

    # The declared type of each argument (gateway/mapping_table.h): a type, or "@com" and
    # "@precision" for the mapper's own template argument, "@member" and "@element" for the
    # member's type and its elements' (known from the catalogue, given later), "@pairs".
    TARG_TYPES = {"signal": "Com_SignalIdType", "size": "unsigned short", "min": "@com", "max": "@com",
                  "init": "@com", "error": "@com", "flag": "bool"}
    ARG_TYPES = {
        "ArraySignal": ("std::int32_t",) * 4,
        "Scaled": ("@precision", "@precision"),
        "TxScaled": ("@precision", "@precision", "@member", "@member", "@com"),
        "TxArray": ("std::uint32_t", "@element", "@element", "@element"),
        "TxMapped": ("@pairs",),
    }
    # The mappers whose precision the call may leave to its factor and offset, which must then be
    # of one type.
    DEDUCED = ("Scaled", "TxScaled")

    def __init__(self, functions, where):
        self.functions, self.where = functions, where

    def fail(self, line, message):
        raise DocError(f"{self.where}:{line}: {message}")

    def typed(self, value, to, line, exact, what):
        """value as the declared type `to` (a type name) takes it: a plain number (F32 for a float)."""
        if not isinstance(value, pdu_rules.Num):
            shown = value[1] if isinstance(value, tuple) and len(value) == 2 else repr(value)
            self.fail(line, f"{what}: {shown} is no number this reader knows")
        try:
            return pdu_rules.convert(value, pdu_rules.ctype(to), exact).value
        except pdu_rules.RuleError as e:
            self.fail(line, f"{what}: {e}")

    def value(self, node, env):
        if isinstance(node, pdu_rules.Num):
            return node
        if isinstance(node, tuple):
            if node[0] == "op":
                a, b = self.value(node[2], env), self.value(node[3], env)
                if not all(isinstance(v, pdu_rules.Num) for v in (a, b)):
                    self.fail(node[4], f"{node[1]} of something that is no number")
                try:
                    return pdu_rules.arith(node[1], a, b)
                except pdu_rules.RuleError as e:
                    self.fail(node[4], str(e))
            if node[0] == "neg":
                a = self.value(node[1], env)
                if not isinstance(a, pdu_rules.Num):
                    raise DocError(f"{self.where}: - of something that is no number")
                return pdu_rules.negate(a)
            if node[0] == "name":
                name = node[1]
                if name in env:
                    return env[name]
                if name in ("true", "false"):
                    return pdu_rules.Num("bool", int(name == "true"))
                return ("type", name)
            if node[0] == "list":
                return [self.value(v, env) for v in node[1]]
            if node[0] == "text":
                return node[1]
        if isinstance(node, Ref):
            owner = env.get(node.owner, node.owner)
            return Ref(owner if isinstance(owner, str) else node.owner, node.member)
        if isinstance(node, Call):
            return self.call(node, env)
        raise DocError(f"{self.where}: cannot evaluate {node!r}")

    def plain(self, value, line, what):
        """A number as it is, for a parameter of the member's own type (converted once that is known)."""
        if not isinstance(value, pdu_rules.Num):
            self.fail(line, f"{what}: {value!r} is no number this reader knows")
        return value

    def mapper_facts(self, name, targs, args, line):
        """The facts of a mapper, each argument in its declared type."""
        facts = dict(zip(self.MAPPERS[name], targs))
        for key in ("com", "precision"):
            if key in facts:
                if not (isinstance(facts[key], tuple) and facts[key][0] == "type"):
                    self.fail(line, f"{name}: its {key} is no type")
                facts[key] = facts[key][1]
        if name in self.DEDUCED and "precision" not in facts:
            kinds = {a.type if isinstance(a, pdu_rules.Num) else None for a in args[:2]}
            if len(kinds) != 1 or None in kinds:
                self.fail(line, f"{name}: its precision is left to its factor and offset, which are of "
                                f"{' and '.join(sorted(str(k) for k in kinds))}: no one type to deduce")
            facts["precision"] = kinds.pop()
        if "com" in facts and facts["com"] not in pdu_rules.COM_BITS:
            self.fail(line, f"{name}: Com type {facts['com']}: its rules know a Com type of "
                            f"{', '.join(sorted(pdu_rules.COM_BITS))}")
        com = facts.get("com", "unsigned char")
        for key in list(facts):
            kind = self.TARG_TYPES.get(key)
            if kind is not None:
                facts[key] = self.typed(facts[key], com if kind == "@com" else kind, line, True, f"{name} {key}")
        if "flag" in facts:
            facts["flag"] = bool(facts["flag"])
        for key, kind, value in zip(self.ARGS.get(name, ()), self.ARG_TYPES.get(name, ()), args):
            if kind == "@pairs":
                if not isinstance(value, list) or not all(isinstance(p, list) and len(p) == 2 for p in value):
                    self.fail(line, f"{name}: expected {{value, raw}} pairs")
                facts[key] = [(self.typed(a, "std::uint32_t", line, False, f"{name} pair"),
                               self.typed(b, com, line, False, f"{name} pair")) for a, b in value]
            elif kind in ("@member", "@element"):
                facts[key] = self.plain(value, line, f"{name} {key}")
            else:
                to = facts["precision"] if kind == "@precision" else com if kind == "@com" else kind
                facts[key] = self.typed(value, to, line, False, f"{name} {key}")
        return facts

    def call(self, node, env):
        name = node.name.removeprefix("gateway::mapping::")
        if node.target is not None:
            target = self.value(node.target, env)
            if name != "Key" or not isinstance(target, FieldMap):
                self.fail(node.line, f"unknown call .{name}")
            key, record = (self.value(a, env) for a in node.args)
            record = self.as_record(record, node.line)
            key = key[1] if isinstance(key, tuple) and key[0] == "key" else key
            record.key = (target.key_member, self.typed(key, "std::uint32_t", node.line, False, "Key"))
            target.records.append(record)
            return target
        targs = [self.value(a, env) for a in (node.targs or [])]
        if name in self.MAPPERS:
            args = [self.value(a, env) for a in node.args]
            # Every argument the mapper takes has a place in its rule: one more would go unread.
            if len(targs) > len(self.MAPPERS[name]) or len(args) != len(self.ARGS.get(name, ())):
                self.fail(node.line, f"{name} with {len(targs)} template and {len(args)} call arguments: its rules "
                                     f"know {len(self.MAPPERS[name])} and {len(self.ARGS.get(name, ()))}")
            if not targs or not isinstance(targs[0], Ref) or len(targs) < self.MAPPERS[name].index("signal") + 1:
                self.fail(node.line, f"{name}: expected a member and a signal id")
            facts = self.mapper_facts(name, targs, args, node.line)
            member = facts.pop("member")
            return Mapper(name, member.member, facts.pop("signal"), **facts)
        if name == "Const":
            return Mapper("Const", targs[0].member,
                          value=self.typed(self.value(node.args[0], env), "std::uint32_t", node.line, False, name))
        if name == "ConstList":
            values = self.value(node.args[0], env)
            if not isinstance(values, list):
                self.fail(node.line, "ConstList: expected a list")
            return Mapper("ConstList", targs[0].member,
                          value=[self.typed(v, "std::uint32_t", node.line, False, name) for v in values])
        if name in ("Record", "TxRecord") and node.braced:
            return Record([self.mapper(self.value(a, env), node.line) for a in node.args])
        if name in ("Field", "SetField"):
            records = [self.as_record(self.value(a, env), node.line) for a in node.args]
            return FieldMap(targs[0].member, "offered" if name == "Field" else "client-set", records)
        if name in ("SetOnlyField", "ClientField"):
            field = FieldMap(targs[0].member, "set" if name == "SetOnlyField" else "client", [])
            field.key_member = targs[1].member
            return field
        if name == "MakeService":
            fields = self.value(node.args[1], env)
            return self.fields(fields, node.line)
        if name == "MakeClient":
            sets = self.value(node.args[0], env)
            return self.fields(sets, node.line) + self.fields([self.value(a, env) for a in node.args[1:]], node.line)
        if name in self.functions:
            return self.expand(self.functions[name], targs, [self.value(a, env) for a in node.args], node.line)
        if name.endswith("_mapping::Fields") and not node.args:
            return ("mapping", name.split("::")[0].removesuffix("_mapping"))
        if node.braced and len(node.args) == 1:  # a key's type with its number: CamKey{0}
            return ("key", self.value(node.args[0], env))
        self.fail(node.line, f"{name} is no construct of the mapping tables this reader knows")

    def expand(self, fn, targs, args, line):
        if len(targs) != len(fn.tparams) or len(args) != len(fn.params):
            self.fail(line, f"{fn.name}: {len(targs)} template and {len(args)} call arguments, "
                            f"expected {len(fn.tparams)} and {len(fn.params)}")
        env = {}
        for (name, kind), value in list(zip(fn.tparams, targs)) + list(zip(fn.params, args)):
            # A parameter of an arithmetic type takes its argument as the compiler converts it.
            try:
                to = pdu_rules.ctype(kind)
            except pdu_rules.RuleError:
                to = None
            if to is not None and isinstance(value, pdu_rules.Num):
                value = pdu_rules.convert(value, to)
            env[name] = value
        sub = Evaluator(self.functions, fn.where)
        result = sub.value(fn.body, env)
        if isinstance(result, list) and ("Record" in fn.returns or "TxRecord" in fn.returns):
            result = Record([sub.mapper(m, line) for m in result])
        return result

    def mapper(self, value, line):
        if not isinstance(value, Mapper):
            self.fail(line, "a record holds mappers only")
        return value

    def as_record(self, value, line):
        if isinstance(value, list):
            value = Record([self.mapper(m, line) for m in value])
        if not isinstance(value, Record):
            self.fail(line, "expected a record")
        return value

    def fields(self, values, line):
        if isinstance(values, tuple) and values[0] == "mapping":
            return values
        out = []
        for v in values:
            if not isinstance(v, FieldMap):
                self.fail(line, "expected a field")
            out.append(v)
        return out


# The specialisations a service may give a mapper, by the mappers that take them.
KNOWN_TRAITS = {"kAllZeroCharsMeanNoText": ("StringSignal",)}

SPECIALISATION = re.compile(r"template\s*<\s*>\s*inline\s+constexpr\s+bool\s+(\w+)\s*<\s*&([\w:]+)::(\w+)\s*>\s*=\s*"
                            r"(true|false)\s*;")


def traits_of(text, where):
    """The explicit specialisations of a source: (trait, record type, member, value, where); one that
    is no bool trait of a member stops the reader, so that no special case passes unseen."""
    code = re.sub(r"//[^\n]*|/\*.*?\*/", lambda m: "\n" * m.group().count("\n"), text, flags=re.DOTALL)
    found = []
    for start in re.finditer(r"template\s*<\s*>", code):
        line = code.count("\n", 0, start.start()) + 1
        m = SPECIALISATION.match(code, start.start())
        if not m:
            raise DocError(f"{where}:{line}: a specialisation this reader does not know")
        found.append((m.group(1), m.group(2), m.group(3), m.group(4) == "true", f"{where}:{line}"))
    return found


def include_roots(root):
    """The folders a quoted or angled include is looked up in, after the including file's own: the
    repository and each INCLUDE_ROOT its build files name (cmake/TsroTargets.cmake)."""
    root = root.resolve()
    roots, lists = [root], []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in ("build", ".git") and not d.startswith("."))
        lists += [pathlib.Path(folder) / "CMakeLists.txt"] if "CMakeLists.txt" in files else []
    for cmake in lists:
        for sub in re.findall(r"INCLUDE_ROOT\s+\$\{CMAKE_CURRENT_SOURCE_DIR\}(/[^\s)]*)?",
                              cmake.read_text(encoding="utf-8")):
            folder = (cmake.parent / sub.lstrip("/")).resolve()
            if folder not in roots:
                roots.append(folder)
    return roots


INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.MULTILINE)


class Includes:
    """The project's own headers a source includes, followed as the compiler follows them (each
    once, in the order it reaches them); a header found in no folder of the project (a system
    header, or one the build generates) is not read."""

    def __init__(self, root):
        self.root = root.resolve()
        self.roots = include_roots(self.root)
        self.direct = {}  # a file -> the project headers it includes itself
        self.texts = {}  # a file -> its text

    def headers_of(self, source):
        if source not in self.direct:
            found = []
            for quote, name in INCLUDE.findall(self.text(source)):
                folders = ([source.parent] if quote == '"' else []) + self.roots
                header = next((f / name for f in folders if (f / name).is_file()), None)
                if header is not None:
                    header = header.resolve()
                    if self.root in header.parents:
                        found.append(header)
            self.direct[source] = found
        return self.direct[source]

    def text(self, path):
        if path not in self.texts:
            self.texts[path] = path.read_text(encoding="utf-8")
        return self.texts[path]

    def of(self, path):
        path = path.resolve()
        seen, order = {path}, []

        def visit(source):
            for header in self.headers_of(source):
                if header not in seen:
                    seen.add(header)
                    order.append(header)
                    visit(header)
        visit(path)
        return order


def read_source_tables(path, root, includes=None):
    """The functions of a service's source and of the services/ headers it includes, and the
    specialisations of every project header it includes, at any depth."""
    text = path.read_text(encoding="utf-8")
    where = str(path.relative_to(root))
    functions = functions_of(tokenize(text, where), where)
    traits = traits_of(text, where)
    includes = includes or Includes(root)
    for header in includes.of(path):
        hwhere = str(header.relative_to(includes.root))
        htext = includes.text(header)
        if hwhere.startswith("services/"):
            for name, fn in functions_of(tokenize(htext, hwhere), hwhere).items():
                functions.setdefault(name, fn)
        if "template" in htext:
            traits += [t for t in traits_of(htext, hwhere) if t not in traits]
    return functions, traits


def apply_traits(iface, fields, traits, used):
    """Gives each mapper of the service the traits its sources see for its member; a trait the
    rules do not know, or on a mapper that does not take it, stops the reader naming the row.
    `used` collects where each trait was applied (one that no service's row reads is refused)."""
    for name, record_type, member, value, where in traits:
        owner = record_type.rsplit("::", 1)
        if len(owner) == 2 and owner[0] != f"{iface.namespace}::datatypes":
            continue
        rows = [(field, r, m) for field in fields for r in field.records for m in r.mappers
                if m.member == member and catalogue_field(iface, field.name).record.name == owner[-1]]
        for field, record, m in rows:
            if name not in KNOWN_TRAITS or m.kind not in KNOWN_TRAITS[name]:
                label = f" [{record.label()}]" if record.label() else ""
                raise DocError(f"{where}: {iface.name}.{field.name}{label} `{member}` ({m.kind}, signal {m.signal}): "
                               f"{name} is a special case its rules do not know")
            m.facts.setdefault("traits", {})[name] = value
        if rows:
            used.add(where)


def read_someip(root, iface, includes=None):
    """The fields of an offered service or a client as FieldMaps, and the specialisations its
    sources see."""
    folder = "someip" if iface.provided else "clients"
    suffix = "service" if iface.provided else "client"
    path = root / "services" / folder / iface.file_name / f"{iface.file_name}_{suffix}.cpp"
    functions, traits = read_source_tables(path, root, includes)
    make = functions.get(f"Make{iface.name}")
    if make is None:
        raise DocError(f"{path.relative_to(root)}: no Make{iface.name}()")
    fields = Evaluator(functions, make.where).value(make.body, {})
    if isinstance(fields, tuple) and fields[0] == "mapping":
        fields = fields_of_mapping_file(root, iface, fields[1])
    if not isinstance(fields, list):
        raise DocError(f"{path.relative_to(root)}: Make{iface.name}() returns no table")
    return fields, traits


def fields_of_mapping_file(root, iface, name):
    mapping = gen_mapping.load(root / "interfaces", root / "services" / "someip" / name / f"{name}_mapping.json")
    out = []
    for field in mapping.fields:
        records = []
        for keys, signals in field.records:
            mappers = [Mapper("Const", k, value=v) for k, v in keys]
            for m in field.members:
                kind = {"signal": "Signal", "scaled": "Scaled", "valuetype": "ValueType"}[m.kind]
                # The generated table writes factor and offset as float literals.
                factor, offset = (pdu_rules.round_f32(v) if v is not None else None for v in (m.factor, m.offset))
                mappers.append(Mapper(kind, m.name, signals[m.family], com=m.com, min=m.min, max=m.max,
                                      factor=factor, offset=offset, init=m.init, error=m.error,
                                      precision="float"))
            records.append(Record(mappers))
        out.append(FieldMap(field.name, "offered", records))
    return out


# ---- REST services ----

class RestRow:
    def __init__(self, kind, pdu, signal, element, properties, conversion, setters):
        self.kind, self.pdu, self.signal, self.element, self.properties, self.conversion = \
            kind, pdu, signal, element, properties, conversion
        self.setters = setters  # the properties its setters write, in the helper's order


class RestService:
    def __init__(self, name, folder):
        self.name, self.folder = name, folder
        self.elements = {}   # member -> (class, identity text)
        self.presence = {}   # member -> "pdus" (goes when all its PDUs have timed out) or "creation" (stays)
        self.pdus = {}       # pdu -> sample period in ms or None
        self.rows = []
        self.posts = []      # (element member, property, signal, values)
        self.resources = {}  # element class -> resource path
        self.models = {}     # element class -> {property: its model}


def _statements(text):
    """The `m.Name<...>(...);` statements of a constructor body and the `const ... k{...};` constants."""
    return re.findall(r"\bm\.(\w+)\s*(?:<([^>]*)>)?\s*\((.*?)\);", text, re.DOTALL)


def _split_args(text):
    parts, depth, cur, quoted = [], 0, "", False
    for ch in text:
        if ch == '"':
            quoted = not quoted
        if not quoted:
            if ch in "({[<":
                depth += 1
            elif ch in ")}]>":
                depth -= 1
            elif ch == "," and depth == 0:
                parts.append(cur.strip())
                cur = ""
                continue
        cur += ch
    if cur.strip():
        parts.append(cur.strip())
    return parts


def _texts(text):
    return re.findall(r'"((?:\\.|[^"\\])*)"', text)


def _value_map(text, body):
    """{{0, "a"}, ...} written inline or as a named local constant: raw -> text; MapOf(x): the name x."""
    text = text.strip()
    if text.startswith("MapOf("):
        return text[6:-1].strip()
    if not text.startswith("{"):
        m = re.search(r"\b" + re.escape(text) + r"\s*(\{.*?\});", body, re.DOTALL)
        if not m:
            raise DocError(f"no value map {text}")
        text = m.group(1)
    return {int(n): t for n, t in re.findall(r'\{\s*(\d+)\s*,\s*"([^"]*)"\s*\}', text)}


def rest_texts(root, folder, name):
    """The texts of a list MapOf names (ns::kX), keyed 0, 1, ... in their order."""
    short = name.split("::")[-1]
    resources = (root / "services" / "rest" / folder / f"{folder}_resources.cpp").read_text(encoding="utf-8")
    lit = re.search(r"\b" + re.escape(short) + r"\s*(?:\[[^\]]*\])?\s*=\s*\{(.*?)\};", resources, re.DOTALL)
    if not lit:
        raise DocError(f"services/rest/{folder}: the texts of {name} are not found")
    return _texts(lit.group(1))


def aliases_of(text):
    """The local type aliases of a source: `using u8 = std::uint8_t;` -> {"u8": "std::uint8_t"}."""
    return {a: b.strip() for a, b in re.findall(r"\busing\s+(\w+)\s*=\s*([\w:\s]+?)\s*;", text)}


def _constants(name, body, aliases):
    """The constants of a conversion, `const mapping::ValueType<...> kX{...};` or Scale<...>: each a
    Num of its declared type, as the braced initialiser gives it (one that narrows is refused)."""
    m = re.search(r"\b(?:mapping::)?(ValueType|Scale)\s*<([^>]*)>\s*" + re.escape(name.strip()) +
                  r"\s*\{([^}]*)\};", body)
    if not m:
        raise DocError(f"no constants {name}")
    types = [t.strip() for t in m.group(2).split(",")]
    tokens = tokenize(m.group(3), name)
    values = Parser(tokens + [Token("punct", "}", 0)], name)
    exprs = []
    while values.peek().text != "}":
        exprs.append(values.expr())
        if values.peek().text == ",":
            values.take()
        elif values.peek().text != "}":
            values.fail(f"expected ',' in the constants {name}")
    if len(exprs) != len(types):
        raise DocError(f"{len(exprs)} constants {name} for the {len(types)} types of its {m.group(1)}")
    evaluator = Evaluator({}, name)
    out = []
    for kind, expr in zip(types, exprs):
        value = evaluator.value(expr, {})
        if not isinstance(value, pdu_rules.Num):
            shown = value[1] if isinstance(value, tuple) else value
            raise DocError(f"{shown} in the constants {name} is no number this reader knows")
        try:
            out.append(pdu_rules.convert(value, pdu_rules.ctype(kind, aliases), exact=True))
        except pdu_rules.RuleError as e:
            raise DocError(f"the constants {name}: {e}") from e
    return out


# The arguments of each row of the REST tables (services/rest/signal_mapping.h), setters included.
REST_ARGS = {"Plain": 5, "Mapped": 6, "Text": 5, "Scaled": 6, "ScaledInt": 6, "ValType": 7, "Values": 8}


def read_rest(root, folder):
    base = root / "services" / "rest" / folder
    path = base / f"{folder}_service.cpp"
    where = str(path.relative_to(root))
    text = re.sub(r"//[^\n]*", "", path.read_text(encoding="utf-8"))
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.DOTALL)
    m = re.search(r"(?:Sampled|Direct)Service\(\s*\"\w+\",\s*\"[^\"]*\",\s*\"(\w+)\"", text)
    if not m:
        raise DocError(f"{where}: no SampledService or DirectService base naming the service")
    svc = RestService(m.group(1), folder)
    aliases = aliases_of(text)
    for name, targs, args in _statements(text):
        a = _split_args(args)
        if name == "Element":
            member, cls, identity = a[0], a[1].strip('"'), a[2]
            ident = re.match(r"mapping::(Type|ElementId|Name)\{(.*)\}$", identity)
            if not ident:
                raise DocError(f"{where}: element {member}: identity {identity} unknown")
            label = {"Type": "type", "ElementId": "elementId", "Name": "name"}[ident.group(1)]
            value = ident.group(2).strip('"')
            presence = presence_of(a[3:], text, f"{where}: element {member}")
            if member.endswith("[i]"):
                # One element per text of a list: m_X[0], m_X[1], ... with the list's texts in order.
                listed = re.search(r"(\w+)\[i\]", value).group(1)
                texts = rest_text_list(base, folder, text, listed)
                for k, t in enumerate(texts):
                    svc.elements[f"{member[:-3]}[{k}]"] = (cls, f"{label} {t}")
                    svc.presence[f"{member[:-3]}[{k}]"] = presence
            else:
                svc.elements[member] = (cls, f"{label} {value}")
                svc.presence[member] = presence
        elif name == "Pdu":
            svc.pdus[int(a[0])] = int(a[2]) if len(a) > 2 else None
        elif name in REST_ARGS:
            pdu, signal, element = int(a[0]), int(a[1]), a[2]
            # The Com type the row reads and each argument it takes have a place in its rule.
            com = (targs or "").strip()
            if name == "Text":
                # A text reads an array of bytes (a local alias of it): as many as the signal has.
                alias = re.search(r"\busing\s+" + re.escape(com) + r"\s*=\s*([^;]*);", text)
                array = re.fullmatch(r"std::array<\s*(?:u8|std::uint8_t|unsigned char)\s*,\s*(\d+)\s*>",
                                     (alias.group(1) if alias else com).strip())
                com = int(array.group(1)) if array else com
            if (com not in pdu_rules.COM_BITS and not isinstance(com, int)) or len(a) != REST_ARGS[name] or \
                    isinstance(com, int) != (name == "Text"):
                raise DocError(f"{where}: row of signal {signal}: m.{name}<{com}> with {len(a)} arguments: its "
                               f"rules know a Com type of {', '.join(sorted(pdu_rules.COM_BITS))} and "
                               f"{REST_ARGS[name]} arguments")
            props = _texts(a[3]) if a[3].startswith("{") else _properties(a[3], text)
            first_setter = {"Plain": 4, "Mapped": 4, "Text": 4, "Scaled": 5, "ScaledInt": 5, "ValType": 5,
                            "Values": 5}[name]
            setters = [_setter_property(x, where, signal) for x in a[first_setter:]
                       if x.startswith("&")]
            for prop in setters:
                if prop not in props:
                    raise DocError(f"{where}: row of signal {signal}: its setter writes {prop}, which its "
                                   f"properties do not name")
            if name == "Mapped":
                conversion = _value_map(a[5], text)
            elif name in ("ValType", "Values", "Scaled", "ScaledInt"):
                try:
                    conversion = _constants(a[4], text, aliases)
                except DocError as e:
                    raise DocError(f"{where}: row of signal {signal}: {e}") from e
                if len(conversion) != (6 if name in ("ValType", "Values") else 4):
                    raise DocError(f"{where}: row of signal {signal}: {len(conversion)} constants {a[4]}, its rule "
                                   f"knows {6 if name in ('ValType', 'Values') else 4}")
            else:
                conversion = None
            if element not in svc.elements:
                raise DocError(f"{where}: row of signal {signal}: element {element} is not declared")
            svc.rows.append(RestRow(name, pdu, signal, element, props, conversion, setters))
            svc.rows[-1].com = com
            if not isinstance(com, int):
                try:
                    svc.rows[-1].ctype = pdu_rules.ctype(com, aliases)
                except pdu_rules.RuleError as e:
                    raise DocError(f"{where}: row of signal {signal}: {e}") from e
        else:
            raise DocError(f"{where}: m.{name}(...) is no row of the REST tables this reader knows")
    for row in svc.rows:
        if row.pdu not in svc.pdus:
            raise DocError(f"{where}: signal {row.signal} is read from PDU {row.pdu}, which m.Pdu does not name")
    read_rest_posts(svc, text, where)
    resources = base / f"{folder}_resources.cpp"
    raw = "".join(re.findall(r'R"\((.*?)\)"', resources.read_text(encoding="utf-8"), re.DOTALL))
    for service, resource, model in re.findall(r'"model":\{"resource":"(\w+)\.(\w+)","name":"(\w+)"', raw):
        svc.resources[model[0].upper() + model[1:]] = f"/{service}/{resource}"
    for model in resource_models(resources, root):
        name = model["name"]
        svc.models[name[0].upper() + name[1:]] = {
            k: pdu_rules.Property(k, v) for k, v in model.get("properties", {}).items()}
    for cls, _ in svc.elements.values():
        if cls not in svc.resources:
            raise DocError(f"{resources.relative_to(root)}: no resource model of {cls}")
    return svc


PRESENCE = {"mapping::Presence::kWithItsPdus": "pdus", "mapping::Presence::kFromCreation": "creation"}


def presence_of(args, text, where):
    """An element's presence (signal_mapping.h), written out or as a named local constant, then a
    setup lambda at most; any other argument stops the reader."""
    if not args:
        return "pdus"
    name = args[0].strip()
    named = re.search(r"\bconst\s+mapping::Presence\s+" + re.escape(name) + r"\s*=\s*([\w:]+)\s*;", text)
    presence = PRESENCE.get(named.group(1) if named else name)
    setup = args[1].strip() if len(args) == 2 else "[]"
    lambda_ = setup.startswith("[") or re.search(r"\bconst\s+auto\s+" + re.escape(setup) + r"\s*=\s*\[", text)
    if presence is None or len(args) > 2 or not lambda_:
        raise DocError(f"{where}: {', '.join(args)}: its reader knows a presence "
                       f"({', '.join(PRESENCE)}) and a setup lambda")
    return presence


def _setter_property(setter, where, signal):
    """&Class::SetPhysicalValue -> physicalValue."""
    m = re.match(r"&[\w:]*::Set(\w+)$", setter.strip())
    if not m:
        raise DocError(f"{where}: row of signal {signal}: setter {setter} is no &Class::SetName")
    return m.group(1)[0].lower() + m.group(1)[1:]


def resource_models(path, root):
    """The "model" objects of the resource descriptions: one #define of raw strings each."""
    models = []
    for block in re.findall(r"#define \w+((?:[^\n]*\\\n)+[^\n]*)", path.read_text(encoding="utf-8")):
        body = "".join(re.findall(r'R"\((.*?)\)"', block, re.DOTALL))
        try:
            spec = json.loads(body)
        except ValueError as e:
            raise DocError(f"{path.relative_to(root)}: a resource description is no JSON: {e}") from e
        if "model" in spec:
            models.append(spec["model"])
    return models


def _properties(name, text):
    m = re.search(r"Properties\s+" + re.escape(name) + r"\s*\{(.*?)\};", text, re.DOTALL)
    if not m:
        raise DocError(f"no properties {name}")
    return _texts(m.group(1))


def rest_text_list(base, folder, text, listed):
    """The texts of a list an element loop names: kX = texts::Y, with Y's literals in the resources."""
    m = re.search(r"::" + re.escape(listed) + r"\s*=\s*texts::(\w+);", text)
    resources = (base / f"{folder}_resources.cpp").read_text(encoding="utf-8")
    lit = re.search(r"\b" + re.escape(m.group(1)) + r"\[\]\s*=\s*\{(.*?)\};", resources, re.DOTALL) if m else None
    if not lit:
        raise DocError(f"services/rest/{folder}: the texts of {listed} are not found")
    return _texts(lit.group(1))


def read_rest_posts(svc, text, where):
    """A POST handler that writes a transmit signal: the element whose post-update callback calls
    WriteSwitch(handler, signal, ...), which sends the text's raw value (the if-chain of its body)."""
    sends = "Com_SendSignal" in text
    callbacks = re.findall(r"(m_\w+)->SetPostUpdateCallback\(.*?(\w+CallbackPostUpdate)\(", text, re.DOTALL)
    if not callbacks:
        if sends:
            raise DocError(f"{where}: writes a transmit signal in a way this reader does not know")
        return
    values = re.findall(r'value == "(\w+)"\)\s*\{\s*raw = (\d+);', text)
    prop = re.search(r'GetFieldValue<[^>]*>\("(\w+)"\)', text)
    for member, handler in callbacks:
        m = re.search(r"::" + handler + r"\([^)]*\)\s*\{\s*WriteSwitch\(\"\w+\",\s*(\d+)", text)
        if not m or not values or not prop:
            raise DocError(f"{where}: the POST of {member} writes no signal this reader finds")
        svc.posts.append((member, prop.group(1), int(m.group(1)), [(int(r), t) for t, r in values]))


# ---- rendering ----

def fmt(value):
    if isinstance(value, tuple) and value[0] == "key":
        return fmt(value[1])
    if isinstance(value, pdu_rules.Num):
        return pdu_rules.fmt(value.value)
    return pdu_rules.fmt(value)


unscaled = pdu_rules.unscaled


def bytes_text(n):
    return "1 byte" if n == 1 else f"{n} bytes"


def span_text(sig):
    first, count = gen_com_config.signal_span(sig)
    text = f"{first}" if count == 1 else f"{first}–{first + count - 1}"
    if first % 8 == 0 and count % 8 == 0:
        b = first // 8
        n = count // 8
        text += f" (byte {b})" if n == 1 else f" (bytes {b}–{b + n - 1})"
    return text


def type_text(sig):
    if sig["kind"] == "array":
        return f"uint8[{sig['bytes']}]"
    return sig["type"]


def signal_bits(sig):
    return gen_com_config.signal_span(sig)[1]


def catalogue_field(iface, field_name):
    field = next((f for f in iface.fields if f.name == field_name), None)
    if field is None:
        raise DocError(f"{iface.path}: the mapping names field {field_name}, the catalogue has none")
    return field


def catalogue_member(iface, field_name, member):
    field = catalogue_field(iface, field_name)
    m = next((m for m in field.record.members if m.name == member), None)
    if m is None:
        raise DocError(f"{iface.path}: {field.record.name} has no member {member}")
    return m


WIRE_WORDS = {0: "8 bits", 1: "16 bits", 2: "32 bits", 3: "64 bits", 4: "length as configured",
              5: "8-bit length", 6: "16-bit length", 7: "32-bit length"}


def member_text(iface, field_name, member, wire=False):
    m = catalogue_member(iface, field_name, member)
    if not wire:
        return f"`{member}` (data id {m.data_id})"
    tag = (m.wire << 12) | m.data_id
    shown = "uint32 enumeration" if m.type_name in iface.enums else m.type_name
    return f"`{member}` (data id {m.data_id}, {shown}, wire type {m.wire}: {WIRE_WORDS[m.wire]}, tag `{tag:04x}`)"


def someip_rule(m, iface, field_name, sig):
    member = catalogue_member(iface, field_name, m.member)
    element_bits = pdu_rules.COM_BITS[m.facts["com"]] if m.kind == "ArraySignal" else None
    return pdu_rules.someip_rule(m.kind, m.facts, member.type_name, signal_bits(sig), element_bits)


def conversion_tx(m, mtype="uint32", sig_bits=32):
    member_typed(m, mtype)
    return pdu_rules.tx_text(m.kind, m.facts, mtype, sig_bits, pdu_rules.MEMBER_BITS.get(mtype, 32))


def rest_rule(svc, row, sig, root):
    cls = svc.elements[row.element][0]
    model = svc.models.get(cls, {})
    props = []
    for name in row.setters:
        if name not in model:
            raise DocError(f"services/rest/{svc.folder}: {cls} has no property {name} in its model")
        props.append(model[name])
    value_map = None
    if row.kind == "Mapped":
        value_map = row.conversion if isinstance(row.conversion, dict) else \
            dict(enumerate(rest_texts(root, svc.folder, row.conversion)))
    return pdu_rules.rest_rule(row.kind, row.conversion, props, signal_bits(sig), value_map,
                               getattr(row, "ctype", "unsigned char"))


def hex4(value):
    return f"0x{value:04X}"


def field_ids(iface, field_name):
    row = iface.rows[field_name]
    parts = []
    field = next(f for f in iface.fields if f.name == field_name)
    if field.get is not None:
        parts.append(f"Get {hex4(row.get)}")
    if field.set is not None:
        parts.append(f"Set {hex4(row.set)}")
    if field.notify is not None:
        parts.append(f"event {hex4(row.event)}")
    return ", ".join(parts)


def member_typed(m, mtype):
    """Converts the arguments a mapper takes in its member's type (TxScaled's bounds, TxArray's
    offset and bounds) now that the catalogue gives it."""
    for key, value in list(m.facts.items()):
        if isinstance(value, pdu_rules.Num):
            to = pdu_rules.member_ctype(mtype.removesuffix("[]"))
            m.facts[key] = pdu_rules.convert(value, to).value


def written(rule, value):
    """What a writer's signal carries for a member value: its raw value, or its bytes in hex."""
    raw = rule.raw(value)
    return {"bytes": raw.hex()} if getattr(rule, "bytes", False) else {"raw": raw}


def set_key_rule(field):
    return pdu_rules.SetKeyRule(field.key_member, [r.key[1] for r in field.records])


class Model:
    def __init__(self, root):
        self.root = root
        with open(root / "classic_stack/config/com_matrix.json", encoding="utf-8") as f:
            self.matrix = json.load(f)
        gen_com_config.validate(self.matrix)
        names = re.search(r"set\(TSRO_CATALOGUE\s+([^)]*)\)",
                          (root / "interfaces/catalogue.cmake").read_text(encoding="utf-8")).group(1).split()
        self.interfaces = gen_interfaces.load(root / "interfaces", names)
        self.rx_feeds = {}   # rx signal -> [text]
        self.tx_writers = {}  # tx signal -> [text]
        self.tx_words = {}   # (tx signal, row) -> (the words of its conversion, the member's type)
        self.rx_users = {}   # rx pdu -> set of service names
        self.tx_users = {}
        self.rx_rules = {}   # rx signal -> [(rule, where it shows, row label)]
        self.holders = {}    # a REST element or SOME/IP record -> what feeds it and what a timeout leaves
        self.set_cases = []  # per Set record: the values to set in turn and the raw values they give
        self.client_cases = []  # per record of a consumed field: the provider's values in turn, the raws
        self.post_cases = []  # per REST switch: the texts to POST in turn and the raw values they leave
        # A consumed float member at NaN, as the provider takes it in hex: (service, field, record, member, hex).
        self.nan_example = None
        self.services = []   # (kind, name, rx pdus, tx pdus, note)
        self.phrases = set()  # the names of the phrases the rows' words hold
        includes = Includes(root)
        used, seen = set(), {}
        for iface in self.interfaces:
            fields, traits = read_someip(root, iface, includes)
            apply_traits(iface, fields, traits, used)
            seen.update((t[4], t) for t in traits)
            self.add_someip(iface, fields)
        for where in sorted(set(seen) - used):
            name, record_type, member = seen[where][:3]
            raise DocError(f"{where}: {name} of {record_type.split('::')[-1]}::{member}, which no row reads")
        folders = sorted(p.name for p in (root / "services/rest").iterdir()
                         if (p / f"{p.name}_service.cpp").exists())
        for folder in folders:
            self.add_rest(read_rest(root, folder))

    def hold(self, key, label, presence, pdu, parts, where, absent):
        """A REST element or a SOME/IP record that the PDU's rows feed: `presence` "record" (goes
        once no PDU of it holds a value), "pdus" (an element that goes once all its PDUs have timed
        out) or "creation" (one that stays); the names a timeout of the PDU removes, and the checks
        that show them gone."""
        holder = self.holders.setdefault(key, {"label": label, "presence": presence, "parts": {}, "absent": {},
                                               **where})
        holder["parts"].setdefault(pdu, [])
        holder["parts"][pdu] += [n for n in parts if n not in holder["parts"][pdu]]
        holder["absent"].setdefault(pdu, []).extend(absent)

    def timeout_words(self, pdu):
        """What the PDU's timeout removes, holder by holder; "" for a PDU that is not supervised."""
        if not self.matrix["rx_ipdus"][pdu]["timeout_ms"]:
            return ""
        going, parts = {}, []
        for key, h in sorted(self.holders.items(), key=lambda kv: kv[1]["label"]):
            if pdu not in h["parts"]:
                continue
            names = ", ".join(f"`{n}`" for n in h["parts"][pdu])
            others = sorted(q for q in h["parts"] if q != pdu)
            unsupervised = [q for q in others if not self.matrix["rx_ipdus"][q]["timeout_ms"]]
            listed = " or ".join(str(q) for q in others)
            if h["presence"] == "creation":
                parts.append(f"{h['label']} stays (it is served from its creation on) without {names}")
            elif not others:
                going.setdefault(h["group"], []).append(h["one"])
            elif unsupervised:
                parts.append(f"{h['label']} stays without {names} (Rx I-PDU {', '.join(map(str, unsupervised))} "
                             f"is not supervised)")
            elif h["presence"] == "record":
                parts.append(f"{h['label']} stays without {names} while Rx I-PDU {listed} holds a value (was received "
                             f"and has not timed out since), else it goes")
            else:
                parts.append(f"{h['label']} stays without {names} until Rx I-PDU {' and '.join(map(str, others))} "
                             f"{'has' if len(others) == 1 else 'have'} timed out too (one not received since the "
                             f"start has not), then it goes")
        for group, ones in going.items():
            parts.append(f"{group} {ones[0]} goes" if len(ones) == 1 else f"{group} {', '.join(ones)} go")
        return "; ".join(sorted(parts))

    def rx_signal(self, sid, where):
        sigs = self.matrix["rx_signals"]
        if not 0 <= sid < len(sigs):
            raise DocError(f"{where}: receive signal {sid} is not in the Com matrix")
        return sigs[sid]

    def tx_signal(self, sid, where):
        sigs = self.matrix["tx_signals"]
        if not 0 <= sid < len(sigs):
            raise DocError(f"{where}: transmit signal {sid} is not in the Com matrix")
        return sigs[sid]

    def add_someip(self, iface, fields):
        side = "SOME/IP" if iface.provided else "consumed SOME/IP"
        rx, tx = set(), set()
        for field in fields:
            ids = field_ids(iface, field.name)
            for index, record in enumerate(field.records):
                label = record.label()
                at = f"{iface.name}.{field.name}" + (f" [{label}]" if label else "")
                for m in record.mappers:
                    if m.signal is None:
                        continue
                    try:
                        member_typed(m, catalogue_member(iface, field.name, m.member).type_name)
                        self.add_someip_row(iface, field, record, index, m, at, ids, side, rx, tx)
                    except pdu_rules.RuleError as e:
                        raise DocError(f"{at} `{m.member}` ({m.kind}, signal {m.signal}): {e}") from e
                if field.role in ("set", "client"):
                    self.add_writer_record(iface, field, record, at)
        for p in rx:
            self.rx_users.setdefault(p, set()).add(iface.name)
        for p in tx:
            self.tx_users.setdefault(p, set()).add(iface.name)
        self.services.append((side, f"{iface.name} ({hex4(iface.service)})", rx, tx))

    def add_someip_row(self, iface, field, record, index, m, at, ids, side, rx, tx):
        """One row of a SOME/IP field: the words of its conversion and the cases of the row test."""
        where = f"{iface.name}.{field.name}"
        if field.role in ("offered", "client-set"):
            sig = self.rx_signal(m.signal, where)
            verb = "" if field.role == "offered" else "Set to "
            rule = someip_rule(m, iface, field.name, sig)
            rule.kind = f"SOME/IP {m.kind}"
            what = member_text(iface, field.name, m.member)
            self.rx_feeds.setdefault(m.signal, []).append(f"{verb}{side} {at} {what} ({ids}): {rule.text}")
            self.phrases |= rule.text.phrases
            rx.add(sig["pdu"])
            target = self.someip_target(iface, field, record, index, m)
            target["number"] = number_kind(catalogue_member(iface, field.name, m.member).type_name)
            if field.role == "client-set":
                target = {**target, "provider": True}  # seen in the Set the provider prints
            else:
                self.hold(("someip", iface.name, field.name, tuple(sorted(target["consts"].items())), target["index"]),
                          f"SOME/IP {at}", "record", sig["pdu"], [m.member],
                          {"check": {"someip": {**target, "member": None}}, "group": f"SOME/IP {iface.name}.{field.name}",
                           "one": f"[{record.label()}]" if record.label() else "its record"},
                          [{"someip": target, "row": f"signal {m.signal}: {at} `{m.member}`"}])
            self.rx_rules.setdefault(m.signal, []).append((rule, target, f"{at} `{m.member}`"))
        else:
            sig = self.tx_signal(m.signal, where)
            member = catalogue_member(iface, field.name, m.member)
            source = f"a Set of SOME/IP {at}" if field.role == "set" else f"the value of {side} {at}"
            what = member_text(iface, field.name, m.member, wire=True)
            text = conversion_tx(m, member.type_name, signal_bits(sig))
            if field.role == "set":
                text += pdu_rules.Words("; ") + set_key_rule(field).text
            self.phrases |= text.phrases
            self.tx_words[(m.signal, f"{at} `{m.member}`")] = (text, member.type_name)
            self.tx_writers.setdefault(m.signal, []).append(f"{source} {what} ({ids}): {text}")
            tx.add(sig["pdu"])

    def add_writer_record(self, iface, field, record, at):
        """A record's transmit writers with their rules, for the row test (text and array writers
        apart): the values a Set (offered) or the provider (consumed) gives in turn, and the raw
        value each signal then carries."""
        key_member, key = record.key
        key = key[1] if isinstance(key, tuple) else key
        writers = []
        for m in record.mappers:
            member = catalogue_member(iface, field.name, m.member)
            sig = self.matrix["tx_signals"][m.signal]
            rule = pdu_rules.tx_rule(m.kind, m.facts, member.type_name, signal_bits(sig))
            if rule is None:
                continue
            first, count = gen_com_config.signal_span(sig)
            pdu = self.matrix["tx_ipdus"][sig["pdu"]]
            where = {"member": str(member.data_id), "signal": m.signal, "first": first, "bits": count,
                     "pdu": pdu["id"], "header": pdu["header"], "row": f"{at} `{m.member}`"}
            if getattr(rule, "bytes", False):
                where["elements"] = pdu_rules.COM_BITS[m.facts["com"]] // 8 if m.kind == "TxArray" else 0
            writers.append((rule, where))
        if not writers:
            return
        if field.role == "client" and self.nan_example is None:
            member = next((catalogue_member(iface, field.name, m.member) for m in record.mappers
                           if catalogue_member(iface, field.name, m.member).type_name == "float"), None)
            if member is not None:
                key_id = str(catalogue_member(iface, field.name, key_member).data_id)
                self.nan_example = (iface.name, field.name, record.label(), member.name,
                                    field_hex(catalogue_field(iface, field.name).record,
                                              [{key_id: key, str(member.data_id): math.nan}]))
        steps = []
        for k in range(max(len(r.edges) for r, _ in writers)):
            value = {str(catalogue_member(iface, field.name, key_member).data_id): key}
            expect = []
            for rule, where in writers:
                v = rule.edges[min(k, len(rule.edges) - 1)]
                if v is not ABSENT:
                    value[where["member"]] = v
                expect.append({**where, **written(rule, v), "value": "left out" if v is ABSENT else v,
                               "from": rule.origin(v)})
            steps.append({"value": [value], "expect": expect, "reply_code": 0})
        if field.role == "set":
            # A record of a key no row names, and one without its key: each answered as the rule
            # says, its members at their first edges written or not as it says.
            keys = set_key_rule(field)
            key_id = str(catalogue_member(iface, field.name, key_member).data_id)
            for other in (max(keys.keys) + 1, ABSENT):
                value = {} if other is ABSENT else {key_id: other}
                for rule, where in writers:
                    if rule.edges[0] is not ABSENT:
                        value[where["member"]] = rule.edges[0]
                writes = keys.writes(other)
                expect = steps[-1]["expect"] if not writes else \
                    [{**where, **written(rule, rule.edges[0]), "value": rule.edges[0]} for rule, where in writers]
                steps.append({"value": [value], "expect": expect, "unchanged": not writes,
                              "reply_code": keys.reply_code})
        record_type = catalogue_field(iface, field.name).record
        for step in steps:
            # A value JSON cannot hold (NaN, an infinity) is sent as bytes; the test checks the
            # bytes against the tools' own encoding wherever the JSON holds the value.
            step["hex"] = field_bytes(record_type, step["value"]).hex()
            step["exact"] = all(finite(v) for record in step["value"] for v in record.values())
        case = {"service": iface.name, "service_id": iface.service, "field": field.name, "steps": steps}
        if field.role == "set":
            self.set_cases.append({**case, "set": iface.rows[field.name].set})
        else:
            self.client_cases.append(case)

    @staticmethod
    def someip_target(iface, field, record, index, m):
        """Where a Get shows the member: the record with the same constant members, or the record at
        its place when the field's records have none."""
        consts = {}
        for c in record.mappers:
            if c.kind == "Const":
                value = c.facts["value"]
                consts[str(catalogue_member(iface, field.name, c.member).data_id)] = \
                    value[1] if isinstance(value, tuple) else value
        return {"service": iface.name, "service_id": iface.service, "field": field.name,
                "get": iface.rows[field.name].get or 0, "consts": consts,
                "index": None if consts else index, "records": len(field.records),
                "member": str(catalogue_member(iface, field.name, m.member).data_id)}

    def add_rest(self, svc):
        rx, tx = set(), set()
        for row in svc.rows:
            sig = self.rx_signal(row.signal, f"REST {svc.name}")
            if sig["pdu"] != row.pdu:
                raise DocError(f"services/rest/{svc.folder}: signal {row.signal} is in I-PDU {sig['pdu']}, "
                               f"its row names {row.pdu}")
            if row.kind == "Text" and (sig["kind"] != "array" or sig["bytes"] != row.com):
                raise DocError(f"services/rest/{svc.folder}: row of signal {row.signal}: a text of {row.com} bytes "
                               f"from a signal of {signal_bits(sig) // 8}")
            cls, ident = svc.elements[row.element]
            props = ", ".join(f"`{p}`" for p in row.properties)
            period = svc.pdus[row.pdu]
            sampled = f", sampled every {period} ms" if period else ""
            try:
                rule = rest_rule(svc, row, sig, self.root)
            except pdu_rules.RuleError as e:
                raise DocError(f"services/rest/{svc.folder}: row of signal {row.signal}: {e}") from e
            rule.kind = f"REST {row.kind}"
            self.phrases |= rule.text.phrases
            self.rx_feeds.setdefault(row.signal, []).append(
                f"REST {svc.resources[cls]} {cls} ({ident}) {props}{sampled}: {rule.text}")
            rx.add(row.pdu)
            label, value = ident.split(" ", 1)
            path = svc.resources[cls]
            self.hold(("rest", path, label, value), f"REST {path} {cls} ({ident})", svc.presence[row.element],
                      row.pdu, list(row.properties),
                      {"check": {"rest": {"path": path, "identity": [label, value]}}, "group": f"REST {path} {cls}",
                       "one": f"({ident})"},
                      [{"rest": {"path": path, "identity": [label, value], "property": q, "sampled_ms": period or 0},
                        "row": f"signal {row.signal}: REST {path} {cls} ({ident}) `{q}`"} for q in row.properties])
            self.rx_rules.setdefault(row.signal, []).append(
                (rule, {"path": svc.resources[cls], "identity": [label, value], "element": row.element,
                        "properties": row.setters, "sampled_ms": period or 0,
                        "numbers": {q: REST_NUMBERS.get(svc.models[cls][q].type) for q in row.setters}},
                 f"REST {svc.resources[cls]} {cls} ({ident})"))
        for member, prop, signal, values in svc.posts:
            sig = self.tx_signal(signal, f"REST {svc.name}")
            cls, ident = svc.elements[member]
            post = pdu_rules.PostRule(values)
            self.phrases |= post.text.phrases
            self.tx_writers.setdefault(signal, []).append(
                f"a POST to REST {svc.resources[cls]}/&lt;id&gt; of {cls} ({ident}) with `{prop}`: {post.text}")
            tx.add(sig["pdu"])
            self.add_post_case(svc, member, prop, sig, signal, values)
        for p in rx:
            self.rx_users.setdefault(p, set()).add(svc.name)
        for p in tx:
            self.tx_users.setdefault(p, set()).add(svc.name)
        self.services.append(("REST", f"{svc.name} (`/{svc.name}`)", rx, tx))

    def add_post_case(self, svc, member, prop, sig, signal, values):
        """The POSTs of a switch in turn, a refused text among them, and the raw value each leaves."""
        cls, ident = svc.elements[member]
        feeds = sorted({row.pdu for row in svc.rows if row.element == member})
        if not feeds:
            raise DocError(f"services/rest/{svc.folder}: {member} is written by a POST but fed by no PDU")
        rx = self.matrix["rx_ipdus"][feeds[0]]
        tx = self.matrix["tx_ipdus"][sig["pdu"]]
        first, count = gen_com_config.signal_span(sig)
        rule = pdu_rules.PostRule(values)
        steps, last = [], gen_com_config.signal_value(sig, gen_com_config.init_bytes(tx))
        for _, text in sorted(values) + [(None, "noSuchValue")] + sorted(values)[:1]:
            status, last = rule.raw(text, last)
            steps.append({"text": text, "status": status, "taken": status == 200, "raw": last})
        label, value = ident.split(" ", 1)
        self.post_cases.append({"path": svc.resources[cls], "identity": [label, value], "property": prop,
                                "row": f"a POST to {svc.resources[cls]} {cls} ({ident}) `{prop}`",
                                "feed": {"header": rx["header"], "hex": gen_com_config.init_bytes(rx).hex()},
                                "pdu": tx["id"], "header": tx["header"], "first": first, "bits": count,
                                "signal": signal, "steps": steps})

    def cases(self):
        """Per receive PDU that feeds a Get or a REST property: the PDUs to send one after the
        other, each with what the rows say the gateway shows then; for a few PDUs of each kind of
        row, then one PDU shorter, one longer and one empty."""
        out = []
        lengths = self.length_pdus()
        for p in self.matrix["rx_ipdus"]:
            sids = [s for s in p["signals"] if s in self.rx_rules]
            if not sids:
                continue
            # Per signal: its rules' edges, then those of its type that they leave out.
            sequences, typed, edged = {}, {}, {}
            for sid in sids:
                sig = self.matrix["rx_signals"][sid]
                seq = []
                for rule, _, _ in self.rx_rules[sid]:
                    seq += [e for e in rule.edges if not seq or seq[-1] != e]
                widths = [r.element_width for r, _, _ in self.rx_rules[sid] if getattr(r, "element_width", None)]
                typed[sid] = pdu_rules.type_edges(sig["kind"], signal_bits(sig), widths)
                edged[sid] = list(seq)
                sequences[sid] = seq + [e for e in typed[sid] if e not in seq]
            init = bytearray(gen_com_config.init_bytes(p))
            shown = {}  # REST: (path, identity, element) -> {property: value}
            plan, before = [], {}

            def payload(raws):
                """The PDU's bytes with each signal at its raw value; a list's bytes one past it last."""
                data = bytearray(init)
                for sid in sids:
                    place(data, self.matrix["rx_signals"][sid], raws[sid])
                for sid in sids:
                    past = getattr(raws[sid], "past", b"")
                    end = self.signal_end(sid) // 8
                    data[end:end + len(past)] = past[:max(0, len(data) - end)]
                return data

            def held(data, *given):
                """The raw value each signal reads from the bytes (a list's bytes one past it may
                fall into another signal), named as in the first of `given` that has it."""
                out = {}
                for sid in sids:
                    raw = read_raw(data, self.matrix["rx_signals"][sid])
                    out[sid] = next((g[sid] for g in given if same_bytes(g[sid], raw)), raw)
                return out

            def origin(sid, raw):
                return [w for w, edges in (("rule", edged[sid]), ("type", typed[sid])) if raw in edges]

            def step(data, raws, what=None, hold_ms=0):
                """The checks of the rows once the gateway holds raws."""
                nonlocal before
                checks = []
                for sid in sids:
                    raw = raws[sid]
                    for rule, target, label in self.rx_rules[sid]:
                        if "path" in target:
                            key = (target["path"], tuple(target["identity"]), target["element"])
                            last = shown.get(key, {})
                            before_props = {q: last.get(q, ABSENT) for q in target["properties"]}
                            now = rule.value(raw, before_props)
                            written = {name for name, _ in rule.convert(raw, dict(before_props))}
                            shown[key] = {**last, **now}
                            for q in target["properties"]:
                                checks.append({"row": f"signal {sid}: {label} `{q}`", "signal": sid, "label": label,
                                               "property": q, "kept": q not in written, "raw": raw_text(raw),
                                               "from": origin(sid, raw),
                                               "rest": {"path": target["path"], "identity": target["identity"],
                                                        "property": q, "sampled_ms": target["sampled_ms"]},
                                               "expect": now.get(q, ABSENT), **compared(target["numbers"][q])})
                        else:
                            checks.append({"row": f"signal {sid}: {label}", "signal": sid, "label": label,
                                           "raw": raw_text(raw), "from": origin(sid, raw), "someip": target,
                                           "expect": rule.value(raw), **compared(target["number"])})
                checks = merge_checks(checks)
                plan.append({"hex": data.hex(), "checks": checks, "settle": needs_settling(checks, before)})
                if what:
                    plan[-1].update({"what": what, "hold_ms": hold_ms})
                before = {check_key(c)[0]: (c["raw"], c["expect"]) for c in checks}

            for k in range(max(len(v) for v in sequences.values())):
                raws = {sid: sequences[sid][min(k, len(sequences[sid]) - 1)] for sid in sids}
                data = payload(raws)
                step(data, held(data, raws))
            if p["id"] in lengths:
                self.length_steps(p, lengths[p["id"]], sids, sequences, payload, held, step)
            out.append({"pdu": p["id"], "header": p["header"], "timeout_ms": p["timeout_ms"] or 0, "steps": plan})
        return out

    def timeout_cases(self, plans):
        """Per group of receive PDUs that feed the same REST elements or SOME/IP records: each PDU
        sent (its first step's bytes) until every holder shows, then each supervised one let time
        out in turn, the shortest timeout first, one expiry at least TIMEOUT_GAP_MS after the one
        before; after each expiry what the rows say is left: the PDU's properties and members
        absent, each holder there or gone."""
        first = {plan["pdu"]: plan["steps"][0]["hex"] for plan in plans}
        rx = self.matrix["rx_ipdus"]
        group_of = {}
        for h in self.holders.values():
            pdus = [q for q in h["parts"] if q in first]
            merged = set(pdus).union(*(group_of.get(q, set()) for q in pdus))
            for q in merged:
                group_of[q] = merged
        out, done = [], set()
        for pdu in sorted(group_of):
            group = sorted(group_of[pdu])
            if pdu in done or not any(rx[q]["timeout_ms"] for q in group):
                continue
            done.update(group)
            holders = [h for h in self.holders.values() if set(h["parts"]) & set(group)]
            order = sorted((q for q in group if rx[q]["timeout_ms"]), key=lambda q: (rx[q]["timeout_ms"], q))
            expiry, stops = 0, {}
            for q in order:
                expiry = max(rx[q]["timeout_ms"], expiry + TIMEOUT_GAP_MS) if stops else rx[q]["timeout_ms"]
                stops[q] = (expiry - rx[q]["timeout_ms"], expiry)
            gone = set()

            def presence(h):
                # Every PDU of the group was received at the start: a holder goes with the last.
                return h["presence"] == "creation" or not set(h["parts"]) <= gone

            steps = [{"at_ms": 0, "checks": [{"row": h["label"], **h["check"], "present": True} for h in holders]}]
            for q in order:
                gone.add(q)
                checks = [{**c, "expect": None} for h in holders for c in h["absent"].get(q, [])]
                checks += [{"row": h["label"], **h["check"], "present": presence(h)} for h in holders if q in h["parts"]]
                steps.append({"at_ms": stops[q][1], "pdu": q, "checks": checks})
            out.append({"pdus": [{"pdu": q, "header": rx[q]["header"], "hex": first[q],
                                  "stop_ms": stops[q][0] if q in stops else None} for q in group],
                        "steps": steps, "ms": max(e for _, e in stops.values())})
        return out

    def length_steps(self, p, cut, sids, sequences, payload, held, step):
        """A PDU whole, then its first `cut` bytes with other values (the signals beyond keep what
        they had), then longer than its length (the excess ignored), then empty, resent past its
        timeout (a reception: the values stay)."""
        def nonzero(e):
            return any(bytes(e)) if isinstance(e, bytes) else e != 0

        def other(seq, than):
            return next((e for e in seq if e != than), than)
        first = {sid: next((e for e in seq if nonzero(e) and not getattr(e, "past", b"")), seq[0])
                 for sid, seq in sequences.items()}
        second = {sid: other([e for e in sequences[sid] if not getattr(e, "past", b"")], first[sid]) for sid in sids}
        whole = payload(first)
        now = held(whole, first)
        step(whole, now, "whole")
        shorter = payload(second)[:cut]
        step(shorter, held(shorter + whole[cut:], second, now), f"shorter: its first {cut} of {p['length']} bytes")
        step(whole + b"\xa5\xa5\xa5", now, f"longer: {p['length'] + 3} bytes")
        # Past a timeout of a second at most; a longer one only shows that an empty PDU changes nothing.
        step(b"", now, "empty", 2 * p["timeout_ms"] if p["timeout_ms"] <= 1000 else 300)

    def signal_end(self, sid):
        first, count = gen_com_config.signal_span(self.matrix["rx_signals"][sid])
        return first + count

    def length_pdus(self):
        """The receive PDUs that the row test also sends shorter, longer and empty: two for each kind
        of row where there are, the shortest timeouts first; each with the byte at which its shorter
        PDU ends, where no signal of a row is cut and some lie on either side. PDUs whose rows are
        Sets to a consumed field are left out (what the provider prints is no state)."""
        chosen, counts = {}, {}
        candidates = []
        for p in self.matrix["rx_ipdus"]:
            sids = [s for s in p["signals"] if s in self.rx_rules]
            rules = [(rule, target) for s in sids for rule, target, _ in self.rx_rules[s]]
            if not rules or not p["timeout_ms"] or any(t.get("provider") for _, t in rules):
                continue
            spans = [gen_com_config.signal_span(self.matrix["rx_signals"][s]) for s in sids]
            cuts = [n for n in range(1, p["length"])
                    if not any(a < n * 8 < a + c for a, c in spans)
                    and any(a + c <= n * 8 for a, c in spans) and any(a >= n * 8 for a, c in spans)]
            if cuts:
                candidates.append((p["timeout_ms"], p["id"], cuts[len(cuts) // 2], {r.kind for r, _ in rules}))
        for _, pid, cut, kinds in sorted(candidates):
            if any(counts.get(k, 0) < 2 for k in kinds):
                chosen[pid] = cut
                for k in kinds:
                    counts[k] = counts.get(k, 0) + 1
        return chosen


# How the row test compares a shown number with the row's: a float as the same single-precision
# value, a whole number exactly, a double to the digits the tries list prints it with.
REST_NUMBERS = {"number": "double", "integer": "integer"}


def number_kind(type_name):
    """The number a SOME/IP member of the catalogue's type holds (its elements', of an array);
    None for a bool or a text."""
    element = type_name.removesuffix("[]")
    if element in ("float", "double"):
        return element
    return None if element in ("bool", "string") else "integer"


def compared(kind):
    """The keys of a check that say how its numbers are compared."""
    if kind is None:
        return {}
    return {"number": kind, "digits": pdu_rules.DOUBLE_DIGITS} if kind == "double" else {"number": kind}


def shown_text(value):
    """A value as the tries list shows it: texts quoted, a text of one repeated character by its
    count, a floating value with its point (-10000.0)."""
    if value is ABSENT:
        return "absent"
    if isinstance(value, str):
        if len(value) > 3 and len(set(value)) == 1:
            return f"{len(value)} × {json.dumps(value[0], ensure_ascii=False).replace(chr(34), chr(39))}"
        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, float):
        return pdu_rules.float_text(value)
    if isinstance(value, list):
        if len(value) > 3 and len(set(map(repr, value))) == 1:
            return f"{len(value)} × {shown_text(value[0])}"
        runs = []  # [value, count], a run of three or more shown by its count
        for v in value:
            if runs and repr(runs[-1][0]) == repr(v):
                runs[-1][1] += 1
            else:
                runs.append([v, 1])
        parts = []
        for v, n in runs:
            parts += [f"{n} × {shown_text(v)}"] if n >= 3 else [shown_text(v)] * n
        if len(parts) > 8:
            parts = parts[:6] + [f"… ({len(value)} elements)"]
        return "[" + ", ".join(parts) + "]"
    if isinstance(value, str) and len(value) > 40:
        return json.dumps(value[:24] + "…", ensure_ascii=False) + f" ({len(value)} characters)"
    return fmt(value)


def tries(model, pdus):
    """What the row test tries at each row, from its cases: ("rx"|"tx", signal) -> {row: {"rule": [(given,
    shown)], "type": [...]}}: the pairs at the rules' edges and at the type's, each once, in the
    order the test comes to them."""
    out = {}

    def add(where, row, given, shown, origins=("rule",)):
        lists = out.setdefault(where, {}).setdefault(row, {"rule": [], "type": []})
        for origin in origins:
            if (given, shown) not in lists[origin]:
                lists[origin].append((given, shown))
    for pdu in pdus:
        for step in pdu["steps"]:
            if "what" in step:
                continue
            rest = {}
            for c in step["checks"]:
                if "rest" in c:
                    rest.setdefault((c["signal"], c["label"], c["raw"], tuple(c["from"])), []).append(
                        f"`{c['property']}` {'kept ' if c['kept'] else ''}{shown_text(c['expect'])}")
                else:
                    add(("rx", c["signal"]), c["label"], str(c["raw"]), shown_text(c["expect"]), c["from"])
            for (sid, label, raw, origins), shown in rest.items():
                add(("rx", sid), label, str(raw), ", ".join(shown), origins)
    for case in model.set_cases + model.client_cases:
        for step in case["steps"]:
            if step.get("unchanged"):
                continue
            for e in step["expect"]:
                given = e["value"] if e["value"] == "left out" else shown_text(e["value"])
                add(("tx", e["signal"]), e["row"], given, carried(e), (e["from"],))
    for post in model.post_cases:
        for step in post["steps"]:
            add(("tx", post["signal"]), post["row"], json.dumps(step["text"]),
                f"raw {step['raw']}" if step["taken"] else f"refused ({step['status']}), raw {step['raw']} kept")
    return out


def finite(value):
    if isinstance(value, float):
        return math.isfinite(value)
    return all(finite(v) for v in value) if isinstance(value, list) else True


def as_json(value):
    """A case as JSON holds it: a NaN or an infinity as its name, a text (the step's bytes carry it)."""
    if isinstance(value, float) and not math.isfinite(value):
        return str(value)
    if isinstance(value, dict):
        return {k: as_json(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [as_json(v) for v in value]
    return value


# The bytes of a member's value by its wire type (binding/serialization.h): 0-3 a fixed size, 4-7
# a length field of the configured 4 bytes or of 1, 2, 4 bytes.
FIXED_BYTES = {0: 1, 1: 2, 2: 4, 3: 8}
LENGTH_BYTES = {4: 4, 5: 1, 6: 2, 7: 4}


def member_bytes(member, value):
    """One present member as the SOME/IP serialisation writes it: its tag, its length field, its value,
    all big-endian."""
    return b"".join(member_parts(member, value))


def member_parts(member, value):
    """member_bytes in its parts: the tag, the length field (if the wire type has one), the value."""
    tag = ((member.wire << 12) | member.data_id).to_bytes(2, "big")
    element = member.type_name.removesuffix("[]")
    if member.type_name == "string":
        data = value.encode("utf-8")
    elif member.type_name.endswith("[]"):
        data = b"".join((v & 0xFFFFFFFF).to_bytes(4, "big") for v in value)
    elif element == "float":
        data = struct.pack(">f", value)
    elif element == "double":
        data = struct.pack(">d", value)
    elif member.wire in FIXED_BYTES:
        size = FIXED_BYTES[member.wire]
        data = (int(value) & ((1 << (8 * size)) - 1)).to_bytes(size, "big")
    else:
        raise DocError(f"member {member.name}: no bytes for a {member.type_name} of wire type {member.wire}")
    if member.wire in LENGTH_BYTES:
        return [tag, len(data).to_bytes(LENGTH_BYTES[member.wire], "big"), data]
    if len(data) != FIXED_BYTES[member.wire]:
        raise DocError(f"member {member.name}: a {member.type_name} is no {FIXED_BYTES[member.wire]} bytes")
    return [tag, data]


def field_parts(record_type, records):
    """A field's value (records keyed by data id) as its SOME/IP payload in its parts: the list's
    length, then per record its length and its members' parts, members in their order."""
    body = []
    for record in records:
        members = [part for m in record_type.members if str(m.data_id) in record
                   for part in member_parts(m, record[str(m.data_id)])]
        body += [sum(map(len, members)).to_bytes(4, "big")] + members
    return [sum(map(len, body)).to_bytes(4, "big")] + body


def field_bytes(record_type, records):
    """A field's value (records keyed by data id) as its SOME/IP payload, members in their order."""
    return b"".join(field_parts(record_type, records))


def field_hex(record_type, records):
    """field_bytes in hex, a space between its parts, as the Set example of the document writes it."""
    return " ".join(part.hex() for part in field_parts(record_type, records))


def carried(e):
    """What a transmit signal carries, as the tries list shows it."""
    if "bytes" not in e:
        return f"raw {e['raw']}"
    data = bytes.fromhex(e["bytes"])
    if e["elements"]:
        return "elements " + shown_text(pdu_rules.elements_of(data, e["elements"]))
    return "bytes " + pdu_rules.blob_label(data)


def render_tries(model, found):
    out = [
        "# What the row test tries",
        "",
        f"Generated by `{GENERATOR}` with `pdus.md`, from the cases that `tsro_system_pdu_rows_test` runs",
        "against the gateway: do not edit. For each row of a signal, the values the test gives in turn",
        "(a receive signal's raw value; a transmit signal's member value, as a Set, the provider or a",
        "POST gives it) and what the row says the gateway shows then: the test fails where the gateway",
        "shows otherwise. A REST row shows each property it writes; *kept*: the element did not take",
        "the value, and the property keeps its last one (or stays absent).",
        "",
        "A receive signal is tried at the edges its rows name and, after them, at those of its type",
        "alone, whatever its rows read (*from its type*): a number at raw 0, 1, the middle, max − 1",
        "and max of its bits; a byte array as a text (all zero bytes, all '0', all 0xff, its full",
        "length with no zero byte, one character) and, read as a list of elements, with each edge of an",
        "element's number in every element, the first and the last element alone at the top, and the",
        "bytes right after the list at the top (the element one past it).",
        "",
        "A transmit signal is tried at the values its row names and, after them, at those of its",
        "member's type alone (*from its type*): a floating member at 0, -0.0, a fraction, the signal's",
        "largest raw value and one past, 2^32 − 1, 2^32, its type's largest finite value, both",
        "infinities and NaN; a whole member at its type's least and greatest (a list, at a list of the",
        "two); a text empty, at its length and one past it.",
    ]
    for side, title in (("rx", "Receive signals"), ("tx", "Transmit signals")):
        out += ["", f"## {title}"]
        for (where, sid) in sorted(k for k in found if k[0] == side):
            out += ["", f"### {side.capitalize()} signal {sid}", ""]
            for row, lists in found[(where, sid)].items():
                line = f"- {row}: " + " · ".join(f"{g} → {v}" for g, v in lists["rule"])
                if lists["type"]:
                    line += "; from its type: " + " · ".join(f"{g} → {v}" for g, v in lists["type"])
                out.append(line)
    out.append("")
    return "\n".join(out)


def raw_text(raw):
    return raw.label if isinstance(raw, pdu_rules.Blob) else raw


def check_key(c):
    """What a check reads, and the group that one update writes (a REST service, a SOME/IP field)."""
    if "rest" in c:
        path = c["rest"]["path"]
        return (path, tuple(c["rest"]["identity"]), c["rest"]["property"]), path.split("/")[1]
    t = c["someip"]
    return (t["service"], t["field"], tuple(sorted(t["consts"].items())), t["index"], t["member"]), \
        (t["service"], t["field"])


def merge_checks(checks):
    """A later row that writes the same REST property of the same element decides what it shows."""
    seen = {}
    for c in checks:
        seen[check_key(c)[0]] = c
    return list(seen.values())


def needs_settling(checks, before):
    """Whether a step must be held past its service's update before a look may pass it: when a
    check's raw value changes and what it shows must not (a refused or unmapped value), with no
    other check of its group changing to show that the update came. `before`: key -> (raw, expect)
    of the step before."""
    changed_groups = {check_key(c)[1] for c in checks if before.get(check_key(c)[0], (None, ABSENT))[1] != c["expect"]}
    for c in checks:
        key, group = check_key(c)
        raw, expect = before.get(key, (None, ABSENT))
        if raw != c["raw"] and expect == c["expect"] and group not in changed_groups:
            return True
    return False


def place(data, sig, raw):
    """Writes raw (a number, or the bytes of an array) into the PDU bytes at the signal."""
    first, count = gen_com_config.signal_span(sig)
    if sig["kind"] == "array":
        if not isinstance(raw, bytes):
            raise DocError(f"array signal {sig['id']}: no raw value {raw!r}")
        blob = bytes(raw)[:count // 8].ljust(count // 8, b"\0")
        data[first // 8:first // 8 + count // 8] = blob
        return
    for i in range(count):
        bit = first + i
        if (raw >> i) & 1:
            data[bit // 8] |= 1 << (bit % 8)
        else:
            data[bit // 8] &= ~(1 << (bit % 8)) & 0xFF


def read_raw(data, sig):
    """The raw value Com reads for the signal from the bytes it holds."""
    if sig["kind"] == "array":
        first, count = gen_com_config.signal_span(sig)
        blob = bytes(data[first // 8:first // 8 + count // 8])
        return pdu_rules.Blob(blob, pdu_rules.blob_label(blob))
    return gen_com_config.signal_value(sig, bytes(data))


def same_bytes(a, b):
    if isinstance(a, bytes) and isinstance(b, bytes):
        return bytes(a) == bytes(b)
    return a == b


def _ids(ids):
    return ", ".join(str(i) for i in sorted(ids)) or "—"


TRIES = "pdu_tries.md"


def tried_link(found, side, sid):
    return f"[values]({TRIES}#{side}-signal-{sid})" if (side, sid) in found else "—"


def render(model, found):
    m = model.matrix
    rx_pdus, tx_pdus = m["rx_ipdus"], m["tx_ipdus"]
    period_ms = gen_com_config.TX_PERIOD_TICKS * CYCLE_MS
    first_ms = gen_com_config.TX_FIRST_TICK * CYCLE_MS
    out = [
        "# The PDUs and what they feed",
        "",
        f"Generated by `{GENERATOR}` from the tables the gateway is built from: do not edit. After a",
        "change of the Com matrix, the catalogue or a mapping table, `python3 docs/gen_pdu_doc.py` writes",
        "it anew; the test `docs_pdu_table_current` fails while it differs. The test",
        "`tsro_system_pdu_rows_test` tries the rows against the running gateway at their edges and at",
        "those of each signal's type, and lets each supervised receive PDU time out; the column *tried*",
        f"links each signal to [the values it tries and what each row says then]({TRIES}).",
        "",
        "- [How to read it](#how-to-read-it), and the [format of the Com matrix](#the-com-matrix)",
        "- [Which service uses which PDUs](#services)",
        "- [Receive PDUs](#receive-pdus) (from the tunnel into the gateway)",
        "- [Transmit PDUs](#transmit-pdus) (from the gateway to the tunnel)",
        "",
        "## How to read it",
        "",
        "- A PDU travels through the tunnel (UDP/IPv6, to the gateway's port 12346, from it to the peer's",
        "  port 12345) behind an 8-byte header: its 32-bit header id and its 32-bit length, both",
        "  big-endian; of the length only the low 16 bits are read (a header with length `0x00010008`",
        "  and 8 bytes behind it is taken as 8 bytes). `tsro-pdu-send HEADER:HEX` sends one",
        "  (`tools/README.md`).",
        "- The PDUs of a datagram are read in turn. One whose header id no receive PDU below has is",
        "  skipped, and the others are taken; a datagram with no known header id at all is dropped,",
        "  counted and logged at warn the first time and at every power of two of the count:",
        "  `SoAd_RxIndication dropped: no known header id in the datagram count: 1`. So is, with its own",
        "  words, a datagram that is empty (`empty datagram`), that ends inside a header (`datagram",
        "  shorter than a PDU header`), whose PDU runs past its end before a known header id (`PDU length",
        "  runs past the datagram`; after one, such a PDU only ends the datagram: those before it are",
        "  taken), or that comes from another address than the tunnel's peer (`datagram from an address",
        "  other than the peer's`).",
        "- A received PDU of another length than the one given here is taken as the classic stack's",
        "  Com takes it: of a shorter one its bytes are copied, and the signals beyond them",
        "  read the bytes that were there before (the initial bytes before the first reception); of a",
        "  longer one the excess is ignored; an empty one is a reception that changes no signal and",
        "  restarts the PDU's timeout. The row test sends a few PDUs of each kind of row so.",
        "- Inside a PDU the signals are little-endian (Intel order): bit *n* of the PDU is bit *n* mod 8",
        "  of byte *n* / 8, and a signal of bits *a*–*b* has bit *a* as its least significant bit. A",
        "  16-bit signal at bytes 0–1 with the value 1000 (0x03E8) is the bytes `e8 03`; the elements of",
        "  a byte array of 16-bit values are little-endian too.",
        "- *raw* is the signal's value as Com reads it; a conversion says what the service makes of it",
        "  at every raw value, inside its range and outside. A SOME/IP member shows what its row gives",
        "  for any raw value. A REST element refuses a value outside the limits its row names: the",
        "  property then keeps its last value, or stays absent when it had none; where a value type",
        "  and a value are written together, the value type tells which property is current.",
        "- A SOME/IP field's value is a list of records; `[type 1]` names the record by its constant",
        "  member, and each member is named with its data id (the probe's `decoded` form keys members",
        "  by data id). The field's Get, Set and event ids are those of `someip_deployment.md`.",
        "- A REST element is read with `GET http://[::1]:8780/<Service>/<resource>` (all elements) or",
        "  `.../<resource>/<id>`; its properties appear from the first reception of its PDU on and",
        "  leave with the PDU's timeout. The element itself goes once every PDU that feeds it has timed",
        "  out (a PDU not received since the start has not), unless it is served from its creation on;",
        "  a SOME/IP record goes once none of the PDUs that feed it holds a value, and until then the",
        "  members of a PDU that timed out are absent. Each receive PDU's section says what its timeout",
        "  removes (*When it times out*). A sampled service updates its elements from the PDU every",
        "  *n* ms while it is received.",
        f"- Every transmit PDU is sent every {gen_com_config.TX_PERIOD_TICKS} cycles of {CYCLE_MS} ms "
        f"({period_ms} ms), the first time {first_ms} ms after",
        "  the start, with its initial bytes until a signal is written. A consumed service's transmit",
        "  PDUs are sent with their initial bytes from the start, before the service is first found;",
        "  while it is lost after that they are not sent, nor once it is found again until a value of one",
        "  of its fields arrives: an offer without a value leaves them off, however long. A field's PDUs",
        "  go on with its first value that has a record with its key (an empty value writes the",
        "  defaults only).",
        "- A Set's payload is the field's list: a 32-bit length of the list, then each record as a",
        "  32-bit length and its members, each member a 16-bit tag (wire type × 0x1000 + data id) and",
        "  its value in the bytes of its wire type, all big-endian: `00000010 0000000c 2000 00000001",
        "  2001 00000007` is one record with data id 0 = 1 and data id 1 = 7. The rows of the transmit",
        "  signals give each member's data id, type, wire type and tag; a member left out of a record",
        "  writes what its row says for \"left out\": the row's default, which need not be the signal's",
        "  initial value.",
        "- A consumed field's value, as `tsro-someip-provider` sends it (`tools/README.md`), is the same",
        "  list; its rows give each member's type, wire type and tag as the Set rows do. The provider",
        "  takes it as JSON keyed by data id or in hex. JSON has no number for NaN or an infinity (the",
        "  probe prints them `NaN`, `Infinity`, `-Infinity`, and the provider takes no JSON of them):",
        "  a float member at one of them is given in hex" + (":" if model.nan_example is None else ", e.g."),
    ]
    if model.nan_example is not None:
        service, field, record, member, hex_text = model.nan_example
        out += [f"  `{service} {field} {hex_text}`",
                f"  ({record}, `{member}` NaN; +infinity is `7f800000`, −infinity `ff800000`)."]
    else:
        out[-1] += " NaN is `7fc00000`, +infinity `7f800000`, −infinity `ff800000`."
    out += [
        "",
        "### The Com matrix",
        "",
        "`classic_stack/config/com_matrix.json` is the one source of the PDUs and signals; the build",
        "generates Com's configuration image and the routing, timeout and name tables from it",
        "(`gen_com_config.py`, `gen_pdu_tables.py`). Its keys:",
        "",
        "| key | what |",
        "|---|---|",
        "| `rx_ipdus`, `tx_ipdus` | the receive and transmit I-PDUs, in Com id order (`id` 0, 1, ...) |",
        "| `header` | the tunnel header id, as hex text |",
        "| `name` | (receive) the bus message's name, or null; shown by the PDU monitor |",
        "| `length` | bytes |",
        "| `timeout_ms` | (receive) the gateway's reception timeout: what the PDU fed is removed when it is not received for so long (its section says what); null: not supervised |",
        "| `deadline` | (receive) Com's own deadline monitoring in ms, 0 for none |",
        "| `pdur`, `soad` | the PDU's id in the PDU router (receive) and in the socket adaptor (transmit) |",
        "| `all_socons` | (transmit) sent on every connection of its group |",
        "| `mask` | index of the I-PDU's group mask in `group_masks` (lists of I-PDU group ids) |",
        "| `signals` | the ids of the I-PDU's signals |",
        "| `init` | initial bytes: byte offset → hex bytes; the other bytes are 0 |",
        "| `rx_signals`, `tx_signals` | the signals, in id order: `pdu`, `type` (`boolean`, `uint8`, `uint16`, `uint32`, `uint8[n]`) and `kind`, which places it: `field` (`lsb`, `bits`), `bit` (`bit`), `byte` (`byte`), `bytes` (`byte`, `bytes`: a little-endian integer), `array` (`byte`, `bytes`) |",
        "| `ext` | (receive) the flags of the signal's extension record in the image |",
        "| `stated`, `init_code` | (receive) facts known apart from the layout (a stated position and width, the code read before the first reception), checked against it by the generator |",
        "",
        "## Services",
        "",
        "| service | receive PDUs | transmit PDUs |",
        "|---|---|---|",
    ]
    for side, name, rx, tx in model.services:
        out.append(f"| {side} {name} | {_ids(rx)} | {_ids(tx)} |")
    out += ["", "## Receive PDUs", "", "| Rx I-PDU | header | name | length | timeout | used by |", "|---|---|---|---|---|---|"]
    for p in rx_pdus:
        timeout = f"{p['timeout_ms']} ms" if p["timeout_ms"] else "none"
        out.append(f"| [{p['id']}](#rx-i-pdu-{p['id']}) | `{p['header']}` | {p['name'] or '—'} | {p['length']} | "
                   f"{timeout} | {', '.join(sorted(model.rx_users.get(p['id'], []))) or '—'} |")
    for p in rx_pdus:
        out += ["", f"### Rx I-PDU {p['id']}", ""]
        timeout = f"timeout {p['timeout_ms']} ms" if p["timeout_ms"] else "not supervised"
        init = gen_com_config.init_bytes(p)
        out.append(f"Header `{p['header']}`, {p['name'] or 'no name'}, {bytes_text(p['length'])}, {timeout}; "
                   f"before its first reception: `{init.hex(' ')}`.")
        removed = model.timeout_words(p["id"])
        if removed:
            out += ["", f"When it times out: {removed}."]
        out += ["", "| signal | bits | type | feeds | tried |", "|---|---|---|---|---|"]
        for sid in p["signals"]:
            sig = m["rx_signals"][sid]
            feeds = "<br>".join(model.rx_feeds.get(sid, [])) or "—"
            out.append(f"| {sid} | {span_text(sig)} | {type_text(sig)} | {feeds} | {tried_link(found, 'rx', sid)} |")
    out += ["", "## Transmit PDUs", "", "| Tx I-PDU | header | length | written by |", "|---|---|---|---|"]
    for p in tx_pdus:
        out.append(f"| [{p['id']}](#tx-i-pdu-{p['id']}) | `{p['header']}` | {p['length']} | "
                   f"{', '.join(sorted(model.tx_users.get(p['id'], []))) or '—'} |")
    for p in tx_pdus:
        init = gen_com_config.init_bytes(p)
        out += ["", f"### Tx I-PDU {p['id']}", ""]
        shown = init.hex(" ") if len(init) <= 64 else init[:64].hex(" ") + f" … ({len(init)} bytes)"
        out.append(f"Header `{p['header']}`, {bytes_text(p['length'])}, sent every {period_ms} ms; "
                   f"initial bytes: `{shown}`.")
        out += ["", "| signal | bits | type | initial | written by | tried |", "|---|---|---|---|---|---|"]
        for sid in p["signals"]:
            sig = m["tx_signals"][sid]
            value = gen_com_config.signal_value(sig, init)
            initial = fmt(value) if value is not None else "bytes as above"
            writers = "<br>".join(model.tx_writers.get(sid, [])) or "—"
            out.append(f"| {sid} | {span_text(sig)} | {type_text(sig)} | {initial} | {writers} | "
                       f"{tried_link(found, 'tx', sid)} |")
    out.append("")
    return "\n".join(out)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=str(ROOT), help="the repository (default: the one this file is in)")
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    parser.add_argument("--cases", metavar="FILE",
                        help="write the row test's cases (JSON) to FILE instead of the document")
    parser.add_argument("output", nargs="?", help="default: ROOT/docs/pdus.md")
    args = parser.parse_args(argv)
    root = pathlib.Path(args.root).resolve()
    output = pathlib.Path(args.output) if args.output else root / "docs" / "pdus.md"
    try:
        model = Model(root)
        if args.cases:
            plans = model.cases()
            text = json.dumps(as_json({"pdus": plans, "timeouts": model.timeout_cases(plans),
                                       "sets": model.set_cases, "clients": model.client_cases,
                                       "posts": model.post_cases}), indent=None, separators=(",", ":"),
                              allow_nan=False) + "\n"
            path = pathlib.Path(args.cases)
            if not path.exists() or path.read_text(encoding="utf-8") != text:
                path.write_text(text, encoding="utf-8")
            return 0
        found = tries(model, model.cases())
        documents = {output: render(model, found), output.parent / TRIES: render_tries(model, found)}
    except (DocError, gen_interfaces.CatalogueError, gen_mapping.MappingError, gen_com_config.MatrixError) as e:
        print(f"gen_pdu_doc: {e}", file=sys.stderr)
        return 1
    for path, text in documents.items():
        if args.check:
            try:
                current = path.read_text(encoding="utf-8")
            except OSError as e:
                print(f"gen_pdu_doc: {e}", file=sys.stderr)
                return 1
            if current == text:
                continue
            diff = list(difflib.unified_diff(current.splitlines(), text.splitlines(), str(path), "the tables",
                                             lineterm="", n=1))
            print(f"{path} is not what {GENERATOR} makes of today's tables; run python3 {GENERATOR}", file=sys.stderr)
            print("\n".join(diff[:40]), file=sys.stderr)
            return 1
        if not path.exists() or path.read_text(encoding="utf-8") != text:
            path.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
