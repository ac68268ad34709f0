#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/: a few well-formed
inputs of each format and its usual malformations. Run it again after a format changes; the
files are committed, fuzzing works on a copy."""
import json
import os
import random
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
rng = random.Random(4321)


def be16(v):
    return struct.pack(">H", v)


def be32(v):
    return struct.pack(">I", v)


def write(target, name, data):
    assert len(data) < 4096, (target, name)
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- tunnel datagrams: PDUs of <4-byte header id><4-byte length><data> ----

def soad():
    t = "soad_rx_fuzz"
    matrix = json.load(open(os.path.join(ROOT, "classic_stack/config/com_matrix.json")))
    lengths = {p["id"]: p["length"] for p in matrix["rx_ipdus"]}
    # (header id, Com I-PDU id) in the socket adaptor's order: by header id.
    routes = sorted((int(p["header"], 16), p["id"]) for p in matrix["rx_ipdus"])
    pdu = lambda hid, data: be32(hid) + be32(len(data)) + data
    payload = lambda n: bytes(rng.randrange(256) for _ in range(n))
    picked = routes[::5]
    for hid, com in picked:
        write(t, "pdu_%08x" % hid, pdu(hid, payload(min(lengths[com], 1000))))
    hid, com = routes[3]
    n = lengths[com]
    write(t, "two_pdus", pdu(hid, payload(n)) + pdu(routes[7][0], payload(lengths[routes[7][1]])))
    write(t, "short_pdu", pdu(hid, payload(max(n - 3, 0))))
    write(t, "long_pdu", pdu(hid, payload(n + 5)))
    write(t, "empty_pdu", pdu(hid, b""))
    write(t, "truncated_second", pdu(hid, payload(n)) + be32(hid) + be32(40) + payload(6))
    write(t, "trailing_bytes", pdu(hid, payload(n)) + b"\x01\x02\x03")
    write(t, "length_high_bits", be32(hid) + be32(0x00010008) + payload(8))
    write(t, "length_overrun", be32(hid) + be32(200) + payload(8))
    write(t, "short_header", b"\x00\x00\x02")
    write(t, "unknown_then_known", pdu(0x7FFFFFFF, payload(4)) + pdu(hid, payload(n)))
    write(t, "empty", b"")
    # Odd first byte: from another sender; last byte 0xA5: a stack cycle follows.
    write(t, "foreign_sender", pdu(0x01000000 | 5, payload(3)) + pdu(hid, payload(n)))
    write(t, "then_cycle", pdu(hid, payload(n)) + pdu(routes[9][0], payload(lengths[routes[9][1]] - 1) + b"\xa5"))


# ---- SOME/IP and SD ----

def someip_message(service, method, payload, mtype=0x00, iface=1, rc=0, session=1, proto=1):
    return be16(service) + be16(method) + be32(8 + len(payload)) + be16(0x1234) + be16(session) + bytes([proto, iface, mtype, rc]) + payload


def sd_entry_service(etype, service, instance, major, ttl, minor, opts=(0, 0, 0, 0)):
    i1, i2, c1, c2 = opts
    return bytes([etype, i1, i2, (c1 << 4) | c2]) + be16(service) + be16(instance) + bytes([major]) + struct.pack(">I", ttl)[1:] + be32(minor)


def sd_entry_eventgroup(etype, service, instance, major, ttl, eventgroup, opts=(0, 0, 1, 0), initial=True, counter=0):
    i1, i2, c1, c2 = opts
    return (bytes([etype, i1, i2, (c1 << 4) | c2]) + be16(service) + be16(instance) + bytes([major]) + struct.pack(">I", ttl)[1:] +
            bytes([0, (0x80 if initial else 0) | counter]) + be16(eventgroup))


def ipv6_endpoint(port, l4=0x11, addr=bytes(15) + b"\x01"):
    return be16(0x0015) + bytes([0x06, 0]) + addr + bytes([0, l4]) + be16(port)


def ipv4_endpoint(port):
    return be16(0x0009) + bytes([0x04, 0]) + bytes([127, 0, 0, 1]) + bytes([0, 0x11]) + be16(port)


def sd(entries, options, flags=0xC0):
    e = b"".join(entries)
    o = b"".join(options)
    return someip_message(0xFFFF, 0x8100, bytes([flags, 0, 0, 0]) + be32(len(e)) + e + be32(len(o)) + o, mtype=0x02, iface=1)


def someip():
    t = "someip_rx_fuzz"
    svc = 0x4001
    write(t, "get_request", someip_message(svc, 0x0001, b""))
    write(t, "get_request_payload", someip_message(svc, 0x0001, b"\x00\x01\x02\x03"))
    write(t, "two_requests", someip_message(svc, 0x0001, b"", session=1) + someip_message(svc, 0x0001, b"", session=2))
    write(t, "unknown_service", someip_message(0x1234, 0x0001, b""))
    write(t, "unknown_method", someip_message(svc, 0x0101, b""))
    write(t, "wrong_interface", someip_message(svc, 0x0001, b"", iface=2))
    write(t, "wrong_protocol", someip_message(svc, 0x0001, b"", proto=2))
    write(t, "request_no_return", someip_message(svc, 0x0001, b"", mtype=0x01))
    write(t, "length_short", someip_message(svc, 0x0001, b"")[:4] + be32(7) + bytes(8))
    write(t, "length_long", someip_message(svc, 0x0001, b"")[:4] + be32(100) + bytes(8))
    write(t, "header_only_part", bytes(10))
    write(t, "find_exact", sd([sd_entry_service(0x00, svc, 0x0001, 1, 3, 0)], []))
    write(t, "find_any", sd([sd_entry_service(0x00, svc, 0xFFFF, 0xFF, 3, 0xFFFFFFFF)], []))
    write(t, "find_other", sd([sd_entry_service(0x00, 0x4002, 0xFFFF, 0xFF, 3, 0xFFFFFFFF)], []))
    write(t, "subscribe", sd([sd_entry_eventgroup(0x06, svc, 0x0001, 1, 3, 0x0001)], [ipv6_endpoint(40001)]))
    write(t, "subscribe_stop", sd([sd_entry_eventgroup(0x06, svc, 0x0001, 1, 0, 0x0001)], [ipv6_endpoint(40001)]))
    write(t, "subscribe_unknown_group", sd([sd_entry_eventgroup(0x06, svc, 0x0001, 1, 3, 0x0009)], [ipv6_endpoint(40001)]))
    write(t, "subscribe_no_endpoint", sd([sd_entry_eventgroup(0x06, svc, 0x0001, 1, 3, 0x0001, opts=(0, 0, 0, 0))], []))
    write(t, "subscribe_ipv4", sd([sd_entry_eventgroup(0x06, svc, 0x0001, 1, 3, 0x0001)], [ipv4_endpoint(40001)]))
    write(t, "subscribe_tcp", sd([sd_entry_eventgroup(0x06, svc, 0x0001, 1, 3, 0x0001)], [ipv6_endpoint(40001, l4=0x06)]))
    write(t, "subscribe_two_runs", sd([sd_entry_eventgroup(0x06, svc, 0x0001, 1, 3, 0x0001, opts=(0, 1, 1, 1))],
                                      [ipv6_endpoint(40001), be16(0x0002) + bytes([0x01, 0, 0x41])]))
    write(t, "subscribe_bad_index", sd([sd_entry_eventgroup(0x06, svc, 0x0001, 1, 3, 0x0001, opts=(3, 0, 1, 0))], [ipv6_endpoint(40001)]))
    write(t, "offer_and_ack", sd([sd_entry_service(0x01, 0x5000, 1, 1, 3, 0), sd_entry_eventgroup(0x07, svc, 1, 1, 3, 1, opts=(0, 0, 0, 0))], []))
    write(t, "find_and_subscribe", sd([sd_entry_service(0x00, svc, 0xFFFF, 0xFF, 3, 0xFFFFFFFF),
                                       sd_entry_eventgroup(0x06, svc, 0x0001, 1, 3, 0x0001)], [ipv6_endpoint(40002)]))
    write(t, "config_option", sd([sd_entry_service(0x00, svc, 1, 1, 3, 0, opts=(0, 0, 1, 0))],
                                 [be16(0x000A) + bytes([0x01, 0]) + b"\x05abcde\x00\x00"]))
    write(t, "bad_entries_length", sd([], [])[:16] + bytes([0xC0, 0, 0, 0]) + be32(15) + bytes(20))
    write(t, "bad_options_length", sd([sd_entry_service(0x00, svc, 1, 1, 3, 0)], [ipv6_endpoint(1)])[:-2])
    write(t, "bad_option_size", sd([sd_entry_service(0x00, svc, 1, 1, 3, 0)], [be16(0x0014) + bytes([0x06, 0]) + bytes(19)]))
    write(t, "sd_as_request", sd([sd_entry_service(0x00, svc, 1, 1, 3, 0)], [])[:14] + b"\x00\x00" + sd([sd_entry_service(0x00, svc, 1, 1, 3, 0)], [])[16:])
    write(t, "sd_then_request", sd([sd_entry_service(0x00, svc, 0xFFFF, 0xFF, 3, 0xFFFFFFFF)], []) + someip_message(svc, 0x0001, b""))
    # Vehicle status and lane and front services: a Get with a payload, the reserved Set of the
    # last field, a subscription to the last field's event group.
    for name, service, fields in (("highvoltagebattery", 0x400C, 5), ("obdinformation", 0x400F, 2),
                                  ("operationalsensordata", 0x4010, 2), ("lanemarkings", 0x400D, 2),
                                  ("maneuverassist", 0x400E, 1), ("tirednessdetection", 0x401B, 1),
                                  ("trafficsignassist", 0x401D, 1)):
        write(t, name + "_get_payload", someip_message(service, 0x0001, b"\x01\x02"))
        write(t, name + "_set", someip_message(service, 0x0100 + fields, be32(0)))
        write(t, name + "_subscribe", sd([sd_entry_eventgroup(0x06, service, 0x0001, 1, 3, fields)], [ipv6_endpoint(40003)]))
    # Side, rear and parking services: a Get with a payload, the reserved Set of the last field, a
    # subscription to the last field's event group.
    for name, service, fields in (("parkassist", 0x4011, 1), ("parkingcoordinator", 0x4013, 1),
                                  ("rearcrosstrafficalert", 0x4014, 1), ("rearradarsystem", 0x4015, 2),
                                  ("sideassist", 0x4018, 5)):
        write(t, name + "_get_payload", someip_message(service, 0x0001, b"\x01\x02"))
        write(t, name + "_set", someip_message(service, 0x0100 + fields, be32(0)))
        write(t, name + "_subscribe", sd([sd_entry_eventgroup(0x06, service, 0x0001, 1, 3, fields)], [ipv6_endpoint(40003)]))
    # BasicNotification 0x400B: the Get of field 8, its reserved Set id, the group of field 1
    bn = 0x400B
    write(t, "basicnotification_get", someip_message(bn, 0x0009, b""))
    write(t, "basicnotification_set", someip_message(bn, 0x0109, be32(0)))
    write(t, "basicnotification_subscribe", sd([sd_entry_eventgroup(0x06, bn, 0x0001, 1, 3, 0x0002)], [ipv6_endpoint(40001)]))
    # SmartChargingStatisticSync 0x4019: the Get of the extended field, its reserved Set, its group
    sc = 0x4019
    write(t, "smartchargingstatisticsync_get", someip_message(sc, 0x0002, b""))
    write(t, "smartchargingstatisticsync_set", someip_message(sc, 0x0102, be32(0)))
    write(t, "smartchargingstatisticsync_subscribe", sd([sd_entry_eventgroup(0x06, sc, 0x0001, 1, 3, 0x0002)], [ipv6_endpoint(40001)]))
    # TimemasterSynch 0x401A: the Get of time, a Set of customerTimeOffset, the group of standbytime
    tms = 0x401A
    write(t, "timemastersynch_get", someip_message(tms, 0x0006, b""))
    write(t, "timemastersynch_set", someip_message(tms, 0x0103, be32(16) + be32(12) + be16(0x2000) + be32(1) +
                                                   be16(0x2001) + be32(7)))
    write(t, "timemastersynch_subscribe", sd([sd_entry_eventgroup(0x06, tms, 0x0001, 1, 3, 0x0005)], [ipv6_endpoint(40001)]))
    # Parking, trailer and rolling-ability services: a Get with a payload, the reserved Set of the
    # last Get field, a subscription to its event group; TopviewSetup's Set-only field 0 too.
    for name, service, fields in (("parkdistancecontrol", 0x4012, 2), ("rollingability", 0x4016, 3),
                                  ("topviewsetup", 0x401C, 4), ("trailerassist", 0x401E, 1),
                                  ("trailerhitchassist", 0x401F, 1)):
        write(t, name + "_get_payload", someip_message(service, 0x0000 + fields, b"\x01\x02"))
        write(t, name + "_set", someip_message(service, 0x0100 + fields, be32(0)))
        write(t, name + "_subscribe", sd([sd_entry_eventgroup(0x06, service, 0x0001, 1, 3, fields)], [ipv6_endpoint(40003)]))
    write(t, "topviewsetup_set_camera", someip_message(0x401C, 0x0101, be32(13) + be32(9) + bytes.fromhex("20000000000200") + b"\x01\x01"))
    write(t, "topviewsetup_set_stream_bad", someip_message(0x401C, 0x0103, be32(13) + be32(5) + bytes.fromhex("000000010500")))
    # RouteBasedConsumption 0x4017: a Get of consumptionValues with a payload, the reserved Set of
    # status, the group of consumptionValues
    rbc = 0x4017
    write(t, "routebasedconsumption_get_payload", someip_message(rbc, 0x0002, b"\x01\x02"))
    write(t, "routebasedconsumption_set", someip_message(rbc, 0x010B, be32(0)))
    write(t, "routebasedconsumption_subscribe", sd([sd_entry_eventgroup(0x06, rbc, 0x0001, 1, 3, 0x0002)], [ipv6_endpoint(40001)]))
    # Refusals of a hostile client: a datagram one message past the bound of 64 (the last one
    # dropped unread), an endpoint option naming another address than the sender's ([::1]), for a
    # Subscribe (Nack) and a StopSubscribe (ignored).
    write(t, "over_bound_datagram", b"".join(someip_message(svc, 0x0001, b"", session=1 + i) for i in range(65)))
    foreign = bytes.fromhex("fd000000000000000000000000000002")
    write(t, "subscribe_foreign_endpoint", sd([sd_entry_eventgroup(0x06, svc, 0x0001, 1, 0xFFFFFF, 0x0001)],
                                              [ipv6_endpoint(40001, addr=foreign)]))
    write(t, "stop_subscribe_foreign_endpoint", sd([sd_entry_eventgroup(0x06, svc, 0x0001, 1, 0, 0x0001)],
                                                   [ipv6_endpoint(40001, addr=foreign)]))
    write(t, "empty", b"")


# ---- TLV field values; the first byte picks the record type ----

def tlv():
    t = "tlv_deserialize_fuzz"

    def tag(wire, data_id):
        return bytes([(wire << 4) | (data_id >> 8), data_id & 0xFF])

    def record(members):
        body = b"".join(members)
        return be32(len(body)) + body

    def array(records):
        body = b"".join(records)
        return be32(len(body)) + body

    u32 = lambda i, v: tag(2, i) + be32(v)
    u8 = lambda i, v: tag(0, i) + bytes([v])
    # 0: the record with strings, arrays, a double and a uint16
    text = lambda i, s, wire=7: tag(wire, i) + ({4: be32, 5: lambda n: bytes([n]), 6: be16, 7: be32}[wire](len(s))) + s
    nums = lambda i, vs, wire=4: tag(wire, i) + {4: be32, 6: be16}[wire](4 * len(vs)) + b"".join(be32(v) for v in vs)
    full = record([u32(0, 7), text(1, b"hello"), nums(2, [1, 2, 3]), nums(3, [0xFFFFFFFF], wire=6), tag(3, 4) + struct.pack(">d", -2.5),
                   tag(1, 5) + be16(0xBEEF), u8(6, 1), tag(5, 0x0FFF) + bytes([3]) + b"end"])
    write(t, "delimited_full", b"\x00" + array([full, record([]), record([text(1, b"", 5)])]))
    write(t, "delimited_length8_for_32", b"\x00" + array([record([text(1, b"abc", 5), nums(2, [9], wire=6)])]))
    write(t, "delimited_huge_string", b"\x00" + array([record([tag(7, 1) + be32(0xFFFFFFFF) + b"ab"])]))
    write(t, "delimited_ragged_array", b"\x00" + array([record([tag(4, 2) + be32(5) + be32(1) + be32(2)])]))
    write(t, "delimited_label_too_long", b"\x00" + array([record([tag(7, 0x0FFF) + be32(300) + bytes(300)])]))
    # 1: DrivingProfileSelection drivingModes
    write(t, "modes_two", b"\x01" + array([record([u32(0, 1), u32(1, 2)]), record([u32(1, 5)])]))
    write(t, "modes_empty_array", b"\x01" + be32(0))
    write(t, "modes_trailing", b"\x01" + array([record([u32(0, 1)])]) + b"\xff\xff\xff")
    write(t, "modes_surplus", b"\x01" + be32(16) + be32(12) + u32(0, 1) + u32(1, 2))
    write(t, "modes_foreign", b"\x01" + array([record([tag(6, 9) + be16(3) + b"xyz", u32(1, 3), u32(0, 4)])]))
    write(t, "modes_wrong_wire", b"\x01" + array([record([tag(1, 0) + be16(1)])]))
    write(t, "modes_member_past_record", b"\x01" + be32(10) + be32(3) + u32(0, 1))
    write(t, "modes_array_past_payload", b"\x01" + be32(100) + be32(0))
    write(t, "modes_duplicate", b"\x01" + array([record([u32(0, 1), u32(0, 2), u32(1, 3)])]))
    write(t, "empty", b"")
    # 2: EnvironmentalSensorData sensorData: float, bool and uint8 members
    write(t, "sensor_full", b"\x02" + array([record([u32(0, 1), tag(2, 1) + struct.pack(">f", -3.5), u32(2, 7), u32(3, 1), u8(4, 0xFF), u8(5, 200),
                                                     u32(6, 2)])]))
    write(t, "sensor_nan", b"\x02" + array([record([tag(2, 1) + b"\x7f\xc0\x00\x01", u8(4, 2)])]))
    # 3, 4, 5: AuthenticTime times, ElectricDrive electricDrives, BlinkingLight blinkingModes
    write(t, "times_full", b"\x03" + array([record([u32(i, 2020 + i) for i in range(10)])]))
    write(t, "drives", b"\x04" + array([record([u32(0, 1), u32(1, 2), tag(2, 2) + struct.pack(">f", 400.0), u32(5, 0xFFFFFFD6)]), record([])]))
    write(t, "blinking", b"\x05" + array([record([u32(0, 1), u8(1, 1), u32(2, 3)]), record([u8(1, 0)])]))
    # 6: SideAssist relevantRearRadarObjects: data ids 0, 1, 2, 3, 5, 8, 10, 11 (4, 6, 7, 9 skipped)
    f32 = lambda i, v: tag(2, i) + struct.pack(">f", v)
    radar = [u32(0, 1), u8(1, 1), u8(2, 5), f32(3, 0.0), f32(5, 0.0625), f32(8, -2.5), f32(10, 1.0), u32(11, 3)]
    write(t, "radar_object", b"\x06" + array([record(radar)]))
    write(t, "radar_skipped_ids", b"\x06" + array([record([u32(0, 2), f32(4, 1.0), f32(9, 2.0), u32(11, 200)])]))
    # 7: LaneMarkings lines: floats, doubles (wire type 3) and enumerations
    f64 = lambda i, v: tag(3, i) + struct.pack(">d", v)
    write(t, "lines_two", b"\x07" + array([record([u32(0, 1), f32(1, -8.0), u32(2, 4), f64(14, -0.0312347412109375), u32(15, 4),
                                                    f64(16, 4095.0), u32(17, 1), u32(18, 15), u32(19, 31)]),
                                            record([u32(0, 7), f32(3, 63.5), f64(14, float("nan"))])]))
    write(t, "lines_double_as_32", b"\x07" + array([record([u32(0, 8), tag(2, 14) + be32(0)])]))
    write(t, "lines_double_cut", b"\x07" + be32(14) + be32(10) + tag(3, 16) + bytes(8))
    # 8, 9, 10: TimemasterSynch time, atRequest (strings), nextDstChange (signed member last)
    write(t, "tms_time", b"\x08" + array([record([u32(0, 1)] + [u32(i, i) for i in range(1, 9)]),
                                          record([u32(0, 2)] + [u32(i, i) for i in range(2, 11)])]))
    write(t, "tms_at_request", b"\x09" + array([record([u32(0, 1), text(2, b"12"), text(3, b"")]),
                                                record([text(1, b"0" * 44, 5), text(3, b"x", 4)])]))
    write(t, "tms_dst", b"\x0a" + array([record([u32(0, 1)] + [u32(i, 10 + i) for i in range(1, 7)] + [u32(7, 0xFFFFFFC4)])]))
    # 11: RollingAbility switchControls, a list member (wire type 7) between 32-bit members
    config = lambda vs: tag(7, 2) + be32(4 * len(vs)) + b"".join(be32(v) for v in vs)
    write(t, "switches", b"\x0b" + array([record([u32(0, 0), config([0, 1, 2]), u32(3, 2), u32(4, 1)]),
                                          record([u32(0, 1), config([]), u32(3, 0)])]))
    write(t, "switches_ragged_list", b"\x0b" + array([record([tag(7, 2) + be32(6) + be32(1) + be16(2)])]))
    # 12-14: TopviewSetup cameraProperties, cameraConfigurations, streamConfigurations
    write(t, "cameras", b"\x0c" + array([record([u32(0, e), u32(1, 1), tag(2, 2) + struct.pack(">f", -180.0),
                                                  tag(2, 5) + be32(0xFFFFEC78)]) for e in range(4)]))
    write(t, "camera_configurations", b"\x0d" + array([record([u32(0, 2), u8(1, 1)]), record([u8(1, 3), u32(0, 1)])]))
    write(t, "stream_configurations", b"\x0e" + array([record([u8(0, 0), u8(1, 200), u8(2, 2)]), record([])]))
    # 15, 16: RouteBasedConsumption consumptionValues (keys and floats) and status (a bool, wire type 0)
    cv = lambda e, p: record([u32(0, e), u32(1, 1), u32(2, 1), tag(2, 3) + struct.pack(">f", p), tag(2, 4) + struct.pack(">f", 65520.0)])
    write(t, "consumption_values", b"\x0f" + array([cv(1, 65.519), cv(43, 0.0), record([u32(0, 2)])]))
    write(t, "status", b"\x10" + array([record([u32(0, 1), u8(1, 1)]), record([u8(1, 255)])]))


# ---- client-side SOME/IP datagrams: a control byte (sender, timer step), then the datagram ----

def someip_client():
    t = "someip_client_rx_fuzz"
    svc, group, event = 0x4F01, 0x0002, 0x8002
    sd_sender, data_sender = 0x00, 0x01   # control bytes: sender ports 40000 (SD) and 40001 (data)
    later = 0x1C                          # seven half seconds on

    def tag(wire, data_id):
        return bytes([(wire << 4) | (data_id >> 8), data_id & 0xFF])

    def record(members):
        body = b"".join(members)
        return be32(len(body)) + body

    offer = sd([sd_entry_service(0x01, svc, 0x0001, 1, 3, 0, opts=(0, 0, 1, 0))], [ipv6_endpoint(40001)])
    write(t, "offer", bytes([sd_sender]) + offer)
    write(t, "offer_then_ack", bytes([sd_sender]) + offer +
          sd([sd_entry_eventgroup(0x07, svc, 0x0001, 1, 3, group, opts=(0, 0, 0, 0))], []))
    write(t, "nack", bytes([sd_sender]) + sd([sd_entry_eventgroup(0x07, svc, 0x0001, 1, 0, group, opts=(0, 0, 0, 0))], []))
    write(t, "stop_offer", bytes([sd_sender]) + sd([sd_entry_service(0x01, svc, 0x0001, 1, 0, 0, opts=(0, 0, 1, 0))],
                                                     [ipv6_endpoint(40001)]))
    write(t, "stop_offer_elsewhere", bytes([0x02]) + sd([sd_entry_service(0x01, svc, 0x0001, 1, 0, 0)], []))
    write(t, "offers_many", bytes([sd_sender]) + sd([sd_entry_service(0x01, svc, i, 1, 3, 0, opts=(0, 0, 1, 0))
                                                     for i in range(1, 8)], [ipv6_endpoint(40001)]))
    write(t, "offer_no_endpoint", bytes([sd_sender]) + sd([sd_entry_service(0x01, svc, 0x0002, 1, 3, 0)], []))
    write(t, "offer_tcp", bytes([sd_sender]) + sd([sd_entry_service(0x01, svc, 0x0003, 1, 3, 0, opts=(0, 0, 1, 0))],
                                                   [ipv6_endpoint(40001, l4=0x06)]))
    write(t, "offer_bad_index", bytes([sd_sender]) + sd([sd_entry_service(0x01, svc, 0x0001, 1, 3, 0, opts=(4, 0, 1, 0))],
                                                         [ipv6_endpoint(40001)]))
    write(t, "offer_other_major", bytes([sd_sender]) + sd([sd_entry_service(0x01, svc, 0x0001, 2, 3, 0, opts=(0, 0, 1, 0))],
                                                           [ipv6_endpoint(40001)]))
    write(t, "offer_other_service", bytes([sd_sender]) + sd([sd_entry_service(0x01, 0x4001, 1, 1, 3, 0, opts=(0, 0, 1, 0))],
                                                             [ipv6_endpoint(40001)]))
    write(t, "find_and_subscribe", bytes([sd_sender]) + sd([sd_entry_service(0x00, svc, 0xFFFF, 0xFF, 3, 0xFFFFFFFF),
                                                            sd_entry_eventgroup(0x06, svc, 1, 1, 3, group)],
                                                           [ipv6_endpoint(40002)]))
    value = be32(0) + record([tag(2, 0) + be32(1), tag(0, 1) + b"\x01", tag(7, 6) + be32(8) + be32(1) + be32(2)])
    value = be32(len(value) - 4) + value[4:]
    write(t, "notification", bytes([data_sender]) + someip_message(svc, event, value, mtype=0x02))
    write(t, "notification_other_event", bytes([data_sender]) + someip_message(svc, 0x8001, value, mtype=0x02))
    write(t, "notification_other_sender", bytes([0x03]) + someip_message(svc, event, value, mtype=0x02))
    write(t, "notification_with_code", bytes([data_sender]) + someip_message(svc, event, value, mtype=0x02, rc=1))
    for session in (1, 2, 3):
        write(t, "response_%d" % session, bytes([data_sender]) + be16(svc) + be16(0x0101) + be32(12) + be16(0x1001) +
              be16(session) + bytes([1, 1, 0x80, 0]) + be32(0))
    write(t, "error_reply", bytes([data_sender]) + be16(svc) + be16(0x0102) + be32(8) + be16(0x1001) + be16(4) +
          bytes([1, 1, 0x81, 0x82]))
    write(t, "error_reply_ok_code", bytes([data_sender]) + be16(svc) + be16(0x0101) + be32(8) + be16(0x1001) + be16(5) +
          bytes([1, 1, 0x81, 0x00]))
    write(t, "request", bytes([data_sender]) + someip_message(svc, 0x0101, b""))
    write(t, "wrong_protocol", bytes([data_sender]) + someip_message(svc, event, value, mtype=0x02, proto=2))
    write(t, "length_long", bytes([data_sender]) + someip_message(svc, event, b"")[:4] + be32(100) + bytes(8))
    write(t, "time_passes", bytes([later]))
    write(t, "empty", b"")


# ---- proxy side: a target byte (event, Set replies), a return code, then the payload ----

def proxy():
    t = "proxy_rx_fuzz"

    def tag(wire, data_id):
        return bytes([(wire << 4) | (data_id >> 8), data_id & 0xFF])

    def record(members):
        body = b"".join(members)
        return be32(len(body)) + body

    array = record
    u32 = lambda i, v: tag(2, i) + be32(v)
    nums = lambda i, vs, wire=7: tag(wire, i) + be32(4 * len(vs)) + b"".join(be32(v & 0xFFFFFFFF) for v in vs)
    text = lambda i, s, wire=7: tag(wire, i) + ({5: lambda n: bytes([n]), 6: be16, 7: be32}[wire](len(s))) + s
    full = record([u32(0, 1), tag(0, 1) + b"\x01", u32(2, 5), u32(3, 0xFFFFFFFF), tag(1, 4) + be16(9),
                   tag(2, 5) + struct.pack(">f", 1.5)] + [nums(i, list(range(20))) for i in range(6, 14)] +
                  [nums(14, [-1, 2]), text(15, b"abc"), text(16, b"\xc3\x28", 5)])
    write(t, "event_full", b"\x00\x00" + array([full, record([])]))
    write(t, "event_empty", b"\x00\x00" + be32(0))
    write(t, "event_out_of_order", b"\x00\x00" + array([record([u32(0, 1), u32(2, 3), tag(0, 1) + b"\x01"])]))
    write(t, "event_foreign", b"\x00\x00" + array([record([u32(0, 1), u32(40, 3), tag(0, 1) + b"\x02"])]))
    write(t, "event_wrong_wire", b"\x00\x00" + array([record([u32(1, 1)])]))
    write(t, "event_ragged_array", b"\x00\x00" + array([record([tag(7, 6) + be32(6) + be32(1) + be32(2)])]))
    write(t, "event_huge_string", b"\x00\x00" + array([record([tag(7, 15) + be32(0xFFFFFFFF) + b"ab"])]))
    write(t, "event_truncated", b"\x00\x00" + array([full])[:-7])
    guards = array([record([u32(0, 1), u32(1, 2), tag(1, 2) + be16(3)])])
    write(t, "tariffs_reply_ok", b"\x01\x00" + array([full]))
    write(t, "tariffs_reply_bad", b"\x01\x00" + b"\x00\x00")
    for code in (0x00, 0x01, 0x81, 0x82, 0x86, 0xFF):
        write(t, "guards_reply_%02x" % code, b"\x02" + bytes([code]) + guards)
    write(t, "guards_reply_past_end", b"\x02\x00" + be32(40) + be32(0))
    # RouteBasedEnergyContents' five events, FunctionEnablingExpirationWarning's two events and the
    # confirmation's Set reply: kTargets' entries 14 to 21 (it is indexed by the first byte modulo
    # its size).
    first = {name: bytes([14 + i]) for i, name in enumerate(
        ["destinations", "rangeOnRouteValues", "routeBasedResidualEnergyValues", "rwmStatus", "targetSocChargings",
         "expirationWarning", "expirationWarningConfirmation", "expirationWarningConfirmation_reply"])}
    u8 = lambda i, v: tag(0, i) + bytes([v])
    full = {"destinations": [u32(i, i + 1) for i in range(6)], "rangeOnRouteValues": [u32(0, 1), u32(1, 300)],
            "routeBasedResidualEnergyValues": [u32(0, 2), tag(2, 1) + struct.pack(">f", -0.5)],
            "rwmStatus": [u32(0, 3), u32(1, 4), u32(2, 5), u8(3, 1), u8(4, 2)],
            "targetSocChargings": [u32(0, 4), u8(1, 80)], "expirationWarning": [u8(0, 1), u32(1, 0xFFFFFFFF)],
            "expirationWarningConfirmation": [u8(0, 2), u32(1, 1)]}
    for field, members in full.items():
        write(t, field + "_full", first[field] + b"\x00" + array([record(members), record(members[::-1])]))
    warning = first["expirationWarning"] + b"\x00"
    write(t, "expirationWarning_skipped", warning + array([record([u8(0, 1), tag(5, 5) + b"\x02ab", u32(1, 1)])]))
    write(t, "expirationWarning_wrong_wire", warning + array([record([tag(1, 0) + be16(1)])]))
    write(t, "expirationWarning_record_length_2", warning + be32(7) + be32(2) + u8(0, 1))
    confirmation = array([record([u8(0, 1), u32(1, 2)])])
    for code in (0x00, 0x01, 0x81, 0xFF):
        write(t, "expirationWarningConfirmation_reply_%02x" % code,
              first["expirationWarningConfirmation_reply"] + bytes([code]) + confirmation)

    # The catalogue's consumed interfaces, by their first byte in proxy_rx_fuzz.cpp's kTargets:
    # every member of a record from its type in the catalogue entry.
    targets = [(3, "chargingmanagementextendedsync", "activeChargingProfiles", "event"),
               (4, "chargingmanagementextendedsync", "chargeModes", "event"),
               (5, "chargingmanagementextendedsync", "estimatedTimesAndInfos", "event"),
               (6, "chargingmanagementextendedsync", "nextChargingTimers", "event"),
               (7, "chargingmanagementextendedsync", "preferredChargingTimes", "event"),
               (8, "chargingmanagementextendedsync", "chargeModes", "reply"),
               (9, "chargingmanagementextendedsync", "estimatedTimesAndInfos", "reply"),
               (10, "overtheairdiagnostic", "functionStates", "event"),
               (11, "overtheairdiagnostic", "otaFunctionConditions", "event"),
               (12, "overtheairdiagnostic", "oruGuardStates", "reply"),
               (13, "smartchargingtariff", "tariffDatas", "event")]

    def member(m, count=3):
        i, kind = m["id"], m["type"]
        if kind == "bool":
            return tag(0, i) + b"\x01"
        if kind == "uint16":
            return tag(1, i) + be16(0xFFFF)
        if kind == "float":
            return tag(2, i) + struct.pack(">f", 1.5)
        if kind == "int32[]":
            return nums(i, [k % 7 - 3 for k in range(count)])
        if kind == "uint32[]":
            return nums(i, list(range(count)))
        if kind == "string":
            return text(i, b"abc")
        return u32(i, 0xFFFFFFFF if kind.startswith("DT_") else i)

    for first, name, field, kind in targets:
        with open(os.path.join(ROOT, "interfaces", name, name + ".json"), encoding="utf-8") as f:
            entry = json.load(f)
        rec = next(r for r in entry["records"] if r["name"] == "DT_%s_struct" % field)
        members = [member(m) for m in rec["members"]]
        full = record(members)
        prefix = bytes([first])
        if kind == "reply":
            write(t, field + "_reply_ok", prefix + b"\x00" + array([full, full]))
            write(t, field + "_reply_bad", prefix + b"\x00" + array([full])[:-3])
            for code in (0x01, 0x82, 0xFF):
                write(t, field + "_reply_%02x" % code, prefix + bytes([code]))
            continue
        write(t, field + "_full", prefix + b"\x00" + array([full, record([])]))
        write(t, field + "_reversed", prefix + b"\x00" + array([record(members[::-1])]))
        write(t, field + "_foreign", prefix + b"\x00" + array([record([members[0], u32(40, 1), members[-1]])]))
        wrong = members[0][:1] + bytes([members[0][1] ^ 1]) + members[0][2:]  # another member's data id
        write(t, field + "_other_id", prefix + b"\x00" + array([record([wrong] + members[1:])]))
        write(t, field + "_truncated", prefix + b"\x00" + array([full])[:-5])
    write(t, "tariffDatas_long_arrays", b"\x0d\x00" + array([record([member(m, 100) for m in rec["members"]])]))
    write(t, "tariffDatas_ragged", b"\x0d\x00" + array([record([tag(7, 5) + be32(6) + be32(1) + be32(2)])]))
    write(t, "tariffDatas_short_text", b"\x0d\x00" + array([record([text(14, b"\xc3\x28", 5), text(16, b"", 6)])]))
    # One record beyond the catalogue's bound of a value (16 for tariffDatas, 32 for oruGuardStates).
    write(t, "tariffDatas_over_bound", b"\x0d\x00" + array([record([])] * 17))
    write(t, "oruGuardStates_reply_over_bound", b"\x0c\x00" + array([record([])] * 33))


# ---- REST requests: "<method> <path>\n", header lines, an empty line, the body ----

def rest():
    t = "rest_request_fuzz"
    req = lambda method, path, headers=(), body=b"": (method + " " + path + "\n").encode() + b"".join(h.encode() + b"\n" for h in headers) + b"\n" + body
    json_h = ["Content-Type: application/json"]
    write(t, "get_service", req("GET", "/Svc"))
    write(t, "get_resource", req("GET", "/Svc/switches"))
    write(t, "get_element", req("GET", "/Svc/switches/front"))
    write(t, "get_element_slash", req("GET", "/Svc/switches/front/"))
    write(t, "get_guarded", req("GET", "/Svc/views/locked"))
    write(t, "head_element", req("HEAD", "/Svc/switches/rear"))
    write(t, "get_unknown", req("GET", "/Svc/none"))
    write(t, "get_other_server", req("GET", "/Other/x"))
    write(t, "get_deep", req("GET", "/Svc/switches/front/extra"))
    write(t, "get_dotdot", req("GET", "/Svc/../Svc"))
    write(t, "get_double_slash", req("GET", "//Svc"))
    write(t, "get_control_char", req("GET", "/Svc/sw\x01itches"))
    write(t, "get_relative", req("GET", "Svc"))
    write(t, "sse_service", req("GET", "/Svc", ["Accept: text/event-stream"]))
    write(t, "sse_element", req("GET", "/Svc/switches/front", ["Accept: text/event-stream"]))
    write(t, "sse_guarded", req("GET", "/Svc/views/locked", ["Accept: text/event-stream"]))
    write(t, "post_switch", req("POST", "/Svc/switches/front", json_h, b'{"switchValue":"active","level":4}'))
    write(t, "post_ratio", req("POST", "/Svc/switches/rear", json_h, b'{"switchValue":"notActive","ratio":-1.25}'))
    write(t, "post_refused", req("POST", "/Svc/switches/front", json_h, b'{"switchValue":"notInUse"}'))
    write(t, "post_enum_bad", req("POST", "/Svc/switches/front", json_h, b'{"switchValue":"on"}'))
    write(t, "post_missing_required", req("POST", "/Svc/switches/front", json_h, b'{"level":4}'))
    write(t, "post_range", req("POST", "/Svc/switches/front", json_h, b'{"switchValue":"active","level":11}'))
    write(t, "post_type", req("POST", "/Svc/switches/front", json_h, b'{"switchValue":"active","level":"4"}'))
    write(t, "post_unknown_property", req("POST", "/Svc/switches/front", json_h, b'{"switchValue":"active","colour":1}'))
    write(t, "post_big_number", req("POST", "/Svc/switches/front", json_h, b'{"switchValue":"active","level":1e400}'))
    write(t, "post_nested", req("POST", "/Svc/switches/front", json_h, b'{"switchValue":{"a":[1,2,{"b":null}]}}'))
    write(t, "post_too_deep", req("POST", "/Svc/switches/front", json_h, b'{"switchValue":' + b"[" * 2000 + b"]" * 2000 + b"}"))
    write(t, "post_array_body", req("POST", "/Svc/switches/front", json_h, b'[1,2,3]'))
    write(t, "post_not_json", req("POST", "/Svc/switches/front", json_h, b'{"switchValue":'))
    write(t, "post_resource", req("POST", "/Svc/switches", json_h, b'{"switchValue":"active"}'))
    write(t, "post_view", req("POST", "/Svc/views/locked", json_h, b'{"state":"x"}'))
    write(t, "post_service", req("POST", "/Svc", json_h, b'{}'))
    write(t, "put_element", req("PUT", "/Svc/switches/front", json_h, b'{"switchValue":"active"}'))
    write(t, "delete_element", req("DELETE", "/Svc/switches/front"))
    write(t, "patch_element", req("PATCH", "/Svc/switches/front", json_h, b'{}'))
    write(t, "options_service", req("OPTIONS", "/Svc"))
    write(t, "post_utf8", req("POST", "/Svc/switches/front", json_h, '{"switchValue":"akt\u00efv\\u0000"}'.encode()))
    write(t, "post_invalid_utf8", req("POST", "/Svc/switches/front", json_h, b'{"switchValue":"\xff\xfe"}'))
    write(t, "empty", b"")


# ---- a connection's request reader: <bytes a read takes, 0 all><16 x bytes come at a time + 1><bytes> ----

def request_reader():
    t = "request_reader_fuzz"
    get = b"GET /Svc HTTP/1.1\r\nHost: x\r\n\r\n"
    post = b"POST /Svc/items HTTP/1.1\r\nContent-Length: 7\r\nHost: x\r\n\r\n{\"a\":1}"
    head = b"POST /Svc/items HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
    chunked = head + b"2;name=value\r\n{}\r\n1\r\nx\r\n0\r\nX-Trailer: t\r\n\r\n"
    write(t, "get_at_once", b"\x00\xff" + get)
    write(t, "get_a_byte_at_a_time", b"\x01\x00" + get)
    write(t, "pipelined", b"\x07\x01" + get + post + chunked + get)
    write(t, "post_in_parts", b"\x00\x01" + post)
    write(t, "chunked_in_parts", b"\x05\x00" + chunked)
    write(t, "chunk_lines_long", b"\x00\x40" + head + b"1;" + b"e" * 3000 + b"\r\nx\r\n0\r\n\r\n")
    write(t, "chunk_line_unended", b"\x00\x10" + head + b"1;" + b"e" * 3900)
    write(t, "one_byte_chunks", b"\x00\xff" + head + b"1\r\nx\r\n" * 500 + b"0\r\n\r\n")
    write(t, "head_padded", b"\x00\x20" + get[:-2] + b"X-Pad: " + b"p" * 3000 + b"\r\n\r\n")
    write(t, "length_and_chunked", b"\x00\xff" + post[:-7] + b"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
    write(t, "not_http", b"\x03\x00NOT A REQUEST\r\n\r\n")
    write(t, "fields_at_bound", b"\x00\x08" + get[:-2] + b"a:\r\n" * 99 + b"\r\n")
    write(t, "fields_past_bound", b"\x00\xff" + post[:-9] + b"a:\r\n" * 200 + b"\r\n{\"a\":1}")
    write(t, "trailers_past_bound", b"\x00\xff" + head + b"0\r\n" + b"X-T: t\r\n" * 99 + b"\r\n")
    write(t, "head_past_half_its_part", b"\x00\xff" + post[:-9] + b"X-Pad: " + b"p" * 3000 + b"\r\n\r\n{\"a\":1}")
    write(t, "empty", b"")


# ---- Set requests: <method byte: low 2 bits pick the Set method 1..4><field value> ----

def set_requests():
    t = "set_request_fuzz"
    rec = lambda body: be32(len(body)) + body
    arr = lambda *records: (lambda b: be32(len(b)) + b)(b"".join(rec(r) for r in records))
    u32 = lambda data_id, v: be16(0x2000 | data_id) + be32(v)
    u8 = lambda data_id, v: bytes([data_id >> 8, data_id & 0xFF, v])
    text = lambda data_id, s, wire=7: (be16((wire << 12) | data_id) +
                                       (bytes([len(s)]) if wire == 5 else be32(len(s))) + s)
    write(t, "offset_one", b"\x00" + arr(u32(0, 1) + u32(1, 7)))
    # 7, 8: TopviewSetup cameraConfigurations, streamConfigurations
    write(t, "topview_cameras", b"\x07" + arr(u32(0, 0) + u8(1, 1), u32(0, 3) + u8(1, 2), u8(1, 1), u32(0, 9) + u8(1, 1)))
    write(t, "topview_camera_wrong_wire", b"\x07" + arr(u8(0, 2) + u8(1, 1)))
    write(t, "topview_stream", b"\x08" + arr(u8(0, 0) + u8(1, 200) + u8(2, 1)))
    write(t, "topview_stream_empty", b"\x08" + be32(0))
    write(t, "offset_reversed", b"\x00" + arr(u32(1, 7) + u32(0, 1)))
    write(t, "offset_unknown_member", b"\x00" + arr(u32(0, 1) + u32(9, 0xDEADBEEF) + u32(1, 7)))
    write(t, "offset_three_keys", b"\x00" + arr(u32(1, 3), u32(0, 1) + u32(1, 4), u32(0, 7) + u32(1, 5)))
    write(t, "offset_empty", b"\x00" + be32(0))
    write(t, "offset_record_past_end", b"\x00" + be32(8) + be32(16) + b"\x20\x00\x00\x00")
    write(t, "offset_member_past_record", b"\x00" + be32(10) + be32(4) + u32(0, 1))
    write(t, "offset_trailing", b"\x00" + arr(u32(0, 1) + u32(1, 7)) + b"\xff\xff")
    write(t, "dst_key_only", b"\x01" + arr(u32(0, 1)))
    write(t, "dst_full", b"\x01" + arr(u32(0, 1) + b"".join(u32(i, 10 + i) for i in range(1, 7)) + u32(7, 0xFFFFFFC4)))
    write(t, "response_strings", b"\x02" + arr(u32(0, 1) + text(1, b"challenge") + text(2, b"20240101")))
    write(t, "response_len8", b"\x02" + arr(text(1, b"abc", 5)))
    write(t, "response_wrong_wire", b"\x02" + arr(u32(1, 0)))
    write(t, "response_long", b"\x02" + arr(u32(0, 1) + text(1, b"x" * 60)))
    write(t, "selection_kind", b"\x03" + arr(u32(0, 2) + u8(1, 5) + u8(2, 9)))
    # 4, 5, 6: TimemasterSynch atResponse, customerTimeOffset, nextDstChange
    write(t, "tms_response", b"\x04" + arr(u32(0, 1) + text(1, b"0123456789") + text(2, b"2026")))
    write(t, "tms_response_cut", b"\x04" + arr(u32(0, 1) + text(1, b"c" * 50, 5) + text(2, b"t" * 20)))
    write(t, "tms_offset", b"\x05" + arr(u32(0, 1) + u32(1, 7)))
    write(t, "tms_offset_keys", b"\x05" + arr(u32(1, 3), u32(0, 1) + u32(2, 0xFFFFFFFF), u32(0, 2) + u32(1, 5)))
    write(t, "tms_dst_key_only", b"\x06" + arr(u32(0, 1)))
    write(t, "tms_dst_past_end", b"\x06" + be32(10) + be32(255) + u32(0, 1))
    # One record past customerTimeOffset's bound of 16, then the bound itself.
    write(t, "tms_offset_over_bound", b"\x05" + arr(*[u32(0, 1) + u32(1, i) for i in range(17)]))
    write(t, "tms_offset_at_bound", b"\x05" + arr(*[u32(0, 1) + u32(1, i) for i in range(16)]))
    write(t, "short", b"\x00\x00\x00")
    write(t, "empty", b"")


def main():
    targets = {"soad_rx_fuzz": soad, "someip_rx_fuzz": someip, "someip_client_rx_fuzz": someip_client,
               "tlv_deserialize_fuzz": tlv, "proxy_rx_fuzz": proxy, "rest_request_fuzz": rest,
               "request_reader_fuzz": request_reader, "set_request_fuzz": set_requests}
    for name in sys.argv[1:] or targets:
        shutil.rmtree(os.path.join(HERE, "corpus", name), ignore_errors=True)
        targets[name]()


if __name__ == "__main__":
    main()
