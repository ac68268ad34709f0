// Heap allocations per reception: the process's services built in-process (the start-up roster,
// SOME/IP and REST), then rounds over every receive I-PDU of a plan file (as run_bench.py writes
// it), each reception handed to Com under the stack mutex as the receive thread does, with data
// that changes at every reception as the load driver's does. The allocator of this program counts
// the allocations made on the receiving thread during a reception and keeps their call stacks, so
// that the report names the functions that allocate.
//
// Usage: alloc_bench --plan FILE [--rounds N] [--warmup N] [--sites N] [--pdu ID]
// With --pdu the call stacks are those of the receptions of that Com Rx I-PDU only (the
// functions' figures stay per mapped reception of all I-PDUs).
// The REST services listen on [::1]:8780: run it in a network namespace of its own
// (unshare -rn sh -c 'ip link set lo up && alloc_bench ...') or where that port is free.
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ara/log/logging.h"
#include "ara/log/testing.h"
#include "classic_stack/Com.h"
#include "classic_stack/Rte_Adaption.h"
#include "core/service_roster.h"
#include "core/signal_to_service_map.h"

// ---- the counting allocator ------------------------------------------------------------------

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

namespace {

constexpr std::size_t kFrames = 20;
constexpr std::size_t kStacks = 1u << 18;

struct Stack {
    std::array<void*, kFrames> frames;
    int depth;
};

thread_local bool t_Counting = false;  // set around a reception on the receiving thread
thread_local bool t_InHook = false;    // the hook's own work allocates nothing that counts
std::uint64_t g_Allocations = 0;       // of the counting thread only
std::vector<Stack>* g_Stacks = nullptr;

void Count() {
    if (!t_Counting || t_InHook) {
        return;
    }
    t_InHook = true;
    ++g_Allocations;
    if (g_Stacks != nullptr && g_Stacks->size() < kStacks) {
        Stack s{};
        s.depth = ::backtrace(s.frames.data(), static_cast<int>(kFrames));
        g_Stacks->push_back(s);
    }
    t_InHook = false;
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
    Count();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
    Count();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
    Count();
    return __libc_realloc(p, size);
}
extern "C" void* memalign(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    Count();
    void* const p = __libc_memalign(alignment, size);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

namespace {

// ---- the plan and the receptions ---------------------------------------------------------------

struct PlanPdu {
    std::uint32_t header;
    std::size_t length;
    PduIdType comId;
    std::uint64_t sends = 0;
};

std::vector<PlanPdu> ReadPlan(const std::string& path) {
    std::vector<PlanPdu> plan;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        unsigned header = 0;
        unsigned long length = 0;
        unsigned com = 0;
        if (std::sscanf(line.c_str(), "%x %lu # Com Rx I-PDU %u", &header, &length, &com) == 3) {
            plan.push_back({header, length, static_cast<PduIdType>(com)});
        }
    }
    return plan;
}

// The load driver's data for a PDU that it does not track: each byte the send number plus its
// index, so that every reception differs from the one before.
std::vector<std::uint8_t> Content(const PlanPdu& p) {
    std::vector<std::uint8_t> data(p.length);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(p.sends + i);
    }
    return data;
}

std::string Demangled(const char* symbol) {
    int status = 0;
    char* const name = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    std::string out = status == 0 && name != nullptr ? name : symbol;
    std::free(name);
    return out;
}

// Function names of return addresses: those of this executable from its symbol table (local
// functions too) through addr2line, the others from the dynamic symbols.
std::map<void*, std::string> Names(std::set<void*> const& addresses) {
    std::map<void*, std::string> names;
    std::vector<void*> own;
    Dl_info self{};
    (void)::dladdr(reinterpret_cast<void*>(&Demangled), &self);
    for (void* a : addresses) {
        Dl_info info{};
        if (::dladdr(a, &info) != 0 && info.dli_fbase == self.dli_fbase) {
            own.push_back(a);
        } else if (info.dli_sname != nullptr) {
            names[a] = Demangled(info.dli_sname);
        } else {
            names[a] = std::string("?? in ") + (info.dli_fname != nullptr ? info.dli_fname : "?");
        }
    }
    for (std::size_t begin = 0; begin < own.size(); begin += 500) {
        std::size_t const end = std::min(own.size(), begin + 500);
        std::string command = std::string("addr2line -f -C -e '") + self.dli_fname + "'";
        for (std::size_t i = begin; i < end; ++i) {
            char offset[32];
            // A return address: look up the call before it.
            std::snprintf(
                offset, sizeof offset, " 0x%zx",
                static_cast<std::size_t>(static_cast<char*>(own[i]) - static_cast<char*>(self.dli_fbase)) - 1u);
            command += offset;
        }
        FILE* const pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            break;
        }
        char line[16384];
        for (std::size_t i = begin; i < end && std::fgets(line, sizeof line, pipe) != nullptr; ++i) {
            std::string function(line);
            function.erase(function.find_last_not_of('\n') + 1);
            names[own[i]] = function;
            (void)std::fgets(line, sizeof line, pipe);  // file and line: not in this build
        }
        ::pclose(pipe);
    }
    return names;
}

