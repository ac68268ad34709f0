#!/bin/sh
# Runs a test in a network namespace of its own with lo up: tests that bind the gateway's fixed
# ports then run side by side instead of one after another. TSRO_PRIVATE_NETWORK tells a test that
# it may add addresses to this namespace's loopback. With --multicast first, the namespace also
# gets an interface with the MULTICAST flag, which lo lacks: sd0 (fd01::1), one end of a veth
# pair, named to the test in TSRO_SD_MULTICAST_IF. What cannot be set up fails the test.
multicast=
if [ "$1" = --multicast ]; then
    multicast=1
    shift
fi
export TSRO_NAMESPACE_MULTICAST="$multicast"
exec unshare -rn sh -c '
PATH="$PATH:/usr/sbin:/sbin"
ip link set lo up || exit 1
if [ -n "$TSRO_NAMESPACE_MULTICAST" ]; then
    ip link add sd0 type veth peer name sd1 && ip -6 addr add fd01::1/64 dev sd0 nodad &&
        ip link set sd1 up && ip link set sd0 up || exit 1
    export TSRO_SD_MULTICAST_IF=sd0
fi
unset TSRO_NAMESPACE_MULTICAST
TSRO_PRIVATE_NETWORK=1 exec "$@"' private_network "$@"
