"""The control page's refusals, seen through a real HTTP client (curl): every request needs the
token and this machine's address in its Host header, a change needs the page's own Origin, and no
path reaches the file system."""

import json
import subprocess
import unittest

from studio import StudioTest, make_clip


def curl(url, method="GET", headers=(), body=None):
    """(status, body) of one request; --path-as-is sends dot segments as they are."""
    args = ["curl", "-s", "--path-as-is", "-o", "-", "-w", "\n%{http_code}", "-X", method]
    for header in headers:
        args += ["-H", header]
    if body is not None:
        args += ["--data-binary", body]
    out = subprocess.run(args + [url], capture_output=True, check=True, timeout=30).stdout
    text, _, status = out.rpartition(b"\n")
    return int(status), text


class ControlRefusals(StudioTest):
    def setUp(self):
        super().setUp()
        make_clip(self.path("clip.y4m"), 900)
        self.s = self.studio(["--input", "clip.y4m", "--realtime", "--control", "0",
                              "--no-gaze"])
        self.origin = f"Origin: {self.s.base}"

    def state(self):
        status, body = curl(f"{self.s.base}/api/state?token={self.s.token}")
        self.assertEqual(status, 200)
        return json.loads(body)

    def test_the_token_opens_every_file(self):
        t = self.s.token
        for path in ["/", "/index.html", "/app.js", "/style.css", "/api/state"]:
            status, _ = curl(f"{self.s.base}{path}?token={t}")
            self.assertEqual(status, 200, path)
        status, _ = curl(f"{self.s.base}/api/state", headers=[f"X-Cinlume-Token: {t}"])
        self.assertEqual(status, 200)
        status, body = curl(f"{self.s.base}/api/preview.jpg?token={t}")
        self.assertEqual(status, 200)
        self.assertTrue(body.startswith(b"\xff\xd8\xff"), body[:16])

    def test_without_the_token_nothing_is_served(self):
        wrong = "0" * 32
        cases = [
            "/", "/app.js", "/api/state", "/api/preview.jpg",
            f"/?token={wrong}", f"/api/state?token={self.s.token[:-1]}",
            f"/api/state?token={self.s.token}0", "/?token=",
        ]
        for path in cases:
            status, body = curl(self.s.base + path)
            self.assertEqual(status, 403, path)
            self.assertNotIn(b"<html", body)
        status, _ = curl(f"{self.s.base}/api/change?token={wrong}", "POST", [self.origin],
                         '{"look":"none"}')
        self.assertEqual(status, 403)
        self.assertEqual(self.state()["look"], "teal-orange")

    def test_a_foreign_host_is_refused(self):
        # DNS rebinding: a foreign name pointed at 127.0.0.1 reaches the port with its own Host.
        port = self.s.port
        for host in [f"rebind.example:{port}", "127.0.0.1", f"127.0.0.1:{port + 1}",
                     f"localhost.example:{port}", ""]:
            status, _ = curl(f"{self.s.base}/?token={self.s.token}", headers=[f"Host: {host}"])
            self.assertEqual(status, 403, host)
        for host in [f"localhost:{port}", f"127.0.0.1:{port}"]:
            status, _ = curl(f"{self.s.base}/?token={self.s.token}", headers=[f"Host: {host}"])
            self.assertEqual(status, 200, host)

    def test_a_change_needs_the_pages_origin(self):
        url = f"{self.s.base}/api/change?token={self.s.token}"
        for origin in [[], ["Origin: http://evil.example"], ["Origin: null"],
                       [f"Origin: https://127.0.0.1:{self.s.port}"],
                       [f"Origin: http://127.0.0.1:{self.s.port + 1}"]]:
            status, _ = curl(url, "POST", origin, '{"look":"none"}')
            self.assertEqual(status, 403, origin)
        self.assertEqual(self.state()["look"], "teal-orange")
        status, _ = curl(url, "POST", [self.origin], '{"look":"none"}')
        self.assertEqual(status, 200)
        for _ in range(50):
            if self.state()["look"] == "none":
                break
        self.assertEqual(self.state()["look"], "none")

    def test_bad_changes_are_refused_with_the_reason(self):
        url = f"{self.s.base}/api/change?token={self.s.token}"
        cases = [
            ('{"look":"sepia"}', b"Unknown look 'sepia'"),
            ('{"gaze_strength":1.5}', b"gaze_strength takes a number from 0 to 1"),
            ('{"framing_zoom":"x"}', b"framing_zoom takes a number from 0.5 to 2.4"),
            ('{"gaze":1}', b"gaze takes true or false"),
            ('{"volume":3}', b"Unknown setting 'volume'"),
            ('[1]', b"a change is a JSON object"),
            ('{', b"a change is a JSON object"),
        ]
        for body, reason in cases:
            status, text = curl(url, "POST", [self.origin], body)
            self.assertEqual(status, 400, body)
            self.assertIn(reason, text)

    def test_no_path_reaches_the_file_system(self):
        t = self.s.token
        for path in ["/../../../../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                     "/app.js/../../../etc/passwd", "//etc/passwd", "/etc/passwd",
                     "/page/", "/CMakeLists.txt", "/clip.y4m", "/console.txt", "/api/",
                     "/index.html/", "/app.js%00.css"]:
            status, body = curl(f"{self.s.base}{path}?token={t}")
            self.assertEqual(status, 404, path)
            self.assertNotIn(b"root:", body)
            self.assertNotIn(b"YUV4MPEG2", body)

    def test_a_page_answers_only_its_own_methods(self):
        t = self.s.token
        status, _ = curl(f"{self.s.base}/api/state?token={t}", "POST", [self.origin], "{}")
        self.assertEqual(status, 404)
        status, _ = curl(f"{self.s.base}/api/change?token={t}")
        self.assertEqual(status, 404)


class ControlAddressOption(StudioTest):
    def test_bad_values_are_refused(self):
        for value in ["", "x", "65536", "-1", "80a", "1.2.3:80", "256.1.1.1:80", "[::1]:80",
                      "example.com:80", "127.0.0.1:"]:
            run = subprocess.run([self.exe(), "--control", value], capture_output=True,
                                 timeout=30)
            self.assertEqual(run.returncode, 1, value)
            self.assertIn(f"Error: Bad value '{value}' for --control".encode(), run.stderr)

    def test_a_taken_port_is_fatal(self):
        make_clip(self.path("clip.y4m"), 900)
        first = self.studio(["--input", "clip.y4m", "--realtime", "--control", "0"])
        run = subprocess.run([self.exe(), "--input", "clip.y4m", "--control",
                              str(first.port)], capture_output=True, timeout=30, cwd=self.dir)
        self.assertEqual(run.returncode, 1)
        self.assertIn(f"Error: Cannot serve the control page on 127.0.0.1:{first.port}".encode(),
                      run.stderr)

    def exe(self):
        from studio import EXE
        return EXE


if __name__ == "__main__":
    unittest.main()
