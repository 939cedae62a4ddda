"""python3 -m unittest tools/art/test_generate.py"""

import re
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import generate  # noqa: E402

EXPECTED = (
    [f"themes/board_bg_{i}" for i in range(8)]
    + [f"themes/tiger_img_{i}{t}" for i in range(3) for t in ("", "_trapped")]
    + [f"themes/goat_img_{i}" for i in range(3)]
    + ["themes/cb_tiger", "themes/cb_tiger_trapped", "themes/cb_goat", "ui/cb_selection",
       "ui/cb_last_move_to", "ui/cb_last_move_from"]
    + [f"avatar/dk{i}" for i in range(31)]
    + [f"medal_{m}" for m in ("gold", "silver", "bronze")]
    + [f"emoji/{e}" for e in ("laugh", "smile", "cool", "wink", "love", "wow", "cry", "angry",
                              "think", "thumbs_up", "clap", "sleep")]
    + ["nice_move_", "good_game", "hurry_up_", "well_played", "oops_", "you_win_", "well_played_"]
    + [f"ui/{n}" for n in (
        "diamond", "btn_green", "btn_orange", "btn_red", "btn_blue", "btn_grey", "panel",
        "dialog_bg",
        "icon_sound", "icon_music", "icon_quit", "icon_undo", "icon_theme", "icon_info",
        "icon_home", "icon_profile", "icon_leaderboard", "icon_back", "icon_close", "icon_share",
        "icon_emoji", "icon_logout", "star_on", "star_off", "clock_ring", "selection_ring",
        "last_move_to", "last_move_from",
        "wheel_8", "wheel_pointer", "opening_bg", "menu_bg", "logo", "avatar_frame")]
)

SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">{}</svg>'


class Pictures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pictures = {name: doc.text() for name, doc in generate.all_pictures().items()}

    def test_every_name_the_game_loads_and_no_other(self):
        self.assertEqual(sorted(self.pictures), sorted(EXPECTED))

    def test_every_picture_passes_the_checks(self):
        for name, text in self.pictures.items():
            with self.subTest(name=name):
                self.assertEqual(generate.check(name, text), [])

    def test_same_output_on_a_second_run(self):
        again = {name: doc.text() for name, doc in generate.all_pictures().items()}
        self.assertEqual(again, self.pictures)

    def test_look_alikes_are_distinct(self):
        groups = [[n for n in EXPECTED if n.startswith(p)]
                  for p in ("avatar/", "themes/board_bg_", "emoji/", "ui/icon_")]
        for group in groups:
            texts = [self.pictures[n] for n in group]
            self.assertEqual(len(set(texts)), len(texts), group[0])


class Checks(unittest.TestCase):
    """The checker must catch what nanosvg would silently drop."""

    def test_rejects(self):
        cases = [
            ("text", SVG.format("<text>hi</text>"), "<text>"),
            ("filter", SVG.format('<rect width="1" height="1" filter="url(#f)"/>'), "filter"),
            ("clip", SVG.format('<clipPath id="c"/>'), "clipPath"),
            ("style", SVG.format("<style>rect{fill:red}</style>"), "<style>"),
            ("no viewBox", '<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>',
             "viewBox"),
            ("dangling gradient", SVG.format('<rect width="1" height="1" fill="url(#g9)"/>'),
             "missing gradient"),
            ("too big", SVG.format("<g/>" * 5000), "bytes"),
        ]
        for label, text, needle in cases:
            with self.subTest(label):
                errors = generate.check("x", text)
                self.assertTrue(any(needle in e for e in errors), errors)

    def test_board_must_have_a_dot_on_every_point(self):
        board = generate.board(0).text()
        dropped = re.sub(r'<circle cx="500" cy="500"[^>]*/>', "", board)
        self.assertNotEqual(board, dropped)
        errors = generate.check("themes/board_bg_0", dropped)
        self.assertTrue(any("(500, 500)" in e for e in errors), errors)


class StrokeFont(unittest.TestCase):
    def test_covers_the_alphabet_and_the_sticker_phrases(self):
        for ch in "ABCDEFGHIJKLMNOPQRSTUVWXYZ! ":
            self.assertIn(ch, generate.FONT)
        for _, lines, *_ in generate.STICKERS:
            for line in lines:
                generate.text_d(line, 0, 0, 1)  # raises KeyError on a missing letter


if __name__ == "__main__":
    unittest.main()
