"""Tests of interfaces/gen_interfaces.py, the generator of the interfaces from the service catalogue."""

import contextlib
import copy
import io
import json
import os
import pathlib
import re
import sys
import tempfile
import unittest

_INTERFACES_DIR = pathlib.Path(
    os.environ.get("TSRO_INTERFACES_DIR", pathlib.Path(__file__).resolve().parents[2] / "interfaces"))
sys.path.insert(0, str(_INTERFACES_DIR))

import gen_interfaces  # noqa: E402


def _catalogue_names():
    text = (_INTERFACES_DIR / "catalogue.cmake").read_text(encoding="utf-8")
    return re.search(r"set\(TSRO_CATALOGUE\n(.*?)\)", text, re.S).group(1).split()


# A consumed interface with the shapes the offered ten lack: a Set-only field, a Get/Set field
# without event, arrays and strings, data ids apart from the member positions, a secret member.
TARIFF = {
    "service_id": "nkt::services::smartchargingtariff::SmartChargingTariff",
    "provided": False,
    "interface_description": "0x00030001",
    "enums": ["DT_SmartChargingTariff_tariffDatas_currency"],
    "records": [
        {"name": "DT_tariffDatas_struct", "members": [
            {"id": 0, "name": "elementId", "type": "uint32"},
            {"id": 5, "name": "duration", "type": "uint32[]"},
            {"id": 2, "name": "currency", "type": "DT_SmartChargingTariff_tariffDatas_currency"},
            {"id": 14, "name": "text", "type": "string", "secret": True},
            {"id": 3, "name": "info", "type": "uint16"},
            {"id": 4, "name": "big", "type": "int64"},
            {"id": 6, "name": "ok", "type": "bool"},
        ]},
        {"name": "DT_guard_struct", "members": [{"id": 0, "name": "state", "type": "uint8"}]},
    ],
    "fields": [
        {"name": "guard", "record": "DT_guard_struct", "set": 0},
        {"name": "tariffDatas", "record": "DT_tariffDatas_struct", "get": 1, "set": 2, "notify": 0},
    ],
    "someip": {
        "service": "0x4105", "instance": "0x0001", "instance_id": "SmartChargingTariff_Instance", "major": 1,
        "minor": 0,
        "fields": {
            "guard": {"set": "0x0101"},
            "tariffDatas": {"get": "0x0002", "set": "0x0102", "event": "0x8002", "eventgroup": "0x0002"},
        },
    },
}


def _load(*entries, file_name=None):
    """Writes the entries as a catalogue folder, each named after its interface, and loads it."""
    with tempfile.TemporaryDirectory() as tmp:
        names = []
        for entry in entries:
            name = file_name or entry["service_id"].rsplit("::", 1)[1].lower()
            pathlib.Path(tmp, name).mkdir()
            pathlib.Path(tmp, name, f"{name}.json").write_text(json.dumps(entry), encoding="utf-8")
            names.append(name)
        return gen_interfaces.load(tmp, names)


