"""The built program as its user runs it, for the control page's and the terminal keys' tests.

CINLUME_EXE names the program. Footage is made by ffmpeg's test source, so every run of a clip
gives the program the same frames."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

EXE = os.environ.get("CINLUME_EXE", "")
FFMPEG = shutil.which("ffmpeg") or "/usr/bin/ffmpeg"
URL_LINE = re.compile(rb"Control page: (http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))")


def make_clip(path, frames, size="320x180", rate=30):
    """A YUV4MPEG2 clip of ffmpeg's moving test picture."""
    subprocess.run([FFMPEG, "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=size={size}:rate={rate}", "-frames:v", str(frames),
                    "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", path], check=True)


def y4m_frames(path):
    """The frames of a YUV4MPEG2 file, as bytes each (headers dropped)."""
    with open(path, "rb") as f:
        data = f.read()
    header_end = data.index(b"\n")
    header = data[:header_end].split()
    width = int(next(t[1:] for t in header if t.startswith(b"W")))
    height = int(next(t[1:] for t in header if t.startswith(b"H")))
    chroma = next((t[1:] for t in header if t.startswith(b"C")), b"420")
    size = width * height * (3 if chroma.startswith(b"444") else 1) + \
        (0 if chroma.startswith(b"444") else 2 * ((width + 1) // 2) * ((height + 1) // 2))
    frames = []
    at = header_end + 1
    while at < len(data):
        line_end = data.index(b"\n", at)
        assert data[at:line_end].startswith(b"FRAME")
        frames.append(data[line_end + 1:line_end + 1 + size])
        at = line_end + 1 + size
    return frames


class Studio:
    """A running session with its control page; ends it (SIGINT) when closed."""

    def __init__(self, args, cwd, timeout=20.0):
        self.out_path = os.path.join(cwd, "console.txt")
        self.err_path = os.path.join(cwd, "console_err.txt")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([EXE] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err)
        deadline = time.monotonic() + timeout
        while True:
            match = URL_LINE.search(self.console())
            if match:
                break
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise AssertionError("no control page address: " + repr(self.console()[-800:]))
            time.sleep(0.05)
        self.url = match.group(1).decode()
        self.port = int(match.group(2))
        self.token = match.group(3).decode()
        self.base = f"http://127.0.0.1:{self.port}"

    def console(self):
        with open(self.out_path, "rb") as f:
            return f.read()

    def errors(self):
        with open(self.err_path, "rb") as f:
            return f.read()

    def wait(self, timeout=60):
        return self.proc.wait(timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(2)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class StudioTest(unittest.TestCase):
    """A test case with a fresh working directory."""

    def setUp(self):
        if not EXE or not os.path.exists(EXE):
            self.fail("CINLUME_EXE does not name the built program")
        self.dir = tempfile.mkdtemp(prefix="cinlume_control_")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def studio(self, args):
        studio = Studio(args, self.dir)
        self.addCleanup(studio.close)
        return studio
