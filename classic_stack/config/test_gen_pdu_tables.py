"""Tests of the per-PDU table generator on the real matrix and on broken variants."""
import copy
import json
import os
import pathlib
import re
import tempfile
import unittest

import gen_pdu_tables as gen

HERE = os.path.dirname(os.path.abspath(__file__))


def load_matrix():
    with open(os.path.join(HERE, "com_matrix.json"), encoding="utf-8") as f:
        return json.load(f)


class RealMatrixTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rx, cls.tx = gen.load(load_matrix())

    def test_socket_routes_are_sorted_by_header_and_reach_their_ipdu(self):
        text = gen.render_soad(self.rx, self.tx)
        routes = re.findall(r"\{0x([0-9A-F]{8})u,\s+(\d+)u, 0u, 0u, 0x00u, 0u\}, /\* Com Rx I-PDU\s+(\d+) \*/", text)
        self.assertEqual(len(routes), 105)
        headers = [int(h, 16) for h, _, _ in routes]
        self.assertEqual(headers, sorted(headers))
        by_header = {int(h, 16): (int(p), int(c)) for h, p, c in routes}
        self.assertEqual(by_header[0x00010039], (25, 0))
        self.assertEqual(by_header[0x0001000B], (104, 11))
        self.assertEqual(by_header[0x00000002], (90, 91))
        self.assertIn("SoAd_PduRouteDests[20]", text)
        # Tx I-PDUs 3, 4, 5, 6 and 11 go out on every connection of the group.
        all_socons = re.findall(r"SOAD_DEST_F_ALL_SOCONS\}, /\* Com Tx I-PDU\s+(\d+) \*/", text)
        self.assertEqual(sorted(map(int, all_socons)), [3, 4, 5, 6, 11])

    def test_pdur_routes(self):
        text = gen.render_pdur(self.rx, self.tx)
        rx = [int(c) for c in re.findall(r"\{\s*(\d+)u, 0u\}, /\* PduR Rx", text)]
        self.assertEqual(rx[:3], [1, 2, 3])
        self.assertEqual((rx[10], rx[25], rx[104]), (12, 0, 11))
        self.assertEqual(sorted(rx), list(range(105)))
        tx = [int(s) for s in re.findall(r"\{\s*(\d+)u, 1u\}, /\* Com Tx", text)]
        self.assertEqual(tx, [11, 5, 6, 0, 2, 3, 4, 7, 8, 9, 10, 1, 16, 17, 18, 19, 12, 13, 14, 15])

    def test_timeout_rows(self):
        text = gen.render_timeouts(self.rx)
        rows = {int(ms): [int(i) for i in ids.split(", ")] for ms, ids in re.findall(r"\{(\d+), \{([\d, ]+)\}\}", text)}
        self.assertEqual(sum(len(ids) for ids in rows.values()), 93)
        self.assertEqual(rows[100], [32, 37, 38])
        self.assertEqual(rows[7500], [97])
        self.assertEqual(rows[20000], [i for i in range(66, 97) if i not in (78, 91)])
        self.assertIn("Ids 25, 26, 65, 78, 91, 98-104 and kNoRxPduId have no row.", text)

    def test_names(self):
        names = {r["id"]: r["name"] for r in self.rx if r["name"] is not None}
        self.assertEqual(len(names), 96)
        self.assertEqual(sorted(set(range(106)) - set(names)), [25, 26] + list(range(98, 106)))
        self.assertEqual((names[0], names[65], names[97]),
                         ("EBKV_03", "UdTuPdu_Version_FIXED_LAYOUT_Tolvex", "RTM_05"))

    def test_ranges_in_the_comment(self):
        self.assertEqual(gen._ranges([1, 2, 4, 5, 6, 9]), "1, 2, 4-6, 9")
        self.assertEqual(gen._ranges([]), "")