class RepositoryCatalogueTest(unittest.TestCase):
    def setUp(self):
        self.interfaces = gen_interfaces.load(_INTERFACES_DIR, _catalogue_names())

    def test_the_offered_services_keep_their_ids(self):
        ids = {i.name: i.service for i in self.interfaces}
        expected = {
            "AllWheelDrive": 0x4001, "AntiTheftSystem": 0x4002, "AuthenticTime": 0x4003, "BlinkingLight": 0x4004,
            "ChassisDynamometerMode": 0x4005, "DriverDisplay": 0x4006, "DrivingProfileSelection": 0x4007,
            "ElectricDrive": 0x4008, "EmergencyCall": 0x4009, "EnvironmentalSensorData": 0x400A}
        expected.update({"HighVoltageBattery": 0x400C, "ObdInformation": 0x400F, "OperationalSensorData": 0x4010})
        expected.update({"BasicNotification": 0x400B, "RouteBasedConsumption": 0x4017})
        expected.update({"ParkAssist": 0x4011, "ParkingCoordinator": 0x4013, "RearCrossTrafficAlert": 0x4014,
                         "RearRadarSystem": 0x4015, "SideAssist": 0x4018})
        expected.update({"LaneMarkings": 0x400D, "ManeuverAssist": 0x400E, "TirednessDetection": 0x401B,
                         "TrafficSignAssist": 0x401D})
        expected.update({"SmartChargingStatisticSync": 0x4019})
        expected.update({"TimemasterSynch": 0x401A})
        expected.update({"ParkDistanceControl": 0x4012, "RollingAbility": 0x4016, "TopviewSetup": 0x401C,
                         "TrailerAssist": 0x401E, "TrailerHitchAssist": 0x401F})
        consumed = {"ChargingManagementExtendedSync": 0x4101, "FunctionEnablingExpirationWarning": 0x4102,
                    "OverTheAirDiagnostic": 0x4103, "RouteBasedEnergyContents": 0x4104,
                    "SmartChargingTariff": 0x4105}
        self.assertEqual(ids, expected | consumed)
        self.assertEqual({i.name for i in self.interfaces if not i.provided}, set(consumed))
        self.assertTrue(all(i.provided == (i.service < 0x4100) for i in self.interfaces))

    def test_a_service_added_later_takes_the_next_free_id_of_its_kind(self):
        # The pinned table above keeps the ids on the wire; a new service adds its row there.
        for provided, first in ((True, 0x4001), (False, 0x4101)):
            with self.subTest("offered" if provided else "consumed"):
                ids = sorted(i.service for i in self.interfaces if i.provided == provided)
                self.assertEqual(ids, list(range(first, first + len(ids))), "an id left out or taken twice")

    def test_records_carry_the_tags_of_the_reference_tables(self):
        def tags(name, record):
            iface = next(i for i in self.interfaces if i.name == name)
            rec = next(r for r in iface.records if r.name == record)
            return [m.wire * 4096 + m.data_id for m in rec.members]

        self.assertEqual(tags("AuthenticTime", "DT_times_struct"), list(range(0x2000, 0x200A)))
        self.assertEqual(tags("EnvironmentalSensorData", "DT_sensorData_struct"),
                         [0x2000, 0x2001, 0x2002, 0x2003, 0x0004, 0x0005, 0x2006])
        self.assertEqual(tags("AntiTheftSystem", "DT_systemStatus_struct"), [0x2000, 0x0001, 0x2002, 0x0003])
        # Data ids that are not the member positions.
        self.assertEqual(tags("HighVoltageBattery", "DT_voltageMeasurements_struct"),
                         [0x2000, 0x2001, 0x2004, 0x2005, 0x2002, 0x2003])
        self.assertEqual(tags("HighVoltageBattery", "DT_temperatureMeasurements_struct"),
                         [0x2000, 0x2001, 0x2004, 0x2002, 0x2003])
        self.assertEqual(tags("SideAssist", "DT_relevantRearRadarObjects_struct"),
                         [0x2000, 0x0001, 0x0002, 0x2003, 0x2005, 0x2008, 0x200A, 0x200B])
        # The two curvatures are doubles (wire type 3); isVzeOff is one byte.
        self.assertEqual(tags("LaneMarkings", "DT_lines_struct"),
                         [0x2000 + i for i in range(14)] + [0x300E, 0x200F, 0x3010, 0x2011, 0x2012, 0x2013])
        self.assertEqual(tags("LaneMarkings", "DT_scenarios_struct"),
                         [0x2000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x2007])
        self.assertEqual(tags("TrafficSignAssist", "DT_trafficSignNotifications_struct"),
                         [0x2000, 0x0001, 0x2002, 0x0003, 0x2004, 0x0005, 0x0006])
        # Arrays (wire type 7) between 32-bit and 8-bit members.
        self.assertEqual(tags("SmartChargingStatisticSync", "DT_chargingExtendedInformations_struct"),
                         [0x2000, 0x2001, 0x2002, 0x2003, 0x2004] + list(range(0x7005, 0x700D)) +
                         [0x000D, 0x700E, 0x700F, 0x0010, 0x0011, 0x7012, 0x2013])
        # Strings (wire type 7) declared out of alphabetical order.
        self.assertEqual(tags("TimemasterSynch", "DT_atRequest_struct"), [0x2000, 0x7001, 0x7002, 0x7003])
        # Consumed records: arrays and strings after 32-bit members, a 16-bit member, bools among enums.
        self.assertEqual(tags("SmartChargingTariff", "DT_tariffDatas_struct"),
                         list(range(0x2000, 0x2005)) + list(range(0x7005, 0x7011)))
        self.assertEqual(tags("OverTheAirDiagnostic", "DT_oruGuardStates_struct"), [0x2000, 0x2001, 0x1002])
        self.assertEqual(tags("OverTheAirDiagnostic", "DT_functionStates_struct"),
                         [0x2000, 0x2001, 0x2002, 0x2003, 0x1004])
        self.assertEqual(tags("ChargingManagementExtendedSync", "DT_activeChargingProfiles_struct"),
                         [0x2000, 0x0001, 0x0002] + list(range(0x2003, 0x200A)) + list(range(0x000A, 0x0011)))
        self.assertEqual(tags("ChargingManagementExtendedSync", "DT_chargeModes_struct"),
                         [0x2000, 0x2001] + list(range(0x0002, 0x000B)) + [0x200B])
        self.assertEqual(tags("ChargingManagementExtendedSync", "DT_estimatedTimesAndInfos_struct"),
                         [0x2000, 0x0001, 0x0002] + list(range(0x2003, 0x2008)) + [0x0008] +
                         list(range(0x2009, 0x200F)))
        # Consumed: bools and the uint8 members are one byte (wire type 0).
        self.assertEqual(tags("RouteBasedEnergyContents", "DT_rwmStatus_struct"),
                         [0x2000, 0x2001, 0x2002, 0x0003, 0x0004])
        self.assertEqual(tags("RouteBasedEnergyContents", "DT_targetSocChargings_struct"), [0x2000, 0x0001])
        self.assertEqual(tags("FunctionEnablingExpirationWarning", "DT_expirationWarningConfirmation_struct"),
                         [0x0000, 0x2001])

    def test_every_consumed_and_every_set_field_bounds_a_received_value(self):
        for iface in (i for i in self.interfaces if not i.provided):
            for f in iface.fields:
                with self.subTest(f"{iface.name}.{f.name}"):
                    self.assertIsNotNone(f.record.bound)
                    self.assertEqual(f.record.bound.array_bytes is not None, f.record.has_arrays())
        # An offered field's Set request is bounded the same way; a field without Set reads nothing.
        for iface in (i for i in self.interfaces if i.provided):
            for f in iface.fields:
                with self.subTest(f"{iface.name}.{f.name}"):
                    self.assertEqual(f.record.bound is not None, f.set is not None)
                    if f.record.bound:
                        self.assertEqual(f.record.bound.array_bytes is not None, f.record.has_arrays())

    def test_every_output_is_rendered(self):
        files = gen_interfaces.render_all(self.interfaces)
        offered = sum(i.provided for i in self.interfaces)
        self.assertEqual(len(files), 2 * len(self.interfaces) + 2 * offered + 4)
        self.assertIn("interfaces/electricdrive/electricdrive_skeleton.h", files)
        self.assertIn("interfaces/electricdrive/electricdrive_skeleton.cpp", files)
        self.assertIn("interfaces/electricdrive/electricdrive_skeleton_fields.h", files)


