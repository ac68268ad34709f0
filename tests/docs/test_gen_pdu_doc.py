"""Tests of docs/gen_pdu_doc.py: its reader of the mapping tables, on small sources and on the repository."""

import os
import pathlib
import re
import shutil
import sys
import tempfile
import unittest

_ROOT = pathlib.Path(os.environ.get("TSRO_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(_ROOT / "docs"))

import gen_pdu_doc as gen  # noqa: E402
import pdu_rules as rules  # noqa: E402

# The shorthands as the services write them: a helper template with arithmetic on its signal ids,
# a helper called with a type and a constant, a Set-only field with keys, a value-type member.
_SOURCE = """
#include "gateway/mapping_table.h"
namespace someip_services {
using namespace gateway::mapping;
template <Com_SignalIdType First, Com_SignalIdType Count>
Record<Rec> Slot(std::uint32_t slot) {
    return {
        Const <&Rec::type>(slot),
        Signal<&Rec::value, unsigned char,  First + 1>(),   // a comment
        Scaled<&Rec::speed, unsigned short, First + Count * 2, 0, 510, float>(1.0f / 4, -37.5f),
    };
}
std::shared_ptr<SomeIpService<Skel>> MakeSample() {
    return MakeService<Skel>(nkt::Sample::instance_id, {
        Field<&Skel::objects>{Slot<10, 3>(1), Slot<20, 0>(2)},
        Field<&Skel::status>{
            Record<Status>{Const<&Status::elementId>(1),
                           ValueType<&Status::kind, unsigned char, 7, 0, 252, 254, 255>()},
        },
        SetOnlyField<&Skel::offset, &Offset::elementId>()
            .Key(Key{1}, {TxSignal<&Offset::seconds, unsigned int, 23, 0>(),
                          TxScaled<&Offset::minutes, unsigned char, 31, signed char>(1, -60, -60, 60, 127)}),
    });
}
}
"""


def _evaluate(source, name="MakeSample"):
    functions = gen.functions_of(gen.tokenize(source, "sample.cpp"), "sample.cpp")
    return gen.Evaluator(functions, "sample.cpp").value(functions[name].body, {})


def _rows(field):
    return [[(m.kind, m.member, m.signal) for m in r.mappers] for r in field.records]


class ReaderTest(unittest.TestCase):
    def test_a_table_with_helpers_reads_as_the_compiler_builds_it(self):
        objects, status, offset = _evaluate(_SOURCE)
        self.assertEqual((objects.name, objects.role), ("objects", "offered"))
        self.assertEqual(_rows(objects), [
            [("Const", "type", None), ("Signal", "value", 11), ("Scaled", "speed", 16)],
            [("Const", "type", None), ("Signal", "value", 21), ("Scaled", "speed", 20)],
        ])
        self.assertEqual([r.label() for r in objects.records], ["type 1", "type 2"])
        speed = objects.records[0].mappers[2].facts
        self.assertEqual((speed["factor"], speed["offset"], speed["min"], speed["max"]), (0.25, -37.5, 0, 510))
        kind = status.records[0].mappers[1]
        self.assertEqual((kind.kind, kind.signal, kind.facts["init"], kind.facts["error"]), ("ValueType", 7, 254, 255))
        self.assertEqual((offset.name, offset.role), ("offset", "set"))
        self.assertEqual(offset.records[0].label(), "elementId 1")
        self.assertEqual(_rows(offset), [[("TxSignal", "seconds", 23), ("TxScaled", "minutes", 31)]])
        self.assertEqual(gen.conversion_tx(offset.records[0].mappers[1], "int32", 8),
                         "value + 60 for value -60..60; any other value as it is, in the signal's 8 bits "
                         "(two's complement below 0); left out: 127")

    def test_what_the_reader_does_not_know_stops_it_at_its_line(self):
        cases = [
            ("an unknown mapper", "Signal<&Rec::value", "Sgnal<&Rec::value", r"9: Sgnal is no construct"),
            ("a helper that is not there", "Slot<20, 0>(2)", "Missing<20, 0>(2)", r"15: Missing is no construct"),
            ("a signal that is no number", "First + 1>()", "First + Other>()", r"9: \+ of something that is no number"),
        ]
        for what, good, bad, message in cases:
            with self.subTest(what):
                source = _SOURCE.replace(good, bad, 1)
                self.assertNotEqual(source, _SOURCE)
                with self.assertRaisesRegex(gen.DocError, r"^sample\.cpp:" + message):
                    _evaluate(source)


class RepositoryTest(unittest.TestCase):
    """The repository's own tables, read whole."""

    @classmethod
    def setUpClass(cls):
        cls.model = gen.Model(_ROOT)
        cls.text = gen.render(cls.model, gen.tries(cls.model, cls.model.cases()))

    def rx_row(self, signal):
        return next(line for line in self.text.splitlines() if line.startswith(f"| {signal} |") and "feeds" not in line)

    def test_one_pdu_reaches_a_someip_field_and_a_rest_element_with_its_layout(self):
        # Rx I-PDU 68: signal 633 is the year of the current authentic time, bytes 10-11.
        row = self.rx_row(633)
        self.assertIn("| 80–95 (bytes 10–11) | uint16 |", row)
        self.assertIn("SOME/IP AuthenticTime.times [type 1] `year` (data id 1) (Get 0x0001, event 0x8001): raw", row)
        self.assertIn("REST /AuthenticTime/times TimeObject (type CurrentAuthenticTime) `year`", row)

    def test_every_writer_of_a_transmit_signal_is_named(self):
        writers = self.model.tx_writers
        self.assertIn("a Set of SOME/IP TimemasterSynch.customerTimeOffset [elementId 1] `sequenceNr`", writers[23][0])
        self.assertIn("the value of consumed SOME/IP RouteBasedEnergyContents.rangeOnRouteValues [type 1]",
                      writers[17][0])
        self.assertIn("a POST to REST /RollingAbility/switchControls", writers[33][0])
        self.assertIn("rollingAbilitySwitch", writers[33][0])
        # Tx I-PDU 1 is written by two consumed services.
        users = self.model.tx_users[1]
        self.assertEqual(users, {"ChargingManagementExtendedSync", "RouteBasedEnergyContents"})

    def test_the_generated_mapping_and_the_helper_templates_are_read(self):
        feeds = self.model.rx_feeds
        # RouteBasedConsumption's table comes from its data file, SideAssist's radar slots from a
        # helper template (slot 1: measured 463, velocity X 475), TrailerHitchAssist's from a
        # template of another service's header.
        self.assertTrue(any("RouteBasedConsumption.additionalConsumers [mode 1]" in f for f in feeds[732]))
        self.assertTrue(any("SideAssist.relevantRearRadarObjects [type 1] `objectMeasured`" in f for f in feeds[463]))
        self.assertTrue(any("SideAssist.relevantRearRadarObjects [type 1] `objectRelativeVelocityX`" in f
                            for f in feeds[475]))
        self.assertTrue(any("TrailerHitchAssist.notifications [type 1] `value`" in f for f in feeds[0]))

    def test_a_table_that_names_a_signal_the_matrix_lacks_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            for part in ("classic_stack/config", "interfaces", "services"):
                shutil.copytree(_ROOT / part, root / part, ignore=shutil.ignore_patterns("__pycache__"))
            source = root / "services/someip/allwheeldrive/allwheeldrive_service.cpp"
            text = source.read_text(encoding="utf-8")
            source.write_text(text.replace("unsigned char, 241>", "unsigned char, 4241>"), encoding="utf-8")
            with self.assertRaisesRegex(gen.DocError, "receive signal 4241 is not in the Com matrix"):
                gen.Model(root)


class SpecialCaseTest(unittest.TestCase):
    """What a row's C++ conversion takes beyond the rules: refused, naming the row."""

    def test_a_parameter_or_a_specialisation_no_rule_handles_stops_the_reader_at_its_row(self):
        header = "services/someip/timemastersynch/timemastersynch_service.h"
        statistic = "services/someip/smartchargingstatisticsync/smartchargingstatisticsync_service.cpp"
        cases = [
            ("an unknown trait", header, "kAllZeroCharsMeanNoText<", "kAllBlanksMeanNoText<",
             r"TimemasterSynch\.atRequest \[elementId 1\] `challenge` \(StringSignal, signal 608\): "
             r"kAllBlanksMeanNoText is a special case its rules do not know"),
            ("a specialisation of another form", header, "inline constexpr bool\n    kAll",
             "inline constexpr int\n    kAll", r"timemastersynch_service\.h:17: a specialisation this reader"),
            ("one template argument more", statistic, "float, true>(0.5f", "float, true, 2>(0.5f",
             r"Scaled with 8 template and 2 call arguments: its rules know 7"),
            ("a precision no rule computes in", statistic, "float, true>(0.5f", "double, true>(0.5f",
             r"`actualSoc` \(Scaled, signal 264\): precision double"),
            ("a whole writer divided in floating point",
             "services/someip/timemastersynch/timemastersynch_service.cpp",
             "31, signed char>(1, -60", "31, float>(1, -60", r"`byMinutes` \(TxScaled, signal 31\): precision float"),
            ("a REST row of a Com type no rule reads", "services/rest/driving_range/driving_range_service.cpp",
             "m.Plain<u8>   (85, 877,", "m.Plain<u64>   (85, 877,",
             r"row of signal 877: m\.Plain<u64> with 5 arguments"),
        ]
        for what, path, good, bad, message in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                root = pathlib.Path(tmp)
                for part in ("classic_stack/config", "interfaces", "services"):
                    shutil.copytree(_ROOT / part, root / part, ignore=shutil.ignore_patterns("__pycache__"))
                gen.Model(root)  # the copy as it is reads
                source = root / path
                text = source.read_text(encoding="utf-8")
                self.assertIn(good, text)
                source.write_text(text.replace(good, bad, 1), encoding="utf-8")
                with self.assertRaisesRegex(gen.DocError, message):
                    gen.Model(root)


class CheckTest(unittest.TestCase):
    def test_check_names_the_file_that_differs(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = pathlib.Path(tmp, "pdus.md")
            self.assertEqual(gen.main(["--root", str(_ROOT), str(out)]), 0)
            self.assertEqual(gen.main(["--root", str(_ROOT), "--check", str(out)]), 0)
            out.write_text(re.sub("Header `0x0000002F`", "Header `0x0000002E`", out.read_text(encoding="utf-8")))
            self.assertEqual(gen.main(["--root", str(_ROOT), "--check", str(out)]), 1)


class RestReaderTest(unittest.TestCase):
    def test_a_rest_row_inside_a_block_comment_is_left_out(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = pathlib.Path(tmp) / "services/rest/driving_range"
            shutil.copytree(_ROOT / "services/rest/driving_range", folder)
            source = folder / "driving_range_service.cpp"
            text = source.read_text(encoding="utf-8")
            row = "m.Plain<u8>   (85, 877,"
            self.assertIn(row, text)
            before = gen.read_rest(pathlib.Path(tmp), "driving_range")
            source.write_text(text.replace(row, "/* " + row, 1).replace("&Note::SetValue);", "&Note::SetValue); */", 1),
                              encoding="utf-8")
            after = gen.read_rest(pathlib.Path(tmp), "driving_range")
            self.assertEqual([r.signal for r in before.rows if r.signal == 877], [877])
            self.assertEqual([r.signal for r in after.rows if r.signal == 877], [])


def _prop(name, **spec):
    return rules.Property(name, spec)


def _someip(kind, facts, mtype, bits, element_bits=None):
    rule = rules.someip_rule(kind, facts, mtype, bits, element_bits)
    return rule.text, lambda given, last: rule.value(given)


def _rest(kind, constants, props, bits, value_map=None):
    rule = rules.rest_rule(kind, constants, props, bits, value_map)
    return rule.text, rule.value


def _tx(kind, facts, mtype, bits):
    rule = rules.tx_rule(kind, facts, mtype, bits)
    text = rules.tx_text(kind, facts, mtype, bits, rules.MEMBER_BITS.get(mtype, 32))
    return text, lambda given, last: rule.raw(given)


_A = rules.ABSENT
_VALUE_TYPES = ["Init", "Error", "PhysicalValue", "LogicalValue"]

# Each kind of rule: what a phrase of its words says, as the values it gives at the edges it names
# (given, what was shown before, what is shown then; a transmit rule's raw value). Words edited
# away from their values, or values from their words, fail here.
_WORDS = [
    ("a bool member", _someip("Signal", {}, "bool", 2), "true for raw ≠ 0, else false",
     [(0, _A, False), (3, _A, True)]),
    ("a member narrower than its signal", _someip("Signal", {}, "int8", 16), "raw (its low 8 bits, as a signed number)",
     [(0x1FF, _A, -1), (0x7F, _A, 127)]),
    ("a scaled member", _someip("Scaled", {"min": 0, "max": 100, "factor": 0.1, "offset": -5.0, "precision": "float"},
                                "float", 8),
     "raw × 0.1 − 5 for raw 0..100 in single precision; any other raw value as it is",
     [(3, _A, rules.f32(3 * rules.f32(0.1) - 5)), (101, _A, 101.0), (255, _A, 255.0)]),
    ("a scaled whole member", _someip("Scaled", {"min": 0, "max": 100, "factor": 2, "offset": -300,
                                                 "precision": "float"}, "int8", 8),
     "truncated toward zero and held inside the member's type", [(0, _A, -128), (100, _A, -100)]),
    ("a value-type member", _someip("ValueType", {"min": 0, "max": 252, "init": 254, "error": 255}, "uint8", 8),
     "1 for raw 254, 2 for raw 255, 4 for raw 0..252, else 3",
     [(254, _A, 1), (255, _A, 2), (252, _A, 4), (253, _A, 3)]),
    ("an array member", _someip("ArraySignal", {"min": 0, "max": 100, "factor": 2, "offset": 1, "size": 3,
                                                "com": "unsigned short"}, "int32[]", 48, 16),
     "each element e as e × 2 + 1 for e 0..100 (32-bit integers), any other element as it is",
     [(("fill", 5, 2), _A, [11] * 3), (("fill", 101, 2), _A, [101] * 3)]),
    ("a text member with the all-'0' rule",
     _someip("StringSignal", {"size": 4, "traits": {"kAllZeroCharsMeanNoText": True}}, "string", 32),
     "text of 4 bytes up to the first zero byte; absent while all 4 bytes are the character '0'",
     [("ab", _A, "ab"), ("0000", _A, _A), ("000", _A, "000")]),
    ("a REST property with limits", _rest("Plain", None, [_prop("p", type="integer", minimum=0, maximum=100)], 8),
     "`p` 0..100 only: another value is refused and the property keeps its last value (absent before the first)",
     [(101, {"p": _A}, {"p": _A}), (101, {"p": 7}, {"p": 7}), (100, {"p": 7}, {"p": 100})]),
    ("a REST text by raw value", _rest("Mapped", None, [_prop("m", type="string", enum=["a", "b"])], 2,
                                       {0: "a", 1: "c"}),
     "text by raw value: 0 a, 1 c; another raw value is not taken (warned), the property keeps its last value; "
     "the element refuses c and keeps its last value",
     [(0, {"m": _A}, {"m": "a"}), (2, {"m": "a"}, {"m": "a"}), (1, {"m": "a"}, {"m": "a"})]),
    ("a REST scaled whole property", _rest("Scaled", (1, 0.5, 0, 10), [_prop("w", type="integer")], 8),
     "raw × 0.5 + 1, truncated toward zero for raw 0..10, any other raw value as it is",
     [(3, {}, {"w": 2}), (11, {}, {"w": 11})]),
    ("a REST value and its type", _rest("ValType", (0, 1, 254, 255, 0, 200),
                                        [_prop("v", type="integer"),
                                         _prop("t", type="string", enum=["Init", "Error", "PhysicalValue"])], 8),
     "a value type the element refuses leaves both properties as they were",
     [(201, {"v": 5, "t": "PhysicalValue"}, {"v": 5, "t": "PhysicalValue"}), (7, {}, {"v": 7, "t": "PhysicalValue"})]),
    ("a REST real and whole value", _rest("Values", (0, 0.5, 254, 255, 0, 200),
                                          [_prop("t", type="string", enum=_VALUE_TYPES), _prop("r", type="number"),
                                           _prop("i", type="integer")], 8),
     "`i` the same rounded to a whole number", [(3, {}, {"t": "PhysicalValue", "r": 1.5, "i": 2})]),
    ("a signed writer", _tx("TxSignal", {"init": 9, "com": "unsigned int"}, "int32", 32),
     "the value (two's complement below 0); left out: 9", [(-1, _A, 0xFFFFFFFF), (_A, _A, 9)]),
    ("a writer narrower than its member", _tx("TxSignal", {"init": 0, "com": "unsigned char"}, "uint16", 8),
     "the value (the low 8 bits)", [(0x1FF, _A, 0xFF)]),
    ("a scaled float writer", _tx("TxScaled", {"min": 0.0, "max": 51.1, "factor": 0.1, "offset": 0.0, "init": 0,
                                               "com": "unsigned short", "precision": "float"}, "float", 16),
     "value / 0.1 in single precision, rounded (a half away from zero) for value 0..51.1; any other value truncated "
     "to a whole number (below 0: 0)", [(25.05, _A, 250), (51.1, _A, 511), (52.7, _A, 52), (-1.5, _A, 0)]),
    ("a scaled whole writer", _tx("TxScaled", {"min": -10, "max": 10, "factor": 2, "offset": 0, "init": 0,
                                               "com": "unsigned char", "precision": "int"}, "int32", 8),
     "value / 2 (integer division, toward zero) for value -10..10; any other value as it is, in the signal's 8 bits "
     "(two's complement below 0)", [(-7, _A, 253), (7, _A, 3), (-11, _A, 245), (300, _A, 44)]),
    ("a mapped writer", _tx("TxMapped", {"init": 7, "pairs": [(0, 5), (1, 6)], "com": "unsigned char"}, "uint32", 8),
     "enumeration to raw: 0 → 5, 1 → 6; another value and left out: 7", [(0, _A, 5), (2, _A, 7), (_A, _A, 7)]),
]


class RulesTest(unittest.TestCase):
    """The rules at the edges of their ranges, where the words and the values must say one thing."""

    def test_each_kind_of_rule_gives_at_its_edges_what_its_words_say(self):
        for what, (text, value), words, edges in _WORDS:
            with self.subTest(what):
                self.assertIn(words, text)
                for given, last, shown in edges:
                    self.assertEqual(value(given, last), shown, given)

    def test_a_value_type_code_that_an_earlier_one_takes_is_marked_never(self):
        rule = rules.someip_rule("ValueType", {"min": 0, "max": 63, "init": 63, "error": 63}, "uint8", 6)
        self.assertIn("1 for raw 63, 2: never, raw 63 is 1, 4 for raw 0..63 other than 63, else 3", rule.text)
        self.assertEqual([rule.value(r) for r in (63, 0, 62)], [1, 4, 4])

    def test_a_rest_element_refuses_what_its_model_does_not_take_and_keeps_its_last_value(self):
        props = [_prop("valueType", type="string", enum=["Init", "Error", "LogicalValue", "PhysicalValue"]),
                 _prop("physicalValue", type="integer", minimum=0, maximum=2044),
                 _prop("logicalValue", type="integer", minimum=2045, maximum=2045)]
        rule = rules.rest_rule("Values", (0, 1, 2046, 2047, 0, 2044), props, 11)
        shown = {p.name: rules.ABSENT for p in props}
        for raw, physical, logical, kind in [(2045, None, 2045, "LogicalValue"), (500, 500, 2045, "PhysicalValue"),
                                             (2047, 500, 2045, "Error")]:
            shown = rule.value(raw, shown)
            self.assertEqual((shown["physicalValue"], shown["logicalValue"], shown["valueType"]),
                             (physical, logical, kind), raw)
        self.assertIn("`logicalValue` 2045..2045 only: another value is refused", rule.text)
        self.assertEqual(rule.edges[0], 2045, "an out-of-range value first shows the property absent")

    def test_conversions_written_alike_differ_where_the_code_does(self):
        whole = rules.rest_rule("ScaledInt", (0, 0.5, 0, 200), [_prop("w", type="integer")], 8)
        real = rules.rest_rule("Scaled", (0, 0.5, 0, 200), [_prop("w", type="number")], 8)
        self.assertIn("factor 0.5 taken as 0", whole.text)
        self.assertEqual((whole.value(7, {})["w"], real.value(7, {})["w"]), (0, 3.5))
        self.assertEqual((whole.value(201, {})["w"], real.value(201, {})["w"]), (201, 201.0))
        mapped = rules.rest_rule("Mapped", None, [_prop("m", type="string", enum=["a", "b"])], 2, {0: "a", 1: "b"})
        self.assertIn("text by raw value: 0 a, 1 b; another raw value is not taken", mapped.text)
        self.assertEqual(mapped.value(3, {"m": "b"}), {"m": "b"})

    def test_a_scaled_member_outside_its_range_shows_the_raw_value_and_inside_a_truncated_one(self):
        rule = rules.someip_rule("Scaled", {"min": 0, "max": 100, "factor": 0.5, "offset": -10.0,
                                            "precision": "float"}, "int8", 8)
        self.assertEqual([rule.value(r) for r in (0, 3, 100, 101, 255)], [-10, -8, 40, 101, -1])
        self.assertIn("truncated toward zero", rule.text)


if __name__ == "__main__":
    unittest.main()
