/*
 * Picks how a skeleton's posted calls run, by handing them to a pool view or a strand that the
 * chosen processor holds.
 */
#include "binding/method_processors.h"

#include <utility>

namespace rk::com::cpp_binding::skeleton::detail {

Parallel_method_processor::Parallel_method_processor(static_thread_pool& pool)
    : m_View(std::make_shared<Thread_pool_view>(pool)) {}

void Parallel_method_processor::post(std::function<void()>&& call) { m_View->post(std::move(call)); }

// The strand is created per processor, so ordering covers only calls posted through this object.
Sequential_method_processor::Sequential_method_processor(static_thread_pool& pool)
    : m_Strand(std::make_shared<Strand>(pool)) {}

void Sequential_method_processor::post(std::function<void()>&& call) { m_Strand->post(std::move(call)); }

std::unique_ptr<Method_processor> make_method_processor(Method_call_processing_mode mode, static_thread_pool& pool) {
    switch (mode) {
        case 1:
            return std::make_unique<Parallel_method_processor>(pool);
        case 2:
            return std::make_unique<Sequential_method_processor>(pool);
        // A mode such as 3 gets a processor that reports mode 0, so the result is never null.
        default:
            return std::make_unique<Noop_method_processor>();
    }
}

}  // namespace rk::com::cpp_binding::skeleton::detail
