"""The web entry program (trelvik_cgi) with fake actions beside it that record
their argv and standard input: hostile query strings never start an action,
accepted ones start exactly the whitelisted argv, replies pass through byte
for byte, and archives are served only from this device's session folders."""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from emulator.camera import LOOSE_SECRET_MODES, Camera, build_dir, plant_secret

SERIAL = "ACCC8E000001"
ACTIONS = ("status_report", "storage_list", "begin_monitor_session", "end_monitor_session",
           "ptz_autotest_interval", "ptz_autotest_times", "ptz_autotest_stop")
# Records argv (NUL-separated), standard input and environment beside the
# actions' folder, then answers with bytes that a filter would be tempted to touch.
FAKE_ACTION = """#!/bin/sh
record="${0%/*}/../records/$(basename "$0").$$"
printf '%s\\0' "$0" "$@" > "$record.argv"
cat > "$record.stdin"
env > "$record.env"
printf 'Status: 200 OK\\r\\nContent-Type: text/plain\\r\\n\\r\\nreply of %s\\0\\r\\n\\377' "$(basename "$0")"
"""
FACTS = {"serial_number": SERIAL, "model_name": "Q6135-LE; reboot $(id) `id`", "firmware_version": "11.8.64",
         "full_name": "ZURN Q6135-LE", "api_user": "root"}


class Entry:
    def __init__(self, tmp_path):
        self.bin = tmp_path / "bin"
        self.records = tmp_path / "records"
        self.camera = Camera(tmp_path / "camera")
        for folder in (self.bin, self.records, self.camera.localdata):
            folder.mkdir(parents=True)
        # The entry program runs the actions beside its own file.
        shutil.copy2(build_dir() / "bin" / "trelvik_cgi", self.bin / "trelvik_cgi")
        for name in ACTIONS:
            action = self.bin / name
            action.write_text(FAKE_ACTION)
            action.chmod(0o755)
        self.write_facts(FACTS)
        self.set_password("s3cret 'quoted' $(x)")

    def write_facts(self, facts):
        (self.camera.localdata / "device.conf").write_text("".join(f"{k}={v}\n" for k, v in facts.items()))

    def set_password(self, password):
        path = self.camera.localdata / "api_password"
        path.write_text(password + "\n")
        path.chmod(0o600)

    def run(self, query, method="GET", requested_with="trelvik"):
        # The web server hands on the operator's credentials and every other
        # request header.
        env = self.camera.env({"QUERY_STRING": query, "REQUEST_METHOD": method, "GATEWAY_INTERFACE": "CGI/1.1",
                               "HTTP_AUTHORIZATION": "Basic b3BlcmF0b3I6b3BlcmF0b3ItcGFzcw==",
                               "HTTP_COOKIE": "session=1", "REMOTE_USER": "operator"})
        if requested_with is not None:
            env["HTTP_X_REQUESTED_WITH"] = requested_with
        proc = subprocess.run([str(self.bin / "trelvik_cgi")], capture_output=True, env=env, timeout=30)
        assert proc.returncode == 0, proc.stderr
        return proc.stdout

    def runs(self):
        """[(argv, stdin)] of every fake action started so far."""
        found = []
        for argv_file in sorted(self.records.glob("*.argv")):
            argv = argv_file.read_bytes().split(b"\0")[:-1]
            stdin = argv_file.with_suffix(".stdin").read_bytes()
            found.append(([Path(argv[0].decode()).name] + [a.decode() for a in argv[1:]], stdin))
        return found

    def environments(self):
        """The environment names each fake action started so far saw."""
        return [sorted(line.split("=", 1)[0] for line in f.read_text().splitlines() if "=" in line)
                for f in sorted(self.records.glob("*.env"))]

    def clear(self):
        for f in self.records.iterdir():
            f.unlink()


@pytest.fixture
def entry(tmp_path):
    return Entry(tmp_path)


def status_line(reply):
    return reply.split(b"\r\n", 1)[0].decode()