// Allocator plumbing and the standard library, which say where the allocation happens but not
// which of our functions asked for it.
bool Plumbing(const std::string& name) {
    for (const char* prefix : {"malloc", "calloc", "realloc", "operator new", "std::", "__gnu_cxx::", "void std::",
                               "char* std::", "bool std::", "?? in", "(anonymous namespace)::Count"}) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// A function's name without its template arguments, parameters and return type: what its
// instantiations have in common.
std::string Family(std::string name) {
    std::string const anonymous = "(anonymous namespace)";
    for (std::size_t at = name.find(anonymous); at != std::string::npos; at = name.find(anonymous, at)) {
        name.replace(at, anonymous.size(), "{anonymous}");
    }
    std::size_t depth = 0;
    std::string out;
    for (char const c : name) {
        if (c == '<') {
            ++depth;
        } else if (c == '>' && depth > 0) {
            --depth;
        } else if (c == '(' && depth == 0) {
            break;
        } else if (depth == 0) {
            out.push_back(c);
        }
    }
    std::size_t const space = out.rfind(' ');
    return space != std::string::npos ? out.substr(space + 1) : out;
}

std::string Shortened(std::string name, std::size_t limit) {
    if (name.size() > limit) {
        name = name.substr(0, limit - 3) + "...";
    }
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    std::string planPath;
    int rounds = 20;
    int warmup = 3;
    std::size_t sites = 25;
    long onlyPdu = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string const a = argv[i];
        if (a == "--plan") {
            planPath = argv[i + 1];
        } else if (a == "--rounds") {
            rounds = std::atoi(argv[i + 1]);
        } else if (a == "--warmup") {
            warmup = std::atoi(argv[i + 1]);
        } else if (a == "--sites") {
            sites = static_cast<std::size_t>(std::atoi(argv[i + 1]));
        } else if (a == "--pdu") {
            onlyPdu = std::atol(argv[i + 1]);
        }
    }
    std::vector<PlanPdu> plan = ReadPlan(planPath);
    if (plan.empty() || rounds <= warmup) {
        std::fprintf(stderr, "usage: alloc_bench --plan FILE [--rounds N] [--warmup N] [--sites N] [--pdu ID]\n");
        return 2;
    }

    // The process's level: info, so that per-PDU debug lines are off as in the product.
    ara::log::InitLogging("Tsro", "Tessaroline", ara::log::LogLevel::kInfo, ara::log::LogMode::kRemote, "");
    std::set<PduIdType> mapped;
    std::unique_ptr<SignalToServiceMap> map;
    {
        ara::log::testing::LogCapture capture(ara::log::LogLevel::kInfo);
        Com_Init(&Com_ConfigLayout);
        Com_IpduGroupVector groups{};
        Com_ClearIpduGroupVector(groups);
        for (std::uint16_t g : std::initializer_list<std::uint16_t>{26, 16, 5, 18, 14, 3, 12, 7, 25, 22, 24}) {
            Com_SetIpduGroup(groups, g, TRUE);
        }
        Com_IpduGroupControl(groups, TRUE);
        map = std::make_unique<SignalToServiceMap>(service_roster::kSomeIp);
        service_roster::ConstructTekaServices(*map);
        for (const std::string& text : capture.Texts("PDU")) {
            auto const at = text.find("PDU Id: ");
            if (at != std::string::npos) {
                mapped.insert(static_cast<PduIdType>(std::stoul(text.substr(at + 8))));
            }
        }
    }

    void* warm[4];
    (void)::backtrace(warm, 4);  // loads the unwinder before anything is counted
    std::vector<Stack> stacks;
    stacks.reserve(kStacks);
    std::map<PduIdType, std::uint64_t> byPdu;
    std::uint64_t receptions = 0;
    std::uint64_t mappedReceptions = 0;
    std::uint64_t mappedAllocations = 0;
    std::uint64_t otherAllocations = 0;
    // The first round tells which PDUs reach the map: Com drops those of stopped I-PDUs.
    std::set<PduIdType> delivered;
    for (int round = 0; round < rounds; ++round) {
        bool const measured = round >= warmup;
        std::unique_ptr<ara::log::testing::LogCapture> seen;
        if (round == 0) {
            seen = std::make_unique<ara::log::testing::LogCapture>(ara::log::LogLevel::kDebug);
        }
        for (PlanPdu& p : plan) {
            std::vector<std::uint8_t> data = Content(p);
            ++p.sends;
            PduInfoType info{data.data(), static_cast<PduLengthType>(data.size())};
            bool const isMapped = mapped.count(p.comId) != 0u && delivered.count(p.comId) != 0u;
            bool const traced = onlyPdu < 0 || onlyPdu == static_cast<long>(p.comId);
            g_Stacks = measured && isMapped && traced ? &stacks : nullptr;
            std::uint64_t const before = g_Allocations;
            {
                std::lock_guard<std::mutex> const stack(asr::Rte_Adaption::m_RxSignalMutex);
                t_Counting = true;
                Com_RxIndication(p.comId, &info);
                t_Counting = false;
            }
            g_Stacks = nullptr;
            if (!measured) {
                continue;
            }
            std::uint64_t const made = g_Allocations - before;
            ++receptions;
            if (isMapped) {
                ++mappedReceptions;
                mappedAllocations += made;
                byPdu[p.comId] += made;
            } else {
                otherAllocations += made;
            }
        }
        if (seen) {
            for (const std::string& text : seen->Texts("S2SM")) {
                if (text.rfind("Received PDU ", 0) == 0) {
                    delivered.insert(static_cast<PduIdType>(std::stoul(text.substr(13))));
                }
            }
        }
    }
    int const measuredRounds = rounds - warmup;

    std::size_t started = 0;
    for (PduIdType id : mapped) {
        started += delivered.count(id);
    }
    std::printf(
        "alloc_bench: %zu receive I-PDUs in the plan, %zu of them mapped and started; %d rounds measured "
        "after %d\n",
        plan.size(), started, measuredRounds, warmup);
    std::printf(
        "allocations per mapped reception      %.2f  (%llu in %llu receptions)\n",
        static_cast<double>(mappedAllocations) / static_cast<double>(std::max<std::uint64_t>(mappedReceptions, 1)),
        static_cast<unsigned long long>(mappedAllocations), static_cast<unsigned long long>(mappedReceptions));
    std::printf("allocations per other reception       %.2f\n",
                static_cast<double>(otherAllocations) /
                    static_cast<double>(std::max<std::uint64_t>(receptions - mappedReceptions, 1)));
    if (stacks.size() >= kStacks) {
        std::printf("(call stacks kept for the first %zu allocations only)\n", kStacks);
    }

    std::printf("\nper mapped I-PDU (allocations per reception, highest first):\n");
    std::vector<std::pair<double, PduIdType>> perPdu;
    for (auto const& [id, n] : byPdu) {
        perPdu.emplace_back(static_cast<double>(n) / measuredRounds, id);
    }
    std::sort(perPdu.rbegin(), perPdu.rend());
    for (auto const& [n, id] : perPdu) {
        if (n > 0.0) {
            std::printf("  Com Rx I-PDU %3u  %8.2f\n", static_cast<unsigned>(id), n);
        }
    }

    // Where they come from: the first frame above the allocator and the standard library, with
    // the frame that called it.
    std::map<std::string, std::uint64_t> bySite;
    std::map<std::string, std::uint64_t> byFunction;
    std::map<std::string, std::uint64_t> byFamily;
    std::set<void*> addresses;
    for (Stack const& s : stacks) {
        addresses.insert(s.frames.begin(), s.frames.begin() + s.depth);
    }
    std::map<void*, std::string> const names = Names(addresses);
    auto const name = [&](void* a) -> const std::string& { return names.at(a); };
    for (Stack const& s : stacks) {
        int first = -1;
        for (int f = 1; f < s.depth; ++f) {
            if (!Plumbing(name(s.frames[static_cast<std::size_t>(f)]))) {
                first = f;
                break;
            }
        }
        if (first < 0) {
            ++bySite["(only allocator and standard library frames)"];
            continue;
        }
        std::string const& function = name(s.frames[static_cast<std::size_t>(first)]);
        ++byFunction[function];
        ++byFamily[Family(function)];
        std::string site = Shortened(function, 150);
        if (first + 1 < s.depth) {
            site += "\n        called from " + Shortened(name(s.frames[static_cast<std::size_t>(first + 1)]), 150);
        }
        ++bySite[site];
    }
    auto const top = [&](std::map<std::string, std::uint64_t> const& counts, const char* title) {
        std::vector<std::pair<std::uint64_t, std::string>> rows;
        for (auto const& [text, n] : counts) {
            rows.emplace_back(n, text);
        }
        std::sort(rows.rbegin(), rows.rend());
        std::printf("\n%s (allocations per mapped reception):\n", title);
        for (std::size_t i = 0; i < rows.size() && i < sites; ++i) {
            std::printf(
                "  %7.3f  %s\n",
                static_cast<double>(rows[i].first) / static_cast<double>(std::max<std::uint64_t>(mappedReceptions, 1)),
                rows[i].second.c_str());
        }
    };
    top(byFamily, "functions that allocate, all instantiations of a template together");
    top(byFunction, "functions that allocate (first frame above the allocator and the standard library)");
    top(bySite, "call sites (that frame and its caller)");
    std::fflush(stdout);
    std::_Exit(0);  // the services' teardown is not measured and takes long
}
