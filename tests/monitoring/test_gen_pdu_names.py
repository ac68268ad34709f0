"""Tests of monitoring/gen_pdu_names.py, the generator of the PDU name table."""

import os
import pathlib
import sys
import tempfile
import unittest

_MONITORING_DIR = pathlib.Path(
    os.environ.get("TSRO_MONITORING_DIR", pathlib.Path(__file__).resolve().parents[2] / "monitoring"))
sys.path.insert(0, str(_MONITORING_DIR))

import gen_pdu_names  # noqa: E402


class ParseTest(unittest.TestCase):
    def test_rows_are_sorted_by_id_and_comments_and_blank_lines_skipped(self):
        rows = gen_pdu_names.parse([
            "# header\n",
            "44\tAWV_02\n",
            "\n",
            "   # indented comment\n",
            "0\tEBKV_03\r\n",
        ])
        self.assertEqual(rows, [(0, "EBKV_03"), (44, "AWV_02")])

    def test_malformed_rows_are_refused_with_their_line_number(self):
        cases = {
            "duplicate id": ["1\tA\n", "1\tB\n"],
            "id not decimal": ["0x1\tA\n"],
            "negative id": ["-1\tA\n"],
            "id beyond 16 bits": ["65536\tA\n"],
            "no tab": ["1 A\n"],
            "extra column": ["1\tA\tB\n"],
            "empty name": ["1\t\n"],
            "quote in name": ['1\tA"B\n'],
            "backslash in name": ["1\tA\\B\n"],
            "non-ASCII name": ["1\tK\u00e4fer\n"],
            "blank around name": ["1\t A\n"],
        }
        for what, lines in cases.items():
            with self.subTest(what):
                with self.assertRaisesRegex(gen_pdu_names.TableError, rf"line {len(lines)}:"):
                    gen_pdu_names.parse(lines)

    def test_largest_16_bit_id_is_accepted(self):
        self.assertEqual(gen_pdu_names.parse(["65535\tLast\n"]), [(65535, "Last")])


class RenderTest(unittest.TestCase):
    def test_each_row_becomes_one_map_entry(self):
        text = gen_pdu_names.render([(0, "EBKV_03"), (97, "RTM_05")])
        self.assertIn('#include "monitoring/pdu_to_id_mapping.h"', text)
        self.assertIn("PduToIdMapping::pduIdToString{", text)
        self.assertIn('    {0, "EBKV_03"},\n    {97, "RTM_05"},\n};', text)


class MainTest(unittest.TestCase):
    def test_writes_the_table_and_fails_without_output_on_a_bad_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            good = pathlib.Path(tmp, "good.tsv")
            good.write_text("3\tAnhaenger_01\n", encoding="utf-8")
            out = pathlib.Path(tmp, "out.cpp")
            self.assertEqual(gen_pdu_names.main(["--input", str(good), "--output", str(out)]), 0)
            self.assertIn('{3, "Anhaenger_01"}', out.read_text(encoding="utf-8"))

            bad = pathlib.Path(tmp, "bad.tsv")
            bad.write_text("3\tA\n3\tB\n", encoding="utf-8")
            missing = pathlib.Path(tmp, "missing.cpp")
            self.assertEqual(gen_pdu_names.main(["--input", str(bad), "--output", str(missing)]), 1)
            self.assertFalse(missing.exists())
            self.assertEqual(
                gen_pdu_names.main(["--input", str(pathlib.Path(tmp, "nope.tsv")), "--output", str(missing)]), 1)

    def test_repository_data_file_parses(self):
        rows = gen_pdu_names.parse((_MONITORING_DIR / "pdu_names.tsv").read_text(encoding="utf-8").splitlines(True))
        self.assertEqual(len(rows), 96)


if __name__ == "__main__":
    unittest.main()