def body(reply):
    return reply.split(b"\r\n\r\n", 1)[1]


HOSTILE = [
    "", "action=", "action=reboot", "action=status;reboot", "action=status%3Breboot", "action=$(reboot)",
    "action=status&action=status", "action=status&x=1", "action=begin&storage=SD_DISK&storage=localdata",
    "action=begin&storage=SD_DISK;reboot", "action=begin&storage=$(reboot)", "action=begin&storage=%24%28reboot%29",
    "action=begin&storage=`reboot`", "action=begin&storage=%60reboot%60", "action=begin&storage=../../etc",
    "action=begin&storage=..%2F..%2Fetc", "action=begin&storage=SD%00DISK", "action=begin&storage=SD%0aDISK",
    "action=begin&storage=SD_DISK%0d%0aX-Injected:%201", "action=begin&storage=%252F",
    "action=ptz_interval&minutes=5;reboot", "action=ptz_interval&minutes=5%0a", "action=ptz_times&times=$(id)",
    "action=ptz_times&times=08:00%00", "action=ptz_times&times=" + "0" * 100 * 1024,
    "action=begin&storage=" + "A" * 100 * 1024, "action=download&name=../../../etc/passwd",
    "action=download&name=..%2F20261206_18_48_53", "action=download&name=20261206_18_48_53/..",
    "action=end&storage=SD_DISK", "action=status&minutes=5",
]


def test_hostile_queries_start_no_action(entry):
    for query in HOSTILE:
        reply = entry.run(query, method="POST")
        assert status_line(reply) == "Status: 400 Bad Request", query[:80]
        assert body(reply).startswith(b"Error: "), query[:80]
        assert b"\n" not in body(reply)
    assert entry.runs() == []