class ValidationTest(unittest.TestCase):
    def setUp(self):
        self.matrix = load_matrix()

    def assertRejected(self, change, fragment):
        m = copy.deepcopy(self.matrix)
        change(m)
        with self.assertRaisesRegex(gen.TableError, fragment):
            gen.load(m)

    def test_broken_pdu_facts_are_refused(self):
        rx, tx = "rx_ipdus", "tx_ipdus"
        cases = {
            "duplicate Rx header": (lambda m: m[rx][1].update(header=m[rx][0]["header"]), "used twice"),
            "header not hex": (lambda m: m[rx][0].update(header="0x0001003G"), "not hexadecimal"),
            "header as a number": (lambda m: m[rx][0].update(header=65593), "hex text"),
            "header beyond 32 bits": (lambda m: m[tx][0].update(header="0x100000000"), "32 bits"),
            "PduR id twice": (lambda m: m[rx][1].update(pdur=m[rx][0]["pdur"]), "PduR receive ids"),
            "PduR id missing": (lambda m: m[rx][0].pop("pdur"), "PduR receive ids"),
            "SoAd id out of range": (lambda m: m[tx][0].update(soad=20), "SoAd transmit PDU ids"),
            "all_socons not a flag": (lambda m: m[tx][0].update(all_socons=1), "all_socons"),
            "zero timeout": (lambda m: m[rx][0].update(timeout_ms=0), "timeout_ms"),
            "timeout as text": (lambda m: m[rx][0].update(timeout_ms="200"), "timeout_ms"),
            "timeout beyond 32 bits": (lambda m: m[rx][0].update(timeout_ms=1 << 32), "timeout_ms"),
            "ids out of order": (lambda m: m[rx].reverse(), "in order"),
            "empty name": (lambda m: m[rx][0].update(name=""), "non-empty"),
            "quote in name": (lambda m: m[rx][0].update(name='A"B'), "printable ASCII"),
            "backslash in name": (lambda m: m[rx][0].update(name="A\\B"), "printable ASCII"),
            "non-ASCII name": (lambda m: m[rx][0].update(name="K\u00e4fer"), "printable ASCII"),
            "blank around name": (lambda m: m[rx][0].update(name=" A"), "blanks"),
        }
        for what, (change, fragment) in cases.items():
            with self.subTest(what):
                self.assertRejected(change, fragment)

    def test_the_same_header_may_serve_both_directions(self):
        m = copy.deepcopy(self.matrix)
        m["tx_ipdus"][0]["header"] = m["rx_ipdus"][0]["header"]
        gen.load(m)


class MainTest(unittest.TestCase):
    def test_writes_each_table_and_fails_without_output_on_a_bad_matrix(self):
        with tempfile.TemporaryDirectory() as tmp:
            good = pathlib.Path(tmp, "good.json")
            good.write_text(json.dumps(load_matrix()), encoding="utf-8")
            for kind, needle in (("soad", "SoAd_SocketRoutes[105]"), ("pdur", "PduR_SoAdRxRoutes[105]"),
                                 ("timeouts", "{800, {43}},"), ("names", '{3, "Anhaenger_01"},')):
                out = pathlib.Path(tmp, kind + ".out")
                self.assertEqual(gen.main(["gen", kind, str(good), str(out)]), 0)
                self.assertIn(needle, out.read_text(encoding="utf-8"))

            broken = load_matrix()
            broken["rx_ipdus"][1]["header"] = broken["rx_ipdus"][0]["header"]
            bad = pathlib.Path(tmp, "bad.json")
            bad.write_text(json.dumps(broken), encoding="utf-8")
            missing = pathlib.Path(tmp, "missing.out")
            self.assertEqual(gen.main(["gen", "names", str(bad), str(missing)]), 1)
            self.assertFalse(missing.exists())
            self.assertEqual(gen.main(["gen", "names", str(pathlib.Path(tmp, "nope.json")), str(missing)]), 1)
            self.assertEqual(gen.main(["gen", "nothing", str(good), str(missing)]), 2)
            self.assertFalse(missing.exists())


if __name__ == "__main__":
    unittest.main()
