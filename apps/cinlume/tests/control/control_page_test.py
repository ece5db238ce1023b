"""The control page in a real browser: headless Chromium driven by Selenium, against the built
program on footage. Screenshots go to CINLUME_SCREENSHOTS (when set) for a person to look at."""

import http.server
import os
import shutil
import threading
import time
import unittest

from studio import StudioTest, make_clip, y4m_frames
import subprocess
from studio import EXE

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
SKIP_WHY = None
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    SKIP_WHY = "python3-selenium is not installed (scripts/bootstrap.sh installs it)"
if SKIP_WHY is None and not (os.path.exists(CHROMIUM) and os.path.exists(CHROMEDRIVER)):
    SKIP_WHY = "chromium and chromium-driver are not installed (scripts/bootstrap.sh installs them)"

CLIP_FRAMES = 240


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1400,1000"]:
        options.add_argument(arg)
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


@unittest.skipIf(SKIP_WHY is not None, SKIP_WHY)
class ControlPageInBrowser(StudioTest):
    @classmethod
    def setUpClass(cls):
        cls.driver = browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def screenshot(self, name):
        folder = os.environ.get("CINLUME_SCREENSHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            self.driver.save_screenshot(os.path.join(folder, name + ".png"))

    def wait_for(self, condition, timeout=15):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(
            lambda d: condition())

    def test_loads_with_the_token_and_not_without(self):
        make_clip(self.path("clip.y4m"), 900)
        s = self.studio(["--input", "clip.y4m", "--realtime", "--control", "0"])
        self.driver.get(f"{s.base}/")
        self.assertIn("Forbidden", self.driver.find_element(By.TAG_NAME, "body").text)
        self.assertEqual(self.driver.find_elements(By.ID, "preview"), [])
        self.driver.get(s.url)
        self.wait_for(lambda: self.driver.find_element(By.ID, "status").text == "live")
        self.assertEqual(self.driver.title, "Cinlume studio")
        # The figures follow the session.
        frame = lambda: int(self.driver.find_element(By.ID, "frame").text or 0)
        first = self.wait_for(frame)
        self.wait_for(lambda: frame() > first)
        self.assertEqual(self.driver.find_element(By.ID, "face").text, "TRACKED")
        self.screenshot("control_page")

    def test_the_preview_frames_change(self):
        make_clip(self.path("clip.y4m"), 900)
        s = self.studio(["--input", "clip.y4m", "--realtime", "--control", "0"])
        self.driver.get(s.url)
        img = self.driver.find_element(By.ID, "preview")
        self.wait_for(lambda: self.driver.execute_script(
            "return arguments[0].naturalWidth", img) == 1280)
        seen = set()
        deadline = time.monotonic() + 15
        while len(seen) < 3 and time.monotonic() < deadline:
            seen.add(img.screenshot_as_png)
            time.sleep(0.3)
        self.assertGreaterEqual(len(seen), 3, "the preview did not change")
        # Before: the captured frame, the footage's own size.
        self.driver.find_element(By.ID, "view-before").click()
        self.wait_for(lambda: self.driver.execute_script(
            "return arguments[0].naturalWidth", img) == 320)
        self.screenshot("control_page_before")

    def test_choosing_a_look_changes_the_next_output_frames(self):
        make_clip(self.path("clip.y4m"), CLIP_FRAMES)
        # The same footage graded with each look from its start, as references.
        refs = {}
        for look in ["teal", "none"]:
            run = subprocess.run([EXE, "--input", "clip.y4m", "--lut", look, "--y4m",
                                  f"{look}.y4m"], cwd=self.dir, capture_output=True, timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr)
            refs[look] = y4m_frames(self.path(f"{look}.y4m"))
        s = self.studio(["--input", "clip.y4m", "--realtime", "--control", "0", "--y4m",
                         "live.y4m"])
        self.driver.get(s.url)
        self.wait_for(lambda: int(self.driver.find_element(By.ID, "frame").text or 0) > 20)
        Select(self.driver.find_element(By.ID, "look")).select_by_value("none")
        self.wait_for(lambda: self.driver.find_element(By.ID, "message").text == "Look: None")
        self.screenshot("control_page_look_none")
        self.assertEqual(s.wait(60), 0)
        self.assertIn("Look: None".encode(), s.console())
        live = y4m_frames(self.path("live.y4m"))
        self.assertEqual(len(live), CLIP_FRAMES)
        # Every frame is the teal look's until the change and the plain one's from it on.
        kinds = ["teal" if f == refs["teal"][i] else "none" if f == refs["none"][i] else "?"
                 for i, f in enumerate(live)]
        change = kinds.index("none")
        self.assertGreater(change, 20)
        self.assertEqual(kinds, ["teal"] * change + ["none"] * (CLIP_FRAMES - change))

    def test_a_change_from_another_origin_is_refused(self):
        make_clip(self.path("clip.y4m"), 900)
        s = self.studio(["--input", "clip.y4m", "--realtime", "--control", "0"])
        # A page of another site on this machine (another port is another origin) that knows
        # the token and posts a change.
        with open(self.path("evil.html"), "w") as f:
            f.write("<!DOCTYPE html><title>other</title><script>"
                    f"fetch('{s.base}/api/change?token={s.token}', {{method: 'POST', "
                    "mode: 'no-cors', body: '{\"look\":\"none\"}'}).then("
                    "() => document.title = 'sent', () => document.title = 'sent');"
                    "</script>")
        handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(
            *a, directory=self.dir, **k)
        other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        self.addCleanup(other.shutdown)
        self.driver.get(f"http://127.0.0.1:{other.server_address[1]}/evil.html")
        self.wait_for(lambda: self.driver.title == "sent")
        time.sleep(0.5)  # a change would have reached a frame boundary by now
        self.driver.get(s.url)
        self.wait_for(lambda: self.driver.find_element(By.ID, "status").text == "live")
        self.assertEqual(
            Select(self.driver.find_element(By.ID, "look")).first_selected_option
            .get_attribute("value"), "teal-orange")
        self.assertNotIn("Look:".encode(), s.console())


if __name__ == "__main__":
    unittest.main()
