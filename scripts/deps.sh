# Sourced by scripts/run, scripts/test and scripts/bench: installs the Debian packages a step
# needs, skipping apt-get entirely when all of them are present.
tsro_install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing Debian packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# libboost-dev: Boost.Beast and Boost.Asio, the REST servers' HTTP core; libcpp-httplib-dev: the
# tests' HTTP client.
TSRO_BUILD_PACKAGES=(cmake ninja-build g++ lld make pkg-config python3 libgtest-dev libgmock-dev
    nlohmann-json3-dev libboost-dev libcpp-httplib-dev)
TSRO_TEST_PACKAGES=(curl iproute2 tshark clang-format git)
TSRO_BENCH_PACKAGES=(libbenchmark-dev wrk linux-perf)
TSRO_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