class RenderTest(unittest.TestCase):
    def setUp(self):
        (self.tariff,) = _load(TARIFF)

    def test_record_has_its_tags_in_declaration_order_and_the_cpp_types(self):
        text = gen_interfaces.render_interface(self.tariff)
        self.assertIn("enum class DT_SmartChargingTariff_tariffDatas_currency : std::uint32_t {};", text)
        self.assertIn("#include <string>", text)
        tags = re.findall(r"\{W::(\w+), (\d+)\},  // (\w+)", text)
        self.assertEqual(tags[:7], [("bits32", "0", "elementId"), ("length32", "5", "duration"),
                                    ("bits32", "2", "currency"), ("length32", "14", "text"),
                                    ("bits16", "3", "info"), ("bits64", "4", "big"), ("bits8", "6", "ok")])
        visits = re.findall(r"visitor\((\w+), tag\[(\d+)\]\);", text)
        self.assertEqual(visits[:3], [("elementId", "0"), ("duration", "1"), ("currency", "2")])
        for decl in ("ox::com::optional<std::vector<std::uint32_t>> duration;",
                     "ox::com::optional<std::string>",
                     "ox::com::optional<std::int64_t>"):
            self.assertIn(decl, re.sub(r" +", " ", text))

    def test_bound_of_a_received_value_goes_into_its_record(self):
        entry = copy.deepcopy(TARIFF)
        entry["fields"][0]["max_records"] = 2
        entry["fields"][1].update(max_records=16, max_array_bytes=32768)
        text = gen_interfaces.render_interface(_load(entry)[0])
        self.assertIn("#include <cstddef>", text)
        tariff = text[text.index("struct DT_tariffDatas_struct {"):text.index("struct DT_guard_struct {")]
        self.assertIn("static constexpr std::size_t max_records = 16;", tariff)
        self.assertIn("static constexpr std::size_t max_array_bytes = 32768;", tariff)
        guard = text[text.index("struct DT_guard_struct {"):]
        self.assertIn("static constexpr std::size_t max_records = 2;", guard)
        self.assertNotIn("max_array_bytes", guard)
        unbounded = gen_interfaces.render_interface(self.tariff)
        self.assertNotIn("max_records", unbounded)
        self.assertNotIn("#include <cstddef>", unbounded)

    def test_field_types_name_exactly_the_methods_and_event_of_the_field(self):
        text = gen_interfaces.render_interface(self.tariff)
        guard = text[text.index("struct guard {"):text.index("struct tariffDatas {")]
        self.assertIn("struct Set : rk::com::cpp_binding::generated::No_application_errors", guard)
        self.assertNotIn("struct Get", guard)
        self.assertNotIn("struct Notify", guard)
        tariff = text[text.index("struct tariffDatas {"):]
        self.assertEqual(re.findall(r"method_id = (\d+);|event_id = (\d+);", tariff), [("1", ""), ("2", ""), ("", "0")])
        self.assertIn("interface_description = 0x00030001;", text)

    def test_secret_members_are_named_by_data_id(self):
        text = gen_interfaces.render_interface(self.tariff)
        tariff = text[text.index("struct DT_tariffDatas_struct {"):text.index("struct DT_guard_struct {")]
        self.assertIn("static constexpr bool is_secret_member(std::uint16_t dataId) noexcept { return dataId == 14; }",
                      tariff)
        self.assertNotIn("is_secret_member", text[text.index("struct DT_guard_struct {"):])

    def test_consumed_interface_gets_a_proxy_and_its_rows_apart(self):
        self.assertEqual(self.tariff.outputs(), ["interfaces/smartchargingtariff/smartchargingtariff.h",
                                                 "interfaces/smartchargingtariff/smartchargingtariff_proxy.h"])
        proxy = gen_interfaces.render_proxy(self.tariff)
        self.assertIn("class SmartChargingTariffProxy : public ara::com::internal::proxy::Proxy<SmartChargingTariff> {",
                      proxy)
        self.assertLess(proxy.index(", guard(get_port())"), proxy.index(", tariffDatas(get_port()) {}"))
        self.assertIn("ara::com::internal::proxy::Field<SmartChargingTariff::tariffDatas> tariffDatas;", proxy)
        table = gen_interfaces.render_deployment([self.tariff])
        self.assertIn("const std::array<Service_deployment, 0> kServices{};", table)
        self.assertIn("const std::array<Service_deployment, 1> kConsumedServices{{", table)
        # A Set-only field: no Get, no event (their ids 0); binding Set method 0.
        self.assertRegex(table, r'\{"guard", +no_binding, no_binding, 0x0000, 0x0101, 0x0000, 0x0000, 0\}')
        self.assertRegex(table, r'\{"tariffDatas", 1, +0, +0x0002, 0x0102, 0x8002, 0x0002, 2\}')
        self.assertNotIn("interfaces/smartchargingtariff/smartchargingtariff_skeleton_fields.h",
                         gen_interfaces.render_all([self.tariff]))

    def test_interface_carries_its_instance_id(self):
        text = gen_interfaces.render_interface(self.tariff)
        self.assertIn('static constexpr const char* instance_id = "SmartChargingTariff_Instance";', text)

    def test_service_names_are_listed_per_side_without_types(self):
        (awd, ed) = gen_interfaces.load(_INTERFACES_DIR, ["electricdrive", "allwheeldrive"])
        text = gen_interfaces.render_catalogue_services([awd, ed, self.tariff])
        offered = text[text.index("#define TSRO_CATALOGUE_OFFERED_SERVICES(X)"):
                       text.index("#define TSRO_CATALOGUE_CONSUMED_SERVICES(X)")]
        consumed = text[text.index("#define TSRO_CATALOGUE_CONSUMED_SERVICES(X)"):]
        self.assertEqual(re.findall(r"X\((\w+), ([\w:]+)\)", offered),
                         [("AllWheelDrive", "nkt::services::allwheeldrive"),
                          ("ElectricDrive", "nkt::services::electricdrive")])
        self.assertEqual(re.findall(r"X\((\w+), ([\w:]+)\)", consumed),
                         [("SmartChargingTariff", "nkt::services::smartchargingtariff")])
        self.assertNotIn("#include", text)

    def test_skeleton_builds_every_field_in_declaration_order(self):
        (ed,) = [i for i in gen_interfaces.load(_INTERFACES_DIR, ["electricdrive"])]
        text = gen_interfaces.render_skeleton(ed)
        self.assertIn("class ElectricDriveSkeleton : public ara::com::internal::skeleton::Skeleton<ElectricDrive> {",
                      text)
        # The class declares its constructor; the one definition file builds the fields in order.
        self.assertNotIn("*impl->dispatcher", text)
        definitions = gen_interfaces.render_skeleton_definitions(ed)
        self.assertIn('#include "interfaces/electricdrive/electricdrive_skeleton.h"', definitions)
        self.assertLess(definitions.index(", electricDrives(*impl->dispatcher"),
                        definitions.index(", notifications(*impl->dispatcher"))
        self.assertIn("ElectricDriveSkeleton::~ElectricDriveSkeleton() = default;", definitions)
        cases = gen_interfaces.render_skeleton_fields(ed)
        self.assertIn("ElectricDriveSkeleton::notifications, 1, 1>>;", cases)

    def test_markdown_table_marks_a_reserved_set_id(self):
        (awd,) = gen_interfaces.load(_INTERFACES_DIR, ["allwheeldrive"])
        table = gen_interfaces.render_table([awd, self.tariff])
        self.assertIn("| `nkt::services::allwheeldrive::AllWheelDrive` | offered | 0x4001 | 0x0001 | 1.0 | notifications "
                      "| 0x0001 | (0x0101) | 0x8001 | 0x0001 |", table)
        self.assertIn("| guard | - | 0x0101 | - | - |", table)


