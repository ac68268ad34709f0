"""Tests of the Com configuration generator on the real matrix and on broken variants."""
import copy
import hashlib
import json
import os
import struct
import unittest

import gen_com_config as gen

HERE = os.path.dirname(os.path.abspath(__file__))


def load():
    with open(os.path.join(HERE, "com_matrix.json"), encoding="utf-8") as f:
        matrix = json.load(f)
    with open(os.path.join(HERE, "..", "Com_Signatures.h"), encoding="utf-8") as f:
        sigs = gen.read_signatures(f.read())
    return matrix, sigs


class ImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.matrix, cls.sigs = load()
        cls.image = gen.build_image(cls.matrix, cls.sigs)

    def u16(self, off):
        return struct.unpack_from("<H", self.image, off)[0]

    def test_size_and_lookups(self):
        self.assertEqual(len(self.image), 48296)
        # The whole image: any change of layout, matrix or placement shows here. Runs with a new
        # hash seed every time, so a placement that hangs on set order fails it too.
        self.assertEqual(hashlib.sha256(self.image).hexdigest(),
                         "e403f99567f170762eef8eb5b46d83fbf6a1e1ac57bedf3d8172329cbd656e6e")
        self.assertEqual(self.u16(41362 + 26 * 107), 19)
        self.assertEqual(self.u16(8718 + 20 * 959), 22)

    def test_initial_values_are_shared_and_placed(self):
        # Rx 65 and Tx 0 (and Rx 91 as a prefix) carry 88 04: one stored copy.
        rx65 = struct.unpack_from("<I", self.image, 240 + 48 * 65)[0]
        tx0 = struct.unpack_from("<I", self.image, 5280 + 64 * 0)[0]
        self.assertEqual(rx65, tx0)
        self.assertEqual(self.image[tx0:tx0 + 4], bytes([0x88, 0x04, 0, 0]))
        rx3 = struct.unpack_from("<I", self.image, 240 + 48 * 3)[0]
        self.assertGreaterEqual(rx3, 44422)
        self.assertEqual(self.image[rx3:rx3 + 8], bytes([0x10, 0, 0, 0, 0, 0, 0, 0]))

    def test_codes(self):
        # Tx signal 0: uint32 bytes, write code 0x5543; Tx 5: boolean 0x05C0.
        self.assertEqual(self.u16(41340 + 16), 0x5543)
        self.assertEqual(self.u16(41340 + 26 * 5 + 16), 0x05C0)
        self.assertEqual(self.u16(41340 + 26 * 40 + 16), 0x4541)
        self.assertEqual(self.u16(41340 + 26 * 40 + 20), 12)  # lsb
        self.assertEqual(self.u16(41340 + 26 * 40 + 2), 23)   # msb

    def test_layout_header_names_the_fields_read_outside_com(self):
        header = gen.render_layout_header()
        for line in ("#define COM_IMAGE_RX_SIG_TABLE 8700u", "#define COM_RX_SIG_REC_SIZE 20u",
                     "#define COM_RX_SIG_IPDU 18u", "#define COM_IMAGE_TX_SIG_TABLE 41340u",
                     "#define COM_TX_SIG_REC_SIZE 26u", "#define COM_TX_SIG_IPDU 22u",
                     "#define COM_TX_IPDU_MODES 63u", "#define COM_ROOT_NUM_IPDU_GROUPS 232u"):
            self.assertIn(line + "\n", header)
        self.assertNotIn("PAD", header)

    def test_generation_is_deterministic(self):
        self.assertEqual(gen.build_image(self.matrix, self.sigs), self.image)


