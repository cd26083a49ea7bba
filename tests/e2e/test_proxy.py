"""Players behind a proxy: a program built with use_system_proxy reaches its servers through
the proxy the system's settings name (natively curl's variables, under Wine the current
user's Internet Options in the prefix's registry), with Debian's squid as that proxy."""
import base64
import os
import struct
import subprocess
import tempfile
import unittest

import harness
from harness import E2ETest, FIRST_RUN, PORT, WINDOWS, WINE_RUN
from nginx_files import access_log, free_port, start_nginx
from squid_proxy import start_silent_proxy, start_squid
from standins import Standins
from test_resume import Relay

PROXY_PROGRAM = os.environ.get("QUORL_E2E_PROXY_PROGRAM", "")
PROXY_ONLY_PROGRAM = os.environ.get("QUORL_E2E_PROXY_ONLY_PROGRAM", "")
PROXY_ONLY_NAME = "origin.proxy-only.test"  # resolved by the tests' squid alone
# Why the log says a connection went through the proxy.
FIXED_PROXY_REASON = "Internet Options' fixed proxy" if WINDOWS else "from https_proxy"
SETTINGS_KEY = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


def connection_settings(proxy, bypass, pac_url):
    """The DefaultConnectionSettings value that Internet Options writes beside its values."""
    flags = 1 | (2 if proxy else 0) | (4 if pac_url else 0)

    def text(value):
        encoded = value.encode()
        return struct.pack("<I", len(encoded)) + encoded

    return (struct.pack("<III", 0x46, 1, flags) + text(proxy) + text(bypass) + text(pac_url) +
            bytes(32))


