"""The chat page in headless Chromium through HAProxy in front of three
replicas over one Redis, while replicas are killed (SIGKILL): the page's
event stream reconnects to a replica that is up, volition still arrives,
and the conversation goes on where it was. Leaves a screenshot in
ARTIFACTS."""
import os
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "server"))
from browser_test import GREETING, VOLITION, chromium_driver  # noqa: E402
from cluster_support import Cluster  # noqa: E402
from cluster_test import quick_demo  # noqa: E402
from server_support import ARTIFACTS  # noqa: E402


class ChatPageThroughHAProxy(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="velmor-browser-cluster-")
        self.cluster = Cluster(quick_demo(self.work))
        self.driver = chromium_driver(os.path.join(self.work, "profile"))
        self.wait = WebDriverWait(self.driver, 30)

    def tearDown(self):
        try:
            self.driver.quit()
        finally:
            self.cluster.stop()

    def lines(self, kind=None):
        selector = ".line" + ("." + kind if kind else "")
        return [e.text for e in self.driver.find_elements(By.CSS_SELECTOR, selector)]

    def wait_for(self, kind, text, times=1):
        self.wait.until(lambda d: self.lines(kind).count(text) >= times,
                        "no %s line %r (x%d) in %r" % (kind, text, times, self.lines()))

    def say(self, text, reply):
        box = self.wait.until(EC.element_to_be_clickable((By.ID, "input")))
        box.send_keys(text + Keys.ENTER)
        self.wait_for("visitor", text)
        self.wait_for("brain", reply)

    def kill_owner(self, sid):
        """SIGKILL of the replica that wrote the session last (the one whose
        brain speaks by itself), and a fresh one in its place."""
        owner = self.cluster.owner(sid)
        i = next(i for i, r in enumerate(self.cluster.replicas) if r.name == owner)
        self.cluster.replicas[i].kill()
        return i

    def test_conversation_goes_on_while_replicas_die(self):
        self.driver.get("http://127.0.0.1:%d/" % self.cluster.haproxy.port)
        self.wait_for("brain", GREETING)
        sid = self.driver.execute_script("return localStorage.getItem('velmor.session')")
        self.say("my name is Ann", "Nice to meet you, Ann!")
        self.wait_for("volition", VOLITION)

        dead = self.kill_owner(sid)
        self.say("what is my name?", "Your name is Ann.")
        self.wait_for("volition", VOLITION, times=2)  # from the new owner, through a new stream
        self.cluster.start_replica(dead)

        self.kill_owner(sid)
        self.say("I'd like to order", "Welcome to Wren's cafe!")
        self.say("tea", "One tea, coming up.")
        self.assertEqual(self.cluster.proxy.info(sid)["step"], "food")
        self.assertEqual(self.driver.execute_script("return localStorage.getItem('velmor.session')"), sid)
        self.assertEqual(self.lines("note"), [])  # no turn was refused on the way

        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.join(ARTIFACTS, "cluster-chat-page.png")
        self.driver.save_screenshot(shot)
        self.assertGreater(os.path.getsize(shot), 1000)


if __name__ == "__main__":
    unittest.main(verbosity=2)
