"""Keys typed in the terminal the studio runs in: each changes the session at the next frame and
shows on the status line; `?` lists them; the terminal's mode is as it was after every way out;
and without a terminal on standard input nothing changes."""

import os
import pty
import signal
import subprocess
import termios
import time
import unittest

from studio import EXE, StudioTest, make_clip


class TerminalKeys(StudioTest):
    def setUp(self):
        super().setUp()
        make_clip(self.path("clip.y4m"), 900)
        self.master, self.slave = pty.openpty()
        self.addCleanup(os.close, self.master)
        self.addCleanup(os.close, self.slave)
        self.mode = termios.tcgetattr(self.slave)

    def start(self, extra=()):
        """The studio with the terminal as its standard input; console to a file."""
        self.out_path = self.path("console.txt")
        with open(self.out_path, "wb") as out:
            proc = subprocess.Popen(
                [EXE, "--input", "clip.y4m", "--realtime", "--y4m", "out.y4m", *extra],
                cwd=self.dir, stdin=self.slave, stdout=out, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        # The keys are read once the terminal is in its key-by-key mode.
        self.wait_for(lambda: not termios.tcgetattr(self.slave)[3] & termios.ICANON)
        self.wait_for(lambda: b"Frame: 000003" in self.console())
        return proc

    def console(self):
        with open(self.out_path, "rb") as f:
            return f.read()

    def wait_for(self, condition, timeout=15):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                self.fail("timed out; console: " + repr(self.console()[-600:]))
            time.sleep(0.02)

    def press(self, keys):
        os.write(self.master, keys)

    def test_keys_change_the_session_and_show_on_the_status_line(self):
        proc = self.start()
        cases = [
            (b"l", b"Look: WarmStudio"),
            (b"l", b"Look: CleanMinimal"),
            (b"g", b"Gaze: OFF"),
            (b"f", b"Framing: OFF"),
            (b"k", b"Skin: OFF"),
            (b"t", b"Relight: OFF"),
            (b"r", b"Recording"),
            (b"s", b"Saving styled snapshot to: video_records/snapshot_"),
            (b"?", b"f  framing on/off"),
        ]
        for key, shown in cases:
            self.press(key)
            self.wait_for(lambda: shown in self.console())
        self.assertIn(b"| \xf0\x9f\x8e\x9b\xef\xb8\x8f Look: WarmStudio", self.console())
        # The key's echo is off: the letters never reach the console.
        self.assertNotIn(b"lgfk", self.console())
        proc.send_signal(signal.SIGINT)
        self.assertEqual(proc.wait(30), 0)
        self.assertEqual(termios.tcgetattr(self.slave), self.mode)
        records = os.listdir(self.path("video_records"))
        self.assertTrue(any(n.startswith("frame_") for n in records), records)
        self.assertTrue(any(n.startswith("snapshot_") for n in records), records)

    def test_the_terminal_is_restored_on_every_way_out(self):
        for how in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, "end"]:
            extra = ["--record-frames", "40"] if how == "end" else []
            proc = self.start(extra)
            self.assertNotEqual(termios.tcgetattr(self.slave), self.mode)
            if how != "end":
                proc.send_signal(how)
            proc.wait(30)
            self.assertEqual(termios.tcgetattr(self.slave), self.mode, how)

    def test_nothing_changes_without_a_terminal(self):
        # Keys on a pipe are not keys: standard input is left alone.
        run = subprocess.run([EXE, "--input", "clip.y4m", "--record-frames", "30", "--y4m",
                              "out.y4m"], cwd=self.dir, input=b"lllgfkts?" * 20,
                             capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("🎛️".encode(), run.stdout)
        self.assertNotIn(b"Keys:", run.stdout)
        self.assertFalse(os.path.exists(self.path("video_records/snapshot_000001.png")))


if __name__ == "__main__":
    unittest.main()