class ProxyTest(E2ETest):
    def proxy_settings(self, proxy="", bypass="", pac_url=""):
        """The system's proxy settings for the runs that follow: natively curl's variables (for
        the environment, given back), under Wine the current user's Internet Options in the
        prefix's registry, as Internet Options writes them (removed again when the test
        ends). `proxy` is an http:// address natively, host:port under Wine."""
        if not WINDOWS:
            env = {}
            if proxy:
                env["https_proxy"] = proxy
                env["http_proxy"] = proxy
            if bypass:
                env["no_proxy"] = bypass
            return env
        blob = ",".join(f"{b:02x}" for b in connection_settings(proxy, bypass, pac_url))
        values = [f'"ProxyEnable"=dword:{1 if proxy else 0:08x}',
                  f'"ProxyServer"="{proxy}"' if proxy else '"ProxyServer"=-',
                  f'"ProxyOverride"="{bypass}"' if bypass else '"ProxyOverride"=-',
                  f'"AutoConfigURL"="{pac_url}"' if pac_url else '"AutoConfigURL"=-']
        self.write_registry(values, f'"DefaultConnectionSettings"=hex:{blob}')
        self.addCleanup(self.write_registry,
                        ['"ProxyEnable"=dword:00000000', '"ProxyServer"=-', '"ProxyOverride"=-',
                         '"AutoConfigURL"=-'], '"DefaultConnectionSettings"=-')
        return {}

    def write_registry(self, settings_values, connections_value):
        with tempfile.NamedTemporaryFile("w", suffix=".reg", dir=self.scratch,
                                         delete=False) as f:
            f.write("REGEDIT4\n\n[" + SETTINGS_KEY + "]\n" + "\n".join(settings_values) +
                    "\n\n[" + SETTINGS_KEY + "\\Connections]\n" + connections_value + "\n")
        subprocess.run([WINE_RUN, "regedit", "/S", harness.wine_path(f.name)],
                               check=True, env=self.environment())

    def proxy_address(self, squid, credentials=""):
        if WINDOWS:
            return squid.address
        return f"http://{credentials}{squid.address}"

    def assert_first_run(self, program, env, timeout=180):
        run = self.run_to_end(program, env, timeout=timeout)
        self.assertEqual(run.stdout, FIRST_RUN)
        self.assertEqual(run.exit_code, 0)
        self.assert_launcher_started_with_own_runtime()
        self.assert_runtime_equals_archive()
        return run

    def test_a_first_run_on_a_network_that_only_the_proxy_leaves(self):
        squid = start_squid(self, [PORT], hosts={PROXY_ONLY_NAME: "127.0.0.1"})
        server = self.start_standins(cert="proxy-only")
        server.download_url = f"https://{PROXY_ONLY_NAME}:{PORT}/launcher-jre.zip"
        self.assertEqual(self.run_to_failure_report(PROXY_ONLY_PROGRAM),
                         "Download JRE\nCan't download jre\n", "the servers can be reached directly")
        self.assertEqual(squid.access_log(), [])

        self.assert_first_run(PROXY_ONLY_PROGRAM, self.proxy_settings(self.proxy_address(squid)))
        tunnel = ("CONNECT", f"{PROXY_ONLY_NAME}:{PORT}", "-", "200")
        # The archive's address and digest, the archive, the launcher jar.
        self.assertEqual(squid.wait_for_log_entries(4), [tunnel] * 4)
        self.assertEqual(self.log_text().count(
            f"net: through proxy {squid.address} ({FIXED_PROXY_REASON})"), 4)

    def test_a_cut_download_resumes_through_the_proxy(self):
        archive = harness.make_runtime_archive(filler_bytes=2_000_000)
        self.archive = archive
        nginx_port, nginx_root = start_nginx(self, {"launcher-jre.zip": archive})
        relay = Relay(self, nginx_port, "--cut-after", os.path.getsize(archive) // 2)
        server = self.start_standins(archive=archive)
        server.download_url = f"https://localhost:{relay.port}/launcher-jre.zip"
        squid = start_squid(self, [PORT, relay.port])
        self.assert_first_run(PROXY_PROGRAM, self.proxy_settings(self.proxy_address(squid)))
        self.assertEqual([status for status, _, request in access_log(nginx_root)
                          if "/launcher-jre.zip" in request], ["200", "206"])
        tunnels = [entry[1] for entry in squid.wait_for_log_entries(5)]
        self.assertEqual(tunnels.count(f"localhost:{relay.port}"), 2, tunnels)
        self.assertEqual(len(tunnels), 5)

    def test_an_address_on_the_bypass_list_is_reached_directly(self):
        squid = start_squid(self, [PORT])
        self.start_standins()
        # Under Wine "<local>", the bypass list's word for every name without a dot.
        bypass = "<local>" if WINDOWS else "example.com,localhost"
        self.assert_first_run(PROXY_PROGRAM,
                              self.proxy_settings(self.proxy_address(squid), bypass=bypass))
        self.assertEqual(squid.access_log(), [])
        reason = ("Internet Options' fixed proxy: bypass list holds <local>" if WINDOWS
                  else "no_proxy lists localhost")
        self.assertEqual(self.log_text().count(f"net: direct ({reason})"), 4)

    def test_each_address_of_a_redirect_goes_its_own_way(self):
        nginx_port, _ = start_nginx(
            self, {}, f"location = /moved.zip {{ return 302 https://localhost:{PORT}"
                      "/launcher-jre.zip; }")
        server = self.start_standins()
        server.download_url = f"https://localhost:{nginx_port}/moved.zip"
        squid = start_squid(self, [PORT, nginx_port])
        # The stand-ins' port is bypassed, nginx's is not.
        bypass = f"localhost:{PORT}"
        self.assert_first_run(PROXY_PROGRAM,
                              self.proxy_settings(self.proxy_address(squid), bypass=bypass))
        self.assertEqual(squid.wait_for_log_entries(1),
                         [("CONNECT", f"localhost:{nginx_port}", "-", "200")])
        reason = (f"Internet Options' fixed proxy: bypass list holds {bypass}" if WINDOWS
                  else f"no_proxy lists {bypass}")
        log = self.log_text()
        self.assertIn(f"net: redirected to https://localhost:{PORT}/launcher-jre.zip\n", log)
        self.assertEqual(log.count(f"net: direct ({reason})"), 4)
        self.assertEqual(log.count(f"net: through proxy {squid.address}"), 1)

    def test_a_proxy_that_cant_be_reached_is_passed_over_for_the_rest_of_the_run(self):
        self.start_standins()
        down = f"127.0.0.1:{free_port()}"
        self.assert_first_run(PROXY_PROGRAM,
                              self.proxy_settings(down if WINDOWS else f"http://{down}"))
        log = self.log_text()
        self.assertEqual(log.count(f"net: proxy {down} can't be reached ("), 1, log)
        self.assertIn("): direct for the rest of the run", log)
        self.assertEqual(log.count(f"net: direct (proxy {down} was not reachable earlier)"), 3)

    def test_a_proxy_that_never_takes_the_connection_is_passed_over_in_time(self):
        self.start_standins()
        silent = start_silent_proxy(self)
        # Without its own short limit, the proxy held the release query's whole limit and the
        # direct connection after it failed at once.
        self.assert_first_run(PROXY_PROGRAM,
                              self.proxy_settings(silent if WINDOWS else f"http://{silent}"),
                              timeout=45)
        log = self.log_text()
        self.assertEqual(log.count(f"net: proxy {silent} can't be reached ("), 1, log)
        self.assertIn("Connection timed out): direct for the rest of the run", log)
        self.assertEqual(log.count(f"net: direct (proxy {silent} was not reachable earlier)"), 3)

    # Wine's WinHTTP hands out the Internet Options value without its user information, so the
    # program never sees credentials there; reading them is the unit tables' (proxy_list_test).
    @unittest.skipIf(WINDOWS, "credentials in the proxy's address are the variables'")
    def test_no_credential_of_the_proxys_address_reaches_the_log_or_the_output(self):
        # A password with a "/" in it, unescaped: still a password, never a host or a port.
        squid = start_squid(self, [PORT], users={"pxuser": "t0k/en"})
        self.start_standins()
        run = self.assert_first_run(PROXY_PROGRAM, self.proxy_settings(
            self.proxy_address(squid, credentials="pxuser:t0k/en@")))
        self.assertEqual({entry[2] for entry in squid.wait_for_log_entries(4)}, {"pxuser"})
        log = self.log_text()
        self.assertEqual(log.count(f"net: through proxy {squid.address} ({FIXED_PROXY_REASON})"),
                         4)
        for secret in ("pxuser", "t0k", base64.b64encode(b"pxuser:t0k/en").decode()):
            self.assertNotIn(secret, log)
            self.assertNotIn(secret, run.stdout)

    @unittest.skipIf(WINDOWS, "credentials in the proxy's address are the variables'")
    def test_basic_authentication_with_the_credentials_in_the_proxys_address(self):
        squid = start_squid(self, [PORT], users={"quorl": "s@cret:1"})
        self.start_standins()
        self.assert_first_run(PROXY_PROGRAM, self.proxy_settings(
            self.proxy_address(squid, credentials="quorl:s%40cret%3a1@")))
        self.assertEqual({entry[2] for entry in squid.wait_for_log_entries(4)}, {"quorl"})
        log = self.log_text()
        for secret in ("s@cret", "s%40cret", base64.b64encode(b"quorl:s@cret:1").decode()):
            self.assertNotIn(secret, log)

    def test_a_proxy_that_asks_for_credentials_it_isnt_given_ends_the_step(self):
        squid = start_squid(self, [PORT], users={"quorl": "secret"})
        self.start_standins()
        output = self.run_to_failure_report(PROXY_PROGRAM,
                                            self.proxy_settings(self.proxy_address(squid)))
        self.assertEqual(output, "Download JRE\nCan't download jre\n")
        self.assertIn(f"Proxy {squid.address} answered HTTP/1.1 407 Proxy Authentication "
                      "Required; it asks for authentication by Basic", self.log_text())

    def test_a_plain_address_goes_to_the_proxy_whole(self):
        squid = start_squid(self, [PORT])
        server = self.start_standins()
        plain = Standins(0)
        plain.serve_file("/launcher-jre.zip", self.archive)
        plain.__enter__()
        self.addCleanup(plain.stop)
        server.download_url = f"http://localhost:{plain.port}/launcher-jre.zip"
        self.assert_first_run(PROXY_PROGRAM, self.proxy_settings(self.proxy_address(squid)))
        self.assertIn(("GET", f"http://localhost:{plain.port}/launcher-jre.zip", "-", "200"),
                      squid.wait_for_log_entries(4))

    def test_without_the_setting_the_system_proxy_is_left_alone(self):
        squid = start_squid(self, [PORT])
        server = self.start_standins()
        self.assert_first_run(None, self.proxy_settings(self.proxy_address(squid)))
        self.assertEqual(squid.access_log(), [])
        heads = [head for _, head in server.requests]
        self.assertEqual(len(heads), 4)
        for path, head in server.requests:
            agent = b"User-Agent: QUORL e2e\r\n" if path == "/QUORL.jar" else b""
            self.assertEqual(head, b"GET " + path.encode() + b" HTTP/1.1\r\nHost: localhost:" +
                             str(PORT).encode() + b"\r\n" + agent + b"\r\n")
        self.assertNotIn("proxy", self.log_text())
        self.assertNotIn("net: direct", self.log_text())

    @unittest.skipUnless(WINDOWS, "automatic configuration scripts are Internet Options'")
    def test_an_automatic_configuration_script(self):
        squid = start_squid(self, [PORT])
        server = self.start_standins()
        script = os.path.join(self.scratch, "proxy.pac")
        with open(script, "w") as f:
            f.write("function FindProxyForURL(url, host) {\n"
                    f'  if (url.indexOf("/QUORL.jar") >= 0) return "PROXY {squid.address}";\n'
                    '  return "DIRECT";\n}\n')
        server.serve_file("/proxy.pac", script)
        # The token of the script's address is a secret: the log shows the address without it.
        token = "pac-t0ken-5ecret"
        pac_url = f"https://localhost:{PORT}/proxy.pac"
        run = self.assert_first_run(PROXY_PROGRAM,
                                    self.proxy_settings(pac_url=f"{pac_url}?token={token}"))
        log = self.log_text()
        self.assertNotIn(token, log)
        self.assertNotIn(token, run.stdout)
        self.assertEqual(squid.wait_for_log_entries(1), [("CONNECT", f"localhost:{PORT}", "-",
                                                          "200")])
        self.assertEqual(log.count(f"net: through proxy {squid.address} (automatic "
                                   f"configuration script {pac_url})"), 1)
        self.assertEqual(log.count(f"net: direct (automatic configuration script {pac_url} "
                                   "answers DIRECT)"), 3)

    @unittest.skipUnless(WINDOWS, "automatic configuration scripts are Internet Options'")
    def test_an_automatic_configuration_script_that_trickles_is_given_up(self):
        server = self.start_standins()
        script = os.path.join(self.scratch, "slow.pac")
        with open(script, "w") as f:
            f.write('function FindProxyForURL(url, host) {\n  return "DIRECT";\n}\n')
        server.serve_file("/slow.pac", script)
        server.trickles["/slow.pac"] = 1.0  # a byte a second: no read ever waits long
        pac_url = f"https://localhost:{PORT}/slow.pac"
        self.assert_first_run(PROXY_PROGRAM, self.proxy_settings(pac_url=pac_url), timeout=60)
        log = self.log_text()
        given_up = (f"automatic configuration script {pac_url} gave no answer within 10 s, "
                    "given up for this run")
        self.assertEqual(log.count(f"net: direct ({given_up}; Internet Options name no proxy)"),
                         1, log)
        self.assertEqual(log.count(f"net: direct ({given_up} earlier; Internet Options name no "
                                   "proxy)"), 3, log)


if __name__ == "__main__":
    harness.main()
