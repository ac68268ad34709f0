"""Tests of docs/gen_pdu_doc.py: its reader of the mapping tables, on small sources and on the repository."""

import contextlib
import io
import math
import os
import pathlib
import random
import re
import shutil
import struct
import sys
import tempfile
import types
import unittest
from fractions import Fraction
from unittest import mock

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
        Scaled<&Rec::level, unsigned short, First + 2, 0, 510>(2, -10),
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
            [("Const", "type", None), ("Signal", "value", 11), ("Scaled", "speed", 16), ("Scaled", "level", 12)],
            [("Const", "type", None), ("Signal", "value", 21), ("Scaled", "speed", 20), ("Scaled", "level", 22)],
        ])
        self.assertEqual([r.label() for r in objects.records], ["type 1", "type 2"])
        speed = objects.records[0].mappers[2].facts
        self.assertEqual((speed["factor"], speed["offset"], speed["min"], speed["max"]), (0.25, -37.5, 0, 510))
        self.assertIsInstance(speed["factor"], rules.F32, "1.0f / 4 is a float")
        # A precision left to the call's arguments is theirs: 2 and -10 are ints, computed in 32-bit integers.
        level = objects.records[0].mappers[3]
        self.assertEqual(level.facts["precision"], "int")
        rule = rules.someip_rule("Scaled", level.facts, "int32", 16)
        self.assertIn("2 − 10 for raw 0..510 in 32-bit integers", rule.text)
        self.assertEqual([rule.value(r) for r in (0, 510)], [-10, 1010])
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
            ("a helper that is not there", "Slot<20, 0>(2)", "Missing<20, 0>(2)", r"16: Missing is no construct"),
            ("a signal that is no number", "First + 1>()", "First + Other>()", r"9: \+ of something that is no number"),
            ("a constant the reader cannot value", "(1.0f / 4, -37.5f)", "(kStep, -37.5f)",
             r"10: Scaled factor: kStep is no number"),
            ("a precision of two types", "(2, -10)", "(2, -10.0f)", r"11: Scaled: its precision is left to its factor "
                                                                  r"and offset, which are of float and int"),
            ("an octal literal with a digit 9", "First + 1>()", "First + 09>()",
             r"9: literal 09 is octal with a digit 8 or 9"),
            ("a Com type the rules give no size", "Signal<&Rec::value, unsigned char,",
             "Signal<&Rec::value, std::uint64_t,", r"9: Signal: Com type std::uint64_t: its rules know"),
            ("a writer's Com type the rules give no size", "seconds, unsigned int, 23",
             "seconds, unsigned long, 23", r"22: TxSignal: Com type unsigned long: its rules know"),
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
        cls.cases = cls.model.cases()
        cls.found = gen.tries(cls.model, cls.cases)
        cls.text = gen.render(cls.model, cls.found)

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

    def test_every_member_a_transmit_row_writes_is_given_with_its_type_wire_type_and_tag(self):
        # A consumed member as a Set's: a value given in hex needs them.
        self.assertIn("RouteBasedEnergyContents.rangeOnRouteValues [type 1] `value` (data id 1, uint32, wire type 2: "
                      "32 bits, tag `2001`)", self.model.tx_writers[17][0])
        typed = re.compile(r"`\w+` \(data id \d+, (uint32 enumeration|[a-z0-9]+(\[\])?), wire type \d: [^,]+, "
                           r"tag `[0-9a-f]{4}`\)")
        for sid, writers in self.model.tx_writers.items():
            for text in writers:
                if "SOME/IP" in text:
                    self.assertRegex(text, typed, f"Tx signal {sid}")

    def test_the_hex_form_of_a_nan_is_given_with_the_fields_bytes(self):
        m = re.search(r"JSON has no number for NaN or an infinity.*?e\.g\. `(\w+) (\w+) ([0-9a-f ]+)` \((\w+) (\d+), "
                      r"`(\w+)` NaN", " ".join(self.text.split()))
        self.assertIsNotNone(m, "the words on NaN in hex")
        service, field, hex_text, key, key_value, member = m.groups()
        iface = next(i for i in self.model.interfaces if i.name == service and not i.provided)
        record_type = gen.catalogue_field(iface, field).record
        data_id = {x.name: str(x.data_id) for x in record_type.members}
        self.assertEqual(next(x.type_name for x in record_type.members if x.name == member), "float")
        self.assertEqual(bytes.fromhex(hex_text),
                         gen.field_bytes(record_type, [{data_id[key]: int(key_value), data_id[member]: math.nan}]))

    def test_a_consumed_service_found_again_without_a_value_leaves_its_pdus_off(self):
        said = ("nor once it is found again until a value of one of its fields arrives: an offer without a value "
                "leaves them off, however long")
        self.assertTrue(said in " ".join(self.text.split()), said)

    def test_a_datagram_without_a_known_header_id_is_said_dropped_as_the_gateway_logs_it(self):
        soad = (_ROOT / "classic_stack/SoAd.cpp").read_text(encoding="utf-8")
        texts = re.findall(r'"([^"]+)"', re.search(r"SoAd_RxDropTexts\[[^]]*\] = \{(.*?)\};", soad, re.S).group(1))
        self.assertIn("no known header id in the datagram", texts)
        words = " ".join(self.text.split())
        self.assertTrue("One whose header id no receive PDU below has is skipped, and the others are taken" in words)
        for text in texts:
            self.assertTrue(f"`{text}`" in words or f"`SoAd_RxIndication dropped: {text} count: 1`" in words, text)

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

    def test_every_phrase_the_rows_hold_is_tied_to_its_values_by_a_words_case(self):
        covered = {phrase for phrase, *_ in _WORDS}
        self.assertIn("set-unknown-key", self.model.phrases)
        self.assertEqual(sorted(self.model.phrases - covered), [], "phrases without a case in _WORDS")

    def test_every_receive_signal_is_tried_at_the_edges_of_its_type_whatever_its_rows_read(self):
        tried = {}
        for pdu in self.cases:
            for step in pdu["steps"]:
                for c in step["checks"]:
                    if "type" in c["from"]:
                        tried.setdefault(c["signal"], set()).add(c["raw"])
        lists = set()
        for sid in self.model.rx_rules:
            sig = self.model.matrix["rx_signals"][sid]
            bits = gen.signal_bits(sig)
            if sig["kind"] == "array":
                n = bits // 8
                letters = "".join(chr(ord("A") + i % 26) for i in range(n))
                edges = {f"{n} × 0x00", f"{n} × '0'", f"{n} × 0xff", '"a"',
                         f'"{letters}"' if n <= 26 else f"{n} × the letters A–Z in turn"}
                # Read as a list of the element width its rows read: the first and the last
                # element alone at the top, and the bytes one past the list. Where lists lie side
                # by side in a PDU, the bytes past one fall into the next at the same step, which
                # is then not tried alone: those two edges are looked for among all the lists.
                for width in {r.element_width for r, _, _ in self.model.rx_rules[sid]
                              if getattr(r, "element_width", None)}:
                    top, after = (1 << 8 * width) - 1, "the byte" if width == 1 else f"the {width} bytes"
                    edges.add(f"element 0 {top}, the others 0")
                    lists.add(f"element {n // width - 1} {top}, the others 0")
                    lists.add(f"every element 0, {after} after them 0x{'ff' * width}")
            else:
                edges = {0, 1, 1 << (bits - 1), (1 << bits) - 2, (1 << bits) - 1} if bits > 1 else {0, 1}
            self.assertLessEqual(edges, tried.get(sid, set()), f"Rx signal {sid}")
        self.assertLessEqual(lists, set().union(*tried.values()))

    def test_a_timeout_says_which_elements_and_records_go_and_which_only_lose_properties(self):
        words = self.model.timeout_words(36)
        self.assertIn("REST /CruiseControl/speedLimitInfo SpeedLimitInfoObject (elementId 1) goes", words)
        self.assertIn("REST /Powertrain/displayValues DisplayValueObject (elementId 1) stays without "
                      "`recuperationLevel` until Rx I-PDU 39 and 43 have timed out too", words)
        self.assertIn("SystemStatusForHMIObject (elementId 1) stays (it is served from its creation on) without "
                      "`mainSwitch`", self.model.timeout_words(37))
        self.assertIn("SOME/IP AllWheelDrive.notifications [type 1] goes", words)
        self.assertEqual(self.model.timeout_words(next(p["id"] for p in self.model.matrix["rx_ipdus"]
                                                       if not p["timeout_ms"])), "")
        self.assertIn("When it times out: REST /CruiseControl/speedLimitInfo", self.text)

    def test_the_timeout_steps_see_what_the_words_say(self):
        groups = self.model.timeout_cases(self.cases)
        powertrain = next(g for g in groups if 36 in [p["pdu"] for p in g["pdus"]])
        display = [(s["pdu"], c["present"]) for s in powertrain["steps"][1:] for c in s["checks"]
                   if c.get("rest", {}).get("path") == "/Powertrain/displayValues" and "present" in c]
        self.assertEqual(display, [(39, True), (43, True), (36, False)], "the element goes with the last of its PDUs")
        for group in groups:
            for step in group["steps"][1:]:
                sentences = self.model.timeout_words(step["pdu"]).split("; ")
                for c in step["checks"]:
                    if "present" not in c:
                        continue
                    h = next(h for h in self.model.holders.values() if h["label"] == c["row"])
                    said = [s for s in sentences if s.startswith(h["label"] + " ") or
                            (s.startswith(h["group"] + " ") and h["one"] in s)]
                    with self.subTest(c["row"], pdu=step["pdu"]):
                        self.assertEqual(len(said), 1, sentences)
                        if h["presence"] == "creation":
                            self.assertIn(" stays (it is served from its creation on)", said[0])
                            self.assertTrue(c["present"])
                        elif len(h["parts"]) == 1:
                            self.assertRegex(said[0], r" go(es)?$")
                            self.assertFalse(c["present"])
                        else:
                            # It stays without the PDU's part until its other PDUs time out too.
                            self.assertRegex(said[0], r" stays without .*, (then|else) it goes$")
                            self.assertEqual(c["present"], not set(h["parts"]) <= self.expired(group, step))

    @staticmethod
    def expired(group, step):
        pdus = [s["pdu"] for s in group["steps"][1:]]
        return set(pdus[:pdus.index(step["pdu"]) + 1])

    def test_a_member_computed_in_another_type_names_both(self):
        row = self.rx_row(208)
        self.assertIn("`currentSpeedrpm` (data id 4) (Get 0x0001, event 0x8001): raw − 10000 for raw 0..32765 in "
                      "32-bit integers; any other raw value as it is; each into the member's float: -10000.0 at raw 0",
                      row)
        tried = self.found[("rx", 208)]["ElectricDrive.electricDrives [driveID 1] `currentSpeedrpm`"]
        self.assertIn(("0", "-10000.0"), tried["rule"])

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
            ("an element's presence the reader does not know", "services/rest/cruise_control/cruise_control_service.cpp",
             "mapping::Presence::kFromCreation", "mapping::Presence::kWhileShown",
             r"element m_SystemStatus: mapping::Presence::kWhileShown, .*: its reader knows a presence"),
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