def test_whitelisted_requests_start_exactly_their_argv(entry):
    password = b"s3cret 'quoted' $(x)\n"
    expected = [
        ("action=status", "GET", ["status_report", SERIAL], b""),
        ("action=storages", "GET", ["storage_list", SERIAL], b""),
        ("action=begin&storage=SD_DISK", "POST",
         ["begin_monitor_session", "SD_DISK", SERIAL, FACTS["model_name"], "11.8.64", "root"], password),
        ("action=begin&storage=localdata", "POST",
         ["begin_monitor_session", "localdata", SERIAL, FACTS["model_name"], "11.8.64", "root"], password),
        ("action=end", "POST", ["end_monitor_session", "root"], password),
        ("action=ptz_interval&minutes=2", "POST", ["ptz_autotest_interval", "2"], b""),
        ("action=ptz_times&times=08%3A00%2C20%3A30", "POST", ["ptz_autotest_times", "08:00,20:30"], b""),
        ("action=ptz_times&times=", "POST", ["ptz_autotest_times", ""], b""),
        ("action=ptz_stop", "POST", ["ptz_autotest_stop"], b""),
    ]
    for query, method, argv, stdin in expected:
        entry.clear()
        reply = entry.run(query, method)
        # The action's reply passes through unchanged, NUL and odd bytes included.
        assert reply == b"Status: 200 OK\r\nContent-Type: text/plain\r\n\r\nreply of " + argv[0].encode() + b"\0\r\n\xff"
        assert entry.runs() == [(argv, stdin)], query
        # Only what the programs need: no request header, no CGI variable.
        seen = set(entry.environments()[0]) - {"PWD", "SHLVL", "_", "OLDPWD"}
        assert {n for n in seen if not n.startswith("TRELVIK_")} <= {
            "PATH", "LD_PRELOAD", "DBUS_SYSTEM_BUS_ADDRESS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}, query
        assert {"PATH", "TRELVIK_DEVICE_ROOT", "TRELVIK_SYSLOG_CAPTURE", "LD_PRELOAD"} <= seen


def test_a_password_file_that_others_could_read_runs_nothing(entry):
    path = entry.camera.localdata / "api_password"
    for mode in LOOSE_SECRET_MODES:
        plant_secret(path, "s3cret\n", mode)
        entry.camera.clear_logs()
        for query in ("action=begin&storage=SD_DISK", "action=end"):
            reply = entry.run(query, "POST")
            assert status_line(reply) == "Status: 500 Internal Server Error", (mode, query)
            assert body(reply) == b"Error: The device API password could not be read."
        # One line each, naming the file.
        errors = entry.camera.log_texts("err")
        assert len(errors) == 2 and all(e.endswith(
            f"The device API password file '{path}' must be a regular file readable by its owner only.")
            for e in errors), (mode, errors)
    assert entry.runs() == []
    plant_secret(path, "s3cret\n")
    assert entry.run("action=end", "POST").startswith(b"Status: 200 OK")


def test_state_changes_need_post_from_the_page_and_a_readable_setup(entry):
    for query in ("action=begin&storage=SD_DISK", "action=end", "action=ptz_stop", "action=ptz_interval&minutes=5"):
        assert status_line(entry.run(query, "GET")) == "Status: 405 Method Not Allowed"
        # A form posted from another site cannot carry the page's header.
        for header in (None, "", "XMLHttpRequest", "trelvik2"):
            assert status_line(entry.run(query, "POST", requested_with=header)) == "Status: 403 Forbidden"
    # Look-ups need neither.
    assert entry.run("action=status", "GET", requested_with=None).startswith(b"Status: 200 OK")
    assert [argv for argv, _ in entry.runs()] == [["status_report", SERIAL]]
    entry.clear()
    (entry.camera.localdata / "api_password").unlink()
    assert body(entry.run("action=begin&storage=SD_DISK", "POST")) == b"Error: The device API password could not be read."
    entry.write_facts({k: v for k, v in FACTS.items() if k != "api_user"})
    reply = entry.run("action=status")
    assert status_line(reply) == "Status: 500 Internal Server Error"
    assert body(reply) == b"Error: The device configuration could not be read."
    assert entry.runs() == []


def test_an_action_without_a_reply_is_a_server_error(entry):
    (entry.bin / "status_report").write_text("#!/bin/sh\necho usage >&2\nexit 1\n")
    reply = entry.run("action=status")
    assert status_line(reply) == "Status: 500 Internal Server Error"
    (entry.bin / "storage_list").unlink()
    assert status_line(entry.run("action=storages")) == "Status: 500 Internal Server Error"


def test_archives_only_of_this_devices_sessions(entry):
    root = entry.camera.root
    localdata = entry.camera.localdata
    edge = root / "var/spool/storage/SD_DISK" / f"Trelvik_{SERIAL}"
    other = root / "var/spool/storage/SD_DISK/Trelvik_OTHERDEVICE"
    for folder in (edge, other):
        folder.mkdir(parents=True)
    (localdata / "20261206_18_48_53.zip").write_bytes(b"PK\x03\x04 internal")
    (edge / "20261207_01_02_03.zip").write_bytes(b"PK\x03\x04 edge" + bytes(range(256)) * 300)
    (other / "20261208_01_02_03.zip").write_bytes(b"PK other device")
    secret = root / "secret.txt"
    secret.write_text("not an archive")
    (edge / "20261209_01_02_03.zip").symlink_to(secret)

    reply = entry.run("action=download&name=20261207_01_02_03")
    content = (edge / "20261207_01_02_03.zip").read_bytes()
    assert reply == ("Status: 200 OK\r\nContent-Type: application/zip\r\n"
                     f"Content-Length: {len(content)}\r\n"
                     "Content-Disposition: attachment; filename=\"20261207_01_02_03.zip\"\r\n"
                     "Cache-Control: no-cache\r\n\r\n").encode() + content
    assert body(entry.run("action=download&name=20261206_18_48_53.zip")) == b"PK\x03\x04 internal"
    for name in ("20261208_01_02_03", "20261209_01_02_03", "20261210_01_02_03"):
        reply = entry.run(f"action=download&name={name}")
        assert status_line(reply) == "Status: 404 Not Found", name
    assert entry.runs() == []
