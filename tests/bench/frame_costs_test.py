"""The frame budget's attribution, on hand-made callgrind dumps of a run (callgrind/): frame 1 has
every subsystem with the nestings that must not be counted twice, then a screenshot (not frame
work), frame 2, and the program's end (the last frame with the shutdown).

    python3 frame_costs_test.py BENCH_DIR   (the folder of frame_costs.py)
"""
import glob
import json
import os
import subprocess
import sys
import tempfile
import unittest

BENCH_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../bench/frame_budget")
sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, BENCH_DIR)
import frame_costs  # noqa: E402

DUMPS = sorted(glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "callgrind", "callgrind.out.*")))


class FrameCosts(unittest.TestCase):
    def test_frames_are_the_parts_after_main_loop_without_screenshots_and_shutdown(self):
        self.assertEqual([d.total for d in frame_costs.frames_of(DUMPS)], [5000, 1200])

    def test_each_subsystem_counted_once(self):
        frame = frame_costs.frame_figures(frame_costs.frames_of(DUMPS)[0])
        expected = {
            "frame": 5000, "phase: script": 1000, "phase: scheduler": 1500, "phase: render": 2400, "frame other": 100,
            "script": 1000,
            "net": 300,                  # the binding, not again the manager's update it calls
            "resource pump": 350,        # the sheet manager, not again the base update it calls
            "map instance": 300,         # the scheduler's callback, the update inlined into it
            "particles": 800,            # the system's update and visit, not again a child system or a technique
            "UI": 200,                   # a button's layout and a control's draw, not again the base layout
            "actions, animations": 150,
            "render submission": 2400,
        }
        self.assertEqual({k: frame[k] for k in expected}, expected)

    def test_compressed_positions_and_names(self):
        frame = frame_costs.frame_figures(frame_costs.frames_of(DUMPS)[1])
        self.assertEqual((frame["frame"], frame["script"], frame["render submission"], frame["frame other"]),
                         (1200, 800, 300, 100))

    def test_report_of_the_last_frames(self):
        with tempfile.TemporaryDirectory() as out:
            figures = os.path.join(out, "frames.json")
            run = subprocess.run([sys.executable, os.path.join(BENCH_DIR, "frame_costs.py"), "--last", "1",
                                  "--json", figures] + DUMPS, capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("1 frames (frames 2-2), worst: frame 2", run.stdout)
            self.assertIn("the worst frame's dump, for callgrind_annotate: " + DUMPS[4], run.stdout)
            self.assertRegex(run.stdout, r"frame\s+1,200\s+1,200\s+1,200")
            self.assertIn("aim of 20,000,000 instructions a frame: met by every frame", run.stdout)
            with open(figures) as f:
                self.assertEqual([f["frame"] for f in json.load(f)["frames"]], [1200])

    def test_no_frames_is_an_error(self):
        run = subprocess.run([sys.executable, os.path.join(BENCH_DIR, "frame_costs.py"), DUMPS[0]],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("no frames in the dumps", run.stderr)


if __name__ == "__main__":
    unittest.main()