_REPOSITORY = _INTERFACES_DIR.parent


def _between(text, start, end):
    """The text from start up to end without alignment and blank lines, which may differ."""
    i = text.index(start)
    return re.sub(r"\n+", "\n", re.sub(r" +", " ", text[i:text.index(end, i)]))


class HandWrittenFixtureTest(unittest.TestCase):
    """The test interfaces SetTest and ConsumedSample are written by hand in the generated form, and
    the Set, secret-member and proxy code is compiled and tested against them: the generator must
    write the same for the same entry (tests/interfaces/fixtures/, never built into the gateway)."""

    def setUp(self):
        self.settest, self.sample = gen_interfaces.load(_REPOSITORY / "tests/interfaces/fixtures",
                                                        ["settest", "consumedsample"])

    def test_set_only_fields_and_secret_members_match_the_set_test_interface(self):
        settest = _REPOSITORY / "tests/interfaces/settest"
        ns_end = "}  // namespace tsro_test::settest\n"
        self.assertEqual(_between(gen_interfaces.render_interface(self.settest), "namespace datatypes {", ns_end),
                         _between((settest / "settest.h").read_text(encoding="utf-8"), "namespace datatypes {", ns_end))
        self.assertEqual(_between(gen_interfaces.render_skeleton(self.settest), "class SetTestSkeleton", "};"),
                         _between((settest / "settest_skeleton.h").read_text(encoding="utf-8"), "class SetTestSkeleton",
                                  "};"))

    def test_consumed_interface_and_proxy_match_the_proxy_tests_sample(self):
        sample = (_REPOSITORY / "tests/binding/consumed_sample.h").read_text(encoding="utf-8")
        self.assertEqual(_between(gen_interfaces.render_interface(self.sample), "namespace datatypes {",
                                  "\n}  // namespace tsro::test::consumedsample"),
                         _between(sample, "namespace datatypes {", "\nnamespace proxy {"))
        self.assertEqual(_between(gen_interfaces.render_proxy(self.sample), "class ConsumedSampleProxy", "};"),
                         _between(sample, "class ConsumedSampleProxy", "};"))


