#include "os/os_call.h"

#include <net/if.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tsro::os {

namespace {

const Api kRealApi{
    ::socket,      ::bind,    ::recvfrom,   ::recvmmsg,    ::sendto,         ::close,
    ::shutdown,    ::poll,    ::getifaddrs, ::freeifaddrs, ::setsockopt,     ::getsockopt,
    ::getsockname, ::eventfd, ::read,       ::write,       ::if_nametoindex, ::recvmsg,
};

// Acquire/release so that a table installed before a thread starts is seen whole by it.
std::atomic<const Api*> g_Api{&kRealApi};

}  // namespace

const Api& RealApi() noexcept { return kRealApi; }

const Api& CurrentApi() noexcept { return *g_Api.load(std::memory_order_acquire); }

ScopedApi::ScopedApi(const Api& api) noexcept : m_Previous(g_Api.exchange(&api, std::memory_order_acq_rel)) {}

ScopedApi::~ScopedApi() { g_Api.store(m_Previous, std::memory_order_release); }

void LogFailure(ara::log::Logger& logger, const char* name, int error) noexcept {
    char text[128] = {};
    // GNU strerror_r returns the text (possibly not in `text`).
    const char* const message = ::strerror_r(error, text, sizeof text);
    logger.LogWarn() << name << "failed:" << message << "errno" << static_cast<std::int32_t>(error);
}

}  // namespace tsro::os
