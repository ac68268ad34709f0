"""Tests of services/someip/gen_mapping.py and of the repository's mapping data files."""

import copy
import json
import os
import pathlib
import struct
import sys
import tempfile
import unittest

_ROOT = pathlib.Path(os.environ.get("TSRO_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[3]))
sys.path.insert(0, str(_ROOT / "services" / "someip"))

import gen_mapping  # noqa: E402

_RBC = _ROOT / "services/someip/routebasedconsumption/routebasedconsumption_mapping.json"


def _bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def _mappers(field):
    """(kind, member, signal) of every mapper of every record, in writing order; constants as 'const'."""
    for keys, signals in field.records:
        yield [("const", k, v) for k, v in keys] + [(m.kind, m.name, signals[m.family]) for m in field.members]


class RouteBasedConsumptionDataTest(unittest.TestCase):
    """The data file against the rules of the service's mapping."""

    def setUp(self):
        self.mapping = gen_mapping.load(_ROOT / "interfaces", _RBC)
        self.fields = {f.name: f for f in self.mapping.fields}

    def test_counts_and_signals(self):
        records = [r for f in self.mapping.fields for r in _mappers(f)]
        kinds = [m[0] for r in records for m in r]
        self.assertEqual(len(records), 76)
        self.assertEqual([len(f.records) for f in self.mapping.fields], [4, 40, 1, 2, 1, 7, 4, 4, 10, 2, 1])
        self.assertEqual((kinds.count("const"), kinds.count("scaled"), kinds.count("signal"),
                          kinds.count("valuetype")), (156, 116, 54, 30))
        signals = {m[2] for r in records for m in r if m[0] != "const"}
        self.assertEqual(signals, set(range(732, 876)) - {840, 842, 843, 856})

    def test_scaling_and_value_type_limits(self):
        for field in self.mapping.fields:
            for m in field.members:
                where = f"{field.name}.{m.name}"
                if m.kind == "scaled":
                    self.assertIn(_bits(m.factor), {0x3D4CCCCD, 0x3A83126F, 0x3C23D70A}, where)
                    self.assertEqual(m.offset, 0.0, where)
                    self.assertEqual((m.min, m.max), (0, 65519) if m.com == "uint16" else (0, 100), where)
                if m.kind == "valuetype":
                    expected = {"energyContents": (0, 65519, 65535, 65535), "residualEnergies": (0, 65519, 65533, 65533),
                                "roadConsumptionValues": (0, 65519, 65535, 65535),
                                "slopeConsumptionValues": (0, 65519, 65535, 65535),
                                "setupRealSpeedRatios": (0, 100, 254, 254), "setupSpeedLimits": (0, 250, 254, 255),
                                "setupSpeedThresholds": (0, 250, 254, 254)}[field.name]
                    self.assertEqual((m.min, m.max, m.init, m.error), expected, where)
        factors = {f.name: {_bits(m.factor) for m in f.members if m.kind == "scaled"} for f in self.mapping.fields}
        self.assertEqual(factors["consumptionValues"], {0x3A83126F})
        self.assertEqual(factors["energyContents"], {0x3D4CCCCD})
        self.assertEqual(factors["residualEnergies"], {0x3D4CCCCD})

    def test_keys_and_signal_rules(self):
        cv = self.fields["consumptionValues"]
        base = {1: 754, 2: 814, 3: 774, 4: 794}
        for n, (keys, signals) in enumerate(cv.records, 1):
            mode, tresh = (n - 1) // 10 + 1, (n - 1) % 10 + 1
            k = 0 if tresh == 1 else 1 if tresh == 10 else tresh
            self.assertEqual(keys, [("elementId", 11 * (mode - 1) + tresh), ("treshHold", tresh), ("mode", mode)])
            self.assertEqual((signals["P"], signals["R"]), (base[mode] + k, base[mode] + k + 10))
        ac = self.fields["additionalConsumers"]
        for (keys, s), b in zip(ac.records, (732, 744, 736, 740)):
            first, second = (s["I"], s["B"]) if keys[0][1] == 1 else (s["B"], s["I"])
            self.assertEqual((first, second, s["R"], s["C"]), (b, b + 1, b + 2, b + 3))
        for keys, s in self.fields["roadConsumptionValues"].records[:6]:
            self.assertEqual(s["U"], s["V"] + 96)
        for keys, s in self.fields["setupRealSpeedRatios"].records:
            self.assertEqual((s["X"], s["Y"]), (856 + keys[0][1], 860 + keys[0][1]))
        thresholds = [s["S"] for _, s in self.fields["setupSpeedThresholds"].records]
        self.assertEqual(thresholds, [865, 867, 868, 869, 870, 871, 872, 873, 874, 866])
        self.assertEqual([s["S"] for _, s in self.fields["setupSpeedLimits"].records], [851, 854, 852, 853])
        self.assertEqual([k[0][1] for k, _ in self.fields["roadConsumptionValues"].records], list(range(7)))

    def test_renders_factor_then_offset_and_keys_first(self):
        text = gen_mapping.render(self.mapping)
        self.assertIn("Record<R1>{Const<&R1::elementId>(21), Const<&R1::treshHold>(10), Const<&R1::mode>(2), "
                      "Scaled<&R1::psdConsumption, unsigned short, 815, 0, 65519, float>(0.001F, 0.0F), ", text)
        self.assertIn("ValueType<&R7::valueType, unsigned char, 854, 0, 250, 254, 255>()", text)
        self.assertIn("Signal<&R10::isActive, unsigned char, 841>()", text)
        self.assertEqual(text.count("Record<"), 76)


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        self.data = json.loads(_RBC.read_text(encoding="utf-8"))

    def _load(self, data):
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp, "routebasedconsumption_mapping.json")
            path.write_text(json.dumps(data), encoding="utf-8")
            return gen_mapping.load(_ROOT / "interfaces", path)

    def test_float_literals_round_to_the_same_single(self):
        for value in (0.01, 0.05, 0.001, 0.0, 1.0, 1e-7):
            text = gen_mapping._float(value)
            self.assertEqual(_bits(float(text[:-1])), _bits(value), text)

    def test_bad_entries_are_refused_naming_the_place(self):
        def member(d):
            return d["fields"][3]["members"][0]

        cases = [
            ("unknown kind", lambda d: member(d).update(kind="linear"), "field energyContents member 0: kind"),
            ("missing factor", lambda d: member(d).pop("factor"), "exactly the keys"),
            ("no such member", lambda d: member(d).update(member="nope"), "no member of DT_energyContents_struct"),
            ("raw beyond its type", lambda d: member(d).update(max=70000), "max 70000"),
            ("8-bit limit on 8-bit", lambda d: d["fields"][7]["members"][0].update(init=256), "init 256"),
            ("family without signal", lambda d: d["fields"][3]["records"][0].pop("S"), "record 0: needs a signal"),
            ("key missing", lambda d: d["fields"][3]["records"][1].pop("type"), "record 1: keys and members"),
            ("member twice", lambda d: d["fields"][3]["members"].append(copy.deepcopy(member(d))), "mapped twice"),
            ("fields out of order", lambda d: d["fields"].reverse(), "expected field 'additionalConsumers'"),
            ("field missing", lambda d: d["fields"].pop(), "maps 10 fields"),
            ("unknown top-level key", lambda d: d.update(instance_id="X"), "exactly the keys interface, fields"),
        ]
        for name, mutate, message in cases:
            with self.subTest(name):
                data = copy.deepcopy(self.data)
                mutate(data)
                with self.assertRaises(gen_mapping.MappingError) as caught:
                    self._load(data)
                self.assertIn(message, str(caught.exception))

    def test_main_writes_the_header_once(self):
        with tempfile.TemporaryDirectory() as out:
            self.assertEqual(gen_mapping.main(["--catalogue", str(_ROOT / "interfaces"), "--output", out, str(_RBC)]), 0)
            header = pathlib.Path(out, "services/someip/routebasedconsumption/routebasedconsumption_mapping.h")
            first = header.stat().st_mtime_ns
            gen_mapping.main(["--catalogue", str(_ROOT / "interfaces"), "--output", out, str(_RBC)])
            self.assertEqual(header.stat().st_mtime_ns, first, "unchanged text is not rewritten")


if __name__ == "__main__":
    unittest.main()