def _broken(change):
    entry = copy.deepcopy(TARIFF)
    change(entry)
    return entry


class ValidationTest(unittest.TestCase):
    def assertRefused(self, entry, message, *more):
        with self.assertRaises(gen_interfaces.CatalogueError) as ctx:
            _load(entry, *more)
        text = str(ctx.exception)
        self.assertIn("smartchargingtariff/smartchargingtariff.json", text)
        self.assertIn(message, text)

    def test_bad_entries_are_refused_naming_file_and_entry(self):
        def member(entry, **kw):
            entry["records"][0]["members"][0].update(kw)

        def row(entry, **kw):
            entry["someip"]["fields"]["tariffDatas"].update(kw)

        cases = {
            "duplicate data id": (lambda e: member(e, id=5), "member duration: data id 5 is also the id of elementId"),
            "data id beyond 12 bits": (lambda e: member(e, id=4096), "member elementId, id: 0x1000 is outside"),
            "unknown type": (lambda e: member(e, type="uint24"), "member elementId: unknown type 'uint24'"),
            "undeclared enum": (lambda e: member(e, type="DT_SmartChargingTariff_x"), "unknown type"),
            "array of arrays": (lambda e: member(e, type="uint32[][]"), "arrays of arrays"),
            "wire type of another size": (lambda e: member(e, wire=0), "wire type 0 does not fit type 'uint32'"),
            "duplicate member": (lambda e: member(e, name="duration"), "member duration: declared twice"),
            "keyword as name": (lambda e: member(e, name="class"), "'class' is not a C++ identifier"),
            "unknown key": (lambda e: member(e, tag=1), "unknown key 'tag'"),
            "secret not a flag": (lambda e: member(e, secret="yes"), "member elementId: secret is true or false"),
            "field without deployment row": (lambda e: e["someip"]["fields"].pop("guard"),
                                             "field guard: has no deployment row"),
            "row of no field": (lambda e: e["someip"]["fields"].update(other={}), "someip.fields.other: no field"),
            "duplicate method id": (lambda e: row(e, set="0x0101"), "set id 0x0101 is also the id of guard set"),
            "numbering rule": (lambda e: row(e, event="0x8003"), "event id 0x8003 breaks the numbering rule"),
            "event id without bit 15": (lambda e: row(e, event="0x0002"), "is outside 0x8000..0xfffe"),
            "get id for a field without Get": (lambda e: e["someip"]["fields"]["guard"].update(get="0x0001"),
                                               "a get id belongs to exactly the fields with a get method"),
            "notify without event id": (lambda e: e["someip"]["fields"]["tariffDatas"].pop("event"),
                                        "an event id and an event group belong"),
            "duplicate method index": (lambda e: e["fields"][1].update(get=0), "get index 0 is also the index of"),
            "gap in method indices": (lambda e: e["fields"][1].update(set=3), "method indices [0, 1, 3] are not 0..2"),
            "wrong interface description": (lambda e: e.update(interface_description="0x00020001"),
                                            "0x00020001 does not match 3 methods and 1 events"),
            "field without method or event": (lambda e: e["fields"][0].pop("set"), "at least one of get, set, notify"),
            "unknown record": (lambda e: e["fields"][0].update(record="DT_x_struct"), "unknown record 'DT_x_struct'"),
            "unused enum": (lambda e: e["enums"].append("DT_SmartChargingTariff_unused"), "declared but no member"),
            "service id out of its range": (lambda e: e["someip"].update(service="0x4001"), "is outside 0x4101..0x41ff"),
            "service id past the consumed range": (lambda e: e["someip"].update(service="0x4200"),
                                                   "is outside 0x4101..0x41ff"),
            "no records allowed": (lambda e: e["fields"][0].update(max_records=0), "guard, max_records: 0x0 is outside"),
            "array bound alone": (lambda e: e["fields"][0].update(max_array_bytes=8),
                                  "field guard: max_array_bytes comes with max_records"),
            "array bound of a record without arrays": (
                lambda e: e["fields"][0].update(max_records=2, max_array_bytes=8),
                "record DT_guard_struct has no array or text for max_array_bytes"),
            "one record bounded twice otherwise": (
                lambda e: (e["fields"][0].update(record="DT_tariffDatas_struct", max_records=2, max_array_bytes=8),
                           e["fields"][1].update(max_records=16, max_array_bytes=32768)),
                "record DT_tariffDatas_struct is bounded otherwise by field guard"),
            "records bound without the array bound": (
                lambda e: e["fields"][1].update(max_records=16),
                "record DT_tariffDatas_struct has arrays or texts: max_records comes with max_array_bytes"),
        }
        for what, (change, message) in cases.items():
            with self.subTest(what):
                self.assertRefused(_broken(change), message)

    def test_ids_added_later_run_on_from_the_built_ones(self):
        # Offered from 0x4020 up to 0x40FF, consumed from 0x4106 up to 0x41FF.
        (awd,) = gen_interfaces.load(_INTERFACES_DIR, ["allwheeldrive"])
        offered = json.loads((_INTERFACES_DIR / "allwheeldrive/allwheeldrive.json").read_text(encoding="utf-8"))
        for service, accepted in ((0x4020, True), (0x40FF, True), (0x4100, False)):
            entry = copy.deepcopy(offered)
            entry["someip"]["service"] = service
            with self.subTest(f"offered {service:#x}"):
                if accepted:
                    self.assertEqual(_load(entry)[0].service, service)
                else:
                    with self.assertRaisesRegex(gen_interfaces.CatalogueError, "is outside 0x4001..0x40ff"):
                        _load(entry)
        for service in (0x4106, 0x41FF):
            with self.subTest(f"consumed {service:#x}"):
                self.assertEqual(_load(_broken(lambda e: e["someip"].update(service=service)))[0].service, service)
        self.assertEqual(awd.service, 0x4001)

    def test_file_must_be_named_after_its_interface(self):
        with self.assertRaisesRegex(gen_interfaces.CatalogueError,
                                    "interfaces/tariff/tariff.json: service_id: interface SmartChargingTariff belongs "
                                    "in smartchargingtariff/smartchargingtariff.json"):
            _load(TARIFF, file_name="tariff")

    def test_duplicate_keys_and_syntax_errors_name_the_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            pathlib.Path(tmp, "x").mkdir()
            for text, message in (('{"a": 1, "a": 2}', "key 'a' given twice"), ('{"a": 1,}', "line 1:")):
                pathlib.Path(tmp, "x", "x.json").write_text(text, encoding="utf-8")
                with self.subTest(text), self.assertRaisesRegex(gen_interfaces.CatalogueError,
                                                                f"interfaces/x/x.json: {message}"):
                    gen_interfaces.load(tmp, ["x"])

    def test_ids_are_unique_across_files(self):
        other = json.loads(json.dumps(TARIFF).replace("SmartChargingTariff", "OtherTariff").replace(
            "smartchargingtariff", "othertariff"))
        with self.assertRaisesRegex(gen_interfaces.CatalogueError,
                                    "othertariff.json: service id 0x4105 is also the service id of"):
            _load(TARIFF, other)


