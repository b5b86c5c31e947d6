"""What the home router says of its external IPv4 address and what the daemon makes of it: the client in a "mac"
namespace behind a real miniupnpd (tools/fake-router), the fake service out on the "internet" echoing each
client's address. The verdict is told; the update request stays what it was."""
import json
import subprocess
import time

import pytest

from conftest import CLIENT, HOST, VERSION, client_env, entered, linux_only, needs_client, run, write_config
from fakeservice import FakeService, stop
from routerworld import PUBLIC, SERVICE, NamespaceRefused, RouterWorld
from test_daemon import Daemon

pytestmark = [needs_client, linux_only("network namespaces")]
SAID = "IPv4 von außen"
# The update request as it was before the router was asked, header for header ({port}: the fake's).
UPDATE = ["GET", "/nic/update", f"hostname={HOST}&myip={PUBLIC}", [
    ["Host", SERVICE + ":{port}"], ["Authorization", "Basic aG9tZS5leGFtcGxlLm5ldDpkeW5kbnNfdGVzdGtleTEyMzQ1Ng=="],
    ["Accept", "*/*"], ["User-Agent", f"RuzEdaRoredo-macOS/{VERSION}"]]]


def told(lines, said):
    return [said in line for line in lines if SAID in line] == ([True] if said else [])


# The world's layout; the verdict in status.json with the router's address, and the stable part of its line.
@pytest.mark.parametrize("layout, verdict, router, said", [
    ("forwardable", "forwardable", PUBLIC, "weiterleitet"),
    ("carrier", "carrierNat", "100.64.0.2", "Carrier-NAT"),
    ("carrier-upnp", "carrierNat", None, "Carrier-NAT"),
    ("second", "secondRouter", "192.168.178.2", "zweiter Router"),
    ("dslite", "dsLite", "192.0.0.2", "DS-Lite"),
    ("direct", "direct", None, "direkt erreichbar"),
    ("off", None, None, None),
    ("swallow", None, None, None),
], ids=["public WAN", "carrier NAT", "carrier NAT, UPnP alone", "second router", "DS-Lite", "own public address", "NAT-PMP and UPnP off",
        "5351 and SSDP swallowed"])
def test_the_router_is_asked_and_the_verdict_told_beside_an_unchanged_update(layout, verdict, router, said,
                                                                              config_dir, tmp_path):
    with entered(RouterWorld(tmp_path, layout), NamespaceRefused) as world, \
            FakeService(tmp_path / "fake", "--listen", SERVICE, "--echo-source",
                        launcher=world.internet_prefix) as fake:
        write_config(config_dir, fake, enableIpv6=False)
        env = client_env(config_dir, fake)
        # `once` asks too, and says it in its one line; its update is the one the service sees.
        once = subprocess.run([*world.mac_prefix, CLIENT, "once"], env=env, capture_output=True, timeout=60)
        assert told(once.stdout.decode().splitlines(), said), once.stdout
        begun, daemon = time.monotonic(), Daemon(config_dir, env, tmp_path / "daemon.log", world.mac_prefix)
        try:
            daemon.wait_for(daemon.status, seconds=20)
            # A router that never answers costs the cycle nothing: the question comes after it, 3 s at most.
            assert dict(daemon.status())["state"] == "ok" and time.monotonic() - begun < 2.5
            if verdict:
                daemon.wait_for(lambda: "reachability" in dict(daemon.status()), seconds=10)
            else:
                time.sleep(3.5)
            status = dict(daemon.status())
            assert (status.get("reachability"), status.get("routerIpv4")) == (verdict, router)
            assert told([line for line in daemon.messages() if line.startswith("[INFO] ")], said), daemon.messages()
            assert told(run(config_dir, "status").stdout.decode().splitlines(), said)
            # diagnose asks the router itself and shows the daemon's verdict beside it.
            diagnosed = subprocess.run([*world.mac_prefix, CLIENT, "diagnose", "--json"], env=env,
                                       capture_output=True, timeout=60)
            seen = json.loads(diagnosed.stdout)["router"]
            assert (seen["externalIpv4"], seen["lastVerdict"]) == (router, verdict or "unknown"), seen
            [update] = [r for r in world.call(fake, "/_requests") if r["path"] == "/nic/update"]
            assert [update["method"], update["path"], update["query"], update["headers"]] == \
                [*UPDATE[:3], [[name, value.format(port=fake.port)] for name, value in UPDATE[3]]]
        finally:
            stop(daemon.process, grace=10)