class ValidationTest(unittest.TestCase):
    def setUp(self):
        self.matrix, self.sigs = load()

    def assertRejected(self, matrix, fragment):
        with self.assertRaises(gen.MatrixError) as ctx:
            gen.build_image(matrix, self.sigs)
        self.assertIn(fragment, str(ctx.exception))

    def test_overlap_is_rejected(self):
        m = copy.deepcopy(self.matrix)
        s = m["rx_signals"][1]  # bits 35-36 of Rx 0, alone there: add an overlapping twin
        m["rx_signals"][0] = dict(m["rx_signals"][0], pdu=0, kind="field", lsb=36, bits=2)
        m["rx_ipdus"][51]["signals"].remove(0)
        m["rx_ipdus"][0]["signals"].append(0)
        self.assertEqual(s["pdu"], 0)
        self.assertRejected(m, "overlap")

    def test_signal_past_its_ipdu_is_rejected(self):
        m = copy.deepcopy(self.matrix)
        m["rx_signals"][0]["byte"] = 8
        self.assertRejected(m, "past")

    def test_field_wider_than_its_type_is_rejected(self):
        m = copy.deepcopy(self.matrix)
        m["rx_signals"][1].update(bits=9, lsb=30)
        self.assertRejected(m, "do not fit")

    def test_initial_value_past_length_is_rejected(self):
        m = copy.deepcopy(self.matrix)
        m["tx_ipdus"][0]["init"] = {"3": "0102"}
        self.assertRejected(m, "initial value")

    def test_slices_must_cover_every_signal(self):
        m = copy.deepcopy(self.matrix)
        m["rx_ipdus"][22]["signals"].remove(959)
        self.assertRejected(m, "exactly once")

    def test_layout_is_checked_against_the_known_signal_facts(self):
        def move(sid, **layout):
            def change(m):
                s = m["rx_signals"][sid]
                for key in ("lsb", "bits", "bit", "byte", "bytes"):
                    s.pop(key, None)
                s.update(layout)
            return change
        def swap(a, b):
            def change(m):
                sa, sb = m["rx_signals"][a], m["rx_signals"][b]
                keys = ("kind", "lsb", "bits", "bit", "byte", "bytes")
                la, lb = ({k: s.pop(k) for k in keys if k in s} for s in (sa, sb))
                sa.update(lb)
                sb.update(la)
            return change
        cases = {
            # Rx 8's initial bytes hold 126 in byte 1: signal 35 there reads its init code.
            "init code": (swap(35, 36), "Rx signal 35 reads 0 from the initial bytes of I-PDU 8, its init code is 126"),
            # A 16-bit code across two bytes: fd ff in bytes 232-233 of Rx 85, ff ff after them.
            "16-bit init code": (swap(838, 839), "Rx signal 838 reads 65535"),
            "stated position": (move(882, kind="field", lsb=34, bits=1), "Rx signal 882 is bits 32-32, laid out as bits 34-34"),
            "stated width": (move(380, kind="field", lsb=344, bits=11), "Rx signal 380 is 12 bits"),
        }
        for what, (change, fragment) in cases.items():
            with self.subTest(what):
                m = copy.deepcopy(self.matrix)
                change(m)
                self.assertRejected(m, fragment)
        # Every miss is listed, not only the first.
        m = copy.deepcopy(self.matrix)
        swap(35, 36)(m)
        move(882, kind="field", lsb=34, bits=1)(m)
        with self.assertRaises(gen.MatrixError) as ctx:
            gen.build_image(m, self.sigs)
        self.assertIn("Rx signal 35 ", str(ctx.exception))
        self.assertIn("Rx signal 882 ", str(ctx.exception))

    def test_known_facts_of_the_real_matrix(self):
        sigs = self.matrix["rx_signals"]
        self.assertEqual(sum("init_code" in s for s in sigs), 97)
        self.assertEqual(sum("stated" in s for s in sigs), 287)
        init = {p["id"]: gen.init_bytes(p) for p in self.matrix["rx_ipdus"]}
        for sid, code in ((35, 126), (341, 63), (353, 511), (724, 2047), (731, 2046), (838, 65533), (874, 254)):
            self.assertEqual(gen.signal_value(sigs[sid], init[sigs[sid]["pdu"]]), code, sid)
        # Signals that carry no code read what their initial bytes hold: Rx 54's first object
        # (velocity 511, class 15) and 433's 4 bits around the 0x20 of Rx 52.
        for sid, value in ((475, 511), (476, 511), (477, 15), (478, 511), (479, 255), (433, 1)):
            self.assertEqual(gen.signal_value(sigs[sid], init[sigs[sid]["pdu"]]), value, sid)

    def test_missing_signature_is_reported(self):
        with self.assertRaises(gen.MatrixError):
            gen.read_signatures("#define COM_LCFG_SIGNATURE 0x1u\n")


if __name__ == "__main__":
    unittest.main()
