"""The web chat page in a real browser: headless Chromium driven by
Selenium opens the page, talks with the demo brain, sees a volition line
arrive by itself, reloads and finds the conversation again, finds it again
after the server restarts, starts anew when the server no longer knows it,
and leaves a screenshot in ARTIFACTS.

The demo's volition waits a minute; the test serves a copy of the demo
whose volition delay is a tenth of a second instead."""
import os
import shutil
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_support import ARTIFACTS, DEMO, DEMO_DB, Server  # noqa: E402

GREETING = "Hello! I'm Wren, the demo brain of Velmor. What's your name? (Say \"my name is ...\")"
VOLITION = "Still there? Ask me for a joke, a quiz or a cup of coffee."


def chromium_driver(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=390,844"]:  # a phone-sized window
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(executable_path=driver_path), options=options)


class ChatPage(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="velmor-browser-")
        with open(DEMO, "rb") as f:
            script = f.read()
        self.assertIn(b"{694444E-9}", script)
        self.brain = os.path.join(self.work, "demo-quick.vlf")
        with open(self.brain, "wb") as f:
            f.write(script.replace(b"{694444E-9}", b"{1E-6}"))
        self.sessions = os.path.join(self.work, "sessions")
        self.server = self.start()
        self.driver = chromium_driver(os.path.join(self.work, "profile"))
        self.wait = WebDriverWait(self.driver, 20)

    def tearDown(self):
        try:
            self.driver.quit()
        finally:
            self.server.stop()
            shutil.rmtree(self.work, ignore_errors=True)

    def start(self, port=0):
        args = [self.brain, "--fact", "LorewellFolder=" + DEMO_DB + "/"]
        if port:
            args = ["--port", str(port)] + args
        return Server(*args, sessions=self.sessions)

    def lines(self, kind=None):
        selector = ".line" + ("." + kind if kind else "")
        return [e.text for e in self.driver.find_elements(By.CSS_SELECTOR, selector)]

    def wait_for_line(self, kind, text):
        self.wait.until(lambda d: text in self.lines(kind), "no %s line %r in %r" % (kind, text, self.lines()))

    def say(self, text):
        box = self.wait.until(EC.element_to_be_clickable((By.ID, "input")))
        box.send_keys(text + Keys.ENTER)
        self.wait_for_line("visitor", text)

    def screenshot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.join(ARTIFACTS, name)
        self.driver.save_screenshot(shot)
        self.assertGreater(os.path.getsize(shot), 1000)

    def session_id(self):
        return self.driver.execute_script("return localStorage.getItem('velmor.session')")

    def test_conversation_volition_reload_and_restart(self):
        self.driver.get(self.server.url)
        self.wait_for_line("brain", GREETING)
        self.say("my name is Ann")
        self.wait_for_line("brain", "Nice to meet you, Ann!")
        self.say("I'd like to order")
        self.wait_for_line("brain", "Welcome to Wren's cafe!")
        # Volition fires from the mode only; leave the order for it.
        self.say("cancel")
        self.wait_for_line("brain", "Order cancelled. What else can I do for you?")
        self.wait_for_line("volition", VOLITION)
        sid = self.session_id()
        self.assertRegex(sid, r"^[0-9a-f]{32}$")

        # A reload shows the same conversation and goes on with the same brain.
        before = self.lines()
        self.driver.refresh()
        self.wait.until(lambda d: self.lines()[:len(before)] == before)
        self.assertEqual(self.session_id(), sid)
        self.say("what is my name?")
        self.wait_for_line("brain", "Your name is Ann.")
        self.say("I'm thirsty")
        self.wait_for_line("brain", "Welcome to Wren's cafe!")

        # The server stops and comes back on the same port: the page finds
        # the same session again, in the middle of the order.
        port = self.server.port
        self.server.stop()
        self.server = self.start(port)
        self.wait.until(lambda d: d.find_element(By.ID, "status").text == "connected")
        self.say("tea")
        self.wait_for_line("brain", "One tea, coming up.")
        self.assertEqual(self.session_id(), sid)
        self.assertEqual(self.server.info(sid)["step"], "food")

        self.screenshot("server-chat-page.png")

        # A session the server no longer knows: the page says so and starts anew.
        self.assertEqual(self.server.request("DELETE", "/v1/sessions/" + sid)[0], 204)
        self.driver.refresh()
        self.wait.until(lambda d: any("no longer knows" in t for t in self.lines("note")))
        self.wait_for_line("brain", GREETING)
        self.wait.until(lambda d: self.session_id() not in (None, sid))
        self.say("my name is Bea")
        self.wait_for_line("brain", "Nice to meet you, Bea!")
        self.assertNotIn("Your name is Ann.", self.lines())  # the old lines are gone with it

        self.screenshot("server-chat-page-new-session.png")
        # Expected: the stream breaks while the server restarts, and the
        # deleted session's look-up answers 404.
        severe = [entry for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"
                  and "/events" not in entry["message"] and sid not in entry["message"]]
        self.assertEqual(severe, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