class MainTest(unittest.TestCase):
    def test_writes_only_changed_files_and_nothing_on_a_bad_catalogue(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = pathlib.Path(tmp, "out")
            args = ["--catalogue", str(_INTERFACES_DIR), "--output", str(out), "allwheeldrive", "blinkinglight"]
            self.assertEqual(gen_interfaces.main(args), 0)
            header = out / "interfaces/allwheeldrive/allwheeldrive.h"
            self.assertIn("struct DT_notifications_struct {", header.read_text(encoding="utf-8"))
            os.utime(header, (1, 1))
            self.assertEqual(gen_interfaces.main(args), 0)
            self.assertEqual(header.stat().st_mtime, 1, "an unchanged file is left alone")

            bad = pathlib.Path(tmp, "cat", "x")
            bad.mkdir(parents=True)
            (bad / "x.json").write_text("{}", encoding="utf-8")
            empty = pathlib.Path(tmp, "empty")
            errors = io.StringIO()
            with contextlib.redirect_stderr(errors):
                self.assertEqual(gen_interfaces.main(["--catalogue", str(bad.parent), "--output", str(empty), "x"]), 1)
            self.assertIn("interfaces/x/x.json: top level: missing key", errors.getvalue())
            self.assertFalse(empty.exists())

    def test_list_names_the_interfaces_and_files(self):
        buffer = io.StringIO()
        with contextlib.redirect_stdout(buffer):
            self.assertEqual(gen_interfaces.main(["--catalogue", str(_INTERFACES_DIR), "--list", "emergencycall"]), 0)
        self.assertEqual(buffer.getvalue().splitlines(), [
            "offered emergencycall", "output interfaces/emergencycall/emergencycall.h",
            "output interfaces/emergencycall/emergencycall_skeleton.h",
            "output interfaces/emergencycall/emergencycall_skeleton_fields.h",
            "output interfaces/emergencycall/emergencycall_skeleton.cpp", "output interfaces/catalogue_fields.h",
            "output names/core/catalogue_services.h", "output someip_deployment_table.cpp",
            "output someip_deployment.md"])


if __name__ == "__main__":
    unittest.main()
