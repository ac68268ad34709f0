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
        self.assertEqual(gen.conversion_tx(offset.records[0].mappers[1]), "value + 60 for value -60..60; default 127")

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
        cls.text = gen.render(cls.model)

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


class CheckTest(unittest.TestCase):
    def test_check_names_the_file_that_differs(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = pathlib.Path(tmp, "pdus.md")
            self.assertEqual(gen.main(["--root", str(_ROOT), str(out)]), 0)
            self.assertEqual(gen.main(["--root", str(_ROOT), "--check", str(out)]), 0)
            out.write_text(re.sub("Header `0x0000002F`", "Header `0x0000002E`", out.read_text(encoding="utf-8")))
            self.assertEqual(gen.main(["--root", str(_ROOT), "--check", str(out)]), 1)


if __name__ == "__main__":
    unittest.main()
