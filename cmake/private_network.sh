#!/bin/sh
# Runs a test in a network namespace of its own with lo up: tests that bind the gateway's fixed
# ports then run side by side instead of one after another. TSRO_PRIVATE_NETWORK tells a test that
# it may add addresses to this namespace's loopback.
exec unshare -rn sh -c 'PATH="$PATH:/usr/sbin:/sbin"; ip link set lo up && TSRO_PRIVATE_NETWORK=1 exec "$@"' private_network "$@"
