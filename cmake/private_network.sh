#!/bin/sh
# Runs a test in a network namespace of its own with lo up: tests that bind the gateway's fixed
# ports then run side by side instead of one after another. TSRO_PRIVATE_NETWORK tells a test that
# it may add addresses to this namespace's loopback. With --multicast first, the namespace also
# gets an interface with the MULTICAST flag, which lo lacks: sd0 (fd01::1), one end of a veth
# pair, named to the test in TSRO_SD_MULTICAST_IF. With TSRO_NAMESPACE_SETTINGS set (a test's
# environment), the test also gets a mount namespace in which the gateway's settings folder
# /opt/Tessaroline__KOBU4_Gateway/etc is an empty one of its own (a tmpfs), /opt otherwise as it
# is; TSRO_PRIVATE_SETTINGS tells the test. What cannot be set up fails the test.
multicast=
if [ "$1" = --multicast ]; then
    multicast=1
    shift
fi
export TSRO_NAMESPACE_MULTICAST="$multicast"
namespaces=-rn
[ -z "$TSRO_NAMESPACE_SETTINGS" ] || namespaces=-rnm
exec unshare "$namespaces" sh -c '
PATH="$PATH:/usr/sbin:/sbin"
ip link set lo up || exit 1
if [ -n "$TSRO_NAMESPACE_MULTICAST" ]; then
    ip link add sd0 type veth peer name sd1 && ip -6 addr add fd01::1/64 dev sd0 nodad &&
        ip link set sd1 up && ip link set sd0 up || exit 1
    export TSRO_SD_MULTICAST_IF=sd0
fi
unset TSRO_NAMESPACE_MULTICAST
if [ -n "$TSRO_NAMESPACE_SETTINGS" ]; then
    # An overlay keeps what /opt holds (the build may be there); its layer is a tmpfs mounted on
    # /opt first, below it, and /opt as it was is reached through the working folder.
    settings=/opt/Tessaroline__KOBU4_Gateway/etc
    (cd /opt && mount -t tmpfs tsro-layer /opt && mkdir /opt/upper /opt/work &&
        mount -t overlay tsro-opt -o lowerdir=/proc/self/cwd,upperdir=/opt/upper,workdir=/opt/work /opt) &&
        mkdir -p "$settings" && mount -t tmpfs tsro-settings "$settings" || exit 1
    export TSRO_PRIVATE_SETTINGS=1
fi
unset TSRO_NAMESPACE_SETTINGS
TSRO_PRIVATE_NETWORK=1 exec "$@"' private_network "$@"