def _copy(tmp):
    root = pathlib.Path(tmp)
    for part in ("classic_stack/config", "interfaces", "services"):
        shutil.copytree(_ROOT / part, root / part, ignore=shutil.ignore_patterns("__pycache__"))
    return root


def _edit(path, good, bad):
    text = path.read_text(encoding="utf-8")
    assert good in text, good
    path.write_text(text.replace(good, bad, 1), encoding="utf-8")


_TIME = pathlib.Path("services/someip/timemastersynch")
_CHALLENGE = re.compile(r"template <>\s*inline constexpr bool\s*kAllZeroCharsMeanNoText<[^>]*> = true;")


class IncludeTest(unittest.TestCase):
    """The specialisations a row's conversion sees: those of every project header its source
    includes, at any depth, as the compiler finds them."""

    def test_a_specialisation_in_a_header_of_a_header_is_read(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = _copy(tmp)
            header = root / _TIME / "timemastersynch_service.h"
            text = header.read_text(encoding="utf-8")
            trait = _CHALLENGE.search(text).group()
            services = '#include "services/someip/someip_services.h"'
            header.write_text(_CHALLENGE.sub("", text).replace(
                services, services + '\n#include "services/someip/timemastersynch/text_rules.h"'), encoding="utf-8")
            (root / _TIME / "text_rules.h").write_text(
                '#include "gateway/someip_struct_member.h"\n#include "interfaces/timemastersynch/timemastersynch.h"\n'
                + trait + "\n", encoding="utf-8")
            model = gen.Model(root)
            self.assertIn("absent while all 44 bytes are the character '0'", model.rx_feeds[608][0])

    def test_a_specialisation_no_row_reads_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = _copy(tmp)
            _edit(root / "services/someip/trailerassist/trailerassist_service.h", "namespace someip_services {",
                  "template <>\ninline constexpr bool kAllZeroCharsMeanNoText<&Gone::text> = true;\n"
                  "namespace someip_services {")
            with self.assertRaisesRegex(gen.DocError, r"trailerassist_service\.h:\d+: kAllZeroCharsMeanNoText of "
                                                      r"Gone::text, which no row reads"):
                gen.Model(root)

    def test_what_the_rules_do_not_see_is_tried_from_the_type(self):
        # Without the specialisation the row says a text of '0's; the row test still sends all '0',
        # where the gateway, if it kept the rule, shows no text, and fails.
        with tempfile.TemporaryDirectory() as tmp:
            root = _copy(tmp)
            header = root / _TIME / "timemastersynch_service.h"
            header.write_text(_CHALLENGE.sub("", header.read_text(encoding="utf-8")), encoding="utf-8")
            model = gen.Model(root)
            self.assertNotIn("character '0'", model.rx_feeds[608][0])
            shown = [c["expect"] for pdu in model.cases() for step in pdu["steps"] for c in step["checks"]
                     if c["signal"] == 608 and c["raw"] == "44 × '0'"]
            self.assertIn("0" * 44, shown)


class ConstantTest(unittest.TestCase):
    """A REST row's constants in their declared types, and one the reader cannot value."""

    def _consumption(self, good, bad):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            shutil.copytree(_ROOT / "services/rest/driving_range", root / "services/rest/driving_range")
            _edit(root / "services/rest/driving_range/driving_range_service.cpp", good, bad)
            svc = gen.read_rest(root, "driving_range")
            row = next(r for r in svc.rows if r.signal == 724)
            sig = RepositoryTest.model.matrix["rx_signals"][724] if hasattr(RepositoryTest, "model") else \
                {"kind": "field", "lsb": 0, "bits": 11}
            return gen.rest_rule(svc, row, sig, root)

    def test_a_float_factor_computes_in_single_precision(self):
        declared = "ValueType<u8, double, u16, u16, u8, u16> kConsumption{0, 0.1, 2047"
        double = self._consumption(declared, declared)
        single = self._consumption(declared, "ValueType<u8, float, u16, u16, u8, u16> kConsumption{0, 0.1f, 2047")
        # 2044 × 0.1f is 204.40000915527344 in single precision: above the element's 204.4, refused.
        self.assertEqual(double.value(2044, {})["physicalValue"], 204.4)
        self.assertNotIn("physicalValue", single.value(2044, {}))
        self.assertIn("raw × 0.1 in single precision for raw 0..2044", single.text)
        self.assertNotIn("single precision", double.text)

    def test_an_unknown_named_constant_stops_the_generator_naming_the_row(self):
        with self.assertRaisesRegex(gen.DocError, r"driving_range_service\.cpp: row of signal 724: kStep in the "
                                                  r"constants kConsumption is no number"):
            self._consumption("kConsumption{0, 0.1,", "kConsumption{0, kStep,")
        with tempfile.TemporaryDirectory() as tmp:
            root = _copy(tmp)
            _edit(root / "services/rest/driving_range/driving_range_service.cpp", "kConsumption{0, 0.1,",
                  "kConsumption{0, kStep,")
            said = io.StringIO()
            with contextlib.redirect_stderr(said):
                self.assertEqual(gen.main(["--root", str(root), "--check"]), 1)
            self.assertEqual(len(said.getvalue().splitlines()), 1, said.getvalue())
            self.assertIn("row of signal 724: kStep", said.getvalue())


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


def _set_keys(key_member, keys):
    rule = rules.SetKeyRule(key_member, keys)
    return rule.text, lambda key, last: (rule.writes(key), rule.reply_code)


def _post(values):
    rule = rules.PostRule(values)
    return rule.text, rule.raw


def _fill(e, width, count):
    return rules.fill_blob(e, width, count)


def _same(a, b):
    """Equal, and a floating value where the other is one (-10000.0 is no -10000)."""
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return len(a) == len(b) and all(_same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(_same(a[k], b[k]) for k in a)
    if isinstance(a, bool) or isinstance(b, bool):
        return a is b
    return a == b and isinstance(a, float) == isinstance(b, float)


_A = rules.ABSENT
_VALUE_TYPES = ["Init", "Error", "PhysicalValue", "LogicalValue"]
_F = rules.F32
# A 32-bit raw value the float mapper rounds before one fused multiply-add (fmaf): computing in
# doubles from the whole raw value gives 3975516672.
_FMAF = rules.literal("1.0000138f").value

# Each phrase the rules write: the words and the values they give at the edges the words name
# (given, what was shown before, what is shown then; a transmit rule's raw value or bytes). Words
# edited away from their values, or values from their words, fail here; a phrase the rows hold
# without a case here fails the repository's test below.
_WORDS = [
    ("signal-bool", _someip("Signal", {}, "bool", 2), "true for raw ≠ 0, else false",
     [(0, _A, False), (3, _A, True)]),
    ("narrowing", _someip("Signal", {}, "int8", 16), "raw (its low 8 bits, as a signed number)",
     [(0x1FF, _A, -1), (0x7F, _A, 127)]),
    ("signal-raw", _someip("Signal", {}, "uint32", 8), "raw", [(0, _A, 0), (255, _A, 255)]),
    ("single-precision", _someip("Scaled", {"min": 0, "max": 100, "factor": 0.1, "offset": -5.0,
                                            "precision": "float"}, "float", 8),
     "raw × 0.1 − 5 for raw 0..100 in single precision; any other raw value as it is",
     [(3, _A, rules.round_f32(3 * rules.round_f32(0.1) - 5)), (101, _A, 101.0), (255, _A, 255.0)]),
    ("single-precision", _someip("Scaled", {"min": 0, "max": 4294967294, "factor": _FMAF, "offset": 0.5,
                                            "precision": "float"}, "float", 32),
     "raw × 1.0000138 + 0.5 for raw 0..4294967294 in single precision", [(3975461785, _A, 3975516928.0)]),
    ("into-member", _someip("Scaled", {"min": 0, "max": 100, "factor": 2, "offset": 0, "precision": "float"},
                            "double", 8),
     "in single precision; any other raw value as it is; each into the member's double", [(3, _A, 6.0)]),
    ("truncated-held", _someip("Scaled", {"min": 0, "max": 100, "factor": 2, "offset": -300,
                                          "precision": "float"}, "int8", 8),
     "truncated toward zero and held inside the member's type (int8: -128..127)", [(0, _A, -128), (100, _A, -100)]),
    ("scaled", _someip("Scaled", {"min": 0, "max": 100, "factor": 0.5, "offset": -10.0, "precision": "float"},
                       "int8", 8),
     "raw × 0.5 − 10 for raw 0..100", [(3, _A, -8), (100, _A, 40)]),
    ("outside-as-is", _someip("Scaled", {"min": 0, "max": 100, "factor": 0.5, "offset": -10.0, "precision": "float"},
                              "int8", 8),
     "any other raw value as it is (its low 8 bits, as a signed number)", [(101, _A, 101), (255, _A, -1)]),
    ("integers", _someip("Scaled", {"min": 0, "max": 32765, "factor": 1, "offset": -10000, "precision": "short"},
                         "int32", 15),
     "raw − 10000 for raw 0..32765 in 32-bit integers", [(0, _A, -10000), (32765, _A, 22765)]),
    ("into-member", _someip("Scaled", {"min": 0, "max": 32765, "factor": 1, "offset": -10000, "precision": "short"},
                            "float", 15),
     "in 32-bit integers; any other raw value as it is; each into the member's float: -10000.0 at raw 0",
     [(0, _A, -10000.0), (32766, _A, 32766.0)]),
    ("into-member", _someip("Scaled", {"min": 0, "max": 100, "factor": 3, "offset": -40, "precision": "signed char"},
                            "uint8", 8),
     "each into the member's uint8 (its low 8 bits, as an unsigned number)", [(0, _A, 216), (100, _A, 4)]),
    ("unsigned-integers", _someip("Scaled", {"min": 0, "max": 100, "factor": 1, "offset": -1,
                                             "precision": "unsigned int"}, "float", 8),
     "raw − 1 for raw 0..100 in unsigned 32-bit integers; any other raw value as it is; each into the member's "
     "float: 4294967296.0 at raw 0", [(0, _A, 4294967296.0), (1, _A, 0.0)]),
    ("value-type", _someip("ValueType", {"min": 0, "max": 252, "init": 254, "error": 255}, "uint8", 8),
     "1 for raw 254, 2 for raw 255, 4 for raw 0..252, else 3",
     [(254, _A, 1), (255, _A, 2), (252, _A, 4), (253, _A, 3)]),
    ("value-type-never", _someip("ValueType", {"min": 0, "max": 63, "init": 63, "error": 63}, "uint8", 6),
     "1 for raw 63, 2: never, raw 63 is 1, 4 for raw 0..63 other than 63, else 3", [(63, _A, 1), (62, _A, 4)]),
    ("array", _someip("ArraySignal", {"min": 0, "max": 100, "factor": 2, "offset": 1, "size": 3,
                                      "com": "unsigned short"}, "int32[]", 48, 16),
     "each element e as e × 2 + 1 for e 0..100 (32-bit integers), any other element as it is",
     [(_fill(5, 2, 3), _A, [11] * 3), (_fill(101, 2, 3), _A, [101] * 3)]),
    ("array-below-zero", _someip("ArraySignal", {"min": 0, "max": 100, "factor": 1, "offset": -10, "size": 3,
                                                 "com": "unsigned short"}, "uint32[]", 48, 16),
     "each element e as e − 10 for e 0..100 (32-bit integers), any other element as it is; a value below 0 as 0",
     [(_fill(3, 2, 3), _A, [0] * 3), (_fill(12, 2, 3), _A, [2] * 3)]),
    ("array-none-scaled", _someip("ArraySignal", {"min": -5, "max": 10, "factor": 2, "offset": 0, "size": 3,
                                                  "com": "unsigned char"}, "int32[]", 24, 8),
     "each element as it is (the range -5..10, compared as unsigned 32-bit numbers, holds no element)",
     [(_fill(3, 1, 3), _A, [3] * 3)]),
    ("array-unsigned-bounds", _someip("ArraySignal", {"min": 0, "max": -1, "factor": 2, "offset": 0, "size": 3,
                                                      "com": "unsigned char"}, "int32[]", 24, 8),
     "for e 0..4294967295 (the range 0..-1 compared as unsigned 32-bit numbers)", [(_fill(200, 1, 3), _A, [400] * 3)]),
    ("array-high-elements", _someip("ArraySignal", {"min": 0, "max": 100, "factor": 2, "offset": 1, "size": 2,
                                                    "com": "unsigned int"}, "int32[]", 64, 32),
     "any other element as it is (one from 2147483648 up: less 4294967296)",
     [(_fill(0x7FFFFFFF, 4, 2), _A, [0x7FFFFFFF] * 2), (_fill(0x80000000, 4, 2), _A, [-2 ** 31] * 2),
      (_fill(0xFFFFFFFF, 4, 2), _A, [-1] * 2), (_fill(100, 4, 2), _A, [201] * 2)]),
    ("array-high-elements", _someip("ArraySignal", {"min": 0, "max": 100, "factor": 2, "offset": 1, "size": 2,
                                                    "com": "unsigned int"}, "uint64[]", 64, 32),
     "any other element as it is (one from 2147483648 up: 0)",
     [(_fill(0x7FFFFFFF, 4, 2), _A, [0x7FFFFFFF] * 2), (_fill(0x80000000, 4, 2), _A, [0] * 2)]),
    ("text", _someip("StringSignal", {"size": 6}, "string", 48), "text of 6 bytes up to the first zero byte",
     [(b"ab\0cd\0", _A, "ab"), (b"abcdef", _A, "abcdef")]),
    ("text-utf8", _someip("StringSignal", {"size": 4}, "string", 32),
     "(a byte sequence that is no UTF-8 shows as U+FFFD)",
     [(b"a\xff\xc3\xa9", _A, "a\ufffdé"), (b"\xe2\x82\0\0", _A, "\ufffd")]),
    ("text-all-zero", _someip("StringSignal", {"size": 4, "traits": {"kAllZeroCharsMeanNoText": True}}, "string", 32),
     "absent while all 4 bytes are the character '0'",
     [(b"ab\0\0", _A, "ab"), (b"0000", _A, _A), (b"000\0", _A, "000")]),
    ("rest-bool", _rest("Plain", None, [_prop("b", type="boolean")], 2), "true for raw ≠ 0, else false",
     [(0, {}, {"b": False}), (2, {}, {"b": True})]),
    ("rest-raw", _rest("Plain", None, [_prop("p", type="integer")], 8), "raw", [(200, {}, {"p": 200})]),
    ("rest-limits", _rest("Plain", None, [_prop("p", type="integer", minimum=0, maximum=100)], 8),
     "`p` 0..100 only: another value is refused and the property keeps its last value (absent before the first)",
     [(101, {"p": _A}, {"p": _A}), (101, {"p": 7}, {"p": 7}), (100, {"p": 7}, {"p": 100})]),
    ("rest-mapped", _rest("Mapped", None, [_prop("m", type="string", enum=["a", "b"])], 2, {0: "a", 1: "b"}),
     "text by raw value: 0 a, 1 b", [(0, {"m": _A}, {"m": "a"}), (1, {"m": "a"}, {"m": "b"})]),
    ("rest-mapped-unknown", _rest("Mapped", None, [_prop("m", type="string")], 2, {0: "a"}),
     "another raw value is not taken (warned), the property keeps its last value", [(2, {"m": "a"}, {"m": "a"})]),
    ("rest-mapped-refused", _rest("Mapped", None, [_prop("m", type="string", enum=["a", "b"])], 2, {0: "a", 1: "c"}),
     "the element refuses c and keeps its last value", [(1, {"m": "a"}, {"m": "a"})]),
    ("rest-mapped-low-byte", _rest("Mapped", None, [_prop("m", type="string")], 16, {0: "a", 1: "b"}),
     "text by raw value (its low 8 bits): 0 a, 1 b", [(256, {}, {"m": "a"}), (257, {}, {"m": "b"})]),
    ("rest-text", _rest("Text", None, [_prop("t", type="string")], 48), "text up to the first zero byte",
     [(b"ab\0cd\0", {}, {"t": "ab"}), (b"abcdef", {}, {"t": "abcdef"})]),
    ("text-utf8", _rest("Text", None, [_prop("t", type="string")], 24),
     "(a byte sequence that is no UTF-8 shows as U+FFFD)", [(b"\xffa\0", {}, {"t": "\ufffda"})]),
    ("rest-scaled", _rest("Scaled", (-0.3, 0.1, 0, 10), [_prop("r", type="number")], 8),
     "raw × 0.1 − 0.3 for raw 0..10, any other raw value as it is",
     [(3, {}, {"r": 2.7755575615628914e-17}), (11, {}, {"r": 11.0})]),
    ("rest-truncated", _rest("Scaled", (1, 0.5, 0, 10), [_prop("w", type="integer")], 8),
     "raw × 0.5 + 1, truncated toward zero for raw 0..10, any other raw value as it is",
     [(3, {}, {"w": 2}), (11, {}, {"w": 11})]),
    ("rest-whole", _rest("ScaledInt", (-5, 3, 0, 10), [_prop("w", type="integer")], 8),
     "the whole number raw × 3 − 5 for raw 0..10, any other raw value as it is",
     [(1, {}, {"w": -2}), (11, {}, {"w": 11})]),
    ("rest-taken-as", _rest("ScaledInt", (0, 0.5, 0, 200), [_prop("w", type="integer")], 8),
     "(factor 0.5 taken as 0)", [(7, {}, {"w": 0}), (201, {}, {"w": 201})]),
    ("rest-single-precision", _rest("ValType", (rules.literal("0"), rules.literal("0.1f"), 2047, 2047, 0, 2044),
                                    [_prop("v", type="number", minimum=0, maximum=204.4),
                                     _prop("t", type="string", enum=_VALUE_TYPES)], 11),
     "raw × 0.1 in single precision for raw 0..2044",
     [(2043, {}, {"t": "PhysicalValue", "v": float(rules.round_f32(2043 * rules.round_f32(0.1)))}),
      (2044, {"t": "Init"}, {"t": "PhysicalValue"})]),
    ("rest-type-refused", _rest("ValType", (0, 1, 254, 255, 0, 200),
                                [_prop("v", type="integer"),
                                 _prop("t", type="string", enum=["Init", "Error", "PhysicalValue"])], 8),
     "a value type the element refuses leaves both properties as they were",
     [(201, {"v": 5, "t": "PhysicalValue"}, {"v": 5, "t": "PhysicalValue"}), (7, {}, {"v": 7, "t": "PhysicalValue"})]),
    ("rest-values", _rest("Values", (0, 0.5, 254, 255, 0, 200),
                          [_prop("t", type="string", enum=_VALUE_TYPES), _prop("r", type="number"),
                           _prop("i", type="integer")], 8),
     "`i` the same rounded to a whole number", [(3, {}, {"t": "PhysicalValue", "r": 1.5, "i": 2}),
                                                (201, {}, {"t": "LogicalValue", "r": 201.0, "i": 201})]),
    ("tx-bool", _tx("TxSignal", {"init": 0, "com": "unsigned char"}, "bool", 1), "1 for true, 0 for false",
     [(True, _A, 1), (False, _A, 0)]),
    ("tx-signed", _tx("TxSignal", {"init": 9, "com": "unsigned int"}, "int32", 32),
     "the value (two's complement below 0)", [(-1, _A, 0xFFFFFFFF), (5, _A, 5)]),
    ("tx-left-out", _tx("TxSignal", {"init": 9, "com": "unsigned int"}, "int32", 32), "left out: 9", [(_A, _A, 9)]),
    ("tx-value", _tx("TxSignal", {"init": 0, "com": "unsigned int"}, "uint32", 32), "the value",
     [(0xFFFFFFFF, _A, 0xFFFFFFFF)]),
    ("tx-low-bits", _tx("TxSignal", {"init": 0, "com": "unsigned char"}, "uint16", 8), "the value (the low 8 bits)",
     [(0x1FF, _A, 0xFF)]),
    ("tx-single-precision", _tx("TxScaled", {"min": 0.0, "max": 51.1, "factor": 0.1, "offset": 0.0, "init": 0,
                                             "com": "unsigned short", "precision": "float"}, "float", 16),
     "value / 0.1 in single precision, rounded (a half away from zero) for value 0..51.1",
     [(25.05, _A, 250), (51.1, _A, 511), (0.05, _A, 1)]),
    ("tx-outside-float", _tx("TxScaled", {"min": 0.0, "max": 51.1, "factor": 0.1, "offset": 0.0, "init": 0,
                                          "com": "unsigned short", "precision": "float"}, "float", 16),
     "any other value truncated toward zero to a whole number", [(52.7, _A, 52), (-1.5, _A, 0), (-0.0, _A, 0)]),
    ("tx-saturated", _tx("TxScaled", {"min": 0.0, "max": 51.1, "factor": 0.1, "offset": 0.0, "init": 0,
                                      "com": "unsigned short", "precision": "float"}, "float", 16),
     "held inside 0..4294967295 (NaN and −infinity: 0, +infinity: 4294967295), in the signal's 16 bits",
     [(1e10, _A, 0xFFFF), (4294967296.0, _A, 0xFFFF), (65536.0, _A, 0), (math.inf, _A, 0xFFFF), (-math.inf, _A, 0),
      (math.nan, _A, 0), (rules.F32_MAX, _A, 0xFFFF)]),
    ("tx-integer-division", _tx("TxScaled", {"min": -10, "max": 10, "factor": 2, "offset": 0, "init": 0,
                                             "com": "unsigned char", "precision": "int"}, "int32", 8),
     "value / 2 (integer division, toward zero) for value -10..10", [(-7, _A, 253), (7, _A, 3)]),
    ("tx-outside-whole", _tx("TxScaled", {"min": -10, "max": 10, "factor": 2, "offset": 0, "init": 0,
                                          "com": "unsigned char", "precision": "int"}, "int32", 8),
     "any other value as it is, in the signal's 8 bits (two's complement below 0)", [(-11, _A, 245), (300, _A, 44)]),
    ("tx-outside-whole", _tx("TxScaled", {"min": 0, "max": 100, "factor": 5, "offset": 0, "init": 0,
                                          "com": "unsigned int", "precision": "unsigned int"}, "uint32", 32),
     "any other value as it is, in the signal's 32 bits; left out: 0", [(101, _A, 101), (0xFFFFFFFF, _A, 0xFFFFFFFF)]),
    ("tx-scaled", _tx("TxScaled", {"min": 0, "max": 100, "factor": 1, "offset": -60, "init": 127,
                                   "com": "unsigned char", "precision": "signed char"}, "int32", 8),
     "value + 60 for value 0..100", [(0, _A, 60), (100, _A, 160)]),
    ("tx-mapped", _tx("TxMapped", {"init": 7, "pairs": [(0, 5), (1, 6)], "com": "unsigned char"}, "uint32", 8),
     "enumeration to raw: 0 → 5, 1 → 6; another value and left out: 7", [(0, _A, 5), (2, _A, 7), (_A, _A, 7)]),
    ("tx-array", _tx("TxArray", {"init": 9, "size": 3, "factor": 2, "offset": 1, "min": 1, "max": 9,
                                 "com": "unsigned char"}, "uint32[]", 24),
     "3 × unsigned char: each element e as (e − 1) / 2 (integer division) for e 1..9, 9 for any other element and "
     "for the elements past the list",
     [([1, 8], _A, bytes([0, 3, 9])), ([10, 9], _A, bytes([9, 4, 9])), (_A, _A, bytes([9, 9, 9]))]),
    ("tx-array-cut", _tx("TxArray", {"init": 9, "size": 3, "factor": 2, "offset": 1, "min": 1, "max": 9,
                                     "com": "unsigned char"}, "uint32[]", 24),
     "the elements past the list, a longer list cut at 3 elements; left out: every element 9",
     [([10, 9, 1, 1], _A, bytes([9, 4, 0])), ([1] * 4, _A, bytes([0, 0, 0]))]),
    ("tx-string", _tx("TxString", {"size": 4, "init": 0}, "string", 32),
     "text into 4 bytes, zero-filled", [("ab", _A, b"ab\0\0"), ("", _A, b"\0\0\0\0"), (_A, _A, b"\0\0\0\0")]),
    ("tx-string-cut", _tx("TxString", {"size": 4, "init": 0}, "string", 32),
     "a longer one cut at 4 bytes; left out: every byte 0", [("abcdef", _A, b"abcd"), ("é" * 3, _A, b"\xc3\xa9\xc3\xa9")]),
    ("set-unknown-key", _set_keys("elementId", [2, 1]),
     "a record whose `elementId` is none of 1, 2, or that has none, writes nothing and is answered 0x00 all the "
     "same, in the reply as sent", [(3, _A, (False, 0)), (_A, _A, (False, 0)), (1, _A, (True, 0))]),
    ("post", _post([(1, "on"), (0, "off")]), "on → 1, off → 0", [("on", 0, (200, 1)), ("off", 1, (200, 0))]),
    ("post-refused", _post([(1, "on"), (0, "off")]), "another text is refused (400) and writes nothing",
     [("On", 1, (400, 1)), ("", 0, (400, 0))]),
]


# ---- what a transmit row's words say, read as a person reads them ----

class Unsaid(Exception):
    """The words say nothing of what a value gives."""


def _number(text, single):
    value = Fraction(text.replace("−", "-"))
    return rules.round_f32(value) if single else value


def _apply(expr, value, single):
    """The words' expression of `value` (or `e`): name, name ± a, (name ± a) / f, name / f; exact, or
    each step in single precision when the words say so."""
    m = re.fullmatch(r"\(?(?:value|e)(?: ([+−]) (\S+?))?\)?(?: / (\S+))?", expr)
    if not m:
        raise Unsaid(f"an expression the reader does not know: {expr}")
    sign, addend, divisor = m.groups()
    result = Fraction(value)
    if addend:
        result += _number(addend, single) if sign == "+" else -_number(addend, single)
        result = Fraction(rules.round_f32(result)) if single else result
    if divisor:
        result /= _number(divisor, single)
        result = Fraction(rules.round_f32(result)) if single else result
    return result


def _held(outside, value):
    """"truncated ... (held inside lo..hi) (NaN ...: x, +infinity: y)" of a floating value."""
    if math.isnan(value):
        m = re.search(r"NaN[^:]*: (\d+)", outside)
    elif math.isinf(value):
        m = re.search(("\\+" if value > 0 else "−") + r"infinity: (\d+)", outside)
    else:
        m = None
        whole = math.trunc(value)
        held = re.search(r"held inside (\d+)\.\.(\d+)", outside)
        if held:
            return min(max(whole, int(held.group(1))), int(held.group(2)))
        if whole < 0 and "(below 0: 0)" in outside:
            return 0
        return whole
    if not m:
        raise Unsaid(f"{value} in {outside!r}")
    return int(m.group(1))


def said(words, mtype, value, bits):
    """What the words of a transmit row say its signal carries for a member value ("left out" for
    none): a raw value, or the bytes of a text or a list."""
    words = words.split("; a record whose ")[0]
    if "two's complement below 0" in words and mtype not in rules.SIGNED:
        raise Unsaid(f"a value below 0 of a {mtype} member, which holds none")
    init = re.search(r"left out: (?:every (?:element|byte) )?(-?\d+)$", words)
    if not init:
        raise Unsaid(f"no value for a member left out: {words}")
    held = mtype in ("float", "double") and value != "left out"
    member = rules.round_f32(value) if held and mtype == "float" else value
    m = re.fullmatch(r"text into (\d+) bytes, zero-filled(, a longer one cut at (\d+) bytes)?; left out: .*", words)
    if m:
        size = int(m.group(1))
        if value == "left out":
            return bytes([int(init.group(1))]) * size
        data = value.encode("utf-8")
        if len(data) > size and not m.group(2):
            raise Unsaid(f"a text of {len(data)} bytes into {size}")
        return data[:int(m.group(3) or size)].ljust(size, b"\0")
    m = re.fullmatch(r"(\d+) × unsigned (char|short|int): each element e as (.+?)(?: \(integer division\))? for e "
                     r"(-?\d+)\.\.(-?\d+), (\d+) for any other element and for the elements past the list"
                     r"(, a longer list cut at (\d+) elements)?; .*", words)
    if m:
        size, width = int(m.group(1)), {"char": 1, "short": 2, "int": 4}[m.group(2)]
        lo, hi, other = int(m.group(4)), int(m.group(5)), int(m.group(6))
        if value != "left out" and len(value) > size and m.group(8) != str(size):
            raise Unsaid(f"a list of {len(value)} elements into {size}")
        elements = [other] * size if value == "left out" else \
            [math.trunc(_apply(m.group(3), e, False)) if lo <= e <= hi else other for e in value[:size]]
        elements += [other] * (size - len(elements))
        if any(not 0 <= e < 1 << 8 * width for e in elements):
            raise Unsaid(f"an element outside an unsigned {m.group(2)}: {elements}")
        return b"".join(e.to_bytes(width, "little") for e in elements)
    if value == "left out":
        return int(init.group(1))
    if words.startswith("1 for true, 0 for false"):
        return 1 if value else 0
    m = re.fullmatch(r"enumeration to raw: (.+); another value and left out: (\d+)", words)
    if m:
        pairs = dict(tuple(int(x) for x in pair.split(" → ")) for pair in m.group(1).split(", "))
        return pairs.get(value, int(m.group(2)))
    m = re.fullmatch(r"the value(?: \((.+)\))?; left out: .*", words)
    if m:
        notes = m.group(1) or ""
        low = re.search(r"the low (\d+) bits", notes)
        raw = value % (1 << int(low.group(1))) if low else value
        if raw < 0:
            if "two's complement below 0" not in notes:
                raise Unsaid(f"{value} below 0")
            raw %= 1 << bits
        if raw >= 1 << bits:
            raise Unsaid(f"{value} in {bits} bits")
        return raw
    m = re.fullmatch(r"(.+?)( in single precision, rounded \(a half away from zero\)| \(integer division, toward "
                     r"zero\))? for value (\S+)\.\.(\S+); any other value (.+), in the signal's (\d+) bits"
                     r"(?: \(two's complement below 0\))?; left out: .*", words)
    if m:
        expr, how, lo, hi, outside, n = m.groups()
        single = bool(how) and "single" in how
        if held:
            if single and rules.round_f32(_number(lo, True)) <= member <= _number(hi, True):
                quotient = rules.round_f32(_apply(expr, member, True))
                raw = _held(outside, float(rules.lround(quotient)) if math.isfinite(quotient) else quotient)
            else:
                raw = _held(outside, member)
        elif int(lo) <= value <= int(hi):
            raw = math.trunc(_apply(expr, value, False))
        else:
            raw = value
        return raw % (1 << int(n))
    raise Unsaid(f"words the reader does not know: {words}")


def _carried(e):
    return bytes.fromhex(e["bytes"]) if "bytes" in e else e["raw"]


class TransmitWordsTest(unittest.TestCase):
    """Every transmit row tried at its own edges and at those of its member's type: what its words
    say the signal carries is what the rules give, which the row test checks on the wire."""

    @classmethod
    def setUpClass(cls):
        cls.model = gen.Model(_ROOT)

    def tried(self):
        for case in self.model.set_cases + self.model.client_cases:
            for step in case["steps"]:
                if not step.get("unchanged"):
                    yield from step["expect"]

    def test_every_transmit_row_says_what_its_signal_carries_at_every_value_it_is_tried_at(self):
        for e in self.tried():
            words, mtype = self.model.tx_words[(e["signal"], e["row"])]
            with self.subTest(e["row"], value=e["value"]):
                try:
                    shown = said(words, mtype, e["value"], e["bits"])
                except Unsaid as why:
                    self.fail(f"the words say nothing there ({why}): {words}")
                self.assertEqual(shown, _carried(e), words)

    def test_each_transmit_row_is_tried_at_the_edges_of_its_members_type(self):
        tried, bits, sizes = {}, {}, {}
        for e in self.tried():
            key = (e["signal"], e["row"])
            tried.setdefault(key, set()).add(rules.edge_key(e["value"]))
            bits[key] = e["bits"]
            sizes[key] = len(bytes.fromhex(e["bytes"])) if "bytes" in e else None
        largest = {"float": struct.unpack("<f", bytes.fromhex("ffff7f7f"))[0], "double": sys.float_info.max}
        for key, (words, mtype) in self.model.tx_words.items():
            element = mtype.removesuffix("[]")
            if element in largest:
                top = 2.0 ** bits[key]
                wanted = [0.0, -0.0, top - 1, top, 2.0 ** 32 - 1, 2.0 ** 32, largest[element], math.inf, -math.inf,
                          math.nan]
            elif mtype == "string":
                wanted = ["", "z" * sizes[key], "y" * (sizes[key] + 1)]
            elif element == "bool":
                wanted = [False, True]
            else:
                bits_of, signed = rules.MEMBER_BITS.get(element, 32), element in rules.SIGNED
                ends = [-(1 << bits_of - 1), (1 << bits_of - 1) - 1] if signed else [0, (1 << bits_of) - 1]
                wanted = [ends] if mtype.endswith("[]") else ends
            with self.subTest(key[1]):
                self.assertLessEqual({rules.edge_key(v) for v in wanted}, tried[key])
                if element in largest:
                    self.assertTrue(any(k[0] == "float" and 0 < abs(struct.unpack(">d", k[1])[0]) < 1 and
                                        not struct.unpack(">d", k[1])[0].is_integer() for k in tried[key]),
                                    "a fraction")

    def test_words_that_leave_out_a_saturation_or_a_cut_are_caught(self):
        for row, good, bad, value in [
            ("RouteBasedEnergyContents.routeBasedResidualEnergyValues [type 0] `value`",
             "truncated toward zero to a whole number and held inside 0..4294967295 (NaN and −infinity: 0, "
             "+infinity: 4294967295)", "truncated to a whole number (below 0: 0)", 4294967296.0),
            ("TimemasterSynch.atResponse [elementId 1] `challenge`", ", a longer one cut at 44 bytes", "", "y" * 45),
        ]:
            with self.subTest(row):
                sid, (words, mtype) = next((k[0], v) for k, v in self.model.tx_words.items() if k[1] == row)
                e = next(e for e in self.tried() if e["row"] == row and e["value"] == value)
                self.assertEqual(said(words, mtype, value, e["bits"]), _carried(e))
                self.assertIn(good, words)
                try:
                    other = said(words.replace(good, bad), mtype, value, e["bits"])
                except Unsaid:
                    continue
                self.assertNotEqual(other, _carried(e))


class RulesTest(unittest.TestCase):
    """The rules at the edges of their ranges, where the words and the values must say one thing."""

    def test_each_phrase_gives_at_its_edges_what_its_words_say(self):
        for phrase, (text, value), words, edges in _WORDS:
            with self.subTest(phrase, words=words):
                self.assertIn(words, text)
                self.assertIn(phrase, text.phrases, "the case holds the phrase it names")
                for given, last, shown in edges:
                    got = value(given, last)
                    self.assertTrue(_same(got, shown), f"{given!r}: {got!r}, the words say {shown!r}")

    def test_a_member_the_rules_do_not_compute_is_refused(self):
        array = {"min": 0, "max": 100, "factor": 2, "offset": 1, "size": 3, "com": "unsigned short"}
        cases = [
            ("a bool from single precision", "Scaled",
             {"min": 0, "max": 100, "factor": 0.5, "offset": 0.0, "precision": "float"}, "bool", 8, None),
            ("an array narrower than 32 bits", "ArraySignal", array, "uint16[]", 48, 16),
            ("an array of floating values", "ArraySignal", array, "float[]", 48, 16),
            ("an array of bools", "ArraySignal", array, "bool[]", 48, 16),
        ]
        for what, kind, facts, mtype, bits, element_bits in cases:
            with self.subTest(what), self.assertRaisesRegex(rules.RuleError, "none the rules compute"):
                rules.someip_rule(kind, facts, mtype, bits, element_bits)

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

    def test_a_double_fused_multiply_add_is_rounded_once_on_any_python(self):
        # With math.fma or without it (before Python 3.13), the same value: one rounding, as std::fma.
        rule = rules.rest_rule("Scaled", (-0.3, 0.1, 0, 10), [_prop("r", type="number")], 8)
        real_math = rules.math
        no_fma = types.SimpleNamespace(**{k: getattr(real_math, k) for k in dir(real_math) if k != "fma"})
        for math_module in (real_math, no_fma):
            with self.subTest(fma=hasattr(math_module, "fma")), mock.patch.object(rules, "math", math_module):
                self.assertEqual(rule.value(3, {})["r"], 2.7755575615628914e-17)

    def test_numbers_are_the_cpp_types_values(self):
        self.assertEqual(rules.literal("0.1f").value, struct.unpack("<f", struct.pack("<f", 0.1))[0])
        self.assertEqual(rules.arith("*", rules.literal("2044"), rules.literal("0.1f")).value, 204.40000915527344)
        self.assertEqual(rules.arith("*", rules.literal("2044"), rules.literal("0.1")).value, 204.4)
        self.assertEqual([rules.literal(t).type for t in ("7", "7u", "0xFFFFFFFF", "3000000000", "1.5", "1.5f")],
                         ["int", "unsigned int", "unsigned int", "long", "double", "float"])
        self.assertEqual(rules.arith("-", rules.literal("0u"), rules.literal("1")).value, 0xFFFFFFFF)
        self.assertEqual(rules.arith("/", rules.negate(rules.literal("7")), rules.literal("2")).value, -3)
        with self.assertRaises(rules.RuleError):
            rules.convert(rules.literal("300"), "unsigned char", exact=True)
        # Every double rounds to the float that struct's single precision gives, ties to even included.
        random.seed(7)
        samples = [random.uniform(-1, 1) * 10.0 ** random.randint(-40, 38) for _ in range(2000)]
        samples += [1 + 2 ** -24, 1 + 3 * 2 ** -24, 2 ** -149 * 1.5, 2 ** -150]
        for x in samples:
            self.assertEqual(rules.round_f32(x), struct.unpack("<f", struct.pack("<f", x))[0], x)
        # A value no double holds (a fused multiply-add's): the nearest float of the exact value.
        def f32(x):
            return struct.unpack("<f", struct.pack("<f", x))[0]

        def beside(f, up):
            bits = struct.unpack("<i", struct.pack("<f", f))[0]
            return struct.unpack("<f", struct.pack("<i", bits + (1 if (f >= 0) == up else -1)))[0]
        for _ in range(2000):
            q = Fraction(random.randint(1, 2 ** 62), random.randint(1, 2 ** 40) * 3 + 1)
            near = f32(float(q))
            best = min((beside(near, False), near, beside(near, True)), key=lambda c: abs(Fraction(c) - q))
            self.assertEqual(rules.round_f32(q), best, q)


if __name__ == "__main__":
    unittest.main()
