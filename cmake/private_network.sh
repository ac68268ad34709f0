#!/bin/sh
# Runs a test in a network namespace of its own with lo up: tests that bind the gateway's fixed
# ports then run side by side instead of one after another.
exec unshare -rn sh -c 'PATH="$PATH:/usr/sbin:/sbin"; ip link set lo up && exec "$@"' private_network "$@"
